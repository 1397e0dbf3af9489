// The picture control of the instruction dialogs: a window class (two names,
// one procedure) whose windows show the picture that was current when they
// were made, centred when it fits and the style asks for it, else stretched.
#pragma once

#include "library.h"

#include <QImage>
#include <QWidget>

namespace quorvel::duplexdlg {

enum : DWORD {
    kBitmapGreyBackground = 0x40,
    kBitmapCentreWhenFits = 0x80,
};
enum : std::size_t { kPictureNameChars = 80 };

// A picture of the library's by name (without regard to case); null when there is none.
QImage LoadPicture(const std::filesystem::path& folder, const std::string& name);

class BitmapControl : public QWidget {
public:
    // The name is cut to kPictureNameChars; the picture is loaded from `folder`.
    BitmapControl(QWidget* parent, DWORD style, const std::string& name, const std::filesystem::path& folder);

    // Shows this picture instead (tests); its name becomes the "picture" property.
    void SetPicture(const QImage& picture, const QString& name);
    const QImage& Picture() const { return picture_; }
    DWORD Style() const { return style_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DWORD style_;
    QImage picture_;
};

// Both exports: registers the class once per process and library object;
// TRUE when it is registered under a non-null instance.
BOOL RegisterBitmapControl(Library& lib, BitmapClass which, HINSTANCE instance);
// Tests: the classes a library object registered go again.
void UnregisterBitmapControls(Library& lib);

}  // namespace quorvel::duplexdlg
