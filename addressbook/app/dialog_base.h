// The one base of the address book's dialogs (the about box, the person,
// group and member dialogs, the find window, the import's path dialog): a
// template from FindDialog on light grey (background, buttons and static
// texts, and the texts' own background), the list font on its edits and
// lists, and the texts of its edits as the store keeps them, ANSI bytes in
// the book's code page.
#pragma once

#include "quorvel/ui/dlgtemplate.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace quorvel::addressbook {

class OmbrelDialog : public ui::CTemplateDialog {
public:
    OmbrelDialog(ui::DlgTemplate t, QWidget* parent, unsigned codePage);

    unsigned codePage() const { return codePage_; }

    // Shows stored bytes in an edit in display form and remembers them.
    void ShowAnsi(int id, std::string_view bytes);
    // The edit's text as bytes to store: the bytes it was shown with while its
    // text is still the one shown (so a byte the code page cannot show comes
    // back as it was, never as "?"), else its text in the code page.
    std::string ReadAnsi(int id) const;
    // Refuses what the user types or pastes into the edit past maxBytes bytes,
    // or that the code page cannot store (quorvel/ui/controls.h).
    void LimitAnsi(int id, std::size_t maxBytes);

protected:
    // The template's controls, then the list font on every edit and list.
    void BuildControls() override;

private:
    unsigned codePage_;
    struct Shown {
        QString text;
        std::string bytes;
    };
    std::map<int, Shown> shown_;
};

}  // namespace quorvel::addressbook
