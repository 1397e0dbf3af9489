// The file reader's form for the store's load, which takes each person's keys
// while the parse has their bytes at hand (private to the store).
#pragma once

#include "loaded_keys.h"
#include "quorvel/addressbook/address_files.h"

#include <string>

namespace quorvel::addressbook {

// ParsePersonalFile, with the keys of the persons read.
PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage, LoadedKeys& keys);

}  // namespace quorvel::addressbook
