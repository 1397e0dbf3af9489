/*
 * Loads a named PNG from the library's picture folder and shows it in a control made through a
 * registered window class. The class has to be registered first; its factory then builds each
 * control from the picture name the Library holds at that moment, so the name must be set before
 * the dialog's windows are created.
 */
#include "bitmap.h"

#include "quorvel/core/ascii.h"
#include "quorvel/ui/wndclass.h"

#include <QPainter>

#include <algorithm>
#include <cctype>

namespace quorvel::duplexdlg {
namespace {

// The stock light grey brush.
const QColor kLightGrey(192, 192, 192);

}  // namespace

QImage LoadPicture(const std::filesystem::path& folder, const std::string& name)
{
    if (name.empty() || folder.empty()) return {};
    std::string file = name;
    for (char& c : file) {
        // Files are looked up in upper case, so the PNG names must be upper case wherever the file
        // system tells case apart.
        c = quorvel::ascii::ToUpper(c);
        // A name is a resource name, never a path.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
    }
    return QImage(QString::fromStdString((folder / (file + ".png")).string()));
}

BitmapControl::BitmapControl(QWidget* parent, DWORD style, const std::string& name, const std::filesystem::path& folder)
    : QWidget(parent), style_(style)
{
    std::string kept = name.substr(0, std::min(name.size(), std::size_t(kPictureNameChars)));
    picture_ = LoadPicture(folder, kept);
    setProperty("picture", picture_.isNull() ? QString() : QString::fromStdString(kept));
}

void BitmapControl::SetPicture(const QImage& picture, const QString& name)
{
    picture_ = picture;
    setProperty("picture", picture_.isNull() ? QString() : name);
    update();
}

void BitmapControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), style_ & kBitmapGreyBackground ? kLightGrey : palette().color(QPalette::Base));
    if (picture_.isNull()) return;
    // Centring needs both the style bit and a picture that fits: 40 x 20 in a 100 x 60 control is
    // drawn at (30, 20).
    const bool fits = picture_.width() <= width() && picture_.height() <= height();
    if ((style_ & kBitmapCentreWhenFits) && fits) {
        p.drawImage(QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2), picture_);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
}

BOOL RegisterBitmapControl(Library& lib, BitmapClass which, HINSTANCE instance)
{
    HINSTANCE use = lib.instance ? lib.instance : instance;
    // Each class keeps its own flag, so either export registers its own class.
    if (!lib.registered[which]) {
        // The factory keeps a reference to lib, so lib must outlive the registration, which
        // UnregisterBitmapControls ends.
        auto factory = [&lib](const quorvel::ui::CreateStruct& cs) -> QWidget* {
            return new BitmapControl(cs.parent, cs.style, lib.currentPicture, lib.pictures);
        };
        using namespace quorvel::ui;
        ATOM atom = RegisterWindowClass(kBitmapClassNames[which], factory, CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW);
        // Without an instance nothing counts as registered, and no class is left behind.
        if (atom && !use) UnregisterWindowClass(kBitmapClassNames[which]);
        // A failed registration leaves null here, so the next call tries again.
        lib.registered[which] = atom ? use : nullptr;
    }
    return lib.registered[which] != nullptr;
}

void UnregisterBitmapControls(Library& lib)
{
    for (int c = 0; c < kBitmapClassCount; ++c)
        if (lib.registered[c]) {
            quorvel::ui::UnregisterWindowClass(kBitmapClassNames[c]);
            lib.registered[c] = nullptr;
        }
}

}  // namespace quorvel::duplexdlg
