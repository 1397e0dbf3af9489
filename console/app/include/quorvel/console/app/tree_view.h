// CYLMTreeView: the category tree, the first view. Its initial update runs the
// start-up (the arguments, the password check and prompt, the connect) and
// builds the tree; its timer 1 drives the automatic status refresh.
#pragma once

#include "quorvel/console/app/view.h"

#include <QTreeWidget>

namespace quorvel::console {

class CConsoleApp;

// The category tree pane.
class CYLMTreeView : public QTreeWidget, public ui::CWnd, public CConsoleView {
public:
    CYLMTreeView(CConsoleApp& app, QWidget* parent);

    QWidget* ViewWidget() override { return this; }
    void OnInitialUpdate() override;
    void OnUpdate(CConsoleView* sender, LPARAM hint) override;

    // TRUE when the printer takes a password check with an empty password.
    BOOL IsPasswordFree();
    bool TimerRunning() const { return timerRunning_; }
    int TimerInterval() const { return timerInterval_; }
    // The item values' texts and hints, for the panes and tests.
    QTreeWidgetItem* Root() const { return root_; }

protected:
    void OnTimer(ui::UINT_PTR id) override;
    // Tab leaves the tree for the first child of the pane after it.
    bool event(QEvent* e) override;

private:
    bool StartUp();
    void BuildTree();
    QTreeWidgetItem* AddCategory(unsigned text, int value);
    void OnSelChanged();
    void StartTimer(int seconds);

    CConsoleApp& app_;
    QTreeWidgetItem* root_ = nullptr;
    bool timerRunning_ = false;
    int timerInterval_ = 0;
};

}  // namespace quorvel::console
