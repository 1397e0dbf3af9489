// The dialogs' look and their ANSI texts.

#include "dialog_base.h"

#include "colours.h"
#include "fonts.h"

#include "quorvel/core/codepage.h"
#include "quorvel/ui/controls.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace quorvel::addressbook {
namespace {

// Gives dialogs a light grey palette and the list font, and carries edit texts between the book's
// ANSI bytes and the Unicode Qt shows. ShowAnsi keeps, by control id, the displayed text together
// with its source bytes. ReadAnsi compares the edit with that record and hands the bytes back
// while the two agree, so a lossy conversion cannot alter a field left as it was.
QString ToDisplay(unsigned codePage, std::string_view bytes)
{
    return QString::fromStdString(codepage::ToUtf8(codePage, bytes));
}

}  // namespace

OmbrelDialog::OmbrelDialog(ui::DlgTemplate t, QWidget* parent, unsigned codePage)
    : ui::CTemplateDialog(std::move(t), parent), codePage_(codePage)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kLightGrey);
    pal.setColor(QPalette::Button, kLightGrey);
    setPalette(pal);
    setAutoFillBackground(true);
}

void OmbrelDialog::BuildControls()
{
    ui::CTemplateDialog::BuildControls();
    if (!Built()) return;
    const QFont font = FontFor(FontUse::List);
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w))
            w->setFont(font);
}

void OmbrelDialog::ShowAnsi(int id, std::string_view bytes)
{
    auto* edit = ui::FindControlAs<QLineEdit>(this, id);
    if (!edit) return;
    Shown s{ToDisplay(codePage_, bytes), std::string(bytes)};
    edit->setText(s.text);
    // setText leaves the cursor at the end, which would scroll a long text to its tail.
    edit->setCursorPosition(0);
    shown_[id] = std::move(s);
}

std::string OmbrelDialog::ReadAnsi(int id) const
{
    auto* edit = ui::FindControlAs<QLineEdit>(this, id);
    if (!edit) return {};
    const QString text = edit->text();
    // Typing a change and then undoing it by hand also counts as unchanged, since the texts are
    // compared.
    if (auto it = shown_.find(id); it != shown_.end() && it->second.text == text) return it->second.bytes;
    const QByteArray utf8 = text.toUtf8();
    return codepage::FromUtf8(codePage_, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void OmbrelDialog::LimitAnsi(int id, std::size_t maxBytes)
{
    ui::LimitAnsiText(ui::FindControlAs<QLineEdit>(this, id), codePage_, maxBytes);
}

}  // namespace quorvel::addressbook
