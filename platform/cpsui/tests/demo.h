// A demo option set with every kind of item, and a small sheet function
// over it, for the tests and the demo host.
#pragma once

#include "quorvel/cpsui/compstui.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace cpsuidemo {

// Item user data of the demo items (the driver's item codes where it has one).
enum : ULONG_PTR {
    kOrientation = 9,
    kScale = 10,
    kCopies = 11,
    kColor = 12,
    kDuplex = 13,
    kResolution = 22,
    kSource = 23,
    kForm = 24,
    kSleep = 26,
    kPages = 27,
    kQuickSetup = 37,
    kBorder = 38,
    kTrueType = 35,
    kColorAdjust = 0,
    kHalftone = 3,
    kHidden = 50,
    kLayoutHeader = 60,
};

// One call of the option set's callback, as it saw the items.
struct CallbackSeen {
    WORD reason;
    int item;  // index of pCurItem
    LONG_PTR oldSel;
    LONG_PTR sel;
    DWORD flags;
    std::vector<LONG_PTR> sels;  // every item's selection at the call
};

class DemoSet {
public:
    explicit DemoSet(bool permission = true, int extraItems = 0);
    DemoSet(const DemoSet&) = delete;
    DemoSet& operator=(const DemoSet&) = delete;

    COMPROPSHEETUI sheet{};
    std::deque<OPTITEM> items;  // stable addresses while building; copied into `array`
    std::vector<OPTITEM> array;
    COLORADJUSTMENT colorAdjust{};
    DEVHTINFO htDefault{}, htAdjust{};
    DEVHTADJDATA htData{};
    int feature = 0;  // stands for a driver's feature record (an address as user data)

    int Index(ULONG_PTR userData) const;  // of the first item with that user data
    OPTITEM& Item(ULONG_PTR userData) { return array[std::size_t(Index(userData))]; }

    // What the callback does: the answer per call (default: none), and every call seen.
    std::function<LONG(CPSUICBPARAM*)> answer;
    std::vector<CallbackSeen> seen;
    // A callback for the extended push: opens this dialog (objectName) when set.
    std::function<void(HWND sheet)> onExtPush;

private:
    static LONG Callback(CPSUICBPARAM* p);
    OPTTYPE* Type(BYTE type, std::vector<OPTPARAM> params, WORD style = 0);
    OPTPARAM Choice(DWORD text, DWORD icon, DWORD flags = 0);
    OPTPARAM Choice(const char16_t* text, DWORD icon, DWORD flags = 0);
    std::deque<OPTTYPE> m_types;
    std::deque<std::vector<OPTPARAM>> m_params;
    std::deque<EXTCHKBOX> m_boxes;
    std::deque<EXTPUSH> m_pushes;
};

// A page of the caller's, made by the sheet function's factory.
struct PageSpec {
    std::u16string title;
    bool refuseKillActive = false;
    LPARAM resultAtApply = -1;  // >= 0: CPSFUNC_SET_RESULT with it at apply
    bool sendChanged = false;   // PSM_CHANGED when first shown
    int index = 1;              // insertion index
    std::vector<std::string>* log = nullptr;
};

// A sheet function: reason 0 adds the set (unless none), inserts the pages,
// sets the start page; it records every reason and the result it was given.
struct Driver {
    DemoSet* set = nullptr;
    std::vector<PageSpec> pages;
    LPARAM startPage = -1;          // >= 0: CPSFUNC_SET_HSTARTPAGE with the set and it
    bool failInitAfterAdd = false;  // add a set of its own, free it, answer -1
    WORD headerFlags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    std::u16string title = u"Demo Printer";

    std::vector<WORD> reasons;
    ULONG_PTR reportedResult = ~ULONG_PTR(0);
    std::vector<LONG_PTR> insertAnswers;
    HANDLE sheetHandle = nullptr;
    PFNCOMPROPSHEET function = nullptr;
    HANDLE setHandle = nullptr;

    static LONG SheetFunction(PROPSHEETUI_INFO* info, LPARAM lParam);
};

// Calls CommonPropertySheetUIW through the module table ("compstui.dll").
LONG Show(Driver& driver, DWORD* result, HWND owner = 0);

}  // namespace cpsuidemo
