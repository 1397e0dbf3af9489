// The entry of the address book.

#include "startup.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

#include <QApplication>

namespace quorvel::addressbook {
namespace {

constexpr char kAlreadyOpen[] = "Can't Open!!\rAlready Opening";

void CantOpen(const std::string& text)
{
    const std::string caption = LoadLocalizedString(OmbrelStrings(), kStrAppTitle, 0);
    ui::MessageBox(nullptr, QString::fromLatin1(text.c_str()), QString::fromLatin1(caption.c_str()),
                   ui::MB_OK | ui::MB_SETFOREGROUND);
}

}  // namespace

bool InitAddressBook(FrameSetup& setup)
{
    if (ui::FindXWindow(kFrameClass, "").IsValid()) {
        CantOpen(kAlreadyOpen);
        return false;
    }
    if (setup.mode != kModeAlone) {
        setup.partner = ui::FindXWindow("", kPartnerTitle);
        if (!setup.partner.IsValid()) {
            CantOpen(std::string("Can't Open!!\r\"") + kPartnerTitle + "\" not Found");
            return false;
        }
    }
    setup.files = AddressFiles::In(path::CurrentDirectory());
    setup.language = LanguageIndex();
    return true;
}

int WinMain(const std::vector<std::string>& arguments)
{
    FrameSetup setup;
    setup.mode = StartupMode(arguments);
    if (!InitAddressBook(setup)) return 0;
    auto* frame = new OmbrelFrame(std::move(setup));
    if (!frame->CreateFrameWindow()) {
        frame->quit = nullptr;
        delete frame;
        return 0;
    }
    ui::StartScript(frame);
    ui::SetSettled(true);
    return QApplication::exec();
}

}  // namespace quorvel::addressbook
