// The push buttons' editors: colour adjustment (a COLORADJUSTMENT) and
// device halftone (the adjustable DEVHTINFO of a DEVHTADJDATA). Each works on
// a copy and writes the caller's block only on OK.
#include "pages.h"
#include "texts.h"

#include "quorvel/cpsui/sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cstring>

namespace quorvel::cpsui {

using ui::SetControlId;

namespace {

// Control ids of the editors.
enum : int {
    // The spin box ids from kIdRedGamma to 1311 must stay contiguous, because the id minus
    // kIdRedGamma is the index into the dialog's m_spins: black, 1306, lands at 3 and tint, 1311,
    // at 8.
    kIdNegative = 1300,
    kIdLogFilter = 1301,
    kIdIlluminant = 1302,
    kIdRedGamma = 1303,  // green and blue follow
    kIdBlack = 1306,
    kIdWhite = 1307,
    kIdContrast = 1308,  // brightness, colourfulness, tint follow
    kIdColorDefault = 1320,

    // The halftone ids are computed from the first of each run. Flags, pattern and dpi must stay
    // adjacent; the chroma run takes 21 ids, 1410 to 1430, the gammas end at 1433 and the dyes at
    // 1439, so no run can grow without moving the next.
    kIdHtFlags = 1400,
    kIdHtPattern = 1401,
    kIdHtDpi = 1402,
    kIdHtFirstChroma = 1410,  // + 3 x colour + (x, y, Y)
    kIdHtFirstGamma = 1431,
    kIdHtFirstDye = 1434,
    kIdHtDefault = 1440,
};

// Their strings.
enum : DWORD {
    kStrColorCaption = 64920,
    kStrNegative = 64921,
    kStrLogFilter = 64922,
    kStrIlluminant = 64923,
    // Nine labels in the order of the spin boxes, 64924 to 64932, right up to kStrDefault.
    // BuildControls reaches them by offset: + 3 is black and + 5 is contrast.
    kStrRedGamma = 64924,  // green, blue, black, white, contrast, brightness, colourfulness, tint follow
    kStrDefault = 64933,
    kStrGammaGroup = 64934,
    kStrReferenceGroup = 64935,
    kStrAdjustGroup = 64936,
    // One string for each illuminant index from 0 to ILLUMINANT_MAX_INDEX, in index order.
    kStrIlluminantFirst = 64940,
    kStrHtCaption = 64960,
    kStrHtPattern = 64961,
    kStrHtDpi = 64962,
    kStrHtFlags = 64963,
    // Seven row labels, ending just before kStrHtX. The gamma group uses the first three of them
    // again.
    kStrHtColourFirst = 64964,  // red .. alignment white
    kStrHtX = 64971,
    kStrHtGamma = 64974,
    kStrHtDyes = 64975,
    kStrHtDyeFirst = 64976,
    kStrHtColorDevice = 64982,
    kStrHtMonoDevice = 64983,
    kStrHtPrimaries = 64984,
    kStrHtResolution = 64985,
};

// Filled by position, so the values follow the field order of COLORADJUSTMENT: size 24 (twelve
// two-byte fields), flags, illuminant, three gammas, black, white, then four adjustments at zero.
const COLORADJUSTMENT kDefaultAdjustment = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// The range is set before a caller can put a value in, so later setValue calls are clamped to it.
// With keyboard tracking off, valueChanged is not emitted for half-typed numbers. The parent owns
// the box.
QSpinBox* Spin(QWidget* parent, int id, int low, int high)
{
    auto* s = new QSpinBox(parent);
    SetControlId(s, id);
    s->setRange(low, high);
    s->setKeyboardTracking(false);
    return s;
}

// OK, Cancel and Default under an editor.
QHBoxLayout* Buttons(QWidget* dialog, int defaultId)
{
    // The row starts without a parent and passes to the dialog's layout when the caller adds it.
    // The buttons are children of the dialog from the start. Each dialog connects Default itself;
    // OK and Cancel get only their standard ids here.
    auto* row = new QHBoxLayout;
    auto* def = new QPushButton(OwnString(kStrDefault), dialog);
    SetControlId(def, defaultId);
    row->addWidget(def);
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    SetControlId(ok, ui::IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    SetControlId(cancel, ui::IDCANCEL);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Edits a COLORADJUSTMENT through controls that act as the working copy: OnInitDialog loads them
// from the target and OnOK builds a new structure from them. BuildControls must have run before
// either, since both use the control pointers it sets.
class ColorAdjustmentDlg : public ui::CDialog {
public:
    ColorAdjustmentDlg(QWidget* owner, COLORADJUSTMENT* target, const QString& title)
        : CDialog(QStringLiteral("ColorAdjustmentDlg"), owner), m_target(target), m_title(title)
    {}

protected:
    void BuildControls() override
    {
        setWindowTitle(m_title.isEmpty() ? OwnString(kStrColorCaption) : m_title);
        auto* lay = new QVBoxLayout(this);

        auto* top = new QHBoxLayout;
        m_negative = new QCheckBox(OwnString(kStrNegative), this);
        SetControlId(m_negative, kIdNegative);
        m_log = new QCheckBox(OwnString(kStrLogFilter), this);
        SetControlId(m_log, kIdLogFilter);
        top->addWidget(m_negative);
        top->addWidget(m_log);
        top->addStretch();
        auto* illuminantLabel = new QLabel(OwnString(kStrIlluminant), this);
        top->addWidget(illuminantLabel);
        m_illuminant = new QComboBox(this);
        SetControlId(m_illuminant, kIdIlluminant);
        illuminantLabel->setBuddy(m_illuminant);
        // The bound is inclusive because ILLUMINANT_MAX_INDEX is itself a valid index. The
        // position in the list is the value stored in caIlluminantIndex, so the entries must not
        // be sorted.
        for (int k = 0; k <= ILLUMINANT_MAX_INDEX; ++k)
            m_illuminant->addItem(Plain(OwnString(kStrIlluminantFirst + DWORD(k))));
        top->addWidget(m_illuminant);
        lay->addLayout(top);

        // Builds one titled group of labelled spin boxes and files each under its id offset. For
        // the contrast group with k = 2 the slot is 1308 - 1303 + 2 = 7, colourfulness. The range
        // argument is called per row, which lets black and white have different limits in one
        // group.
        auto group = [&](DWORD title, int first, int count, DWORD firstLabel, auto range) {
            auto* box = new QGroupBox(OwnString(title), this);
            auto* grid = new QGridLayout(box);
            for (int k = 0; k < count; ++k) {
                const auto [low, high] = range(k);
                QSpinBox* s = Spin(box, first + k, low, high);
                grid->addWidget(new QLabel(OwnString(firstLabel + DWORD(k)), box), k, 0);
                grid->addWidget(s, k, 1);
                m_spins[std::size_t(first - kIdRedGamma + k)] = s;
            }
            lay->addWidget(box);
        };
        group(kStrGammaGroup, kIdRedGamma, 3, kStrRedGamma,
              [](int) { return std::pair(int(kGammaMin), int(kGammaMax)); });
        group(kStrReferenceGroup, kIdBlack, 2, kStrRedGamma + 3,
              [](int k) { return k == 0 ? std::pair(0, int(kBlackMax)) : std::pair(int(kWhiteMin), int(kWhiteMax)); });
        group(kStrAdjustGroup, kIdContrast, 4, kStrRedGamma + 5,
              [](int) { return std::pair(int(kAdjustMin), int(kAdjustMax)); });

        lay->addLayout(Buttons(this, kIdColorDefault));
        // Has to follow the call to Buttons, which creates the button being looked up. Default
        // only refills the controls; the target stays as it was until OK, so Cancel still discards
        // the change.
        QObject::connect(ui::FindControlAs<QPushButton>(this, kIdColorDefault), &QPushButton::clicked, this,
                         [this] { Show(kDefaultAdjustment); });
    }

    BOOL OnInitDialog() override
    {
        Show(*m_target);
        return TRUE;
    }

    void OnOK() override
    {
        // Starts from zero and sets all twelve fields, so nothing carries over from the old block:
        // flag bits other than CA_NEGATIVE and CA_LOG_FILTER are dropped.
        COLORADJUSTMENT ca{};
        ca.caSize = sizeof ca;
        ca.caFlags = WORD((m_negative->isChecked() ? CA_NEGATIVE : 0) | (m_log->isChecked() ? CA_LOG_FILTER : 0));
        // A combo box without a selection reports -1, which would become 65535 as a WORD; the max
        // turns it into index 0.
        ca.caIlluminantIndex = WORD(std::max(0, m_illuminant->currentIndex()));
        // Two pointer tables are needed because gammas and references are unsigned WORDs while the
        // adjustments are signed SHORTs. Together they follow m_spins: slots 0 to 4 here, 5 to 8
        // below.
        WORD* words[] = {&ca.caRedGamma, &ca.caGreenGamma, &ca.caBlueGamma, &ca.caReferenceBlack, &ca.caReferenceWhite};
        for (int k = 0; k < 5; ++k) *words[k] = WORD(m_spins[std::size_t(k)]->value());
        SHORT* shorts[] = {&ca.caContrast, &ca.caBrightness, &ca.caColorfulness, &ca.caRedGreenTint};
        for (int k = 0; k < 4; ++k) *shorts[k] = SHORT(m_spins[std::size_t(5 + k)]->value());
        *m_target = ca;
        // Comes after the target is written, so the block already holds the new values when the
        // caller sees IDOK.
        EndDialog(ui::IDOK);
    }

private:
    void Show(const COLORADJUSTMENT& ca)
    {
        m_negative->setChecked(ca.caFlags & CA_NEGATIVE);
        m_log->setChecked(ca.caFlags & CA_LOG_FILTER);
        // An index past the last illuminant selects the last one, since an index the combo box
        // lacks would leave it with no selection.
        m_illuminant->setCurrentIndex(std::min<int>(ca.caIlluminantIndex, ILLUMINANT_MAX_INDEX));
        // The order must match the slots of m_spins: gammas 0 to 2, black 3, white 4, adjustments
        // 5 to 8.
        const int values[] = {ca.caRedGamma,       ca.caGreenGamma,     ca.caBlueGamma,
                              ca.caReferenceBlack, ca.caReferenceWhite, ca.caContrast,
                              ca.caBrightness,     ca.caColorfulness,   ca.caRedGreenTint};
        for (int k = 0; k < 9; ++k) m_spins[std::size_t(k)]->setValue(values[k]);  // out of range: clamped
    }

    // Borrowed from the caller; it must stay valid until the dialog has closed.
    COLORADJUSTMENT* m_target;
    QString m_title;
    QCheckBox* m_negative = nullptr;
    QCheckBox* m_log = nullptr;
    QComboBox* m_illuminant = nullptr;
    std::array<QSpinBox*, 9> m_spins{};
};

// The 33 four-byte fields of a DEVHTINFO in order.
constexpr int kHtFields = 33;
// Fields and OnOK copy the structure as raw integers, which holds only while it is exactly 132
// bytes with no padding.
static_assert(sizeof(DEVHTINFO) == kHtFields * 4);
// Indices into those 33 fields. Flags, pattern and dpi take 0 to 2; seven colours of three values
// take 3 to 23; three gammas take 24 to 26; six dye factors take 27 to 32.
constexpr int kHtFirstChroma = 3, kHtFirstGamma = 24, kHtFirstDye = 27;

std::array<std::int32_t, kHtFields> Fields(const DEVHTINFO& info)
{
    std::array<std::int32_t, kHtFields> f{};
    std::memcpy(f.data(), &info, sizeof info);
    return f;
}

// Edits the adjusted DEVHTINFO field by field. A slot in m_spins is the field's index in the
// structure, so loading and storing are plain loops and the layout of the dialog is free to differ
// from the field order.
class DeviceHalftoneDlg : public ui::CDialog {
public:
    DeviceHalftoneDlg(QWidget* owner, DEVHTADJDATA* data, const QString& title)
        : CDialog(QStringLiteral("DeviceHalftoneDlg"), owner), m_data(data), m_title(title)
    {}

protected:
    void BuildControls() override
    {
        setWindowTitle(m_title.isEmpty() ? OwnString(kStrHtCaption) : m_title);
        auto* lay = new QVBoxLayout(this);
        // Affects only the caption text; the same fields are shown for colour and mono devices.
        const bool colour = m_data->DeviceFlags & DEVHTADJF_COLOR_DEVICE;
        lay->addWidget(new QLabel(OwnString(colour ? kStrHtColorDevice : kStrHtMonoDevice) + QStringLiteral(", ") +
                                      OwnString(kStrHtResolution).arg(m_data->DeviceXDPI).arg(m_data->DeviceYDPI),
                                  this));

        auto* device = new QGridLayout;
        const DWORD labels[] = {kStrHtFlags, kStrHtPattern, kStrHtDpi};
        for (int k = 0; k < 3; ++k) {
            device->addWidget(new QLabel(OwnString(labels[k]), this), 0, 2 * k);
            m_spins[std::size_t(k)] = Spin(this, kIdHtFlags + k, 0, 0xFFFF);
            device->addWidget(m_spins[std::size_t(k)], 0, 2 * k + 1);
        }
        lay->addLayout(device);

        auto* primaries = new QGroupBox(OwnString(kStrHtPrimaries), this);
        auto* grid = new QGridLayout(primaries);
        for (int axis = 0; axis < 3; ++axis)
            grid->addWidget(new QLabel(OwnString(kStrHtX + DWORD(axis)), primaries), 0, axis + 1, Qt::AlignCenter);
        for (int colourRow = 0; colourRow < 7; ++colourRow) {
            grid->addWidget(new QLabel(OwnString(kStrHtColourFirst + DWORD(colourRow)), primaries), colourRow + 1, 0);
            for (int axis = 0; axis < 3; ++axis) {
                // Row and axis map to one field: row 2, axis 1 gives 3 + 6 + 1 = 10, with control
                // id 1417. The last cell, row 6 and axis 2, gives 23, just below kHtFirstGamma.
                const int field = kHtFirstChroma + 3 * colourRow + axis;
                m_spins[std::size_t(field)] = Spin(primaries, kIdHtFirstChroma + 3 * colourRow + axis, 0, 10000);
                grid->addWidget(m_spins[std::size_t(field)], colourRow + 1, axis + 1);
            }
        }
        lay->addWidget(primaries);

        auto* lower = new QHBoxLayout;
        auto* gammas = new QGroupBox(OwnString(kStrHtGamma), this);
        auto* g = new QGridLayout(gammas);
        for (int k = 0; k < 3; ++k) {
            g->addWidget(new QLabel(OwnString(kStrHtColourFirst + DWORD(k)), gammas), k, 0);
            m_spins[std::size_t(kHtFirstGamma + k)] = Spin(gammas, kIdHtFirstGamma + k, 0, kGammaMax);
            g->addWidget(m_spins[std::size_t(kHtFirstGamma + k)], k, 1);
        }
        lower->addWidget(gammas);
        auto* dyes = new QGroupBox(OwnString(kStrHtDyes), this);
        auto* d = new QGridLayout(dyes);
        for (int k = 0; k < 6; ++k) {
            // Fills two columns of three, each a label and spin box pair: k = 4 goes to row 1,
            // with its label in column 2 and its box in column 3.
            d->addWidget(new QLabel(OwnString(kStrHtDyeFirst + DWORD(k)), dyes), k % 3, 2 * (k / 3));
            m_spins[std::size_t(kHtFirstDye + k)] = Spin(dyes, kIdHtFirstDye + k, 0, 10000);
            d->addWidget(m_spins[std::size_t(kHtFirstDye + k)], k % 3, 2 * (k / 3) + 1);
        }
        lower->addWidget(dyes);
        lay->addLayout(lower);

        lay->addLayout(Buttons(this, kIdHtDefault));
        // Loads the device's defaults into the controls only; pAdjHTInfo is not written until OK.
        QObject::connect(ui::FindControlAs<QPushButton>(this, kIdHtDefault), &QPushButton::clicked, this,
                         [this] { Show(*m_data->pDefHTInfo); });
    }

    BOOL OnInitDialog() override
    {
        Show(*m_data->pAdjHTInfo);
        return TRUE;
    }

    void OnOK() override
    {
        // Needs a spin box in each of the 33 slots, as a field that BuildControls left out would
        // be a null pointer here. The copy goes through pAdjHTInfo into the caller's structure;
        // pDefHTInfo and the rest of the DEVHTADJDATA stay unchanged.
        std::array<std::int32_t, kHtFields> f{};
        for (int k = 0; k < kHtFields; ++k) f[std::size_t(k)] = m_spins[std::size_t(k)]->value();
        std::memcpy(m_data->pAdjHTInfo, f.data(), sizeof(DEVHTINFO));
        EndDialog(ui::IDOK);
    }

private:
    void Show(const DEVHTINFO& info)
    {
        const auto f = Fields(info);
        // A field outside its box's range is clamped here, so OK stores the clamped value even if
        // the user never touched it: a chroma of 12000 comes back as 10000.
        for (int k = 0; k < kHtFields; ++k) m_spins[std::size_t(k)]->setValue(f[std::size_t(k)]);
    }

    DEVHTADJDATA* m_data;
    QString m_title;
    std::array<QSpinBox*, kHtFields> m_spins{};
};

}  // namespace

// The same constant the Default button loads, so a caller's defaults and the editor's can't drift
// apart.
const COLORADJUSTMENT& DefaultColorAdjustment() { return kDefaultAdjustment; }

// Runs the dialog modally and reduces its result to IDOK or IDCANCEL. Without a block it returns
// IDCANCEL and shows nothing.
int EditColorAdjustment(QWidget* owner, COLORADJUSTMENT* adjustment, const std::string& title)
{
    if (!adjustment) return ui::IDCANCEL;
    ColorAdjustmentDlg dlg(owner, adjustment, QString::fromStdString(title));
    return dlg.DoModal() == ui::IDOK ? ui::IDOK : ui::IDCANCEL;
}

int EditDeviceHalftone(QWidget* owner, DEVHTADJDATA* halftone, const std::string& title)
{
    // Both inner pointers are required up front: OnInitDialog reads pAdjHTInfo, OnOK writes it,
    // and the Default button reads pDefHTInfo.
    if (!halftone || !halftone->pDefHTInfo || !halftone->pAdjHTInfo) return ui::IDCANCEL;
    DeviceHalftoneDlg dlg(owner, halftone, QString::fromStdString(title));
    return dlg.DoModal() == ui::IDOK ? ui::IDOK : ui::IDCANCEL;
}

// Picks the editor by the button's style, which decides what pData is cast to, so the two must
// agree. A null pData is left to the editors, which answer IDCANCEL; so does any other style, with
// its block untouched.
int EditPushBlock(QWidget* owner, const OPTPARAM& param, const QString& title)
{
    if (param.Style == PUSHBUTTON_TYPE_HTCLRADJ)
        return EditColorAdjustment(owner, static_cast<COLORADJUSTMENT*>(param.pData), title.toStdString());
    if (param.Style == PUSHBUTTON_TYPE_HTSETUP)
        return EditDeviceHalftone(owner, static_cast<DEVHTADJDATA*>(param.pData), title.toStdString());
    return ui::IDCANCEL;
}

}  // namespace quorvel::cpsui
