// The Manual Duplex page (158): manual duplex on or off, one of six duplex
// types chosen by picture, and a binding offset kept also per printer in the
// printer-data value "BindOffset".
#pragma once

#include "sheet_context.h"
#include "sheet_page.h"

#include <quorvel/ui/dlgtemplate.h>

#include <QAbstractButton>
#include <QImage>

#include <string>

namespace quorvel::driver::ui {

inline constexpr const WCHAR* kBindOffsetValue = u"BindOffset";
inline constexpr int kManualDuplexPageId = 158;
inline constexpr int kMaxBindingOffset = 2032;     // tenths of a millimetre
inline constexpr int kMaxBindingOffsetInch = 800;  // hundredths of an inch
using description::kDuplexTypeMask;
using description::kManualDuplexOn;
using description::kOffsetInches;
using description::kOffsetOn;

enum : UINT {
    kTextManualDuplexTitle = 1164,
    kTextOffsetNotSaved = 1309,  // ours: the write refused
    kHelpManualDuplex = 2017,
};

enum : int {
    kIdcManualDuplex = 143,
    kIdcDuplexType = 144,
    kIdcFirstPicture = 145,  // 145..150: types 0..5
    kIdcLastPicture = 150,
    kIdcBindingOffset = 152,
    kIdcOffset = 153,
    kIdcOffsetMm = 154,
    kIdcOffsetInch = 155,
    kIdcOffsetLabel = 156,
    kIdcDefault = 157,
    kIdcOffsetMin = 131,
    kIdcOffsetMax = 132,
};
inline constexpr int kDuplexTypes = 6;
// Bitmaps: 159..164 portrait, 165..170 landscape.
inline constexpr int kPortraitPictures = 159;
inline constexpr int kLandscapePictures = 165;

// The picture set of a devmode: landscape for portrait with 2 pages per sheet
// (private Multiple Page 2), or for landscape with any other value.
bool LandscapePictures(const DriverDevmode& dm);
// A bitmap of the library (its PNG beside it); null when there is none.
QImage LoadLibraryBitmap(int id);

// A picture button of the page: drawn by the page, clicked like any button.
class DuplexPictureButton : public QAbstractButton {
public:
    explicit DuplexPictureButton(QWidget* parent);
    std::function<void(DuplexPictureButton*, QPainter&)> draw;
    std::function<void(DuplexPictureButton*)> focused;

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
inline constexpr const char* kPictureButtonClass = "KelduinDuplexPicture";

class ManualDuplexPage : public TemplateSheetPage {
public:
    explicit ManualDuplexPage(SheetContext* context);
    ~ManualDuplexPage() override;

    BOOL OnKillActive() override;
    BOOL OnApply() override;
    void OnReset() override;
    void OnHelp() override;
    int SelectedType() const { return Type(); }

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, UINT code) override;
    using TemplateSheetPage::OnCommand;

private:
    DriverDevmode& Dm() const { return context_->devmode; }
    int Type() const;
    bool On() const { return Dm().PrivWord(description::kPrivManualDuplex) & kManualDuplexOn; }
    bool OffsetOn() const { return Dm().PrivByte(description::kPrivManualDuplexFlags) & kOffsetOn; }
    bool Inches() const { return Dm().PrivByte(description::kPrivManualDuplexFlags) & kOffsetInches; }
    void ShowAll();
    void Enable();
    void ShowOffset(int tenthsMm);
    void ShowRange(bool inches);
    void SelectType(int type);
    bool Validate();
    void ChangeUnit(bool toInches);
    void DrawPicture(DuplexPictureButton* b, QPainter& p) const;

    SheetContext* context_;
    bool helpOpen_ = false;
    WORD offset_ = 0;          // the page's offset, which the job carries only while it is on
    WORD readOffset_ = 0;      // as read from "BindOffset" (or last written)
    std::string shownOffset_;  // the edit's text as the page last set it
    bool untouched_ = true;    // the edit still shows the stored offset
};

// The page's factory for the document sheet (the context as its parameter).
quorvel::ui::CPropertyPage* CreateManualDuplexPage(LPARAM context);

}  // namespace quorvel::driver::ui
