// One call of CommonPropertySheetUIW: the sheet function's reasons, the
// library's functions it calls back (sets, pages, start page, result,
// strings), the sheet's children in order, and the result.
#pragma once

#include "optionset.h"
#include "pages.h"

#include "quorvel/cpsui/compstui.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace quorvel::ui {
class CPropertyPage;
}

namespace quorvel::cpsui {

// A child of the sheet: an option set with its pages, or a caller's page.
struct Child {
    HANDLE handle = nullptr;
    std::unique_ptr<OptionSet> set;
    ui::CPropertyPage* page = nullptr;  // ours to delete
    QString title;
    bool help = false;
};

class SheetRun : public SheetApply {
public:
    SheetRun(HWND owner, PFNPROPSHEETUI fn, LPARAM param);
    ~SheetRun();
    SheetRun(const SheetRun&) = delete;
    SheetRun& operator=(const SheetRun&) = delete;

    LONG Run(DWORD* result);

    // The function the sheet function calls (PROPSHEETUI_INFO::pfnComPropSheet).
    static LONG_PTR ComPropSheet(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2);
    // The run a live sheet belongs to, or none.
    static SheetRun* OfSheet(const QWidget* sheet);

    const std::vector<Child>& Children() const { return m_children; }
    CommonSheet* Sheet() const { return m_sheet; }
    int ApplySets() override;
    void NoteApplied() override { m_applied = true; }
    // The sheet's page numbers of a child (first, count).
    std::pair<int, int> PagesOf(std::size_t child) const;
    int TreePageOf(const OptionSet* set) const;
    ULONG_PTR Result() const { return m_result; }
    bool ResultSet() const { return m_resultSet; }

private:
    enum class Phase { Init, Header, Shown, Ending };

    LONG_PTR Function(UINT function, LPARAM lParam1, LPARAM lParam2);
    LONG_PTR AddSet(COMPROPSHEETUI* set);
    LONG_PTR InsertPage(const INSERTPSUIPAGE_INFO* info);
    LONG_PTR SetStartPage(HANDLE handle, LPARAM page);
    LONG_PTR SetResult(HANDLE handle, LPARAM result);
    LONG_PTR LoadString(WCHAR* buffer, LPARAM idAndSize);
    Child* FindChild(HANDLE handle);
    void Discard();
    int StartPage() const;
    LONG Call(WORD reason, LPARAM lParam);

    HWND m_owner;
    PFNPROPSHEETUI m_fn;
    PROPSHEETUI_INFO m_info{};
    Phase m_phase = Phase::Init;
    std::vector<Child> m_children;
    HANDLE m_startHandle = nullptr;
    LPARAM m_startPage = 0;
    ULONG_PTR m_result = CPSUI_OK;
    bool m_resultSet = false;
    HANDLE m_resultHandle = nullptr;
    bool m_applied = false;  // Apply was pressed and went through
    QPointer<CommonSheet> m_sheet;
};

}  // namespace quorvel::cpsui
