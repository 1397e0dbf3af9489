// The About dialog (110) of both sheets: the driver's name and version and
// the system's. A double click with Ctrl and Shift held opens the service
// settings (171) of the working devmode.
#include "about.h"

#include "context.h"
#include "entry.h"
#include "placement.h"
#include "sheet_context.h"

#include <quorvel/core/locale.h>
#include <quorvel/ui/dlgtemplate.h>

#include <QLabel>
#include <QMouseEvent>

#include <cstdio>

namespace quorvel::driver::ui {

using namespace description;
using namespace quorvel::ui;

namespace {

// Two modal dialogs are built from templates made in memory and work on one shared devmode,
// reached through the SheetContext pointer both hold. ShowAboutDialog checks the context and runs
// the outer dialog, which fills its two text lines as it is initialised. The inner dialog writes
// each change straight into the devmode, so RunHiddenOptions saves the fields first and puts them
// back on Cancel. After any other result it brings the public DM_COLLATE bit into line with the
// private setting.
enum : int {
    kAboutId = 110,
    kDriverLine = 111,
    kSystemLine = 112,
    kHiddenId = 171,
    kCollateField = 172,
    kCompression = 173,
    // These four ids and the group after them must stay consecutive: a button's id is 174 plus the
    // stored density, and one loop hides 174 to 178.
    kDensityFirst = 174,  // 174 to 177: printer default, light, normal, dark
    kDensityGroup = 178,
    kPrintCardList = 179,
    kDefaults = 157,
};
constexpr UINT kTextAbout = 1076, kTextVersion = 1077;
constexpr size_t kAboutChars = 40;

// Both text lines start empty; OnInitTemplate fills them, so the system line stays blank when the
// version query fails.
DlgTemplate AboutTemplate()
{
    DlgTemplate t;
    t.name = std::to_string(kAboutId);
    t.cx = 210;
    t.cy = 62;
    t.items = {LText(kDriverLine, "", {10, 10, 190, 9}), LText(kSystemLine, "", {10, 24, 190, 9}),
               DefPushButton(IDOK, "OK", {80, 42, 50, 14})};
    return t;
}

DlgTemplate HiddenTemplate()
{
    DlgTemplate t;
    t.name = std::to_string(kHiddenId);
    t.caption = "Hide Contorol";  // as the resource spells it
    t.cx = 180;
    t.cy = 122;
    // WS_GROUP on the first radio button opens the group of four, and on the check box after them
    // closes it.
    t.items = {
        AutoCheckBox(kCollateField, "Enable Collate Field", {10, 8, 160, 10}),
        AutoCheckBox(kCompression, "Mode1028 (760)", {10, 22, 160, 10}),
        GroupBox(kDensityGroup, "Base Density", {10, 36, 160, 42}),
        AutoRadioButton(kDensityFirst, "Printer default", {18, 48, 70, 10}, WS_GROUP),
        AutoRadioButton(kDensityFirst + 1, "light", {92, 48, 70, 10}),
        AutoRadioButton(kDensityFirst + 2, "Normal", {18, 62, 70, 10}),
        AutoRadioButton(kDensityFirst + 3, "Dark", {92, 62, 70, 10}),
        AutoCheckBox(kPrintCardList, "Print when saving Macro", {10, 84, 160, 10}, WS_GROUP),
        DefPushButton(IDOK, "OK", {10, 102, 50, 14}),
        PushButton(IDCANCEL, "Cancel", {65, 102, 50, 14}),
        PushButton(kDefaults, "&Default", {120, 102, 50, 14}),
    };
    return t;
}

// Stops at the first null or at the limit, so text that fills its field without a terminator is
// not read past its end.
QString Wide(const WCHAR* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return QString::fromUtf16(text, qsizetype(n));
}

QString DeviceName(const DriverDevmode& dm)
{
    // The name takes 32 characters of two bytes, 64 in all; the 33rd element stays zero.
    WCHAR name[33] = {};
    std::memcpy(name, dm.raw + kDmDeviceName, 64);
    return Wide(name, 32);
}

// The service settings, changed in the devmode as the controls change.
class HiddenOptionsDialog : public CTemplateDialog {
public:
    HiddenOptionsDialog(SheetContext* context, QWidget* owner)
        : CTemplateDialog(HiddenTemplate(), owner), m_context(context)
    {}

protected:
    BOOL OnInitTemplate() override
    {
        CenterDialogOverSheet(this);
        DriverDevmode& dm = m_context->devmode;
        SetCheck(kCollateField, dm.PrivDword(kPrivCollateEnabled) ? 1 : 0);
        SetCheck(kCompression, dm.PrivWord(kPrivCompMode) ? 1 : 0);
        if (dm.PrivByte(kPrivShowBias)) {
            // A stored density above 3 has no button and would select another control's id, so it
            // is reset to 0 in the devmode itself.
            if (dm.PrivByte(kPrivBias) > 3) dm.SetPrivByte(kPrivBias, 0);
            SetCheck(kDensityFirst + dm.PrivByte(kPrivBias), 1);
        } else {
            // Without the density option the four buttons and their frame are hidden, and the
            // stored density is left as it is.
            for (int id = kDensityFirst; id <= kDensityGroup; ++id) ShowControl(id, false);
        }
        SetCheck(kPrintCardList, dm.PrivByte(kPrivPrintCardList) ? 1 : 0);
        return TRUE;
    }

    bool OnCommand(int id) override
    {
        DriverDevmode& dm = m_context->devmode;
        switch (id) {
            case kCollateField: dm.SetPrivDword(kPrivCollateEnabled, GetCheck(id) ? 1 : 0); return true;
            case kCompression: dm.SetPrivWord(kPrivCompMode, GetCheck(id) ? 1 : 0); return true;
            case kDensityFirst:
            case kDensityFirst + 1:
            case kDensityFirst + 2:
            case kDensityFirst + 3:
                SetCheck(id, 1);
                // The distance from the first button is the stored value: id 176 stores 2.
                dm.SetPrivByte(kPrivBias, BYTE(id - kDensityFirst));
                return true;
            case kPrintCardList: dm.SetPrivByte(kPrivPrintCardList, GetCheck(id) ? 1 : 0); return true;
            case kDefaults:
                // Defaults go to the devmode and the control alike, so the two agree without a
                // further command. Cancel still undoes them, because the caller holds the earlier
                // values.
                dm.SetPrivDword(kPrivCollateEnabled, 0);
                SetCheck(kCollateField, 0);
                dm.SetPrivWord(kPrivCompMode, 0);
                SetCheck(kCompression, 0);
                if (dm.PrivByte(kPrivShowBias)) {
                    const BYTE density = dm.PrivByte(kPrivDefaultBias) > 3 ? 0 : dm.PrivByte(kPrivDefaultBias);
                    dm.SetPrivByte(kPrivBias, density);
                    SetCheck(kDensityFirst + density, 1);
                }
                dm.SetPrivByte(kPrivPrintCardList, 1);
                SetCheck(kPrintCardList, 1);
                return true;
            case IDOK: EndDialog(IDOK); return true;
            case IDCANCEL: EndDialog(IDCANCEL); return true;
            default: return false;
        }
    }

private:
    SheetContext* m_context;
};

class AboutDialog : public CTemplateDialog {
public:
    AboutDialog(SheetContext* context, QWidget* owner) : CTemplateDialog(AboutTemplate(), owner), m_context(context) {}

protected:
    BOOL OnInitTemplate() override
    {
        const WORD language = m_context->LanguageIndex();
        const DriverDevmode& dm = m_context->devmode;
        const QString device = DeviceName(dm);
        // Each language's texts lie 1000 ids apart: index 2 reads 3076 for the title and 3077 for
        // the version word. The title text is cut to 40 characters before the device name is
        // added.
        const std::u16string about = LoadText(language * 1000u + kTextAbout).substr(0, kAboutChars);
        const QString version = QString::fromStdU16String(LoadText(language * 1000u + kTextVersion));
        setWindowTitle(QString::fromStdU16String(about) + QStringLiteral(" ") + device);
        const WORD driver = dm.Word(kDmDriverVersion);
        char number[16];
        // The high byte is the major number and the low byte the minor, in decimal with at least
        // two digits: 0x0105 gives 1.05 and 0x020A gives 2.10.
        std::snprintf(number, sizeof number, "%u.%02u", unsigned(driver >> 8), unsigned(driver & 0xFF));
        Put(kDriverLine, device + QStringLiteral("  ") + version + QStringLiteral(" ") + QString::fromLatin1(number));
        OSVERSIONINFO os{};
        // GetVersionEx needs the structure's size set before the call.
        os.dwOSVersionInfoSize = sizeof os;
        if (GetVersionEx(&os)) {
            std::snprintf(number, sizeof number, "%u.%u", unsigned(os.dwMajorVersion & 0xFF),
                          unsigned(os.dwMinorVersion & 0xFF));
            Put(kSystemLine,
                version + QStringLiteral(" ") + QString::fromLatin1(number) +
                    QStringLiteral(" [Build %1 %2]").arg(os.dwBuildNumber).arg(QString::fromLatin1(os.szCSDVersion)));
        }
        return TRUE;
    }

    bool OnCommand(int id) override
    {
        if (id != IDOK && id != IDCANCEL) return false;
        EndDialog(id == IDOK ? TRUE : FALSE);
        return true;
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
        // Both modifiers must be down; testing the masked value against the pair lets other
        // modifiers be held as well.
        if (e->button() != Qt::LeftButton || (e->modifiers() & both) != both)
            return CTemplateDialog::mouseDoubleClickEvent(e);
        RunHiddenOptions();
    }

private:
    void Put(int id, const QString& text)
    {
        if (auto* label = FindControlAs<QLabel>(this, id)) label->setText(text);
    }

    void RunHiddenOptions()
    {
        // The values are read before the dialog is made, since its initialisation can already
        // change an out-of-range density.
        DriverDevmode& dm = m_context->devmode;
        // Cancel brings every field of the dialog back, not the collate field alone.
        const DWORD collate = dm.PrivDword(kPrivCollateEnabled);
        const WORD compression = dm.PrivWord(kPrivCompMode);
        const BYTE density = dm.PrivByte(kPrivBias), cardList = dm.PrivByte(kPrivPrintCardList);
        HiddenOptionsDialog hidden(m_context, this);
        if (!hidden.Create()) return;
        if (hidden.DoModal() == IDCANCEL) {
            dm.SetPrivDword(kPrivCollateEnabled, collate);
            dm.SetPrivWord(kPrivCompMode, compression);
            dm.SetPrivByte(kPrivBias, density);
            dm.SetPrivByte(kPrivPrintCardList, cardList);
            return;
        }
        // DM_COLLATE is set only when the option is on and makerProcessor is true; otherwise it is
        // cleared, even if it was set before. With the option on but makerProcessor false, the
        // private setting stays 1 while the public bit goes. The other field bits are kept.
        const bool collateField = dm.PrivDword(kPrivCollateEnabled) != 0 && m_context->makerProcessor;
        dm.SetFields(collateField ? dm.Fields() | DM_COLLATE : dm.Fields() & ~DWORD(DM_COLLATE));
    }

    SheetContext* m_context;
};

}  // namespace

// An invalid context shows nothing, and a zero owner gives a dialog without a parent. The context
// must stay alive until the call returns, as the dialogs only borrow it.
void ShowAboutDialog(SheetContext* context, std::uintptr_t owner)
{
    if (!IsValidContext(context)) return;
    CWnd* sheet = owner ? CWnd::FromHandle(owner) : nullptr;
    AboutDialog about(context, sheet ? sheet->Widget() : nullptr);
    if (about.Create()) about.DoModal();
}

}  // namespace quorvel::driver::ui
