// The start of the address book: the checks before the main window
// (InitAddressBook) and the whole run (WinMain).
#pragma once

#include "frame.h"

#include <string>
#include <vector>

namespace quorvel::addressbook {

// The window-class check ("Can't Open!!\rAlready Opening"), tested before the
// partner; in modes 1 and 2 the partner by its title. Then the files from the
// current directory and the language. False after a box: the run ends with 0.
bool InitAddressBook(FrameSetup& setup);

// The program: arguments without the program's name. Answers the exit code.
int WinMain(const std::vector<std::string>& arguments);

}  // namespace quorvel::addressbook
