// The administration program's string table (marovin32.str beside the program).
#pragma once

#include <string>

namespace quorvel::strings {
class Table;
}

namespace quorvel::admin {

// The table, read once.
const quorvel::strings::Table& AdminStrings();
std::string LoadAdminString(unsigned id);  // empty when the table lacks the id

// Lets tests put in a table of their own; null goes back to the shipped one.
void SetAdminStringsForTest(const quorvel::strings::Table* table);

}  // namespace quorvel::admin
