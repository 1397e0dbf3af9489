// What the configure sheet's window tests share: the application, model fixtures, the
// device record, page lookup, shots and the layout check.
#pragma once

#include "quorvel/admin/app/configure/configure_sheet.h"
#include "quorvel/admin/model/spx/command_print_server.h"
#include "quorvel/admin/model/snmp/snmp_print_server.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/updown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sheet_test {

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::admin::app;

// Builds the one QApplication on first call and hands out the same object afterwards. It is never
// deleted. argc and argv are static because QApplication keeps referring to them for as long as it
// lives.
inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_app_configure_sheet";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Makes three passes, since handling one event can post others that a later pass picks up. The
// number is fixed, so this does not wait for a condition; a test that has to wait uses SpinUntil
// instead.
inline void Pump()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A MIB-1.3 server with every protocol: three ports, NetWare services on ports 0 and 1, a
// TCP/IP service on port 2, and a control string of index 0 ahead of the others.
inline void FillFull(PrintServer& m)
{
    // Every flag starts on, so a test gets a smaller sheet by switching single flags off. That has
    // to happen before the pages are added.
    for (BoolParameter* flag :
         {&m.psAppleTalkSupported, &m.psBanyanSupported, &m.IpMethodSupported, &m.psDLCSupported, &m.psEmailSupported,
          &m.psTCPIPSupported, &m.psLATSupported, &m.psNDSSupported, &m.psNetBEUISupported, &m.psNetBIOSIPSupported,
          &m.psNetwareSupported, &m.PasswordSupported, &m.Pop3TimeoutSupported, &m.FactoryDefaultsSupported,
          &m.TestPageSupported, &m.psEnetModeSupported, &m.psTsikSupported, &m.psTCPIPEnable, &m.psNetwareEnable})
        flag->Set(true);
    m.psNodeName.Set("LASER_ONE");
    m.psSerialNumber.Set("SN-4411");
    m.psBootRevision.Set("2.1");
    m.psFirmwareDescription.Set("Quorvel PS 5.20");
    m.sysLocation.Set("Floor 2");
    m.sysContact.Set("Desk");
    m.psTCPIPAddress.SetText("192.168.7.20");
    m.psTCPIPSubnetMask.SetText("255.255.255.0");
    m.psTCPIPGateway.SetText("192.168.7.1");
    m.psPOP3PollFreq.Set(60);
    m.psPOP3Timeout.Set(20);
    m.psLATCircuitTimer.Set(80);
    m.psAppleTalkZone.Set("Zone A");
    // The Services page hangs on the entry of tag 3, which has length 1 here. With length 0, or
    // with text that is not hexadecimal, the sheet leaves that page out.
    m.psSupported.Set("03 01 01 04 02 00 00 05 01 00 06 01 00 FF");
    // Services refer to a port by its index in this table, so the indexes 0 to 2 named below are
    // the ones psServicePort may hold to find a name.
    m.SetPortCount(3);
    m.SetPortName("LPT1", 0);
    m.SetPortName("LPT2", 1);
    m.SetPortName("COM1", 2);
    m.SetServiceStringCount(4);
    // Each pair is a string's index and its text, stored at position j. Index and position agree
    // for the first three, but the last entry has index 32 at position 3, so one must not be used
    // for the other.
    const std::pair<int, const char*> strings[] = {{0, "NONE"}, {1, "RESET"}, {2, "FORMFEED"}, {32, "LAST"}};
    for (int j = 0; j < 4; ++j) {
        m.SetServiceStringIndex(strings[j].first, j);
        m.SetServiceString(strings[j].second, j);
    }
    m.SetServiceCount(3);
    const char* names[] = {"LASER_ONE_P1", "LASER_ONE_P2", "LASER_ONE_S1"};
    for (int i = 0; i < 3; ++i) {
        ZuvService& s = m.Services[i];
        s.psServiceName.Set(names[i]);
        s.psServicePort.Set(i);
        s.psServiceProtocolTCPIP.Set(true);
        // True for services 0 and 1 only. They sit on LPT1 and LPT2, which gives the tabs "Netware
        // LPT1" and "Netware LPT2"; service 2 on COM1 gets no NetWare page.
        s.psServiceProtocolNetware.Set(i < 2);
        s.psServiceBOT.Set(1);
        s.psServiceEOT.Set(2);
        s.psServiceFilter.Set(i);
        s.psServiceNetwareServerMode.Set(0);
    }
}

// The version given here belongs to the model. The device record carries its own, so a test that
// changes record.mibVersion leaves this one at 1.3.
struct FullSnmp : SnmpPrintServer {
    FullSnmp() : SnmpPrintServer(MibVersion(1, 3)) { FillFull(*this); }
};

// Describes the same device as FillFull: name, location, contact and address agree. The result is
// returned by value, while Sheet takes a pointer, so a test keeps it in a local variable declared
// before the sheet.
inline TftpAddress Record(int major = 1, int minor = 3, bool homePage = false)
{
    TftpAddress r("192.168.7.20", kFamilyIp, "00:40:af:00:11:22", "192.168.007.020", "LASER_ONE", 2183, "READY", "5.20",
                  "Floor 2", "Desk", "192.168.7.20", "", homePage, true, major, minor);
    r.printerType = "KT-410p";
    return r;
}

// The sheet with its pages added and shown offscreen, not run.
struct Sheet {
    // The record must be set before AddPages, because its MIB version and home page flag help
    // decide whether the Configure Printer tab is added. The model is passed by reference and
    // stays the caller's.
    explicit Sheet(PrintServer& model, TftpAddress* record)
    {
        App();
        sheet.SetDeviceRecord(record);
        sheet.AddPages(model);
        sheet.show();
        Pump();
    }
    // Ends a sheet that is still up as if cancelled. One that a test has already closed is no
    // longer visible and is not ended a second time.
    ~Sheet()
    {
        if (sheet.isVisible()) sheet.EndDialog(ui::IDCANCEL);
    }
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> tabs;
        for (int i = 0; i < sheet.GetPageCount(); ++i) tabs.push_back(sheet.TabText(i).toStdString());
        return tabs;
    }
    // The match is exact and the first one wins. Gives -1 when no tab has that text, which is also
    // how a test can tell that a page was left out.
    int IndexOf(const std::string& tab) const
    {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            if (sheet.TabText(i).toStdString() == tab) return i;
        return -1;
    }
    // Shows the page of the tab; null when it is not there or the current page refused.
    ui::CPropertyPage* Open(const std::string& tab)
    {
        // The test for a negative index comes first, so SetActivePage is never asked for page -1.
        // The events are pumped before the page is returned, so the caller works on a page already
        // shown.
        const int i = IndexOf(tab);
        if (i < 0 || !sheet.SetActivePage(i)) return nullptr;
        Pump();
        return sheet.GetPage(i);
    }
    // Members are initialised in the order they are declared, and before the constructor's body.
    // This one must stay above the sheet, since Qt needs a QApplication before any widget is made.
    bool appMade = (App(), true);
    ConfigureSheet sheet{QStringLiteral("Configure LASER_ONE")};
};

// The message boxes since the record was cleared.
inline std::vector<std::string> Boxes()
{
    std::vector<std::string> texts;
    for (const ui::RecordEntry& e : ui::Record())
        if (e.kind == QLatin1String("messagebox")) texts.push_back(e.text.toStdString());
    return texts;
}

// Counts the entries of one kind, such as "beep" or "help", since the record was last cleared. The
// total grows through a test, so a later check must include the earlier entries.
inline int CountKind(const char* kind)
{
    int n = 0;
    for (const ui::RecordEntry& e : ui::Record())
        if (e.kind == QLatin1String(kind)) ++n;
    return n;
}

// Scripted desktop services with the answers given, the record empty.
inline void Script(const std::vector<ui::ScriptAnswer>& answers = {})
{
    // Called after a Sheet is built, this also drops whatever building it recorded, so later
    // counts cover the test's own steps only.
    ui::UseScript(answers);
    ui::ClearRecord();
}

// Sends one key press per character, with key code 0 and the character as the event's text.
// sendEvent returns after the widget has handled the press, so each character meets the text left
// by the one before it.
inline void TypeInto(QWidget* w, const QString& text)
{
    w->setFocus();
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Tries the specific control types first and falls back to the general reader. A missing control
// gives "<no control>", so it cannot be mistaken for an empty one.
inline std::string EditText(QWidget* root, int id)
{
    if (auto* e = ui::FindControlAs<QLineEdit>(root, id)) return e->text().toStdString();
    if (auto* c = ui::FindControlAs<QComboBox>(root, id)) return c->currentText().toStdString();
    if (auto* l = ui::FindControlAs<QLabel>(root, id)) return l->text().toStdString();
    if (QWidget* w = ui::FindControl(root, id)) return ui::ReadControlText(w).toStdString();
    return "<no control>";
}

// An editable combo box takes the text in its edit part. Everything else, a combo box that is not
// editable included, goes through the testing helper.
inline void SetEdit(QWidget* root, int id, const std::string& text)
{
    if (auto* c = ui::FindControlAs<QComboBox>(root, id); c && c->isEditable()) {
        c->setEditText(QString::fromStdString(text));
        return;
    }
    quorvel::testing::SetText(root, id, QString::fromStdString(text));
}

// Visibility is judged relative to root, so a control counts as shown even while root itself is
// hidden behind another tab. False means either hidden or not there.
inline bool Shown(QWidget* root, int id)
{
    QWidget* w = ui::FindControl(root, id);
    return w && w->isVisibleTo(root);
}

inline bool Enabled(QWidget* root, int id)
{
    QWidget* w = ui::FindControl(root, id);
    return w && w->isEnabled();
}

// The page's window into the test output (ADMIN_SHEET_SHOTS), named by the test.
inline void Shot(QWidget* w, const std::string& name)
{
    // With the variable unset or empty nothing is written, so the tests run the same without a
    // folder for pictures.
    const char* dir = std::getenv("ADMIN_SHEET_SHOTS");
    if (!dir || !*dir) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

// No two visible controls of the page overlap (group boxes aside, and the parts of one
// control), and each lies inside the page.
inline void ExpectNoOverlap(QWidget* page, const std::string& what)
{
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || qobject_cast<QGroupBox*>(w)) continue;
        const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<QTreeWidget*>(w) || qobject_cast<QSpinBox*>(w) ||
                             dynamic_cast<ui::UpDown*>(w);
        if (!control) continue;
        // Parts of a combo box, spin box or list are that control.
        bool part = false;
        // Climbs from the parent up to the page. Without this, the line edit inside a spin box
        // would be reported as overlapping the spin box around it.
        for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QSpinBox*>(p) || qobject_cast<QTreeWidget*>(p) ||
                dynamic_cast<ui::UpDown*>(p))
                part = true;
        if (part) continue;
        // A widget's own position is relative to its direct parent. Mapping it to the page puts
        // controls inside different group boxes into one coordinate system, so their rectangles
        // can be compared.
        controls.emplace_back(w, QRect(w->mapTo(page, QPoint(0, 0)), w->size()));
    }
    const QRect inside(QPoint(0, 0), page->size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [w, r] = controls[i];
        EXPECT_TRUE(inside.contains(r)) << what << ": control " << ui::ControlId(w) << " "
                                        << w->metaObject()->className() << " leaves the page";
        // Starting at i + 1 looks at each pair once. Touching is allowed: a control 10 wide at x =
        // 0 covers pixels 0 to 9 and does not intersect one that starts at x = 10.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto& [v, q] = controls[j];
            EXPECT_FALSE(r.intersects(q))
                << what << ": controls " << ui::ControlId(w) << " (" << w->metaObject()->className() << ") and "
                << ui::ControlId(v) << " (" << v->metaObject()->className() << ") overlap";
        }
    }
}

}  // namespace sheet_test
