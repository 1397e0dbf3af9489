// The picture control: centred when it fits, stretched otherwise, its two
// backgrounds, the picture it takes from the library, and its classes.
#include "fixture.h"

#include "bitmap.h"
#include "templates.h"

#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/wndclass.h"

#include <QPainter>

namespace {

using namespace quorvel::duplexdlg;
using quorvel::ui::CreateStruct;
using quorvel::ui::DialogBaseUnits;
using quorvel::ui::UnitsToPixels;

// The two backgrounds the control can paint: white by default, grey with kBitmapGreyBackground.
const QColor kWhite(255, 255, 255);
const QColor kGrey(192, 192, 192);

// Four quadrants: red, green, blue, yellow.
QImage Quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // The right and lower parts take w - w / 2 and h - h / 2, so an odd size leaves no unpainted
    // strip; a new QImage holds undefined pixels.
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

// The size of the templates' 86-unit picture control in their own font; the first test pins it to
// 151 x 151 pixels, and the literal coordinates below rest on that.
QSize ControlSize() { return UnitsToPixels({0, 0, 86, 86}, DialogBaseUnits("宋体", 9)).size(); }

// Resizes first, as the control decides between centring and stretching by its own size. grab()
// renders the widget without showing it.
QImage Grab(BitmapControl& c)
{
    c.resize(ControlSize());
    return c.grab().toImage();
}

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

TEST(WistalBitmap, ASmallPictureSitsInTheMiddleUnscaled)
{
    // Qt needs its application object before the first widget is built, so this call comes first
    // in each test that makes a control.
    App();
    BitmapControl c(nullptr, kBitmapCentreWhenFits, "", {});
    c.SetPicture(Quadrants(40, 40), "TEST");
    QImage img = Grab(c);
    ASSERT_EQ(img.size(), QSize(151, 151));
    // Integer division gives 55, so the picture covers pixels 55 to 94 in both directions.
    const int x = (151 - 40) / 2, y = (151 - 40) / 2;
    EXPECT_EQ(At(img, x, y), QColor(Qt::red)) << "top-left at ((w-40)/2, (h-40)/2)";
    EXPECT_EQ(At(img, x + 39, y), QColor(Qt::green));
    EXPECT_EQ(At(img, x, y + 39), QColor(Qt::blue));
    EXPECT_EQ(At(img, x + 39, y + 39), QColor(Qt::yellow)) << "unscaled: 40 pixels across";
    // One pixel beyond each edge, at 54 and at 95, must already be background: left, above, right,
    // below.
    EXPECT_EQ(At(img, x - 1, y), kWhite);
    EXPECT_EQ(At(img, x, y - 1), kWhite);
    EXPECT_EQ(At(img, x + 40, y + 39), kWhite);
    EXPECT_EQ(At(img, x + 39, y + 40), kWhite);
    EXPECT_EQ(c.property("picture").toString(), "TEST");
}

TEST(WistalBitmap, LargerPicturesAndTheOtherStylesAreStretched)
{
    App();
    // Centring needs both the flag and a fit in both directions: 160 x 40 is stretched because 160
    // exceeds 151, although its height would fit.
    struct Case {
        const char* what;
        DWORD style;
        QSize picture;
        QColor corner;  // the top-left pixel
    } cases[] = {
        {"larger than the control", kBitmapCentreWhenFits, {200, 200}, Qt::red},
        {"wider only", kBitmapCentreWhenFits, {160, 40}, Qt::red},
        {"small, but not asked to centre", 0, {40, 40}, Qt::red},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BitmapControl c(nullptr, k.style, "", {});
        c.SetPicture(Quadrants(k.picture.width(), k.picture.height()), "TEST");
        QImage img = Grab(c);
        EXPECT_EQ(At(img, 0, 0), k.corner);
        // The last pixel of 151 is 150, so the four corners show that the picture reaches every
        // edge.
        EXPECT_EQ(At(img, 150, 0), QColor(Qt::green));
        EXPECT_EQ(At(img, 0, 150), QColor(Qt::blue));
        EXPECT_EQ(At(img, 150, 150), QColor(Qt::yellow));
        // This point tells stretching from centring: a 40-pixel side left unscaled would start at
        // 55, and 30 would show background.
        EXPECT_EQ(At(img, 30, 30), QColor(Qt::red)) << "a quadrant covers a quarter of the control";
    }
}

TEST(WistalBitmap, BackgroundsAndNoPicture)
{
    App();
    BitmapControl grey(nullptr, kBitmapCentreWhenFits | kBitmapGreyBackground, "", {});
    grey.SetPicture(Quadrants(40, 40), "TEST");
    QImage img = Grab(grey);
    EXPECT_EQ(At(img, 0, 0), kGrey) << "style 0x40";
    // The picture stays centred on grey. Pixel 75 is 75 - 55 = 20 within it, the first one of the
    // yellow quadrant.
    EXPECT_EQ(At(img, 75, 75), QColor(Qt::yellow));

    // Here the constructor looks the picture up by name in the folder. An unknown name leaves a
    // null picture and an empty property, and the control can still be painted.
    BitmapControl none(nullptr, kBitmapCentreWhenFits, "NO_SUCH_PICTURE", WISTAL_PICTURES);
    EXPECT_TRUE(none.Picture().isNull());
    EXPECT_EQ(none.property("picture").toString(), "");
    img = Grab(none);
    EXPECT_EQ(img.pixelColor(75, 75), kWhite) << "only the background";
    // A name must be the bare picture name: a path, an extension or an empty string gives a null
    // image, although POP_MANU itself loads from this folder.
    for (const char* name : {"../POP_MANU", "POP_MANU.png", "pop/manu", ""})
        EXPECT_TRUE(LoadPicture(WISTAL_PICTURES, name).isNull()) << name;
}

// Window classes outlive a single control, so the fixture owns the library object they are
// registered for and removes them after each test.
class WistalBitmapClasses : public WistalRoot {
protected:
    void SetUp() override
    {
        WistalRoot::SetUp();
        App();
        lib_.pictures = WISTAL_PICTURES;
        // The tests only compare this handle, so the object's own address serves as a distinct
        // non-null value.
        lib_.instance = reinterpret_cast<HINSTANCE>(&lib_);
    }
    void TearDown() override
    {
        // Without this, classes left registered would break a later test in the same process that
        // expects the name to be free.
        UnregisterBitmapControls(lib_);
        WistalRoot::TearDown();
    }
    Library lib_;
};

TEST_F(WistalBitmapClasses, EachExportRegistersItsOwnClass)
{
    EXPECT_TRUE(RegisterBitmapControl(lib_, kDuplexClass, nullptr));
    EXPECT_TRUE(RegisterBitmapControl(lib_, kManualClass, nullptr));
    EXPECT_NE(quorvel::ui::FindWindowClass("Ostrel97KBitClass"), 0);
    EXPECT_NE(quorvel::ui::FindWindowClass("QvManualDupClass"), 0) << "the second class too";
    EXPECT_TRUE(RegisterBitmapControl(lib_, kDuplexClass, nullptr)) << "again: TRUE, nothing new";
    EXPECT_EQ(lib_.registered[kDuplexClass], lib_.instance) << "the library's own instance";
    // The lookup uses lower case on purpose of the check: class names are matched without regard
    // to case.
    EXPECT_EQ(quorvel::ui::WindowClassStyle("ostrel97kbitclass"),
              UINT(quorvel::ui::CS_GLOBALCLASS | quorvel::ui::CS_HREDRAW | quorvel::ui::CS_VREDRAW));

    // The control takes the current picture, its name cut to 80 characters.
    lib_.currentPicture = "pop_manu";
    // The picture comes from lib_.currentPicture, not from the CreateStruct. The lower-case name
    // finds the file, and the property keeps the spelling it was given.
    std::unique_ptr<QWidget> w(
        quorvel::ui::CreateWindowOfClass("QvManualDupClass", CreateStruct{nullptr, 7, 0x80, ""}));
    auto* c = dynamic_cast<BitmapControl*>(w.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->property("picture").toString(), "pop_manu");
    EXPECT_EQ(c->Picture().size(), QSize(144, 144));
    EXPECT_LT(c->Picture().width(), ControlSize().width()) << "every picture fits its control";
    EXPECT_EQ(c->Style(), 0x80u);
    // The first 80 characters are all A, so nothing of POP_MANU survives the cut and the control
    // has no picture.
    lib_.currentPicture = std::string(80, 'A') + "POP_MANU";
    w.reset(quorvel::ui::CreateWindowOfClass("Ostrel97KBitClass", CreateStruct{}));
    EXPECT_EQ(w->property("picture").toString(), "") << "cut to 80: no such picture";
}

TEST_F(WistalBitmapClasses, TheInstanceIsTheLibrarysOrTheCallers)
{
    // With the library's own instance gone, only the caller's handle is left; when that is null
    // too, registration must fail and leave no class.
    lib_.instance = nullptr;
    EXPECT_FALSE(RegisterBitmapControl(lib_, kDuplexClass, nullptr)) << "no instance at all";
    EXPECT_EQ(quorvel::ui::FindWindowClass("Ostrel97KBitClass"), 0) << "and no class left behind";
    auto caller = reinterpret_cast<HINSTANCE>(0x1234);
    EXPECT_TRUE(RegisterBitmapControl(lib_, kDuplexClass, caller));
    EXPECT_EQ(lib_.registered[kDuplexClass], caller);
    // A name another library object took first.
    Library other;
    // It gets a valid handle so that the refusal below can come only from the name already being
    // taken.
    other.instance = caller;
    EXPECT_FALSE(RegisterBitmapControl(other, kDuplexClass, nullptr));
}

TEST_F(WistalBitmapClasses, EveryPictureFitsItsControl)
{
    for (const char* name : {"POPUP1_QMRT", "POPUP5_QMRT", "POPUP6_QMRT", "POP_CASE", "POP_CD1", "POP_CD2", "POP_MANU",
                             "POP_MD1", "POP_MD2"}) {
        SCOPED_TRACE(name);
        QImage img = LoadPicture(WISTAL_PICTURES, name);
        ASSERT_FALSE(img.isNull());
        // A picture larger than its control in either direction would be stretched instead of
        // centred.
        EXPECT_LE(img.width(), ControlSize().width());
        EXPECT_LE(img.height(), ControlSize().height());
        EXPECT_LE(img.colorCount(), 16) << "16 colours";
    }
}

}  // namespace
