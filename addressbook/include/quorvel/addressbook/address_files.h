// The two data files, as bytes. All numbers are little-endian u32; strings are
// NUL-terminated with no padding.
//   personal.inf: N, then N x (service name, e-mail address, "first;middle;last", memo)
//   group.inf:    G, then G x (name, memo, M, L, M service names in L bytes)
// Groups name their members by service name, so the file survives the
// renumbering of persons between runs.
//
// Reading a damaged file keeps what was read whole: an entry is taken only
// when all its strings end inside the data; a group's names are read inside
// its L bytes only and the next group starts after them; a string longer than
// its field is cut to it. Damage is N or G beyond the data, a missing NUL, L
// past the end, names not filling L exactly, or a cut string; bytes after the
// last entry are not (the old in-place writer left such tails).
#pragma once

#include "quorvel/addressbook/records.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::addressbook {

// The files' names in the book's folder, and what a damaged file's kept copy adds to its name.
inline constexpr char kPersonalFileName[] = "personal.inf";
inline constexpr char kGroupFileName[] = "group.inf";
inline constexpr char kDamagedCopySuffix[] = ".bad";

// personal.inf as read: its persons, and whether any of it was damaged.
struct PersonalFile {
    PersonBlock block;  // all live; capacity = count
    bool damaged = false;
};
// The block keeps the bytes as its text.
PersonalFile ParsePersonalFile(std::string bytes, unsigned codePage);

// Answers the position of the person a member name names, or kNoRecord.
using MemberLookup = std::function<int(std::string_view serviceName)>;

// group.inf as read: its groups, and whether any of it was damaged.
struct GroupFile {
    std::vector<AddressGroup> groups;  // members that were found, in file order
    bool damaged = false;
};
GroupFile ParseGroupFile(std::string_view bytes, unsigned codePage, const MemberLookup& findPerson);
// The same with every member name of the file looked up at once: the answer
// holds a position or kNoRecord for each name, in file order.
using MemberResolver = std::function<std::vector<int>(const std::vector<std::string_view>& names)>;
GroupFile ParseGroupFileBatch(std::string_view bytes, unsigned codePage, const MemberResolver& findPersons);

// The live persons in position order.
std::string FormatPersonalFile(const PersonBlock& persons);
// The live groups in position order, each with the service names of its live
// members (none when `persons` is null, as without a person block).
std::string FormatGroupFile(const std::vector<AddressGroup>& groups, const PersonBlock* persons);

}  // namespace quorvel::addressbook
