// The recipient rows and the hand-back.

#include "quorvel/addressbook/handback.h"

#include "quorvel/core/file.h"
#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <cerrno>

namespace quorvel::addressbook {

// Keeps the list of chosen recipients and passes their addresses to a partner window through
// files. Rows are compared by value, and FindRecipientRow gives -1 for one not held. SendAddresses
// gathers the addresses into blocks, writes each block to its file and only then posts one message
// per file.
int Recipients::FindRecipientRow(const RowData& row) const
{
    auto it = std::find(rows_.begin(), rows_.end(), row);
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

void Recipients::AddRecipients(const Rows& selected)
{
    // Each search sees the rows just added, so a row repeated within the selection is added once.
    for (const RowData& r : selected)
        if (FindRecipientRow(r) < 0) rows_.push_back(r);
}

void Recipients::RemoveDeletedRecipients(const Rows& selected)
{
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        int i = FindRecipientRow(*it);
        if (i >= 0) rows_.erase(rows_.begin() + i);
    }
}

void Recipients::RemoveRows(std::vector<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    // A repeated index would erase the row that moved into the gap. {2, 0, 2} becomes {0, 2}, and
    // erasing from the back leaves the lower indexes true.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it >= 0 && *it < int(rows_.size())) rows_.erase(rows_.begin() + *it);
}

std::vector<HandBackFile> CollectHandBack(const AddressBook& book, const Rows& recipients)
{
    std::vector<HandBackFile> files;
    std::string t;
    auto add = [&](std::string_view a) {
        // The 2 covers the comma and the NUL added on writing. For a block of 100 with 90 bytes
        // held, an address of 7 fits and one of 8 starts the next block.
        if (t.size() + a.size() + 2 < kHandBackBlock) {
            t.append(a);
            t.push_back(',');
            return;
        }
        // Full blocks are numbered from 0 by the files gathered so far. The text is moved out
        // here, so it must be assigned afresh before more is appended.
        files.push_back({"c:\\Temp" + std::to_string(files.size()) + ".adr", std::move(t)});
        t.assign(a);
        t.push_back(',');
    };
    for (const RowData& r : recipients) {
        if (r.kind == RowKind::Person) {
            if (auto p = book.Person(int(r.position))) add(p->email);
        } else if (const AddressGroup* g = book.Group(int(r.position))) {
            // Members no longer live are skipped before their record is read. An address is
            // repeated if its person is also a recipient or in another group.
            for (std::uint32_t m : g->members)
                if (book.IsLivePerson(int(m))) add(book.Person(int(m))->email);
        }
    }
    // Pushed even when no address was found, so the result has at least one file and ends with
    // this name.
    files.push_back({kHandBackLast, std::move(t)});
    return files;
}

std::string WriteHandBackFiles(const std::vector<HandBackFile>& files)
{
    for (const HandBackFile& f : files) {
        const std::optional<std::filesystem::path> host = file::HostPath(f.name);
        // The first failure ends the writing; files already written stay. An empty result means
        // success.
        if (!host) return f.name + ": " + file::ErrnoText(ENOENT);
        std::string error;
        if (!file::WriteHostFile(*host, f.text + '\0', &error)) {
            // The receiver knows the file by its Windows name.
            if (error.compare(0, host->string().size(), host->string()) == 0)
                error = f.name + error.substr(host->string().size());
            return error;
        }
    }
    return {};
}

HandBackOutcome SendAddresses(const AddressBook& book, const Rows& recipients, const ui::XWindow& partner)
{
    HandBackOutcome out;
    if (recipients.empty()) return out;
    const std::vector<HandBackFile> files = CollectHandBack(book, recipients);
    // Writing all files first means no message names a file that is still to be written.
    out.failedFile = WriteHandBackFiles(files);
    if (!out.failedFile.empty()) {
        out.result = HandBackResult::WriteFailed;
        return out;
    }
    const UINT message = ui::RegisterWindowMessage(kHandBackMessage);
    for (const HandBackFile& f : files) {
        const ui::ATOM atom = ui::GlobalAddAtom(QString::fromLatin1(f.name.c_str()));
        // The window is checked before each post, as it may close in between. The length sent
        // leaves out the closing NUL, and posted counts only the messages that were accepted.
        if (ui::IsXWindow(partner) && ui::PostXMessage(partner, message, atom, LPARAM(f.text.size()))) ++out.posted;
    }
    out.result = HandBackResult::Sent;
    return out;
}

}  // namespace quorvel::addressbook
