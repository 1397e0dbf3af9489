// What the filter tree and the device list ask of the main window they sit
// in, so that neither needs the window itself.
#pragma once

class QPoint;

namespace quorvel::admin::app {

// The main window as its views see it (CMainFrame is the one).
class ViewFrame {
public:
    // The family the list shows, and a new one chosen in the filter tree.
    virtual int GetFilter() const = 0;
    virtual void SetFilter(int family) = 0;
    // Both views take the document's change; the command states follow.
    virtual void UpdateAllViews() = 0;
    // Popup `index` of menu 192 at a screen point; the list's popup keeps
    // Configure Printer only when `console` is true.
    virtual void PopupMenu(int index, const QPoint& screen, bool console) = 0;
    // Runs a command of the main window, as its menu would.
    virtual void RunCommand(int command) = 0;

protected:
    ~ViewFrame() = default;
};

}  // namespace quorvel::admin::app
