// The entry of the address book.

#include "startup.h"

#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/core/path.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QPointer>

namespace quorvel::addressbook {
namespace {

constexpr char kAlreadyOpen[] = "Can't Open!!\rAlready Opening";

void CantOpen(const std::string& text)
{
    const std::string caption = LoadLocalizedString(OmbrelStrings(), kStrAppTitle, 0);
    ui::MessageBox(nullptr, QString::fromLatin1(text.c_str()), QString::fromLatin1(caption.c_str()),
                   ui::MB_OK | ui::MB_SETFOREGROUND);
}

// "hover ID": the mouse enters the target's control ID, a button before any
// other control of that id (the recipient list shares the find button's 189).
QWidget* HoverTarget(ui::ScriptContext& c)
{
    QWidget* target = c.Target();
    if (!target) return nullptr;
    const QString id = c.Args().value(0);
    QWidget* any = nullptr;
    for (QWidget* w : target->findChildren<QWidget*>(id)) {
        if (qobject_cast<QAbstractButton*>(w)) return w;
        if (!any) any = w;
    }
    return any;
}

void RegisterHoverStep()
{
    ui::ScriptStepType hover;
    hover.minArgs = hover.maxArgs = 1;
    hover.check = [](const QStringList& args) {
        bool ok = false;
        args.value(0).toInt(&ok);
        return ok ? QString() : QStringLiteral("a control id");
    };
    hover.ready = [](ui::ScriptContext& c) {
        if (HoverTarget(c)) return true;
        c.Saw(QStringLiteral("no control %1").arg(c.Args().value(0)));
        return false;
    };
    hover.act = [](ui::ScriptContext& c) {
        QWidget* w = HoverTarget(c);
        if (!w) c.Fail(QStringLiteral("control %1 is gone").arg(c.Args().value(0)));
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QEnterEvent enter(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
        QCoreApplication::sendEvent(w, &enter);
    };
    ui::RegisterScriptStep(QStringLiteral("hover"), std::move(hover));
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
    // The window-class test alone lets two starts a moment apart both run and both save the
    // book: the hold is taken first, in one step, and kept for the whole run.
    const ui::SessionHold run(QString::fromLatin1(kFrameClass));
    if (run.takenElsewhere()) {
        CantOpen(kAlreadyOpen);
        return 0;
    }
    if (!InitAddressBook(setup)) return 0;
    auto* frame = new OmbrelFrame(std::move(setup));
    if (!frame->CreateFrameWindow()) {
        frame->quit = nullptr;
        delete frame;
        return 0;
    }
    // The window's end gives the code; the loop may end first, when the last
    // window closes before the frame's deferred delete.
    int code = 0;
    frame->quit = [&code](int c) {
        code = c;
        QCoreApplication::exit(c);
    };
    QPointer<OmbrelFrame> alive(frame);
    RegisterHoverStep();
    ui::StartScript(frame);
    ui::SetSettled(true);
    const int looped = QApplication::exec();
    delete alive.data();
    return looped != 0 ? looped : code;
}

}  // namespace quorvel::addressbook
