// The administration program's string table.

#include "quorvel/admin/model/admin_strings.h"

#include "quorvel/core/strings.h"

#include <atomic>

namespace quorvel::admin {

namespace {

std::atomic<const strings::Table*> testTable{nullptr};

}  // namespace

const strings::Table& AdminStrings()
{
    // A test table wins while it is set, and the shipped one is not loaded for such calls.
    if (const strings::Table* t = testTable.load()) return *t;
    static const strings::Table shipped = [] {
        strings::Table t;
        t.LoadBeside(reinterpret_cast<const void*>(&AdminStrings), "marovin32.str");
        return t;
    }();
    return shipped;
}

std::string LoadAdminString(unsigned id) { return AdminStrings().Get(id); }

// Only the pointer is kept, so the table must outlive its use; null brings back the shipped
// strings.
void SetAdminStringsForTest(const strings::Table* table) { testTable.store(table); }

}  // namespace quorvel::admin
