// The main window's children, drawn as the address book draws them (private
// to the main window's sources and its tests).
#pragma once

#include "colours.h"
#include "frame.h"

#include "quorvel/addressbook/dialog_rules.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

namespace quorvel::addressbook {

// Rows of RowData; the text a script selects by is the row's name.
class RowModel : public QAbstractListModel {
public:
    RowModel(OmbrelFrame* frame, bool recipients, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Rows& rows() const { return rows_; }
    void SetRows(Rows rows);
    void InsertTop(const RowData& row);
    // Persons appended in this order, on top in one insertion (InsertPersonRowsOnTop).
    void InsertPersonRows(const std::vector<int>& appended);
    void Changed();

private:
    OmbrelFrame* frame_;
    bool recipients_;
    Rows rows_;
};

// The owner drawing of the address list's rows.
QStyledItemDelegate* MakeRowDelegate(OmbrelFrame* frame, RowModel* model, QObject* parent);

// The address list (190): owner-drawn rows of one height.
class AddressListView : public QListView {
public:
    explicit AddressListView(OmbrelFrame* frame);
    // The drag's inverted line at x (list coordinates); -1: none.
    void SetDragLine(int x);
    int dragLine() const { return dragLine_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    OmbrelFrame* frame_;
    int dragLine_ = -1;
};

// InBoxItemClass: the header strip over the list.
class ColumnHeader : public QWidget {
public:
    ColumnHeader(OmbrelFrame* frame, QWidget* parent);
    DragMode dragMode() const { return mode_; }
    bool namePressed() const { return namePressed_; }
    bool emailPressed() const { return emailPressed_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    OmbrelFrame* frame_;
    QFont font_;
    DragMode mode_ = kNoDrag;
    int lineX_ = 0, lastX_ = 0;
    bool namePressed_ = false, emailPressed_ = false;
};

// ToBoxClass: the recipient box of modes 1 and 2.
class ToBox : public QWidget {
public:
    ToBox(OmbrelFrame* frame, QWidget* parent);
    static int BoxHeight();
    QListView* list() const { return list_; }
    RowModel* model() const { return model_; }
    std::vector<int> SelectedRows() const;
    void Layout();
    QPushButton* Button(int id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override { Layout(); }

private:
    OmbrelFrame* frame_;
    QListView* list_;
    RowModel* model_;
    QPushButton* buttons_[3];
};

// A toolbar button: owner-drawn, its picture by its state (disabled the
// third, pressed the second, else the first) stretched to the button, and
// nothing else drawn.
class PictureButton : public QPushButton {
public:
    PictureButton(const ToolButton& b, QWidget* parent);
    // The picture the button shows now: 0 normal, 1 pressed, 2 disabled.
    int state() const;
    const QPixmap& picture(int state) const { return pictures_[state]; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap pictures_[3];
};

// ToolBarClass: the five picture buttons, each sending its command to the
// main window, with their tooltips.
class ToolBar : public QWidget {
public:
    explicit ToolBar(QWidget* parent);
    // Makes the buttons; each sends its command to the frame.
    void MakeButtons(OmbrelFrame* frame);
    PictureButton* Button(int id) const;
    const std::vector<PictureButton*>& buttons() const { return buttons_; }
    // The buttons' enabling, by the main window's command states.
    void Enable(const CommandStates& s);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    OmbrelFrame* frame_ = nullptr;
    std::vector<PictureButton*> buttons_;
};

// StatusWindowClass: the text of the status id, which it also says as its
// accessible name (what a shot's dump shows).
class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget* parent);
    void SetText(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// The client area: its size runs the layout.
class ClientArea : public QWidget {
public:
    explicit ClientArea(OmbrelFrame* frame) : QWidget(frame), frame_(frame) {}

protected:
    void resizeEvent(QResizeEvent*) override { frame_->LayoutMainWindow(); }

private:
    OmbrelFrame* frame_;
};

}  // namespace quorvel::addressbook
