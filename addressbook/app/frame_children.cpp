// The children of the main window.

#include "frame_private.h"

#include "fonts.h"
#include "resources.h"

#include "quorvel/addressbook/ombrel_strings.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>

namespace quorvel::addressbook {
namespace {

// Used for arithmetic only: the pictures are drawn unscaled, so a bitmap of another size would sit
// off centre and, in the recipient list, run under the text, which starts at 22.
constexpr int kPictureWidth = 22;
constexpr int kPictureHeight = 16;

// Owner drawing of the address list's rows: picture, then the columns.
class RowDelegate : public QStyledItemDelegate {
public:
    // The selection colours are taken once from the application palette, while the base and text
    // colours come from the view's option on each paint.
    RowDelegate(OmbrelFrame* frame, RowModel* model, QObject* parent)
        : QStyledItemDelegate(parent), frame_(frame), model_(model), person_(Picture("bitmap118")),
          group_(Picture("bitmap119"))
    {
        const QPalette pal = QApplication::palette();
        highlight_ = pal.color(QPalette::Highlight);
        highlightText_ = pal.color(QPalette::HighlightedText);
    }

    // The width of 1 is nominal, since a list view in list mode stretches each item across its
    // viewport. The height depends on the frame and not on the index, which the view's uniform
    // item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {1, std::max(frame_->ListLine(), kMinRowHeight)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The delegate reads the model's row vector directly, so an index that is invalid (row -1)
        // or beyond its end draws nothing instead of reading outside it.
        if (index.row() < 0 || index.row() >= int(model_->rows().size())) return;
        const RowData row = model_->rows()[std::size_t(index.row())];
        const bool selected = option.state & QStyle::State_Selected;
        const QColor bg = selected ? highlight_ : option.palette.color(QPalette::Base);
        const QColor fg = selected ? highlightText_ : option.palette.color(QPalette::Text);
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, bg);
        const Columns& c = frame_->columns();
        const QPixmap& pic = row.kind == RowKind::Person ? person_ : group_;
        // Centred in column 0: a width of 30 puts the picture (30 - 22) / 2 = 4 pixels in. In a
        // column narrower than 22 the offset turns negative.
        if (!pic.isNull()) p->drawPixmap(r.left() + (c.col[0].width() - kPictureWidth) / 2, r.top(), pic);
        const RowTexts t = TextsOf(frame_->book(), row);
        // Indexed by column number. Slot 0 is null because column 0 holds the picture, so the loop
        // below must start at 1.
        const std::string* fields[] = {nullptr, &t.name, &t.email, &t.memo};
        p->setFont(option.font);
        p->setPen(fg);
        for (int i = 1; i <= 3; ++i) {
            const Column& col = c.col[std::size_t(i)];
            // A column of width 0 is hidden and takes no part in the drawing.
            if (col.width() == 0) continue;
            QRect cell(col.left, r.top(), col.width(), r.height());
            p->setClipRect(cell);
            // Filled again per cell, which wipes any part of the picture that reached out of
            // column 0. Clipping keeps a long text from running into the next column.
            p->fillRect(cell, bg);
            // The leading space serves as the left margin, and the text sits one pixel below the
            // top of the row.
            p->drawText(cell.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                        ' ' + frame_->Display(*fields[i]));
        }
        // Without this the focus rectangle would be cut to the last column drawn instead of going
        // round the whole row.
        p->setClipping(false);
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(fg, 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            // A one-pixel pen draws the right and bottom edges just outside the given rectangle,
            // so shrinking it by 1 keeps the outline in this row.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    OmbrelFrame* frame_;
    RowModel* model_;
    QPixmap person_, group_;
    QColor highlight_, highlightText_;
};

// The recipient rows: the person picture, then the text, both centred.
class RecipientDelegate : public QStyledItemDelegate {
public:
    RecipientDelegate(OmbrelFrame* frame, RowModel* model, QObject* parent)
        : QStyledItemDelegate(parent), frame_(frame), model_(model), person_(Picture("bitmap118"))
    {
        const QPalette pal = QApplication::palette();
        highlight_ = pal.color(QPalette::Highlight);
        highlightText_ = pal.color(QPalette::HighlightedText);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // At least the picture's 16 pixels, so a small font doesn't make rows that cut the picture
        // off.
        return {1, std::max(QFontMetrics(option.font).height(), kPictureHeight)};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.row() < 0 || index.row() >= int(model_->rows().size())) return;
        const RowData row = model_->rows()[std::size_t(index.row())];
        const bool selected = option.state & QStyle::State_Selected;
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, selected ? highlight_ : option.palette.color(QPalette::Base));
        // Centred by height: in a row of 20 pixels the picture starts (20 - 16) / 2 = 2 pixels
        // down. The text begins 22 pixels in, whether or not the picture loaded.
        if (!person_.isNull()) p->drawPixmap(r.left(), r.top() + (r.height() - kPictureHeight) / 2, person_);
        p->setFont(option.font);
        p->setPen(selected ? highlightText_ : option.palette.color(QPalette::Text));
        p->drawText(r.adjusted(kPictureWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    frame_->Display(RecipientText(frame_->book(), row)));
        if (option.state & QStyle::State_HasFocus) {
            // The pen still holds the text colour, so the dotted outline contrasts with the row's
            // background, selected or not.
            p->setPen(QPen(p->pen().color(), 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    OmbrelFrame* frame_;
    RowModel* model_;
    QPixmap person_;
    QColor highlight_, highlightText_;
};

// Draws a button face lit from the top left; pressing swaps the two edge colours. The bottom and
// right lines come last and so own the two corners they share with the others.
void Raised(QPainter& p, const QRect& r, bool pressed)
{
    p.fillRect(r, kLightGrey);
    const QColor topLeft = pressed ? kCellShadow : Qt::white;
    const QColor bottomRight = pressed ? Qt::white : kCellShadow;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

// RowDelegate is local to this source file, so other files obtain it through this function.
QStyledItemDelegate* MakeRowDelegate(OmbrelFrame* frame, RowModel* model, QObject* parent)
{
    return new RowDelegate(frame, model, parent);
}

// ---- rows ----

RowModel::RowModel(OmbrelFrame* frame, bool recipients, QObject* parent)
    : QAbstractListModel(parent), frame_(frame), recipients_(recipients)
{}

// A flat list: a valid parent is a row, and rows have no children.
int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// The delegates don't draw from this text; they build their own from rows(). It serves Qt's own
// uses of the display role, such as finding a row by typing, hence the trimming of a recipient's
// text.
QVariant RowModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const RowData& r = rows_[std::size_t(index.row())];
    if (recipients_) return frame_->Display(RecipientText(frame_->book(), r)).trimmed();
    return frame_->Display(TextsOf(frame_->book(), r).name);
}

// A reset makes attached views drop their selection and current row, so a caller that wants to
// keep them must restore them afterwards.
void RowModel::SetRows(Rows rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void RowModel::InsertTop(const RowData& row)
{
    // The range is inclusive, so 0 to 0 announces one row. The vector may change only between the
    // begin and end calls, which lets Qt move the existing selection down with its rows.
    beginInsertRows({}, 0, 0);
    rows_.insert(rows_.begin(), row);
    endInsertRows();
}

void RowModel::InsertPersonRows(const std::vector<int>& appended)
{
    // An empty list would announce the range 0 to -1, which Qt doesn't accept.
    if (appended.empty()) return;
    // Three appended entries announce rows 0 to 2 in one step. The call below must add exactly as
    // many rows as were announced, or the views lose step with the vector.
    beginInsertRows({}, 0, int(appended.size()) - 1);
    InsertPersonRowsOnTop(rows_, appended);
    endInsertRows();
}

// Asks for a repaint of the same rows and keeps the selection. It fits changed records only; added
// or removed rows need the insert or reset methods.
void RowModel::Changed()
{
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// ---- the address list ----

AddressListView::AddressListView(OmbrelFrame* frame) : QListView(frame), frame_(frame)
{
    ui::SetControlId(this, kIdMainList);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setSpacing(0);
}

// Takes an x in viewport coordinates; a negative one removes the line. The full repaint also
// erases the line at its former place.
void AddressListView::SetDragLine(int x)
{
    dragLine_ = x;
    viewport()->update();
}

void AddressListView::paintEvent(QPaintEvent* e)
{
    // The rows are painted first, because their filled backgrounds would otherwise cover the
    // lines.
    QListView::paintEvent(e);
    QPainter p(viewport());
    const Columns& c = frame_->columns();
    const int h = viewport()->height();
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // The separators stand one pixel left of columns 2 and 3: a column starting at 100 gets its
    // line at 99. They run the full height, also below the last row.
    for (int i : {2, 3})
        if (c.col[std::size_t(i)].width() != 0) {
            const int x = c.col[std::size_t(i)].left - 1;
            p.drawLine(x, 0, x, h);
        }
    if (dragLine_ >= 0) {
        // Exclusive-or with white inverts what lies beneath, so the drag line shows on plain and
        // on selected rows alike.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(dragLine_, 0, dragLine_, h);
    }
}

// ---- the column header ----

ColumnHeader::ColumnHeader(OmbrelFrame* frame, QWidget* parent)
    : QWidget(parent), frame_(frame), font_(FontFor(FontUse::Header))
{
    setObjectName(kHeaderClass);
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColumnHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kLightGrey);
    p.setFont(font_);
    const Columns& c = frame_->columns();
    const unsigned texts[] = {0, kStrColumnName, kStrColumnEmail, kStrColumnMemo};
    for (int i = 0; i < 4; ++i) {
        const Column& col = c.col[std::size_t(i)];
        // Hidden columns are skipped, but column 0 still gets its raised cell, which carries no
        // text.
        if (i > 0 && col.width() == 0) continue;
        const QRect cell(col.left, 0, col.width(), height());
        const bool pressed = (i == 1 && namePressed_) || (i == 2 && emailPressed_);
        Raised(p, cell, pressed);
        if (i == 0) continue;
        // A pressed cell moves its text one pixel right and down, matching the swapped edges.
        const int offset = pressed ? 3 : 2;
        const QString text = "  " + frame_->Display(frame_->Text(texts[i]));
        p.save();
        p.setClipRect(cell.adjusted(2, 2, -2, -2));
        // The text's own background, as an opaque text draws it.
        const QRect at(cell.left() + offset, cell.top() + offset, p.fontMetrics().horizontalAdvance(text),
                       p.fontMetrics().height());
        p.fillRect(at, kCellText);
        p.setPen(Qt::black);
        p.drawText(at, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        p.restore();
    }
}

// A press near a column edge starts a drag and takes precedence over sorting. Elsewhere, a press
// on the name or email column sorts at once, without waiting for the release.
void ColumnHeader::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int x = int(e->position().x());
    const Columns& c = frame_->columns();
    mode_ = ZoneAt(c, x);
    if (mode_ != kNoDrag) {
        // The line starts at the column edge and not at the mouse, so grabbing slightly beside the
        // edge doesn't make it jump.
        lineX_ = DragEdge(c, mode_);
        lastX_ = x;
        if (auto* list = static_cast<AddressListView*>(frame_->list())) list->SetDragLine(lineX_);
        return;
    }
    if (x >= c.col[1].left && x < c.col[1].right) {
        namePressed_ = true;
        // Posted, not sent, so the handler finishes marking the cell as pressed before the sort
        // command is handled.
        frame_->PostMessage(ui::WM_COMMAND, kCmdSortName, 0);
    } else if (x >= c.col[2].left && x < c.col[2].right) {
        emailPressed_ = true;
        frame_->PostMessage(ui::WM_COMMAND, kCmdSortEmail, 0);
    }
    update();
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x());
    if (mode_ == kNoDrag) {
        if (!namePressed_ && !emailPressed_)
            setCursor(ZoneAt(frame_->columns(), x) != kNoDrag ? SplitterCursor() : QCursor(Qt::ArrowCursor));
        return;
    }
    // The line moves by the mouse's steps: an edge at 120 grabbed at 123 and pulled to 133 ends at
    // 130. lineX_ itself may go below 0, so the line stays under the mouse on the way back; only
    // the value handed on is clamped, as a negative one would hide the line.
    lineX_ += x - lastX_;
    lastX_ = x;
    static_cast<AddressListView*>(frame_->list())->SetDragLine(std::max(lineX_, 0));
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    if (mode_ == kNoDrag) {
        namePressed_ = emailPressed_ = false;
        update();
        return;
    }
    // The drag is ended before the columns change: the line goes and mode_ is cleared, so mouse
    // moves after this count as hovering. The release position isn't read; the last move decides.
    static_cast<AddressListView*>(frame_->list())->SetDragLine(-1);
    const DragMode mode = mode_;
    mode_ = kNoDrag;
    frame_->SetColumns(DragOutcome(frame_->columns(), mode, std::max(lineX_, 0)));
}

// ---- the recipient box ----

namespace {
int SystemLine() { return std::max(LineHeight(QApplication::font()), kMinRowHeight); }
constexpr int kBoxMinHeight = 82;
constexpr int kListX = 82;
// The list's 82 pixels on the left plus a margin of 6 on the right.
constexpr int kListMargin = 88;
constexpr int kButtonX = 6;
constexpr int kButtonY[] = {6, 30, 54};
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 22;
}  // namespace

// Room for four lines plus 12 pixels, but not less than the buttons need: the last ends at 54 + 22
// = 76. A line of 17 gives 80 and is raised to 82; a line of 20 gives 92.
int ToBox::BoxHeight() { return std::max(kBoxMinHeight, 4 * SystemLine() + 12); }

ToBox::ToBox(OmbrelFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame)
{
    setObjectName(kToBoxClass);
    const QFont font = FontFor(FontUse::List);
    const char* texts[] = {">>To", "<<Delete", frame->setup().mode == kModeMail ? "Mail" : "Set"};
    for (int i = 0; i < 3; ++i) {
        // The three buttons have consecutive ids in the order of the texts, and Button() turns an
        // id back into an index by subtraction. Reordering either breaks that pairing.
        const int id = kIdAddToBox + i;
        auto* b = new QPushButton(QString::fromLatin1(texts[i]), this);
        ui::SetControlId(b, id);
        b->setFont(font);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [frame, id] { frame->ToBoxCommand(id); });
        buttons_[i] = b;
    }
    list_ = new QListView(this);
    ui::SetControlId(list_, kIdRecipientList);
    list_->setFont(font);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    model_ = new RowModel(frame, true, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new RecipientDelegate(frame, model_, list_));
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would watch the old one. Selection changes arrive in ToBoxCommand under the list's own id.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [frame] { frame->ToBoxCommand(kIdRecipientList); });
}

QPushButton* ToBox::Button(int id) const
{
    // Ids outside the button range, such as the recipient list's, give null.
    return id >= kIdAddToBox && id <= kIdHandBack ? buttons_[id - kIdAddToBox] : nullptr;
}

std::vector<int> ToBox::SelectedRows() const
{
    std::vector<int> out;
    for (const QModelIndex& i : list_->selectionModel()->selectedIndexes()) out.push_back(i.row());
    // Qt returns selected indexes in no promised order, so they are sorted to give callers
    // ascending row numbers.
    std::sort(out.begin(), out.end());
    return out;
}

void ToBox::Layout()
{
    const int h = SystemLine();
    // Exactly four lines, centred by height: in a box of 82 with lines of 16 the list starts at
    // (82 - 64) / 2 = 9.
    list_->setGeometry(kListX, (height() - 4 * h) / 2, width() - kListMargin, 4 * h);
    for (int i = 0; i < 3; ++i) buttons_[i]->setGeometry(kButtonX, kButtonY[i], kButtonWidth, kButtonHeight);
}

void ToBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kLightGrey);
    const QRect f = rect().adjusted(2, 2, -3, -3);
    p.setPen(kBoxShadow);
    p.drawLine(f.topLeft(), f.topRight());
    p.drawLine(f.topLeft(), f.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(f.bottomLeft(), f.bottomRight());
    p.drawLine(f.topRight(), f.bottomRight());
    p.setPen(kBoxShadow);
    p.setBrush(Qt::NoBrush);
    // The outline lies one pixel outside the list on each side, because the list, being a child
    // widget, paints over its own area.
    p.drawRect(list_->geometry().adjusted(-1, -1, 0, 0));
}

// ---- toolbar and status bar ----

PictureButton::PictureButton(const ToolButton& b, QWidget* parent) : QPushButton(parent)
{
    ui::SetControlId(this, b.id);
    setAutoDefault(false);
    // A click leaves the keyboard focus where it was, for example in the address list.
    setFocusPolicy(Qt::NoFocus);
    // Moves reach the toolbar even while the button is disabled.
    setMouseTracking(true);
    // The order must match state(): normal, pressed, disabled.
    for (int i = 0; i < 3; ++i) pictures_[i] = Picture(("bitmap" + std::to_string(b.pictures[std::size_t(i)])).c_str());
    setGeometry(b.x, kToolButtonY, kToolButtonSize, kToolButtonSize);
}

// Disabled is tested first, so it wins even if the button is still down.
int PictureButton::state() const { return !isEnabled() ? 2 : isDown() ? 1 : 0; }

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap& pic = pictures_[state()];
    if (!pic.isNull()) p.drawPixmap(rect(), pic);
}

ToolBar::ToolBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(kToolBarClass);
    setMouseTracking(true);
}

// Call once, after the frame can supply its texts: a second call would lay another set of buttons
// over the first.
void ToolBar::MakeButtons(OmbrelFrame* frame)
{
    frame_ = frame;
    for (const ToolButton& b : ToolButtons()) {
        auto* button = new PictureButton(b, this);
        button->setToolTip(frame->Display(frame->Text(b.tip)).left(kToolTipMax));
        const int command = b.command;
        // Sent, not posted, so the command is carried out within the click. The lambda copies the
        // command number because the loop variable is gone by then.
        connect(button, &QPushButton::clicked, this,
                [frame, command] { frame->SendMessage(ui::WM_COMMAND, WPARAM(command), 0); });
        buttons_.push_back(button);
    }
}

PictureButton* ToolBar::Button(int id) const
{
    for (PictureButton* b : buttons_)
        if (ui::ControlId(b) == id) return b;
    return nullptr;
}

// Sets these five buttons only; others keep their state, and an id without a button is skipped.
void ToolBar::Enable(const CommandStates& s)
{
    const std::pair<int, bool> states[] = {{kIdNewAddressButton, s.newAddress},
                                           {kIdNewGroupButton, s.newGroup},
                                           {kIdPropertiesButton, s.properties},
                                           {kIdDeleteButton, s.remove},
                                           {kIdFindButton, s.find}};
    for (const auto& [id, on] : states)
        if (PictureButton* b = Button(id)) b->setEnabled(on);
}

void ToolBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    // The grey rectangle with its black outline, then the top and bottom edges.
    p.fillRect(rect(), kLightGrey);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    // The white and shadow lines overwrite the black at the top and bottom, which leaves the
    // outline visible at the two sides.
    p.setPen(Qt::white);
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(kCellShadow);
    p.drawLine(0, h - 1, w - 1, h - 1);
}

void ToolBar::mouseMoveEvent(QMouseEvent* e)
{
    // The toolbar's own moves decide for a button Qt sends no Enter to (a disabled one).
    if (frame_) {
        // Between the buttons childAt gives null, and the toolbar itself then stands for the spot.
        QWidget* under = childAt(e->position().toPoint());
        frame_->ShowStatusFor(under ? under : this);
    }
    QWidget::mouseMoveEvent(e);
}

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(kStatusClass);
    setFont(FontFor(FontUse::Status));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusBar::SetText(const QString& text)
{
    text_ = text;
    // The text is painted by hand, so assistive tools could not read it without this name.
    setAccessibleName(text);
    update();
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), kLightGrey);
    p.setPen(kBoxShadow);
    p.drawRect(0, 0, w - 1, h - 1);
    // The sunken frame 2 pixels in: dark top and left, white bottom and right.
    p.drawLine(2, 2, w - 3, 2);
    p.drawLine(2, 2, 2, h - 3);
    p.setPen(Qt::white);
    p.drawLine(w - 3, 2, w - 3, h - 3);
    p.drawLine(2, h - 3, w - 3, h - 3);
    // The text on its own grey, 3 pixels in, clipped to it.
    const QRect inner(3, 3, w - 6, h - 6);
    p.fillRect(inner, kCellText);
    // The fill above has already wiped the former text, so an empty one leaves a blank bar.
    if (text_.isEmpty()) return;
    p.setClipRect(inner);
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

}  // namespace quorvel::addressbook
