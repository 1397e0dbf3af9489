// The find window (FINDDLG): modeless over the main window, it searches the
// address list's rows in their order for a service or group name, or an
// e-mail address, holding a text, and selects the next match; repeated finds
// go on after the last match and wrap round to the top once.
#pragma once

#include "dialog_base.h"

#include "quorvel/addressbook/dialog_rules.h"

namespace quorvel::addressbook {

class OmbrelFrame;

class FindWindow : public OmbrelDialog {
public:
    FindWindow(OmbrelFrame* frame, ui::DlgTemplate t);

    int nextStart() const { return nextStart_; }
    int lastResult() const { return lastResult_; }
    // "&Find": never ends the window.
    void Find();

    enum : int { kIdNames = 101, kIdEmail = 102, kIdText = 103 };

protected:
    BOOL OnInitTemplate() override;
    // IDOK is Find; IDCANCEL (Close, Escape, the close box) takes it down.
    bool OnCommand(int id) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    OmbrelFrame* frame_;
    int nextStart_ = 0;
    int lastResult_ = kNoRecord;
    bool closing_ = false;
};

}  // namespace quorvel::addressbook
