// The recipient box's rows and the hand-back of their addresses to the port's
// settings window: comma-joined text in blocks of 200 bytes, one file each
// (c:\Temp<k>.adr for the full ones, c:\TempFile for the last), a global atom
// naming each file, and the registered message WM_SENDADDR (wParam the atom,
// lParam the text's length) posted for each, in order. Files and atoms stay.
#pragma once

#include "quorvel/addressbook/rows.h"
#include "quorvel/ui/xwindow.h"

#include <string>
#include <vector>

namespace quorvel::addressbook {

// The block size of the text, the registered message, and the last file's name.
inline constexpr std::size_t kHandBackBlock = 200;
inline constexpr char kHandBackMessage[] = "WM_SENDADDR";
inline constexpr char kHandBackLast[] = "c:\\TempFile";

// The recipient list: one row per entry, in the order they were added.
class Recipients {
public:
    // The rows in the box, in the order they were added.
    const Rows& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }
    // -1 when no row carries it.
    int FindRecipientRow(const RowData& row) const;
    // The main list's selected rows in list order, each unless already there.
    void AddRecipients(const Rows& selected);
    // Before a delete: the rows of the main list's selection, last to first.
    void RemoveDeletedRecipients(const Rows& selected);
    // The box's own delete: these row indexes, from the last to the first.
    void RemoveRows(std::vector<int> indexes);

private:
    Rows rows_;
};

// One file of a hand-back: its Windows name and its text.
struct HandBackFile {
    std::string name;  // "c:\Temp0.adr" ... "c:\TempFile"
    std::string text;  // without its NUL
};

// The files of a hand-back: persons' addresses, groups' live members in
// array order, as stored (duplicates and empty ones too).
std::vector<HandBackFile> CollectHandBack(const AddressBook& book, const Rows& recipients);

// Each file replaced whole with its text and a NUL (a device is written in
// place). Answers "NAME: CAUSE" of the first that could not be written (the
// old file kept), or empty when all were.
std::string WriteHandBackFiles(const std::vector<HandBackFile>& files);

// How a hand-back ended: nothing to send, sent, or stopped by a file that could not be written.
enum class HandBackResult { Nothing, Sent, WriteFailed };
// The result, the file that failed, and how many messages went to the partner.
struct HandBackOutcome {
    HandBackResult result = HandBackResult::Nothing;
    std::string failedFile;  // "NAME: CAUSE"
    int posted = 0;
};
// Every file first; then per file its atom and, while the partner answers,
// the message. A file that cannot be written stops it all: no atom, nothing
// posted.
HandBackOutcome SendAddresses(const AddressBook& book, const Rows& recipients, const ui::XWindow& partner);

}  // namespace quorvel::addressbook
