// The status pane: its display box, its picture and the frame icon.
#include "quorvel/console/app/status/status_view.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/art.h"
#include "quorvel/console/app/frame.h"
#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/status/picture.h"

#include "quorvel/core/codepage.h"
#include "quorvel/ui/dlgtemplate.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace quorvel::console {

int CYLMStatusFormView::pictureCounter = 0;
int CYLMStatusFormView::updatingMark = 0;

namespace {

const QColor kWhiteBrush(255, 255, 255), kBlackBrush(0, 0, 0), kRedBrush(255, 0, 0);
const QColor kYellowBrush(255, 240, 80), kGreenBrush(120, 200, 100);

// Status values (the model's kind 3): the display's first and second lines.
constexpr int kStatusValue = 3;
constexpr int kDisplayFirst = 4;
constexpr int kDisplaySecond = 5;
constexpr int kFirstMediaPath = 12;
constexpr const char* kPanelLock = "Panel Lock";
constexpr int kFormWidthUnits = 119, kFormHeightUnits = 96;

enum AlertLevel : int { kAlertError = 0, kAlertWarning = 1, kAlertNormal = 2 };

bool HasTwoLineDisplay(int family) { return family == 2 || family == 4 || family == 5; }

// A label that is a child of the pane, which deletes it. The background fill has to be on for the
// Window colour set by Colour to be painted, and plain text keeps Qt from reading display text as
// markup.
QLabel* Static(QWidget* parent, int id)
{
    auto* l = new QLabel(parent);
    ui::SetControlId(l, id);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(true);
    return l;
}

void Colour(QLabel* l, const QColor& ground, const QColor& text = kBlackBrush)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, ground);
    pal.setColor(QPalette::WindowText, text);
    l->setPalette(pal);
}

}  // namespace

CYLMStatusFormView::CYLMStatusFormView(CConsoleApp& app, QWidget* parent) : QWidget(parent), CWnd(this), app_(app)
{
    setObjectName(QStringLiteral("CYLMStatusFormView"));
    // Every paint covers its whole region: the picture needs no erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Creation order is stacking order for sibling widgets: each label lies over the ones before
    // it, so the text must come last to stay visible.
    outer_ = Static(this, IDC_DISPLAY_OUTER);
    frame_ = Static(this, IDC_DISPLAY_FRAME);
    inner_ = Static(this, IDC_DISPLAY_INNER);
    text_ = Static(this, IDC_DISPLAY_TEXT);
    text_->setWordWrap(true);
    const QRect form = ui::UnitsToPixels(ui::DlgRect{0, 0, kFormWidthUnits, kFormHeightUnits},
                                         ui::DialogBaseUnits("MS Sans Serif", 8));
    resize(form.size());
    OnCtlColor();
    // Lays the labels out now, since Qt holds back the resize event of a widget that is not yet
    // shown.
    OnSize();
}

CYLMStatusFormView::~CYLMStatusFormView() = default;

void CYLMStatusFormView::OnInitialUpdate()
{
    // Leaves before the timer is set, so the picture does not step in this case.
    if (app_.EndFlag() == kEndFlagAbandoned) return;
    CConsoleView::OnInitialUpdate();
    SetTimer(kPictureTimer, kPictureTimerMs);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    text_->setFont(font);
    // Other families keep offset 0. For family 5 a first media path of 5 gives 0 and any other
    // value gives 68, so an unknown type is drawn with the duplex unit.
    if (GetDocument() && GetDocument()->familyCode == 5)
        offset_ =
            app_.Settings().GetIdentityInteger(kFirstMediaPath) == kSimplexMediaPath ? kSimplexOffset : kDuplexOffset;
}

// Rebuilds the whole display whatever the sender or hint. While the mark is 1, OnTimer still
// counts but asks for no repaint.
void CYLMStatusFormView::OnUpdate(CConsoleView*, LPARAM)
{
    updatingMark = 1;
    text_->show();
    text_->setEnabled(true);
    CPrinterSettings& s = app_.Settings();
    const int family = GetDocument() ? GetDocument()->familyCode : 0;
    const bool locked = s.IsPanelLocked();
    std::string text = s.GetValueText(kDisplayFirst, kStatusValue);
    // The lock notice takes the place of the second line, even for families whose display has two.
    if (locked)
        text += std::string("\r\n") + kPanelLock;
    else if (HasTwoLineDisplay(family))
        text += "\r\n" + s.GetValueText(kDisplaySecond, kStatusValue);
    // A label without buddy shows "&" as itself; Qt breaks the line at "\n".
    QString shown = QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, text));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setText(shown);
    switch (s.GetAlertLevel()) {
        case kAlertError:
            SetFrameIcon(IDI_ALERT);
            shade_ = kShadeRed;
            textColour_ = kWhiteBrush;
            break;
        case kAlertWarning:
            SetFrameIcon(IDI_WARNING);
            shade_ = kShadeYellow;
            textColour_ = kBlackBrush;
            break;
        case kAlertNormal:
        default:
            // The lock shows in the icon only at the normal level; an error or warning icon goes
            // before it. A level outside the known three is treated as normal.
            SetFrameIcon(locked ? IDI_LOCKED : IDR_MAINFRAME);
            shade_ = kShadeGreen;
            textColour_ = kBlackBrush;
            break;
    }
    // Has to follow the switch, as it copies shade_ and textColour_ into the label palettes.
    OnCtlColor();
    update();
    updatingMark = 0;
}

void CYLMStatusFormView::OnCtlColor()
{
    const QColor shade = shade_ == kShadeRed ? kRedBrush : shade_ == kShadeYellow ? kYellowBrush : kGreenBrush;
    Colour(text_, shade, textColour_);
    Colour(inner_, kBlackBrush);
    Colour(outer_, kBlackBrush);
    Colour(frame_, kWhiteBrush);
}

void CYLMStatusFormView::SetFrameIcon(int id)
{
    frameIcon_ = id;
    QWidget* main = app_.Frame() ? static_cast<QWidget*>(app_.Frame()) : window();
    if (main) main->setWindowIcon(ConsoleIcon(id));
}

int CYLMStatusFormView::PictureId(int family, int& counter)
{
    CPrinterSettings& s = app_.Settings();
    PictureInputs in;
    in.family = family;
    in.modelCode = GetDocument() ? GetDocument()->modelCode : 0;
    in.statusCode = s.GetStatusCode();
    in.modelFamily = s.GetFamilyCode();
    in.offset = offset_;
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return console::PictureId(in, counter);
}

void CYLMStatusFormView::OnTimer(ui::UINT_PTR id)
{
    if (id == kPictureTimer) {
        ++pictureCounter;
        // A QRect made from two points includes both, hence the - 1: it spans (0, 46) to (255,
        // 301), 256 pixels each way.
        if (updatingMark != 1)
            update(QRect(QPoint(0, kPictureTop), QPoint(kPictureAreaRight - 1, kPictureAreaBottom - 1)));
    }
    CWnd::OnTimer(id);
}

void CYLMStatusFormView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    OnSize();
}

void CYLMStatusFormView::OnSize()
{
    // The boxes nest by a pixel or so: the outer one shows black only in column 239 and row 45,
    // the frame leaves a white line one pixel wide around the inner box, and the text lies inside
    // that.
    text_->setGeometry(20, 5, 200, 35);
    inner_->setGeometry(1, 1, 237, 43);
    frame_->setGeometry(0, 0, 239, 45);
    outer_->setGeometry(0, 0, 240, 46);
}

void CYLMStatusFormView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Qt does not erase this widget, so the exposed region is filled first; otherwise old pixels
    // would stay beside the picture or where there is none.
    p.fillRect(e->rect(), kWhiteBrush);
    DrawPicture(p);
}

void CYLMStatusFormView::DrawPicture(QPainter& p)
{
    const int family = GetDocument() ? GetDocument()->familyCode : 0;
    // The shared counter is wrapped here, while painting, and not on the timer. A repaint between
    // two ticks shows the same frame again, and a counter that ran past the row while nothing was
    // painted starts over at frame 0.
    const int id = PictureId(family, pictureCounter);
    auto it = pictures_.find(id);
    // A null image is stored as well, so an id without a picture is looked up once and then leaves
    // the white ground.
    if (it == pictures_.end()) it = pictures_.emplace(id, StatusPicture(id)).first;
    if (!it->second.isNull()) p.drawImage(QPoint(0, kPictureTop), it->second);
}

CConsoleView* MakeStatusView(CConsoleApp& app, QWidget* parent) { return new CYLMStatusFormView(app, parent); }

void RegisterStatusView() { SetViewFactory(Pane::Status, MakeStatusView); }

}  // namespace quorvel::console
