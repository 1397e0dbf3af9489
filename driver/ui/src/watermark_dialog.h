// The Watermark Setting dialog (230): one watermark designed with a live
// preview, its fields linked to the spin controls, the watermark dragged on
// the preview's page, saved under a title.
#pragma once

#include "sheet_context.h"
#include "watermark_file.h"
#include "watermark_preview.h"

#include <quorvel/ui/dialog_view.h>
#include <quorvel/ui/dlgtemplate.h>

#include <QPoint>

#include <memory>

namespace quorvel::driver::ui {

// Declares the watermark dialog, its control numbers and the call that runs it. RunWatermarkDialog
// creates the dialog, which edits the caller's SheetContext in place and answers the saved row or
// -1. The context and the page are borrowed for the whole run, while the preview is owned.
inline constexpr int kWatermarkDialogId = 230;

// The template, the handlers and the edit and spin pairing refer to controls by these numbers, so
// each must stay unique within the dialog.
enum : int {
    kIdcTitleGroup = 268,
    kIdcTitle = 269,
    kIdcStyleGroup = 231,
    kIdcStyleText = 232,
    kIdcStyleBitmap = 233,
    kIdcTextGroup = 234,
    kIdcText = 238,
    kIdcTextLabel = 239,
    kIdcFont = 240,
    kIdcFontLabel = 261,
    kIdcSize = 243,
    kIdcSizeLabel = 262,
    kIdcSizeSpin = 257,
    kIdcFontStyle = 241,
    kIdcFontStyleLabel = 242,
    kIdcDarkness = 245,
    kIdcDarknessLabel = 267,
    kIdcDarknessSpin = 255,
    kIdcBitmapGroup = 235,
    kIdcFileLabel = 247,
    kIdcFile = 248,
    kIdcBrowse = 249,
    kIdcScaling = 251,
    kIdcScalingLabel = 264,
    kIdcScalingSpin = 256,
    kIdcPositionGroup = 236,
    kIdcAutoCenter = 252,
    kIdcX = 253,
    kIdcY = 254,
    kIdcXSpin = 259,
    kIdcYSpin = 260,
    kIdcAngleLabel = 237,
    kIdcAngle = 266,
    kIdcAngleSpin = 258,
};

enum : UINT { kTextWatermarkSetting = 1236, kTextNotSavedYet = 1215, kHelpWatermarkDialog = 2022 };

// The template, for the tests too.
quorvel::ui::DlgTemplate WatermarkDialogTemplate(const SheetContext* context);

class WatermarkDialog : public quorvel::ui::CTemplateDialog {
public:
    WatermarkDialog(QWidget* owner, SheetContext* context, quorvel::ui::DialogView* page);
    ~WatermarkDialog() override;
    // Reads the shared state, so it turns true on a press in eventFilter and false on the release.
    bool Dragging() const { return context_->watermark.dragging != 0; }
    Preview* PreviewOf() const { return preview_.get(); }

protected:
    BOOL OnInitTemplate() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, UINT code) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Link {
        int edit, spin;
    };
    void Fill();
    void EnableByStyle();
    void EnablePosition();
    void EditChanged(int id);
    void SpinMoved(int spin, int position);
    void ShowField(int edit);
    int SpinOf(int edit) const;
    int EditOf(int spin) const;
    void SetSpin(int spin, int position);
    void Browse();
    void Ok();
    void Cancel();
    bool ChangedSinceOpening() const;
    void CloseHelp();

    // Holds the devmode and state being edited; changes are visible to the sheet before OK.
    SheetContext* context_;
    // May be null; then there are no titles to copy and Ok answers 0.
    quorvel::ui::DialogView* page_;
    std::unique_ptr<Preview> preview_;
    // The fields as they stood after opening: the baseline for ChangedSinceOpening and what Cancel
    // writes back.
    WatermarkFields saved_;
    WatermarkState savedState_{};
    // Set once help was asked for, so closing the dialog closes help only in that case.
    bool helpOpen_ = false;
    int filling_ = 0;
    QPoint dragStart_;
    // The offsets at the press, to which the mouse's distance from dragStart_ is added.
    LONG dragX_ = 0, dragY_ = 0;
};

// Opens the dialog over the page's list: the chosen watermark's index, or -1.
int RunWatermarkDialog(QWidget* owner, SheetContext* context, quorvel::ui::DialogView* page);

}  // namespace quorvel::driver::ui
