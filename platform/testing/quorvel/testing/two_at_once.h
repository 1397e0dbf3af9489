// Two (or more) programs changing one store at once, for the table every store
// that is read, changed and written back has: K copies of a change command
// started together, all waited for, R rounds; then every change that said it
// was made must be in the store, and the store must read. The copies are
// started one after the other with nothing between them and all waited for
// (their ends, never a time) before anything is looked at; a copy still
// running after a minute is a hang, killed and counted as refused.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::testing {

// One store's row. In the change's words and the mark, "{k}" is the copy
// (0..K-1) and "{r}" the round (0..R-1), so each change is a change of its own.
struct TwoAtOnceRow {
    std::string name;                             // the store, for the messages
    std::string program;                          // the change command's program (a path)
    std::vector<std::vector<std::string>> setup;  // its words run once before, each must succeed
    std::vector<std::string> change;              // the words of one change
    std::vector<std::string> list;                // the words that list the store (exit 0: it reads)
    std::string mark;  // what the listing holds for a change that was made ("\n" first: at a line's start)
    std::map<std::string, std::string> env;  // added to every run's environment
};

// A row shown by its name in a test's messages.
inline void PrintTo(const TwoAtOnceRow& row, std::ostream* out) { *out << row.name; }

// How the rounds ended.
struct TwoAtOnceResult {
    int made = 0;                      // changes that said they were made (exit 0)
    std::vector<std::string> refused;  // "round R copy K: exit N: stderr" of the others
    std::vector<std::string> lost;     // the marks of made changes the listing does not hold
    std::string listing;               // the last listing's standard output
    std::string unread;                // empty, or why the store did not list ("exit N: stderr")
    std::string setupFailed;           // empty, or which setup run failed and how
};

// Runs the row's setup, then `rounds` rounds of `copies` changes at once,
// then the listing.
TwoAtOnceResult RunTwoAtOnce(const TwoAtOnceRow& row, int copies, int rounds);

// The rule every row keeps: setup ran, nothing that was made is lost, the
// store reads, and (with `allMade`) no change was refused.
::testing::AssertionResult KeptEveryChange(const TwoAtOnceResult& result, bool allMade = true);

}  // namespace quorvel::testing
