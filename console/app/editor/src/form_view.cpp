/*
 * Turns an update hint into the id of a setting item or page, fills that row's controls from the
 * model and writes the user's edits back to it. OnUpdate picks the id and ShowItem or ShowSpecial
 * does the filling; the controls' signals then lead to the handlers, which change the item named
 * by currentId_ and call Redraw. Refilling raises many of the same signals as typing, so filling_,
 * lastText_ and the last-value fields tell the two apart. A confirmed panel action runs on a
 * worker thread, and its result comes back through Link to OnPanelDone on the pane's own thread.
 */
#include "quorvel/console/app/editor/form_view.h"

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/console/settings.h"
#include "quorvel/core/codepage.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/updown.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include <mutex>

namespace quorvel::console {

using namespace quorvel::ui;

namespace {

constexpr int kTextLimit = 63;
// In pixels, not dialog units: how far the zone box moves up while a panel page uses it as its
// list of actions.
constexpr int kComboShift = 40;
constexpr int kComboDropHeight = 300;
constexpr int kClockItem = 62;
// Ids from here up are pages, not model items. The edit handlers test against it before they call
// Item().
constexpr int kSpecialBase = 10000;
constexpr unsigned kIdsUpdateValue = 61208;
constexpr unsigned kIdsRange = 61418;
// The part of the range message that OnValueChange replaces with the item's own limits, so "1-999"
// reads "0-99" for an item of 0 to 99.
constexpr const char* kRangeMark = "1-999";
constexpr const char* kNotInteger = "Please enter an integer.";
constexpr const char* kBusyText =
    "The Printer is busy. Please wait until is has completed its current job and then try again.";
constexpr const char* kRefusedText = "The printer did not accept \"%1\".";
constexpr const char* kPanelKind = "panel";

// The model's texts are CP1252 bytes and Qt's are Unicode, so both directions go by way of UTF-8.
QString FromAnsi(const std::string& s) { return QString::fromStdString(codepage::ToUtf8(codepage::kCp1252, s)); }
std::string ToAnsi(const QString& s) { return codepage::FromUtf8(codepage::kCp1252, s.toStdString()); }

QDateTime ToQt(const ClockDateTime& c) { return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, 0)); }

// Seconds are dropped, as ToQt sets them to 0 the other way: the clock is edited to the minute.
ClockDateTime FromQt(const QDateTime& d)
{
    ClockDateTime c;
    c.year = d.date().year();
    c.month = d.date().month();
    c.day = d.date().day();
    c.hour = d.time().hour();
    c.minute = d.time().minute();
    return c;
}

// Template 130's rectangles, in dialog units.
struct Placement {
    int id;
    DlgRect rect;
};
// Many rectangles overlap because the item kinds share one area and ShowOnly shows one subset at a
// time. The up-downs have no entry; MakeConsoleSpin makes them from their edits. Each id here must
// also be in controls_, as PlaceControls looks it up with at(), which throws for a missing one.
constexpr Placement kPlacements[] = {
    {IDC_EDIT_GROUP, {11, 19, 119, 66}},     {IDC_EDIT_LINES_GROUP, {4, 1, 150, 100}},
    {IDC_EDIT_LABEL, {7, 9, 44, 9}},         {IDC_EDIT_TEXT, {20, 47, 96, 12}},
    {IDC_EDIT_FIRST, {44, 41, 72, 10}},      {IDC_EDIT_SECOND, {44, 57, 70, 10}},
    {IDC_EDIT_NUMBER, {43, 47, 29, 12}},     {IDC_EDIT_MARGIN, {43, 47, 29, 12}},
    {IDC_EDIT_SPARE, {43, 47, 29, 12}},      {IDC_EDIT_UNIT, {75, 49, 36, 8}},
    {IDC_EDIT_LIST, {21, 29, 98, 51}},       {IDC_EDIT_DROP, {43, 45, 29, 42}},
    {IDC_EDIT_SLIDER, {31, 43, 80, 23}},     {IDC_EDIT_SLIDER_LOW, {28, 67, 8, 8}},
    {IDC_EDIT_SLIDER_HIGH, {108, 67, 8, 8}}, {IDC_EDIT_DATE, {23, 29, 97, 14}},
    {IDC_EDIT_TIME, {23, 49, 97, 14}},       {IDC_EDIT_ZONE_ON, {15, 69, 8, 8}},
    {IDC_EDIT_ZONES, {23, 67, 97, 202}},     {IDC_EDIT_SYSTEM_TIME, {76, 7, 53, 10}},
    {IDC_EDIT_APPLY, {41, 89, 42, 14}},      {IDC_EDIT_RESTORE, {86, 89, 42, 14}},
    {IDC_EDIT_TRAYS, {21, 29, 98, 51}},      {IDC_EDIT_LINES, {7, 11, 144, 87}},
    {IDC_EDIT_SUBMIT, {53, 91, 38, 11}},
};
constexpr DlgRect kFormSize{0, 0, 159, 105};

// Every item kind's own controls.
std::initializer_list<int> KindControls(int kind)
{
    // These lists are static because an initializer_list only points at its array: a returned list
    // with a local array would dangle once the function ended.
    static const std::initializer_list<int> kText{IDC_EDIT_TEXT};
    static const std::initializer_list<int> kTwo{IDC_EDIT_FIRST, IDC_EDIT_SECOND};
    static const std::initializer_list<int> kNumber{IDC_EDIT_NUMBER, IDC_EDIT_NUMBER_SPIN, IDC_EDIT_UNIT};
    static const std::initializer_list<int> kList{IDC_EDIT_LIST};
    static const std::initializer_list<int> kDrop{IDC_EDIT_DROP, IDC_EDIT_UNIT};
    static const std::initializer_list<int> kSlider{IDC_EDIT_SLIDER, IDC_EDIT_SLIDER_LOW, IDC_EDIT_SLIDER_HIGH};
    static const std::initializer_list<int> kMargin{IDC_EDIT_MARGIN, IDC_EDIT_MARGIN_SPIN, IDC_EDIT_UNIT};
    static const std::initializer_list<int> kClock{IDC_EDIT_DATE, IDC_EDIT_TIME, IDC_EDIT_ZONE_ON, IDC_EDIT_ZONES,
                                                   IDC_EDIT_SYSTEM_TIME};
    switch (kind) {
        case 1: return kText;
        case 2: return kTwo;
        case 3: return kNumber;
        case 4: return kList;
        case 5: return kDrop;
        case 6: return kSlider;
        case 7: return kMargin;
        case 8: return kClock;
        default: return {};
    }
}

}  // namespace

// The worker's way back to the pane; the pane cuts it before it goes.
struct CYLMFormView::Link {
    // Guards pane between the worker's post and the destructor. A post holds it from the test of
    // pane until the call is queued, so the pane cannot go in between.
    std::mutex lock;
    CYLMFormView* pane = nullptr;
};

// The application and its settings are kept by reference and must outlive the pane. Token and link
// are shared pointers because a worker takes its own copies and may still use them when the pane
// is gone.
CYLMFormView::CYLMFormView(CConsoleApp& app, QWidget* parent)
    : QWidget(parent), app_(app), settings_(app.Settings()), token_(std::make_shared<PanelToken>()),
      link_(std::make_shared<Link>())
{
    link_->pane = this;
    setObjectName(QStringLiteral("130"));
    Build();
}

CYLMFormView::~CYLMFormView()
{
    {
        // The pane is cut off first, so a worker that finishes late finds null and posts nothing.
        // The lock is let go before Join below: a worker waiting for it in its post could
        // otherwise never end, and Join would wait forever.
        std::lock_guard<std::mutex> g(link_->lock);
        link_->pane = nullptr;
    }
    if (panelWorker_) {
        app_.GetWorkers().Cancel(panelWorker_);
        app_.GetWorkers().Join(panelWorker_);
    }
}

// The order matters: placing needs the widgets, and connecting needs the up-downs that
// PlaceControls makes. Signals are connected last, so that setting up the controls runs no
// handler.
void CYLMFormView::Build()
{
    const BaseUnits base = DialogBaseUnits("MS Sans Serif", 8);
    setFont(DialogFont("MS Sans Serif", 8));
    setMinimumSize(UnitsToPixels(kFormSize, base).size());
    setAutoFillBackground(true);
    MakeControls();
    PlaceControls();
    ConnectControls();
}

// Every control of every kind of item, in the template's order (its tab order).
void CYLMFormView::MakeControls()
{
    // The two frames come first because Qt stacks later siblings above earlier ones; made later,
    // they would lie over the controls inside them.
    group_ = new QGroupBox(this);
    linesGroup_ = new QGroupBox(this);
    label_ = new QLabel(ConsoleText(kIdsUpdateValue), this);
    text_ = new QLineEdit(this);
    text_->setMaxLength(kTextLimit);
    first_ = new QRadioButton(this);
    second_ = new QRadioButton(this);
    auto* buttons = new QButtonGroup(this);
    buttons->addButton(first_);
    buttons->addButton(second_);
    number_ = new QLineEdit(this);
    margin_ = new QLineEdit(this);
    spare_ = new QLineEdit(this);
    unit_ = new QLabel(QStringLiteral("minute(s)"), this);
    list_ = new QListWidget(this);
    drop_ = new QComboBox(this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setTickPosition(QSlider::TicksBelow);
    sliderLow_ = new QLabel(this);
    sliderHigh_ = new QLabel(this);
    date_ = new QDateTimeEdit(this);
    time_ = new QDateTimeEdit(this);
    for (QDateTimeEdit* e : {date_, time_}) {
        e->setAlignment(Qt::AlignRight);
        // Date and time fields each hold a full date and time and differ only in the part they
        // display, so both get the same limits.
        e->setDateTimeRange(QDateTime(QDate(1998, 1, 1), QTime(0, 0)), QDateTime(QDate(2039, 12, 31), QTime(23, 59)));
    }
    zoneOn_ = new QCheckBox(this);
    zones_ = new QComboBox(this);
    systemTime_ = new QPushButton(QStringLiteral("System Time"), this);
    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    restore_ = new QPushButton(QStringLiteral("&Restore"), this);
    trays_ = new QLabel(this);
    trays_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Transparent text on the white brush.
    trays_->setAutoFillBackground(true);
    QPalette white = trays_->palette();
    white.setColor(QPalette::Window, Qt::white);
    trays_->setPalette(white);
    lines_ = new QListWidget(this);
    submit_ = new QPushButton(QStringLiteral("Submit"), this);
}

// Each control at its template place by id, the up-downs beside their edits; all hidden until an item shows.
void CYLMFormView::PlaceControls()
{
    const BaseUnits base = DialogBaseUnits("MS Sans Serif", 8);
    controls_ = {{IDC_EDIT_GROUP, group_},
                 {IDC_EDIT_LINES_GROUP, linesGroup_},
                 {IDC_EDIT_LABEL, label_},
                 {IDC_EDIT_TEXT, text_},
                 {IDC_EDIT_FIRST, first_},
                 {IDC_EDIT_SECOND, second_},
                 {IDC_EDIT_NUMBER, number_},
                 {IDC_EDIT_MARGIN, margin_},
                 {IDC_EDIT_SPARE, spare_},
                 {IDC_EDIT_UNIT, unit_},
                 {IDC_EDIT_LIST, list_},
                 {IDC_EDIT_DROP, drop_},
                 {IDC_EDIT_SLIDER, slider_},
                 {IDC_EDIT_SLIDER_LOW, sliderLow_},
                 {IDC_EDIT_SLIDER_HIGH, sliderHigh_},
                 {IDC_EDIT_DATE, date_},
                 {IDC_EDIT_TIME, time_},
                 {IDC_EDIT_ZONE_ON, zoneOn_},
                 {IDC_EDIT_ZONES, zones_},
                 {IDC_EDIT_SYSTEM_TIME, systemTime_},
                 {IDC_EDIT_APPLY, apply_},
                 {IDC_EDIT_RESTORE, restore_},
                 {IDC_EDIT_TRAYS, trays_},
                 {IDC_EDIT_LINES, lines_},
                 {IDC_EDIT_SUBMIT, submit_}};
    for (const Placement& p : kPlacements) {
        QWidget* w = controls_.at(p.id);
        QRect r = UnitsToPixels(p.rect, base);
        // A combo box's template height is its drop-down's; the box itself is one line.
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->view()->setMinimumHeight(0);
            r.setHeight(combo->sizeHint().height());
        }
        w->setGeometry(r);
    }
    // The up-downs sit beside the edit before them.
    numberSpin_ = MakeConsoleSpin(number_, this);
    marginSpin_ = MakeConsoleSpin(margin_, this);
    spareSpin_ = MakeConsoleSpin(spare_, this);
    // The up-downs join the map here so that the loop below names and hides them, and ShowOnly and
    // Enable can reach them by id.
    controls_[IDC_EDIT_NUMBER_SPIN] = numberSpin_;
    controls_[IDC_EDIT_MARGIN_SPIN] = marginSpin_;
    controls_[IDC_EDIT_SPARE_SPIN] = spareSpin_;
    for (auto& [id, w] : controls_) {
        w->setObjectName(QString::number(id));
        w->hide();
    }
}

// What each control's change does.
void CYLMFormView::ConnectControls()
{
    // A step of the up-down raises this flag, and the number handlers then skip their checks of
    // typed text. AcceptNumber lowers it again.
    for (ui::UpDown* u : {numberSpin_, marginSpin_}) u->aboutToChange = [this](int, int) { spinPressed_ = 1; };
    // Signals that also fire when code sets a value (textChanged, currentRowChanged, valueChanged,
    // dateTimeChanged) need a guard: filling_ here or in the handler, or lastText_ for the text
    // field. The clicked and activated signals come from the user alone and need none.
    connect(text_, &QLineEdit::textChanged, this, [this] { OnTextChange(); });
    connect(first_, &QRadioButton::clicked, this, [this] { OnChoice(0); });
    connect(second_, &QRadioButton::clicked, this, [this] { OnChoice(1); });
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        if (!filling_) OnListSelect();
    });
    connect(number_, &QLineEdit::textChanged, this, [this] { OnValueChange(); });
    connect(margin_, &QLineEdit::textChanged, this, [this] { OnMarginChange(); });
    // A line edit has no signal for every loss of focus, so eventFilter watches for it and runs
    // the final margin check.
    margin_->installEventFilter(this);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (!filling_) OnSliderScroll(v);
    });
    connect(drop_, &QComboBox::activated, this, [this](int p) { OnDropListSelect(p); });
    connect(time_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!filling_) OnTimeChange();
    });
    connect(date_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!filling_) OnDateChange();
    });
    connect(zoneOn_, &QCheckBox::clicked, this, [this] { OnZoneCheck(); });
    connect(zones_, &QComboBox::activated, this, [this](int p) { OnZoneSelect(p); });
    connect(systemTime_, &QPushButton::clicked, this, [this] { OnSystemTime(); });
    connect(apply_, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(restore_, &QPushButton::clicked, this, [this] { OnRestore(); });
    connect(submit_, &QPushButton::clicked, this, [this] { OnSubmit(); });
}

QWidget* CYLMFormView::Control(int id) const
{
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Walks the whole map, so each control not listed is hidden, whatever the last row showed. A
// listed id with no control is passed over.
void CYLMFormView::ShowOnly(std::initializer_list<int> ids)
{
    for (auto& [id, w] : controls_) {
        bool show = false;
        for (int s : ids) show = show || s == id;
        w->setVisible(show);
    }
}

void CYLMFormView::Enable(std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        if (QWidget* w = Control(id)) w->setEnabled(on);
}

// A label as wide as its text at least: the template's units were measured
// with another font.
static void FitLabel(QLabel* label)
{
    const int want = label->sizeHint().width();
    // Call this after setText, since the size hint follows the text. The label only grows: once
    // widened for a long text it keeps that width for shorter ones.
    if (label->width() < want) label->resize(want, label->height());
}

void CYLMFormView::Redraw() { GetDocument()->UpdateAllViews(this, kHintRedraw); }

// Needs currentId_ to be an item's id. It is -1 before the first row is shown and 10000 or more on
// a page, so callers test the range first.
CSettingItem& CYLMFormView::Item() { return settings_.GetItem(currentId_); }

// The rules hold references to the model and to the document's line pitch, so results land there
// directly and a fresh object for each use loses nothing.
PageSetupRules CYLMFormView::Rules() { return PageSetupRules(settings_, GetDocument()->linePitch); }

void CYLMFormView::OnInitialUpdate()
{
    if (app_.EndFlag() == kEndFlagAbandoned) return;
    // The first update without a sender only sets firstUpdateSeen_ and returns. The redraw after
    // it is the one that can fill the pane, with shownId_, which starts as 0.
    OnUpdate(nullptr, 0);
    GetDocument()->UpdateAllViews(nullptr, kHintRedraw);
}

void CYLMFormView::OnUpdate(CConsoleView* sender, LPARAM hint)
{
    if (!sender && !firstUpdateSeen_) {
        firstUpdateSeen_ = true;
        return;
    }
    // The hint takes one of four forms: a refresh that shows the present row again, a page's own
    // id, a tab, or an item's id. Anything else leaves the pane as it is.
    int id = -1;
    switch (hint) {
        case kHintFromTray:
        case kHintRedraw:
        case kHintRefreshAll:
        case kHintAutoRefresh: id = shownId_; break;
        case kPageRomVersion:
        case kPageCapabilities:
        case kPageTrays:
        case kPageTrays2:
        case kPageCapabilities2:
        case kPageCapabilities3:
        case kPageMaintenance:
        case kPageTrays3:
        case kPageCounters:
        case kPagePanelReset:
        case kPagePanelTest:
        case kPagePanelButtons: id = static_cast<int>(hint); break;
        default:
            // A tab hint shows the first item of that tab: kHintOverview + 2 asks for position 0
            // of page 2. GetPageItem may answer an end mark for an empty page, which the check
            // further down catches.
            if (hint >= kHintOverview && hint <= kHintTime)
                id = settings_.GetPageItem(static_cast<int>(hint - kHintOverview), 0);
            else if (hint >= 0 && hint < kItemTableSize)
                id = static_cast<int>(hint);
            else
                return;
    }
    if (id >= kSpecialBase) {
        ShowSpecial(id);
    } else {
        // No item there (an empty page's end mark, past the table): the pane stays.
        if (id < 0 || id >= kItemTableSize || id > settings_.GetLastItemIndex()) return;
        ShowItem(id);
    }
    // Set after the row is shown, so while filling, currentId_ still names the previous row;
    // ShowPanelPage relies on that. Kinds whose refill runs a handler set it earlier themselves.
    shownId_ = currentId_ = id;
}

void CYLMFormView::ShowItem(int id)
{
    CSettingItem& item = settings_.GetItem(id);
    int kind = 0;
    std::string caption;
    {
        // Kind and caption are copied together under the model's lock, so that both come from the
        // same state of the item.
        std::lock_guard<std::recursive_mutex> g(settings_.ModelMutex());
        kind = item.kind;
        caption = item.caption;
    }
    if (kind < 1 || kind > 8) return;
    // An item that is read-only, or a locked panel, still shows its value, with its controls and
    // both buttons disabled.
    const bool editable = !settings_.IsReadOnly(id) && !settings_.IsPanelLocked();
    const std::initializer_list<int> own = KindControls(kind);
    // Hide the others, then show the frame, the label, the buttons and the kind's own.
    ShowOnly({IDC_EDIT_GROUP, IDC_EDIT_LABEL, IDC_EDIT_APPLY, IDC_EDIT_RESTORE});
    for (int c : own) Control(c)->show();
    Enable(own, editable);
    Enable({IDC_EDIT_APPLY, IDC_EDIT_RESTORE}, editable);
    const int display = settings_.FindDisplayChoice(id);
    // Raised until the switch is done, so that list, slider, date and time changes made by the
    // refill are not stored as edits.
    filling_ = true;
    switch (kind) {
        case 1: {
            // setText drops the selection and moves the cursor to the end. Both are noted and put
            // back, so a refresh of the row does not disturb someone typing in it.
            const int cursor = text_->cursorPosition();
            const int selStart = text_->selectionStart();
            const int selLength = text_->selectionLength();
            const bool changed = item.changed != 0;
            const std::string t = settings_.GetValueText(id, changed ? 1 : 0);
            // The new item's text is its own: the change notice compares it with what it was.
            currentId_ = id;
            // Must come before setText, whose signal runs OnTextChange at once: finding the same
            // text, it returns without marking the item changed.
            lastText_ = t;
            text_->setText(FromAnsi(t));
            if (selStart >= 0)
                text_->setSelection(selStart, selLength);
            else
                text_->setCursorPosition(cursor);
            break;
        }
        case 2: {
            first_->setText(FromAnsi(item.choiceLabels.size() > 0 ? item.choiceLabels[0] : ""));
            // Only the low byte of the display choice counts: 0 checks the first button, any other
            // value the second.
            second_->setText(FromAnsi(item.choiceLabels.size() > 1 ? item.choiceLabels[1] : ""));
            ((display & 0xFF) != 0 ? second_ : first_)->setChecked(true);
            break;
        }
        case 3:
        case 7: {
            // Set ahead of OnUpdate because the setText below runs the number handler, which would
            // otherwise work on the item shown before.
            currentId_ = shownId_ = id;
            unit_->setText(FromAnsi(item.unit));
            ui::UpDown* spin = kind == 3 ? numberSpin_ : marginSpin_;
            QLineEdit* edit = kind == 3 ? number_ : margin_;
            spin->SetRange(item.minimum, item.maximum);
            // The refill's change notice belongs to the item shown now.
            filling_ = false;
            edit->setText(QString::number(item.GetEffectiveInteger()));
            filling_ = true;
            break;
        }
        case 4: {
            list_->clear();
            // Excluded choices get no row, so rows and choice numbers drift apart. With choices 0
            // to 5, of which 1 and 3 are excluded, choice 4 has two excluded ones at or below it
            // and stands in row 4 - 2 = 2. OnListSelect undoes this.
            int excludedAtOrBelow = 0;
            for (int c = 0; c < static_cast<int>(item.choiceLabels.size()); ++c) {
                if (settings_.IsChoiceExcluded(id, c)) {
                    if (c <= display) ++excludedAtOrBelow;
                    continue;
                }
                list_->addItem(FromAnsi(item.choiceLabels[static_cast<size_t>(c)]));
            }
            list_->setCurrentRow(display == kNoChoice ? -1 : display - excludedAtOrBelow);
            if (display == kNoChoice) list_->clearSelection();
            // The frame of these three lists is titled with another item's text instead of their
            // own caption, which is why the title is set after the switch.
            if (id == 13) caption = settings_.GetValueText(2, 2);
            if (id == 18) caption = settings_.GetValueText(3, 2);
            if (id == 77) caption = settings_.GetValueText(10, 2);
            // The ROM version page fills the same list box. This flag says that its rows are now
            // choices, so that selecting one is an edit.
            listLive_ = 1;
            break;
        }
        case 5: {
            drop_->clear();
            for (const std::string& l : item.choiceLabels) drop_->addItem(FromAnsi(l));
            drop_->setCurrentIndex(display == kNoChoice ? -1 : display);
            unit_->setText(FromAnsi(item.unit));
            break;
        }
        case 6: {
            sliderLow_->setText(FromAnsi(item.choiceLabels.size() > 0 ? item.choiceLabels[0] : ""));
            sliderHigh_->setText(FromAnsi(item.choiceLabels.size() > 1 ? item.choiceLabels[1] : ""));
            slider_->setRange(item.minimum, item.maximum);
            // A step of 0 or less in the model becomes 1, so the slider can still be moved.
            const int step = std::max(1, static_cast<int>(item.step));
            slider_->setTickInterval(step);
            slider_->setPageStep(step);
            slider_->setSingleStep(step);
            slider_->setValue(item.GetEffectiveInteger());
            break;
        }
        case 8: ShowKind8(id, editable); break;
        default: break;
    }
    filling_ = false;
    group_->setTitle(FromAnsi(caption));
    label_->setText(ConsoleText(kIdsUpdateValue));
    for (QLabel* l : {label_, sliderLow_, sliderHigh_}) FitLabel(l);
}

void CYLMFormView::ShowKind8(int id, bool editable)
{
    CSettingItem& item = settings_.GetItem(id);
    // Undoes the raise made by ShowPanelPage. The flag makes each move happen once, however often
    // a row is shown again; without it the box would creep by 40 pixels at each refresh.
    if (comboRaised_) {
        zones_->move(zones_->x(), zones_->y() + kComboShift);
        zones_->view()->setMinimumHeight(0);
        comboRaised_ = 0;
    }
    time_->setDisplayFormat(QStringLiteral("AP h:mm"));
    const int format = settings_.GetDateFormat();
    // Format 1 puts the month first, 2 the day first, and any other value the year first.
    date_->setDisplayFormat(format == 1   ? QStringLiteral("M/d/yyyy dddd")
                            : format == 2 ? QStringLiteral("d/M/yyyy dddd")
                                          : QStringLiteral("yyyy/M/d dddd"));
    settings_.PrepareClockEdit();
    ClockDateTime c;
    settings_.GetClockDateTime(c, 2);
    // Both fields get the full value, since OnTimeChange and OnDateChange each hand a whole date
    // and time to the model, with a number for the field that changed.
    const QDateTime shown = ToQt(c);
    date_->setDateTime(shown);
    time_->setDateTime(shown);
    settings_.DecodeClockZone();
    // Left out for a read-only clock, whose zone box ShowItem has just disabled; setting it from
    // the zone state here could enable it again.
    if (editable) {
        const bool zone = settings_.HasClockZone(2);
        zoneOn_->setChecked(zone);
        zones_->setEnabled(zone);
    }
    zones_->clear();
    for (const std::string& l : item.choiceLabels) zones_->addItem(FromAnsi(l));
    const int display = settings_.FindDisplayChoice(id);
    zones_->setCurrentIndex(display == kNoChoice ? -1 : display);
}

void CYLMFormView::FillLines(const std::vector<std::string>& lines, const char* title)
{
    ShowOnly({IDC_EDIT_LINES, IDC_EDIT_LINES_GROUP});
    Enable({IDC_EDIT_LINES, IDC_EDIT_LINES_GROUP}, true);
    linesGroup_->setTitle(QString::fromLatin1(title));
    lines_->clear();
    for (const std::string& l : lines) lines_->addItem(FromAnsi(l));
    listLive_ = 0;
}

void CYLMFormView::ShowSpecial(int id)
{
    const int family = GetDocument()->familyCode;
    switch (id) {
        case kPageRomVersion: {
            ShowOnly({IDC_EDIT_GROUP, IDC_EDIT_LIST, IDC_EDIT_APPLY, IDC_EDIT_RESTORE});
            Enable({IDC_EDIT_GROUP, IDC_EDIT_LIST}, true);
            // The buttons stay visible but disabled, as this page has nothing to send or restore.
            Enable({IDC_EDIT_APPLY, IDC_EDIT_RESTORE}, false);
            group_->setTitle(QStringLiteral("ROM Version"));
            // Rows here are plain text. Clearing listLive_ keeps a click from choosing anything,
            // while filling_ covers the refill itself, during which currentId_ may still name an
            // item.
            listLive_ = 0;
            filling_ = true;
            list_->clear();
            for (const std::string& l : RomVersionLines(settings_)) list_->addItem(FromAnsi(l));
            filling_ = false;
            break;
        }
        case kPageCapabilities:
        case kPageCapabilities2:
        case kPageCapabilities3:
            FillLines(CapabilityLines(ReadCapabilityFacts(settings_, family)), "Capabilities");
            break;
        case kPageMaintenance:
            // The first stream gives the records to list, and status value 22 the remaining-life
            // texts that go with them. The counters page pairs status value 21 with it in the same
            // way.
            FillLines(RecordLines(settings_.GetStatusOctets(18), settings_.GetStatusOctets(22)), "Maintenance Info.");
            break;
        case kPageCounters:
            FillLines(RecordLines(settings_.GetStatusOctets(21), settings_.GetStatusOctets(22)), "Counters");
            break;
        case kPageTrays:
        case kPageTrays2:
        case kPageTrays3: {
            ShowOnly({IDC_EDIT_GROUP, IDC_EDIT_TRAYS, IDC_EDIT_APPLY, IDC_EDIT_RESTORE});
            Enable({IDC_EDIT_GROUP, IDC_EDIT_TRAYS}, true);
            Enable({IDC_EDIT_APPLY, IDC_EDIT_RESTORE}, false);
            group_->setTitle(QStringLiteral("Tray Status"));
            trays_->setText(FromAnsi(TrayStatusText(settings_)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            break;
        }
        default: ShowPanelPage(id); break;
    }
}

// Borrows the time zone box as the list of actions and moves it up into the frame. OnZoneSelect
// ignores choices made here, and ShowKind8 moves the box back.
void CYLMFormView::ShowPanelPage(int id)
{
    ShowOnly({IDC_EDIT_GROUP, IDC_EDIT_SUBMIT, IDC_EDIT_ZONES});
    Enable({IDC_EDIT_GROUP, IDC_EDIT_SUBMIT, IDC_EDIT_ZONES}, true);
    group_->setTitle(QString::fromStdString(PanelTitle(id)));
    if (!comboRaised_) {
        zones_->move(zones_->x(), zones_->y() - kComboShift);
        zones_->view()->setMinimumHeight(0);
        comboRaised_ = 1;
    }
    // The chosen entry survives a refresh of the same page. If entry 3 is picked and the page is
    // shown again, currentId_ equals id and 3 is kept; coming from the clock item with zone 3
    // selected, currentId_ differs and the list starts at 0.
    const int noted = zones_->currentIndex();
    zones_->clear();
    for (const std::string& e : PanelEntries(id, GetDocument()->familyCode)) zones_->addItem(FromAnsi(e));
    zones_->setCurrentIndex(currentId_ == id && noted >= 0 && noted < zones_->count() ? noted : 0);
}

// ---- edits

void CYLMFormView::OnTextChange()
{
    if (currentId_ < 0 || currentId_ >= kSpecialBase || Item().kind != 1) return;
    const std::string t = ToAnsi(text_->text());
    // Equal texts mean that ShowItem has just filled the field, or that nothing changed in CP1252,
    // so there is no edit to store.
    if (t == lastText_) return;
    Item().SetUpdateText(t);
    Redraw();
    lastText_ = t;
}

void CYLMFormView::OnChoice(int which)
{
    if (currentId_ < 0 || currentId_ >= kSpecialBase) return;
    Item().SelectChoice(which);
    // The rules run before Redraw, so the views are told once the dependent margins and lines are
    // settled too.
    if (currentId_ == PageSetupRules::kOrientation && GetDocument()->IsNewModel()) Rules().OnOrientation();
    Redraw();
}

void CYLMFormView::OnListSelect()
{
    if (!listLive_ || currentId_ < 0 || currentId_ >= kSpecialBase) return;
    const int row = list_->currentRow();
    if (row < 0) return;
    const std::string text = ToAnsi(list_->item(row)->text());
    CSettingItem& item = Item();
    // Turns the row back into a choice number: the loop finds the choice with the row's text and
    // counts the excluded ones before it. With 1 and 3 excluded, row 2 holds choice 4; two are
    // counted on the way, and 2 + 2 = 4.
    int excludedBefore = 0, choice = -1;
    for (int c = 0; c < static_cast<int>(item.choiceLabels.size()); ++c) {
        if (item.choiceLabels[static_cast<size_t>(c)] == text) {
            choice = row + excludedBefore;
            break;
        }
        if (settings_.IsChoiceExcluded(currentId_, c)) ++excludedBefore;
    }
    if (choice < 0) return;
    item.SelectChoice(choice);
    // On new models each list other than the paper's, margin or not, goes to OnTopBottom with its
    // id.
    if (GetDocument()->IsNewModel()) {
        if (currentId_ == PageSetupRules::kPaper)
            Rules().OnPaper();
        else
            Rules().OnTopBottom(currentId_);
    }
    Redraw();
}

void CYLMFormView::OnDropListSelect(int position)
{
    if (currentId_ < 0 || currentId_ >= kSpecialBase) return;
    // The position is the choice number itself, because ShowItem leaves no choice out of this box.
    Item().SelectChoice(position);
    Redraw();
}

void CYLMFormView::OnSliderScroll(int value)
{
    if (currentId_ < 0 || currentId_ >= 1000 || Item().kind != 6) return;
    Item().SetUpdateInteger(value);
    Redraw();
}

// Gives the leading integer and answers whether the text is exactly that number in plain form.
// "12" gives 12 and true; "12a" gives 12, "007" gives 7, and an empty text or a lone "-" gives 0,
// all with false.
bool CYLMFormView::ReadNumber(QLineEdit* edit, int& value) const
{
    const std::string t = edit->text().toStdString();
    // The leading integer, as the integer exchange reads it.
    long long v = 0;
    size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative || (!t.empty() && t[0] == '+')) i = 1;
    // Capping at each digit keeps a long row of digits from overflowing: 99999999999 ends as
    // 2147483647, which still fits an int.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min(v * 10 + (t[i] - '0'), 0x7FFFFFFFLL);
    value = static_cast<int>(negative ? -v : v);
    return t == std::to_string(value);
}

void CYLMFormView::SetFieldText(QLineEdit* edit, int value)
{
    // Signals are blocked so that a corrected value does not come back through the change handler
    // as a new edit. Callers therefore update the last value and item themselves or go on to
    // AcceptNumber.
    const QSignalBlocker b(edit);
    edit->setText(QString::number(value));
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
}

void CYLMFormView::AcceptNumber(int value, int& lastValue, int& lastItem)
{
    CSettingItem& item = Item();
    // Sorts real edits from refills. If the last item is the current one, going from 20 to 21 is
    // stored and announced. Just after a switch to an item showing 20, with 5 left from the item
    // before, 20 is stored only if the update value is not 20 already, and announced only if it
    // also differs from the current value.
    if (value != lastValue && (lastItem == currentId_ || value != item.updateInteger)) {
        item.SetUpdateInteger(value);
        if (value != item.CurrentInteger() || lastItem == currentId_) Redraw();
    }
    lastValue = value;
    lastItem = currentId_;
    spinPressed_ = 0;
}

// Checks typed numbers at each change of the text, not on leaving the field. A stepped value skips
// the checks. Text that is not a plain integer puts the last value back, and a number out of range
// becomes the nearest limit.
void CYLMFormView::OnValueChange()
{
    if (filling_ || currentId_ < 0 || currentId_ >= kSpecialBase || Item().kind != 3) return;
    CSettingItem& item = Item();
    int value = 0;
    const bool plain = ReadNumber(number_, value);
    if (spinPressed_) {
        item.SetUpdateInteger(value);
        Redraw();
    } else {
        const QString text = number_->text();
        // A lone "-" passes as the start of a negative number and reads as 0 for now. With a
        // minimum of 0 no negative number can follow, so it gets the range message and the field
        // shows 0.
        const bool dash = text == QStringLiteral("-");
        // An empty field fails here too, since ReadNumber answers false for it. Nothing is stored
        // and the last accepted value returns.
        if (!plain && !dash) {
            ConsoleBox(QString::fromLatin1(kNotInteger));
            SetFieldText(number_, lastValue3_);
            return;
        }
        QString range = ConsoleText(kIdsRange);
        range.replace(QString::fromLatin1(kRangeMark), QStringLiteral("%1-%2").arg(item.minimum).arg(item.maximum));
        // With limits of 1 to 99, typing 150 shows the range message, puts 99 in the field and
        // passes 99 on to be stored.
        if (!dash && value > item.maximum) {
            ConsoleBox(range);
            value = item.maximum;
            SetFieldText(number_, value);
        } else if (!dash && value < item.minimum) {
            ConsoleBox(range);
            value = item.minimum;
            SetFieldText(number_, value);
        } else if (dash && item.minimum == 0) {
            ConsoleBox(range);
            value = 0;
            SetFieldText(number_, value);
        }
    }
    AcceptNumber(value, lastValue3_, lastItem3_);
}

void CYLMFormView::OnMarginChange()
{
    if (filling_ || currentId_ < 0 || currentId_ >= kSpecialBase || Item().kind != 7) return;
    int value = 0;
    ReadNumber(margin_, value);
    if (spinPressed_) {
        Item().SetUpdateInteger(value);
        Redraw();
    } else if (margin_->text().size() > 3) {
        PageSetupRules rules = Rules();
        switch (PageSetupRules::FieldRule(currentId_)) {
            case 'L': value = rules.ClampLeftMargin(currentId_); break;
            case 'R': value = rules.ClampRightMargin(currentId_); break;
            case 'N': value = rules.ClampLinesPerPage(currentId_, value); break;
            default: value = Item().GetEffectiveInteger(); break;
        }
        SetFieldText(margin_, value);
        // Noted by hand because SetFieldText blocks the signal; the next keystroke is then
        // compared with the corrected value.
        lastValue7_ = value;
        lastItem7_ = currentId_;
        spinPressed_ = 0;
        Redraw();
        return;
    }
    AcceptNumber(value, lastValue7_, lastItem7_);
}

// Settles short entries that OnMarginChange took as they were. An item with no field rule keeps
// its value and causes no redraw.
void CYLMFormView::OnMarginKillFocus()
{
    if (currentId_ < 0 || currentId_ >= kSpecialBase || Item().kind != 7) return;
    int field = 0;
    ReadNumber(margin_, field);
    PageSetupRules rules = Rules();
    int value = 0;
    switch (PageSetupRules::FieldRule(currentId_)) {
        case 'L': value = rules.ClampLeftMargin(currentId_); break;
        case 'R': value = rules.ClampRightMargin(currentId_); break;
        case 'N': value = rules.ClampLinesPerPage(currentId_, field); break;
        default: return;
    }
    SetFieldText(margin_, value);
    lastValue7_ = value;
    lastItem7_ = currentId_;
    Redraw();
}

bool CYLMFormView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == margin_ && event->type() == QEvent::FocusOut) OnMarginKillFocus();
    // The event still goes on to the edit, which has to handle the loss of focus itself.
    return QWidget::eventFilter(watched, event);
}

void CYLMFormView::OnTimeChange()
{
    // The last argument tells which field changed: 0 for the time, 1 for the date, and 2 from
    // OnSystemTime for both.
    settings_.SetClockFromEditor(FromQt(time_->dateTime()), 0);
    Redraw();
}

void CYLMFormView::OnDateChange()
{
    settings_.SetClockFromEditor(FromQt(date_->dateTime()), 1);
    Redraw();
}

void CYLMFormView::OnZoneCheck()
{
    const bool on = zoneOn_->isChecked();
    zones_->setEnabled(on);
    settings_.SetClockZoneOn(on);
    Redraw();
}

void CYLMFormView::OnZoneSelect(int position)
{
    // The panel pages use the same box: their choice sets no zone.
    if (currentId_ < 0 || currentId_ >= kSpecialBase) return;
    settings_.SetClockZone(position);
    Redraw();
}

void CYLMFormView::OnSystemTime()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), 0));
    {
        // Without this flag each of the two calls would run its own change handler and redraw. The
        // model instead gets both parts at once below.
        filling_ = true;
        date_->setDateTime(now);
        time_->setDateTime(now);
        filling_ = false;
    }
    zones_->setCurrentIndex(settings_.TakeZoneFromPc());
    settings_.SetClockFromEditor(FromQt(now), 2);
    Redraw();
}

void CYLMFormView::OnApply()
{
    // Leaves out the special pages and the state before the first row, which have no item to
    // queue.
    if (currentId_ < 0 || currentId_ >= kItemTableSize) return;
    settings_.QueueItem(currentId_);
    // The pitch is in 1/7200 inch, so 1200 is 1/6 inch, or six lines to the inch. It is set before
    // the views are told to send.
    GetDocument()->linePitch = PageSetupRules::kPresetPitch;
    GetDocument()->UpdateAllViews(this, kHintSendQueued);
}

void CYLMFormView::OnRestore()
{
    if (currentId_ < 0 || currentId_ >= kItemTableSize) return;
    CSettingItem& item = Item();
    const int id = currentId_;
    const int kind = item.kind;
    // Text items are restored here without RestoreItem: form 0 of the value goes back into the
    // field and the changed mark is cleared.
    if (kind == 1) {
        const std::string t = settings_.GetValueText(id, 0);
        lastText_ = t;
        {
            const QSignalBlocker b(text_);
            text_->setText(FromAnsi(t));
        }
        // Redraw runs with this lock still held. The mutex is recursive, so a view that locks the
        // model again on this thread does not block.
        std::lock_guard<std::recursive_mutex> g(settings_.ModelMutex());
        item.changed = 0;
        Redraw();
        return;
    }
    // Answers the value to show, which is a choice number for the choice kinds and a plain integer
    // for the number, slider and margin fields.
    const int r = settings_.RestoreItem(id);
    filling_ = true;
    switch (kind) {
        case 2:
            ((r & 0xFF) != 0 ? second_ : first_)->setChecked(true);
            // A change of orientation also lets the page-setup rules change other items, so the
            // group's changes are cleared along with it.
            if (id == PageSetupRules::kOrientation) settings_.ClearGroupChanges();
            break;
        case 3: {
            lastValue3_ = r;
            lastItem3_ = id;
            SetFieldText(number_, r);
            // Keeps the up-down in step with the field, so that the next step starts from the
            // restored value. filling_ is still up, so OnValueChange ignores any text change this
            // causes.
            numberSpin_->SetPos(r);
            break;
        }
        case 4: {
            // The choice is turned into a row as in ShowItem, by taking off the excluded choices
            // up to and including r.
            int excluded = 0;
            for (int c = 0; c <= r && c < static_cast<int>(item.choiceLabels.size()); ++c)
                if (settings_.IsChoiceExcluded(id, c)) ++excluded;
            list_->setCurrentRow(r - excluded);
            // The paper list and the six top and bottom margin lists, whose edits run the
            // page-setup rules.
            for (int g : {9, 47, 48, 52, 53, 57, 58})
                if (id == g) settings_.ClearGroupChanges();
            break;
        }
        case 5: drop_->setCurrentIndex(r); break;
        case 6: slider_->setValue(r); break;
        case 7:
            lastValue7_ = r;
            lastItem7_ = id;
            SetFieldText(margin_, r);
            marginSpin_->SetPos(r);
            settings_.ClearGroupChanges();
            break;
        case 8: {
            zones_->setCurrentIndex(r);
            // Form 0 here and for the date below, where ShowKind8 reads form 2, the value being
            // edited.
            const bool zone = settings_.HasClockZone(0);
            zoneOn_->setChecked(zone);
            zones_->setEnabled(zone);
            ClockDateTime c;
            settings_.GetClockDateTime(c, 0);
            date_->setDateTime(ToQt(c));
            time_->setDateTime(ToQt(c));
            break;
        }
        default: break;
    }
    filling_ = false;
    Redraw();
}

// ---- panel

void CYLMFormView::OnSubmit()
{
    // Asks first and draws a ticket only after Yes, so a declined action takes no place in the
    // order. The entry's text and code are read before the question and travel with the worker.
    const int p = zones_->currentIndex();
    if (p < 0 || !IsPanelPage(currentId_)) return;
    const std::string entry = ToAnsi(zones_->itemText(p));
    const int code = PanelActionCode(currentId_, p);
    if (code < 0) return;
    if (ConsoleBox(FromAnsi(PanelQuestion(code, entry)), MB_YESNO) != IDYES) return;
    SnmpEngine& engine = app_.Engine();
    // The worker gets its own shares of token and link, so neither depends on the pane still being
    // there.
    std::shared_ptr<PanelToken> token = token_;
    std::shared_ptr<Link> link = link_;
    // The SETs go in the order of the confirmations.
    const std::uint64_t ticket = token->Ticket();
    // Runs on the worker's thread, so it queues the call and touches no widget. The queued part
    // runs on the pane's thread and tests the pane again, as it may have gone in the meantime.
    auto post = [link, entry](int result) {
        std::lock_guard<std::mutex> g(link->lock);
        if (!link->pane) return;
        QMetaObject::invokeMethod(
            link->pane,
            [link, result, entry] {
                if (link->pane) link->pane->OnPanelDone(result, entry);
            },
            Qt::QueuedConnection);
    };
    const int id = app_.GetWorkers().Start(kPanelKind, Workers::AtClose::Cancel, [&engine, token, ticket, code, post] {
        return static_cast<UINT>(PanelButtonThreadProc(engine, code, *token, ticket, GetThreadCancel(), post));
    });
    // If no worker started, nobody would use the ticket, and the actions after it would wait for
    // its turn forever. Abandon lets the order pass over it.
    if (id)
        panelWorker_ = id;
    else
        token->Abandon(ticket);
}

// The token is given back only for a refused or a finished action, as only those workers took it.
// A busy printer gets a message, and a failed busy check ends without one.
void CYLMFormView::OnPanelDone(int result, const std::string& entry)
{
    switch (result) {
        case kPanelBusy: ConsoleBox(QString::fromLatin1(kBusyText)); break;
        case kPanelRefused: ConsoleBox(QString::fromLatin1(kRefusedText).arg(FromAnsi(entry))); [[fallthrough]];
        case kPanelDone:
            // The refresh comes before Give, so the next waiting action cannot start its SET until
            // this call has returned.
            GetDocument()->UpdateAllViews(nullptr, kHintRefreshAll);
            token_->Give();
            break;
        default: break;
    }
}

void RegisterEditorPane()
{
    // The new pane belongs to the Qt parent it is given, which deletes it.
    SetViewFactory(Pane::Editor, [](CConsoleApp& app, QWidget* parent) { return new CYLMFormView(app, parent); });
}

}  // namespace quorvel::console
