// The find window.

#include "find_window.h"

#include "frame.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/addressbook/text_rules.h"
#include "quorvel/ui/services.h"

#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace quorvel::addressbook {

// Searches the frame's rows for the typed text, selects the match and stays open for the next
// find. Find cuts the text to its field length, starts at nextStart_ and stores where the
// following search is to go on. A change of mode, text or the edit's focus sets that start back to
// 0. IDCANCEL hides the window and leaves its deletion to the event loop.
FindWindow::FindWindow(OmbrelFrame* frame, ui::DlgTemplate t)
    : OmbrelDialog(std::move(t), frame, frame->book().codePage()), frame_(frame)
{
    setModal(false);
}

BOOL FindWindow::OnInitTemplate()
{
    auto* names = ui::FindControlAs<QRadioButton>(this, kIdNames);
    auto* email = ui::FindControlAs<QRadioButton>(this, kIdEmail);
    auto* text = ui::FindControlAs<QLineEdit>(this, kIdText);
    if (!names || !email || !text) return FALSE;
    names->setChecked(true);
    nextStart_ = 0;
    // Any notification of the radios or the edit starts the next search at the top.
    for (QRadioButton* r : {names, email}) {
        connect(r, &QRadioButton::clicked, this, [this] { nextStart_ = 0; });
        connect(r, &QRadioButton::toggled, this, [this] { nextStart_ = 0; });
    }
    connect(text, &QLineEdit::textChanged, this, [this] { nextStart_ = 0; });
    text->installEventFilter(this);
    return TRUE;
}

bool FindWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Finds go on from the last match only while the edit's focus stays put; clicking away and
    // back starts again at row 0.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) nextStart_ = 0;
    return OmbrelDialog::eventFilter(watched, e);
}

void FindWindow::Find()
{
    const auto* names = ui::FindControlAs<QRadioButton>(this, kIdNames);
    const SearchMode mode = names && names->isChecked() ? SearchMode::Names : SearchMode::Email;
    const std::string all = ReadAnsi(kIdText);
    // text is a view, so the string it was cut from must stay alive in all until the search is
    // done.
    const std::string_view text = CutToField(all, kSearchTextMax, codePage());
    if (text.empty()) return;
    const SearchResult r = SearchList(frame_->book(), frame_->rows(), mode, text, nextStart_);
    lastResult_ = r.found;
    nextStart_ = r.nextStart;
    if (r.found != kNoRecord) {
        frame_->SelectOnlyRow(r.found);
        return;
    }
    ui::MessageBox(this, frame_->Display(frame_->Text(kStrNotFound)), frame_->Display(frame_->Text(kStrAppTitle)),
                   ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_SETFOREGROUND);
}

bool FindWindow::OnCommand(int id)
{
    if (id == ui::IDOK) {
        Find();
        return true;
    }
    if (id == ui::IDCANCEL) {
        // deleteLater runs later from the event loop, so a second cancel may still arrive.
        if (closing_) return true;
        closing_ = true;
        hide();
        deleteLater();
        return true;
    }
    return OmbrelDialog::OnCommand(id);
}

}  // namespace quorvel::addressbook
