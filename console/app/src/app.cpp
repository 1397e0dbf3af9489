#include "quorvel/console/app/app.h"

#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/frame.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/console/services.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>

namespace quorvel::console {

namespace {

const QString kFrameClass = QStringLiteral("Hide Made Tessik");

// The views: an empty stand-in until a pane's own view is set.
ViewFactory& FactorySlot(Pane pane)
{
    static ViewFactory factories[3];
    return factories[static_cast<int>(pane)];
}

}  // namespace

void SetViewFactory(Pane pane, ViewFactory factory) { FactorySlot(pane) = std::move(factory); }
ViewFactory GetViewFactory(Pane pane) { return FactorySlot(pane); }

std::string NodeKey(const std::string& commandLine)
{
    std::string s = commandLine;
    for (int i = 0; i < 3; ++i) {
        const std::size_t blank = s.find(' ');
        if (blank == std::string::npos) return {};
        s.erase(0, blank + 2);
    }
    const std::size_t blank = s.find(' ');
    return blank == std::string::npos ? s : s.substr(0, blank);
}

CConsoleApp::CConsoleApp(std::string commandLine, std::string programPath)
    : commandLine_(std::move(commandLine)), programPath_(std::move(programPath)), settings_(engine_), doc_(*this)
{
    if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QStringLiteral("Tessik"));
}

CConsoleApp::~CConsoleApp() { Teardown(); }

const ui::AppProfile& CConsoleApp::Profile() const { return ConsoleProfile(); }

int CConsoleApp::ProfileInt(const char* entry, int fallback) const
{
    return static_cast<int>(Profile().GetProfileInt(kProfileSection, entry, fallback));
}

void CConsoleApp::WriteProfileInt(const char* entry, int value) const
{
    Profile().WriteProfileInt(kProfileSection, entry, value);
}

void CConsoleApp::SetTarget(const ConsoleTarget& target)
{
    target_ = target;
    engine_.SetTarget(target);
}

std::string CConsoleApp::HelpFile() const
{
    std::string p = programPath_;
    for (const char* ext : {".exe", ".EXE"})
        if (p.size() >= 4 && p.compare(p.size() - 4, 4, ext) == 0) return p.substr(0, p.size() - 4) + ".hlp";
    return p + ".hlp";
}

void CConsoleApp::OnHandOver()
{
    // Only a shown window comes forward, and none while it goes.
    if (!shown_ || tearingDown_ || !frame_) return;
    if (frame_->isMinimized() || !frame_->isVisible()) frame_->showNormal();
    ui::BringToFront(frame_.get());
    if (QWidget* modal = QApplication::activeModalWidget()) ui::BringToFront(modal);
}

BOOL CConsoleApp::InitInstance()
{
    node_ = NodeKey(commandLine_);
    if (!node_.empty()) {
        // The prefix keeps a node named as the administration program off its key.
        instance_ = std::make_unique<ui::SingleInstance>(QString::fromStdString("Tessik:" + node_));
        if (!instance_->Claim(QStringList{QString::fromStdString(commandLine_)},
                              [this](const QStringList&) { OnHandOver(); })) {
            handedOver_ = true;
            return FALSE;
        }
    }
    frame_ = std::make_unique<CMainFrame>(*this);
    if (!frame_->Create()) {
        frame_.reset();
        return FALSE;
    }
    frame_->InitialUpdate();
    if (endFlag_ == kEndFlagAbandoned) {
        endFlag_ = kEndFlagRunning;
        frame_->hide();
        frame_.reset();
        return FALSE;
    }
    frame_->show();
    shown_ = true;
    if (!ui::RegisterXWindow(frame_.get(), kFrameClass, QString::fromStdString(node_)))
        ConsoleBox(QStringLiteral("AfxRegisterClass Error"));
    ui::SetSessionWindow(frame_.get());
    return TRUE;
}

int CConsoleApp::Run()
{
    if (!InitInstance()) {
        const bool handedOver = handedOver_;
        Teardown();
        return handedOver ? kExitRan : kExitRefused;
    }
    ui::StartScript(frame_.get());
    QApplication::exec();
    Teardown();
    return kExitRan;
}

void CConsoleApp::Teardown()
{
    if (tearingDown_) return;
    tearingDown_ = true;
    workers_.CloseAll();
    if (frame_) {
        ui::SetSessionWindow(nullptr);
        ui::UnregisterXWindow(frame_.get());
        frame_.reset();
    }
    instance_.reset();
    // Every worker has ended: nothing is left for the cancel-all to answer.
    ui::ResumeCalls();
}

}  // namespace quorvel::console
