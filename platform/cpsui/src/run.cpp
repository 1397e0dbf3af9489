/*
 * Carries one property sheet from the sheet function's first call to its last: collects the
 * children, shows them modally, reports the outcome and tears everything down. Control goes both
 * ways: Run calls the sheet function with a reason, and that function calls back through
 * ComPropSheet to add sets and pages or to choose the start page and result. m_phase lets children
 * in only during the INIT call, so their order is fixed before pages are built. Page numbers are
 * not stored but counted from m_children, so PagesOf and OrderedPages must agree on how many pages
 * a child has. While the sheet is up it comes back through ApplySets and NoteApplied, which decide
 * what Run reports.
 */
#include "run.h"

#include "icons.h"
#include "pages.h"
#include "texts.h"

#include "quorvel/ui/script.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

namespace quorvel::cpsui {

namespace {

// The runs alive on the GUI thread; a handle is good only while its run is here.
std::set<SheetRun*>& Live()
{
    static std::set<SheetRun*> live;
    return live;
}

// Handles of sets and pages: never reused, so a stale one matches nothing.
HANDLE NewHandle()
{
    // Counting starts above zero because a null handle means "none" in m_startHandle and
    // m_resultHandle, and 0 is the callers' sign of refusal.
    static std::atomic<std::uintptr_t> next{0x1000};
    return reinterpret_cast<HANDLE>(next++);
}

// Returns void, so the refusals below can write "return Complain(...), 0" and report and fail in
// one statement.
void Complain(const char* what, const std::string& why = {})
{
    std::fprintf(stderr, "compstui: %s%s%s\n", what, why.empty() ? "" : ": ", why.c_str());
}

// The sheet's caption from the header the sheet function gave.
QString Caption(const PROPSHEETUI_INFO_HEADER& header)
{
    QString caption = Wide(header.pTitle);
    if (caption.isEmpty()) caption = OwnString(kStrSheetCaption);
    // The wrapping comes last, so the default caption is put into the %s of the properties string
    // just as a given title is.
    if (header.Flags & PSUIHDRF_PROPTITLE) caption = OwnString(kStrProperties).replace(QStringLiteral("%s"), caption);
    return caption;
}

// The sheet's pages in the children's order, each set's own pages first, with whether each has help.
struct SheetPages {
    // Owns only the library's pages; the list below also points to callers' pages, which their
    // Child owns. These pages hold raw OptionSet pointers, so they must be destroyed before
    // m_children is cleared.
    std::vector<std::unique_ptr<ui::CPropertyPage>> ours;
    std::vector<std::pair<ui::CPropertyPage*, QString>> pages;
    std::vector<bool> help;
};

SheetPages OrderedPages(std::vector<Child>& children)
{
    SheetPages s;
    for (Child& c : children) {
        if (c.page) {
            s.pages.emplace_back(c.page, c.title);
            s.help.push_back(c.help);
            continue;
        }
        OptionSet* set = c.set.get();
        const bool setHelp = set->Record().pHelpFile && set->Record().pHelpFile[0];
        // A document-properties set gets two pages, standard then tree; another set gets the tree
        // page alone. The empty title stored with them makes Run leave their tab text as it is.
        if (set->Record().DlgPages == CPSUI_PDLGPAGE_DOCPROP) {
            s.ours.push_back(std::make_unique<StandardPage>(set, OwnString(kStrStandardPage)));
            s.pages.emplace_back(s.ours.back().get(), QString());
            s.help.push_back(setHelp);
        }
        s.ours.push_back(std::make_unique<TreePage>(set, OwnString(kStrTreePage)));
        s.pages.emplace_back(s.ours.back().get(), QString());
        s.help.push_back(setHelp);
        set->Snapshot();
    }
    return s;
}

}  // namespace

SheetRun::SheetRun(HWND owner, PFNPROPSHEETUI fn, LPARAM param) : m_owner(owner), m_fn(fn)
{
    m_info.cbSize = sizeof m_info;
    m_info.Version = 0x0100;
    // The handle is this object's own address, so the object must stay where it is; copying is
    // deleted in the class.
    m_info.hComPropSheet = this;
    m_info.pfnComPropSheet = &SheetRun::ComPropSheet;
    m_info.lParamInit = param;
    Live().insert(this);
}

SheetRun::~SheetRun()
{
    Live().erase(this);
    Discard();
}

SheetRun* SheetRun::OfSheet(const QWidget* sheet)
{
    // The first test keeps a null argument from matching a run whose sheet is not up.
    for (SheetRun* run : Live())
        if (run->m_sheet && run->m_sheet == sheet) return run;
    return nullptr;
}

LONG_PTR SheetRun::ComPropSheet(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2)
{
    auto* run = static_cast<SheetRun*>(sheet);
    // The pointer is only compared until it is found in the live set, so a stale handle is turned
    // away without being dereferenced.
    if (!Live().count(run)) {
        Complain("a call with a handle of no open sheet");
        return 0;
    }
    return run->Function(function, lParam1, lParam2);
}

LONG_PTR SheetRun::Function(UINT function, LPARAM lParam1, LPARAM lParam2)
{
    switch (function) {
        case CPSFUNC_ADD_PCOMPROPSHEETUIW: return AddSet(reinterpret_cast<COMPROPSHEETUI*>(lParam1));
        case CPSFUNC_SET_HSTARTPAGE: return SetStartPage(reinterpret_cast<HANDLE>(lParam1), lParam2);
        case CPSFUNC_SET_RESULT: return SetResult(reinterpret_cast<HANDLE>(lParam1), lParam2);
        case CPSFUNC_LOAD_CPSUI_STRINGW: return LoadString(reinterpret_cast<WCHAR*>(lParam1), lParam2);
        case CPSFUNC_INSERT_PSUIPAGEW: return InsertPage(reinterpret_cast<const INSERTPSUIPAGE_INFO*>(lParam2));
        default: Complain("unknown sheet function", std::to_string(function)); return 0;
    }
}

LONG_PTR SheetRun::AddSet(COMPROPSHEETUI* set)
{
    if (m_phase != Phase::Init) return Complain("an option set added after the sheet opened"), 0;
    std::string why;
    // The record is checked before an OptionSet is built on it; a refused set leaves m_children
    // unchanged and returns 0.
    if (!OptionSet::Check(set, &why)) return Complain("option set refused", why), 0;
    Child child;
    child.handle = NewHandle();
    child.set = std::make_unique<OptionSet>(set, child.handle);
    m_children.push_back(std::move(child));
    return reinterpret_cast<LONG_PTR>(m_children.back().handle);
}

LONG_PTR SheetRun::InsertPage(const INSERTPSUIPAGE_INFO* info)
{
    if (m_phase != Phase::Init) return Complain("a page inserted after the sheet opened"), 0;
    if (!info || info->cbSize != sizeof *info) return Complain("page insertion record missing or of another size"), 0;
    if (info->Type != PSUIPAGEINSERT_PROPSHEETPAGE) return Complain("page insertion of an unknown type"), 0;
    if (info->Mode != INSPSUIPAGE_MODE_INDEX) return Complain("page insertion in an unknown mode"), 0;
    const PROPSHEETPAGE_INFO* page = info->pPage;
    if (!page || page->cbSize != sizeof *page || !page->pfnCreatePage)
        return Complain("page record missing, of another size, or without its factory"), 0;
    // From here the page belongs to the run: it goes into Child as a raw pointer and Discard
    // deletes it.
    ui::CPropertyPage* made = page->pfnCreatePage(page->lParam);
    if (!made) return Complain("the page factory made no page"), 0;
    Child child;
    child.handle = NewHandle();
    child.page = made;
    child.help = (page->Flags & PSP_HASHELP) != 0;
    const COMPROPSHEETUI* strings = nullptr;
    // The loop keeps overwriting, so the title is looked up with the last option set added so far,
    // or with none if no set came before this page.
    for (const Child& c : m_children)
        if (c.set) strings = &c.set->Record();
    if (page->Flags & PSP_USETITLE) child.title = Plain(TextOf(page->Title, strings));
    // An index past the end appends: with 3 children, ModeData 10 becomes 3, while 0 puts the page
    // in front. Inserting shifts later children, so their page numbers change but their handles do
    // not.
    const std::size_t at = std::min<std::size_t>(info->ModeData, m_children.size());
    m_children.insert(m_children.begin() + std::ptrdiff_t(at), std::move(child));
    return reinterpret_cast<LONG_PTR>(m_children[at].handle);
}

Child* SheetRun::FindChild(HANDLE handle)
{
    for (Child& c : m_children)
        if (c.handle == handle) return &c;
    return nullptr;
}

LONG_PTR SheetRun::SetStartPage(HANDLE handle, LPARAM page)
{
    const Child* child = FindChild(handle);
    if (!child) return 0;
    // A document-properties set accepts 0 and 1, another set only 0. SSP_TVPAGE skips the range
    // check, and for a caller's page the number is ignored, since it has just one.
    if (child->set && page != SSP_TVPAGE) {
        const int pages = child->set->Record().DlgPages == CPSUI_PDLGPAGE_DOCPROP ? 2 : 1;
        if (page < 0 || page >= pages) return 0;
    }
    m_startHandle = handle;
    m_startPage = page;
    // With the sheet up the page changes at once; before that the stored choice waits until Run
    // passes StartPage to the sheet.
    if (m_sheet) m_sheet->SetActivePage(StartPage());
    return 1;
}

LONG_PTR SheetRun::SetResult(HANDLE handle, LPARAM result)
{
    if (!FindChild(handle)) return 0;
    m_result = ULONG_PTR(result);
    // Tells a result that was set from the initial CPSUI_OK. The last call wins, and the handle is
    // kept for the SET_RESULT report.
    m_resultSet = true;
    m_resultHandle = handle;
    return 1;
}

LONG_PTR SheetRun::LoadString(WCHAR* buffer, LPARAM idAndSize)
{
    // The low 16 bits hold the buffer size in characters, the next 16 the string id: 0x00050040
    // asks for string 5 in a buffer of 64, so at most 63 characters are copied before the
    // terminator. The returned count leaves the terminator out.
    const int size = int(idAndSize & 0xFFFF);
    const DWORD id = DWORD((ULONG_PTR(idAndSize) >> 16) & 0xFFFF);
    if (!buffer || size <= 0) return 0;
    const QString text = OwnString(id);
    const int n = std::min<int>(int(text.size()), size - 1);
    std::copy_n(text.utf16(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Adds up the page counts of the children before this one. A caller's page, a document-properties
// set and a plain set give {0,1}, {1,2} and {3,1}; an index past the end gives the total with a
// count of 0.
std::pair<int, int> SheetRun::PagesOf(std::size_t child) const
{
    int first = 0;
    for (std::size_t c = 0; c < m_children.size(); ++c) {
        const Child& ch = m_children[c];
        const int n = ch.set ? (ch.set->Record().DlgPages == CPSUI_PDLGPAGE_DOCPROP ? 2 : 1) : 1;
        if (c == child) return {first, n};
        first += n;
    }
    return {first, 0};
}

int SheetRun::TreePageOf(const OptionSet* set) const
{
    for (std::size_t c = 0; c < m_children.size(); ++c)
        if (m_children[c].set.get() == set) {
            const auto [first, n] = PagesOf(c);
            return first + n - 1;  // the tree page comes last
        }
    return -1;
}

// For a set whose pages are {1,2}, SSP_TVPAGE gives 2 and page 0 gives 1. With no start handle
// stored no child matches, and the sheet opens on page 0.
int SheetRun::StartPage() const
{
    for (std::size_t c = 0; c < m_children.size(); ++c) {
        if (m_children[c].handle != m_startHandle) continue;
        const auto [first, n] = PagesOf(c);
        if (m_children[c].set && m_startPage == SSP_TVPAGE) return first + n - 1;
        return m_children[c].set ? first + int(m_startPage) : first;
    }
    return 0;
}

int SheetRun::ApplySets()
{
    // Stops at the first set that refuses: later sets are not asked, and earlier ones have already
    // had their callback. The tree page of the refusing set is returned so that the sheet can stay
    // there.
    for (Child& c : m_children) {
        if (!c.set) continue;
        const bool accepted = c.set->Apply(&m_result, &m_resultSet);
        // Comes before the refusal is acted on, so the pages also hear of items marked during a
        // callback that refused.
        c.set->Notify(c.set->TakeMarked());
        if (!accepted) return TreePageOf(c.set.get());
    }
    return -1;
}

LONG SheetRun::Call(WORD reason, LPARAM lParam)
{
    // The same record goes out with each call and only the reason is changed here.
    m_info.Reason = reason;
    return m_fn(&m_info, lParam);
}

void SheetRun::Discard()
{
    // Nothing of the caller's records is read here: a sheet function that
    // failed may have freed them already.
    for (Child& c : m_children) {
        // Clearing the pointer and then the list lets the destructor call this again after Run
        // without deleting a page twice.
        delete c.page;
        c.page = nullptr;
    }
    m_children.clear();
}

// Returns -1 when the sheet could not be shown and 1 once it has been, even if the user cancelled;
// *result is written only in the second case.
LONG SheetRun::Run(DWORD* result)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Complain("no QApplication in this process");
        return -1;
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        Complain("called off the application's thread");
        return -1;
    }
    if (!m_fn) return -1;

    // A sheet function that fails INIT gets no DESTROY call; the later failures below do send it.
    if (Call(PROPSHEETUI_REASON_INIT, m_info.lParamInit) < 0) {
        Discard();
        return -1;
    }
    m_phase = Phase::Header;
    if (m_children.empty()) {
        Complain("the sheet function added nothing to show");
        Call(PROPSHEETUI_REASON_DESTROY, 0);
        return -1;
    }
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.hWndParent = m_owner;
    if (Call(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) < 0) {
        Call(PROPSHEETUI_REASON_DESTROY, 0);
        Discard();
        return -1;
    }

    const QString caption = Caption(header);
    ui::CWnd* owner = header.hWndParent ? ui::CWnd::FromHandle(header.hWndParent) : nullptr;
    // Built only now that no child can be added, so the positions in this list are the page
    // numbers that PagesOf counts.
    SheetPages ordered = OrderedPages(m_children);
    const auto& pages = ordered.pages;
    const auto& help = ordered.help;

    m_phase = Phase::Shown;
    int code = ui::IDCANCEL;
    {
        // The inner scope destroys the sheet before the pages it was given are deleted further
        // down.
        CommonSheet sheet(this, caption, owner ? owner->Widget() : nullptr, StartPage(),
                          !(header.Flags & PSUIHDRF_NOAPPLYNOW));
        // From here OfSheet can find this run, and a start page set by the sheet function takes
        // effect at once.
        m_sheet = &sheet;
        const COMPROPSHEETUI* firstSet = nullptr;
        for (const Child& c : m_children)
            if (c.set && !firstSet) firstSet = &c.set->Record();
        if (header.IconID) sheet.setWindowIcon(QIcon(IconPixmap(header.IconID, firstSet, 32)));
        for (std::size_t p = 0; p < pages.size(); ++p) {
            sheet.AddPage(pages[p].first);
            if (!pages[p].second.isEmpty()) sheet.SetTabText(int(p), pages[p].second);
            sheet.SetPageHelp(int(p), help[p]);
        }
        for (Child& c : m_children)
            if (c.set) c.set->SetWindow(sheet.GetSafeHwnd());
        // The sheet waits for its user: a host's script may take its settled step.
        ui::SetSettled(true);
        // Blocks until the sheet closes; ApplySets, NoteApplied and the sheet function's callbacks
        // run inside this call.
        code = sheet.DoModal();
        ui::SetSettled(false);
        m_sheet = nullptr;
        for (Child& c : m_children)
            if (c.set) c.set->SetWindow(0);
    }
    m_phase = Phase::Ending;

    // Cancel after an Apply that went through keeps what was applied.
    const ULONG_PTR applied = m_resultSet ? m_result : ULONG_PTR(CPSUI_OK);
    // The condition reads as (OK or applied). OK, or Cancel after a successful Apply, reports the
    // set result or CPSUI_OK; a plain Cancel reports CPSUI_CANCEL even if a result had been set.
    const ULONG_PTR outcome = code == ui::IDOK || m_applied ? applied : ULONG_PTR(CPSUI_CANCEL);
    SETRESULT_INFO info{};
    info.cbSize = sizeof info;
    info.hSetResult = m_resultHandle ? m_resultHandle : (m_children.empty() ? nullptr : m_children[0].handle);
    info.Result = outcome;
    // Sent while the children still exist, so their handles still resolve. The outcome is already
    // fixed: a result set during this call no longer changes what Run hands back.
    Call(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info));

    // The pages go before the sheet function lets go of what they show.
    ordered.ours.clear();
    Discard();
    Call(PROPSHEETUI_REASON_DESTROY, 0);
    if (result) *result = DWORD(outcome);
    return 1;
}

}  // namespace quorvel::cpsui
