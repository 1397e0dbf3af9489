// The console's panes as views of its one document: each takes update hints
// (numbers, ids.h) from the document's UpdateAllViews. The list, the status
// picture and the editor come from factories their own folders set, so this
// folder names none of them; a pane whose factory is empty gets a view that
// takes hints and shows nothing.
#pragma once

#include "quorvel/ui/window.h"

#include <QWidget>

#include <functional>

namespace quorvel::console {

class CConsoleApp;
class CYLMDoc;

// What every pane is to the document.
class CConsoleView {
public:
    virtual ~CConsoleView() = default;
    // The widget the frame places in its pane.
    virtual QWidget* ViewWidget() = 0;
    // Once, after every view exists, in creation order: tree, list, status
    // picture, editor. The base delivers the sender-less update (hint 0).
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
    // A hint from another view or the document (sender null).
    virtual void OnUpdate(CConsoleView* sender, LPARAM hint) = 0;

    // The document the view is attached to (null before).
    CYLMDoc* GetDocument() const { return doc_; }

private:
    friend class CYLMDoc;
    CYLMDoc* doc_ = nullptr;
};

// The panes a factory fills.
enum class Pane { List, Status, Editor };
// Makes the pane's view as a child of `parent`; the frame owns the widget.
using ViewFactory = std::function<CConsoleView*(CConsoleApp& app, QWidget* parent)>;
// Set before the frame is made; an empty factory puts the empty view back.
void SetViewFactory(Pane pane, ViewFactory factory);
ViewFactory GetViewFactory(Pane pane);

// The stand-in pane: takes hints, shows nothing.
class EmptyView : public QWidget, public CConsoleView {
public:
    explicit EmptyView(QWidget* parent) : QWidget(parent) {}
    QWidget* ViewWidget() override { return this; }
    void OnUpdate(CConsoleView*, LPARAM) override {}
};

}  // namespace quorvel::console
