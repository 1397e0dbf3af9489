// The console program's start (one running copy per node, the hidden frame
// whose tree view runs the start-up), its event loop and its end.
#include "quorvel/console/app/app.h"

#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/document.h"
#include "quorvel/console/app/frame.h"
#include "quorvel/console/app/ids.h"

#include "quorvel/ui/script.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/session.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>

namespace quorvel::console {

namespace {

const QString kFrameClass = QStringLiteral("Hide Made Tessik");

}  // namespace

CConsoleApp::CConsoleApp(std::string commandLine, std::string programPath)
    : commandLine_(std::move(commandLine)), programPath_(std::move(programPath)), settings_(engine_),
      doc_(std::make_unique<CYLMDoc>(*this))
{
    if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QStringLiteral("Tessik"));
}

CConsoleApp::~CConsoleApp() { Teardown(); }

QWidget* CConsoleApp::FrameWindow() const { return frame_.get(); }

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
