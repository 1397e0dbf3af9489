// The Device Options page (113): the job stored in the printer as a macro, or
// a stored macro put on every page or on one. It edits the macro flags, id
// and page of the working devmode.
#include "devoptions.h"

#include "context.h"
#include "entry.h"
#include "sheet_context.h"
#include "values.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/ui/dlgtemplate.h>
#include <quorvel/ui/services.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <cstring>

namespace quorvel::driver::ui {

using namespace description;
using namespace quorvel::ui;

namespace {

// Shows the macro settings of the context's devmode and writes changes straight back to it. Clicks
// go through Command, which alters the flags byte and has ShowFlags redraw the buttons from it;
// the id and the page number stay as typed text until OnKillActive checks and stores them.
// OnInitDialog settles conflicting flags before the first display, and OnSetActive shows the
// stored numbers again. CreateDeviceOptionsPage hands out the page only for a valid context.
enum : int {
    kPageId = 113,
    kGroup = 114,
    kRange = 115,
    kIdLabel = 116,
    kSave = 117,
    kToMemory = 118,
    kToCard = 119,
    kInsert = 120,
    kAllPages = 121,
    kOnePage = 122,
    kMacroId = 123,
    kPageNumber = 124,
};
// Entry i belongs to control i of the ids array in SetDeviceOptionsTexts, so the two lists must
// keep the same length and order.
constexpr UINT kTexts[] = {1111, 1112, 1113, 1114, 1115, 1116, 1117, 1118, 1119};
constexpr UINT kTextFlash = 1304, kTextReplace = 1124, kTextPageRange = 1120, kTextIdRange = 1125, kTextWarning = 1126;
constexpr UINT kTextTitle = 1110;
constexpr UINT kHelpTopic = 2014;
constexpr LONG kMaxMacroId = 32767;

constexpr DlgRect kPageSize = {0, 0, 252, 150};

struct Placed {
    int id;
    DlgRect rect;
};
constexpr Placed kLayout[] = {
    {kGroup, {7, 7, 238, 136}},    {kIdLabel, {17, 23, 44, 9}},      {kMacroId, {64, 21, 48, 13}},
    {kRange, {118, 23, 120, 9}},   {kSave, {17, 44, 150, 10}},       {kToMemory, {31, 58, 150, 10}},
    {kToCard, {31, 71, 150, 10}},  {kInsert, {17, 90, 150, 10}},     {kAllPages, {31, 104, 80, 10}},
    {kOnePage, {31, 117, 36, 10}}, {kPageNumber, {70, 115, 30, 13}},
};

// Texts are numbered in blocks of 1000 per language: language 2 and base 1110 load text 3110.
QString Text(WORD language, UINT base) { return QString::fromStdU16String(LoadText(language * 1000u + base)); }

class DeviceOptionsPage : public CPropertyPage {
public:
    DeviceOptionsPage(SheetContext* context, const QString& title)
        : CPropertyPage(QString::number(kPageId), title), m_context(context)
    {}

    // Typed numbers that OnKillActive did not store are replaced by the stored ones when the page
    // comes back.
    BOOL OnSetActive() override
    {
        ShowNumbers();
        return TRUE;
    }

    BOOL OnKillActive() override
    {
        CloseHelp();
        BYTE& flags = Flags();
        // The numbers matter only while a job is recorded or a macro is inserted, so in other
        // states they are neither checked nor stored.
        if (!(flags & (kMacroRecord | kMacroEveryPage))) return TRUE;
        const WORD l = m_context->LanguageIndex();
        const std::optional<int> id = GetControlInt(kMacroId);
        if (!id || *id < 0 || *id > kMaxMacroId) {
            quorvel::ui::MessageBox(this, Text(l, kTextIdRange), Text(l, kTextTitle), MB_OK | MB_ICONERROR);
            return TRUE;  // the page change goes on; the old id stays
        }
        // Inserting an existing macro needs no question; recording may replace one, so Cancel
        // leaves the stored id as it was. The page change goes on either way.
        bool store = true;
        if (flags & kMacroRecord)
            store = quorvel::ui::MessageBox(this, Text(l, kTextReplace), Text(l, kTextWarning),
                                            MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        if (store) Devmode().SetPrivDword(kPrivMacroId, DWORD(*id));
        // The one-page bit can stay set while insertion is off, so both bits must be on before the
        // page number counts. It is kept in one byte, hence 1 to 255; 0 or 256 brings the message
        // and the old page stays.
        if ((flags & (kMacroEveryPage | kMacroOnePage)) == (kMacroEveryPage | kMacroOnePage)) {
            const std::optional<int> page = GetControlInt(kPageNumber);
            if (page && *page >= 1 && *page <= 255)
                Devmode().SetPrivByte(kPrivMacroPage, BYTE(*page));
            else
                quorvel::ui::MessageBox(this, Text(l, kTextPageRange), Text(l, kTextTitle), MB_OK | MB_ICONERROR);
        }
        return TRUE;
    }

    BOOL OnApply() override
    {
        // The document's result step runs only when the option set reports OK.
        auto fn = reinterpret_cast<PFNCOMPROPSHEET>(m_context->sheetCallback);
        if (fn)
            fn(m_context->sheetHandle, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(m_context->optionPages), CPSUI_OK);
        return TRUE;
    }

    void OnReset() override { CloseHelp(); }

    void OnHelp() override
    {
        if (!m_context->helpFile) return;
        ShowContextHelp(m_context, kHelpTopic);
        m_helpOpen = true;
    }

protected:
    void BuildControls() override
    {
        const BaseUnits base = DialogBaseUnits("MS Sans Serif", 8);
        setFont(DialogFont("MS Sans Serif", 8));
        // The page's own size, so the sheet makes room for the whole group.
        setMinimumSize(UnitsToPixels(kPageSize, base).size());
        auto place = [&](QWidget* w, int id) {
            SetControlId(w, id);
            for (const Placed& p : kLayout)
                if (p.id == id) w->setGeometry(UnitsToPixels(p.rect, base));
        };
        auto* group = new QGroupBox(this);
        place(group, kGroup);
        // The other controls are siblings of the group box, not children, so it has to lie beneath
        // them.
        group->lower();
        place(new QLabel(this), kIdLabel);
        place(new QLabel(this), kRange);
        auto* id = new QLineEdit(this);
        id->setMaxLength(6);
        place(id, kMacroId);
        auto* page = new QLineEdit(this);
        page->setMaxLength(3);
        place(page, kPageNumber);
        auto* save = new QCheckBox(this);
        place(save, kSave);
        auto* insert = new QCheckBox(this);
        place(insert, kInsert);
        // All four radio buttons share one parent, so two button groups keep the storage pair and
        // the page pair exclusive separately.
        auto* store = new QButtonGroup(this);
        auto* where = new QButtonGroup(this);
        for (int r : {kToMemory, kToCard, kAllPages, kOnePage}) {
            auto* radio = new QRadioButton(this);
            radio->setAutoExclusive(false);
            place(radio, r);
            (r == kToMemory || r == kToCard ? store : where)->addButton(radio, r);
            connect(radio, &QRadioButton::clicked, this, [this, r] { Command(r); });
        }
        connect(save, &QCheckBox::clicked, this, [this] { Command(kSave); });
        connect(insert, &QCheckBox::clicked, this, [this] { Command(kInsert); });
    }

    BOOL OnInitDialog() override
    {
        const WORD l = m_context->LanguageIndex();
        // The plain texts go first, because the flash wording below replaces the one just set for
        // kToCard.
        SetDeviceOptionsTexts(this, m_context);
        BYTE& flags = Flags();
        // A printer without the macro store capability must not keep the card bit, so it is
        // cleared and its button hidden; ShowFlags then checks kToMemory.
        if (Devmode().PrivWord(kPrivCaps) & kCapsMacroStore) {
            if (HasFlashStore()) Label(kToCard, Text(l, kTextFlash));
        } else {
            flags &= BYTE(~kMacroOnCard);
            ShowControl(kToCard, false);
        }
        // A devmode may arrive with both bits set; recording wins, and Command keeps the same
        // exclusion on clicks.
        if (flags & kMacroRecord) flags &= BYTE(~kMacroEveryPage);
        ShowFlags();
        ShowNumbers();
        // The loop relies on the ids from kSave (117) to kPageNumber (124) being consecutive and
        // covering just the eight input controls.
        if (!m_context->updatePermission)
            for (int id = kSave; id <= kPageNumber; ++id) EnableControl(id, false);
        return TRUE;
    }

private:
    DriverDevmode& Devmode() { return m_context->devmode; }
    // A reference into the devmode's private bytes, so changing it edits the working devmode at
    // once.
    BYTE& Flags() { return Devmode().Private()[kPrivMacroFlags]; }

    void Label(int id, const QString& text)
    {
        if (auto* b = FindControlAs<QAbstractButton>(this, id)) b->setText(text);
    }

    // Follows the option chain of the kKindSaveMacro feature, where the first DWORD of an option
    // leads to the next and 0 ends the chain. The keyword comparison ignores case.
    bool HasFlashStore() const
    {
        DescView v(m_context->description);
        for (DWORD op = FirstFeatureOption(v, v.KindFeature(kKindSaveMacro)); op; op = v.Dword(op)) {
            const char* k = v.Str(v.Option(op).keyword);
            if (k && QString::fromLatin1(k).compare(QStringLiteral("flash"), Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    }

    void ShowFlags()
    {
        const BYTE flags = Flags();
        SetCheck(kSave, (flags & kMacroRecord) ? 1 : 0);
        SetCheck(kToMemory, (flags & kMacroOnCard) ? 0 : 1);
        SetCheck(kToCard, (flags & kMacroOnCard) ? 1 : 0);
        SetCheck(kInsert, (flags & kMacroEveryPage) ? 1 : 0);
        SetCheck(kAllPages, (flags & kMacroOnePage) ? 0 : 1);
        SetCheck(kOnePage, (flags & kMacroOnePage) ? 1 : 0);
    }

    void ShowNumbers()
    {
        // The signed cast shows a stored 0xFFFFFFFF as -1, which OnKillActive would refuse.
        SetControlInt(kMacroId, int(LONG(Devmode().PrivDword(kPrivMacroId))));
        SetControlInt(kPageNumber, Devmode().PrivByte(kPrivMacroPage));
    }

    // The check boxes toggle their bit, and the radio buttons set or clear theirs. Turning on
    // recording clears insertion and the reverse, so a click on either box leaves at most one of
    // them on; turning one off does not turn the other on.
    void Command(int id)
    {
        BYTE& flags = Flags();
        switch (id) {
            case kSave:
                flags ^= kMacroRecord;
                if (flags & kMacroRecord) flags &= BYTE(~kMacroEveryPage);
                break;
            case kToMemory: flags &= BYTE(~kMacroOnCard); break;
            case kToCard: flags |= kMacroOnCard; break;
            case kInsert:
                flags ^= kMacroEveryPage;
                if (flags & kMacroEveryPage) flags &= BYTE(~kMacroRecord);
                break;
            case kAllPages: flags &= BYTE(~kMacroOnePage); break;
            case kOnePage:
                flags |= kMacroOnePage;
                FocusControl(kPageNumber);
                break;
            default: return;
        }
        ShowFlags();
        if (GetSheet()) GetSheet()->SendMessage(PSM_CHANGED, GetSafeHwnd(), 0);
    }

    void CloseHelp()
    {
        if (!m_helpOpen) return;
        m_helpOpen = false;
        CloseContextHelp(m_context);
    }

    SheetContext* m_context;
    bool m_helpOpen = false;
};

}  // namespace

void SetDeviceOptionsTexts(quorvel::ui::CPropertyPage* page, SheetContext* context)
{
    const WORD l = context->LanguageIndex();
    const int ids[] = {kGroup, kRange, kIdLabel, kSave, kToMemory, kToCard, kInsert, kAllPages, kOnePage};
    for (size_t i = 0; i < std::size(ids); ++i) {
        QString text = Text(l, kTexts[i]);
        // The range is literal text and has to change together with kMaxMacroId.
        if (ids[i] == kRange) text += QStringLiteral(" [0...32767]");
        // When the control is not found the casts give null too, and its text is skipped.
        QWidget* w = quorvel::ui::FindControl(page, ids[i]);
        if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
    }
}

quorvel::ui::CPropertyPage* CreateDeviceOptionsPage(LPARAM parameter)
{
    auto* context = reinterpret_cast<SheetContext*>(parameter);
    if (!IsValidContext(context)) return nullptr;
    return new DeviceOptionsPage(context, Text(context->LanguageIndex(), kTextTitle));
}

}  // namespace quorvel::driver::ui
