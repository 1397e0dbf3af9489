/*
 * Exercises adding, configuring and deleting ports, and printing to a file, with a scripted host
 * standing in for the dialogs. A test queues dialog steps, calls the monitor's entry points, and
 * then checks the return value, last error, message boxes, registry and port list. Steps are
 * consumed in order, and several steps for one template in a row mean the dialog stayed open after
 * a refused entry. The dialog host is global: the fixture installs its own, and a test that swaps
 * in another must put the fixture's back before its local host goes away.
 */
#include "fixture.h"
#include "scripted_host.h"

#include "quorvel/core/profile.h"

#include <future>

using namespace quorvel::monitor;

class MonitorAdmin : public MonitorRoot {
protected:
    void SetUp() override
    {
        MonitorRoot::SetUp();
        SetDialogHost(&host_);
    }
    void TearDown() override
    {
        // The host is detached first because host_ is a member and dies with the fixture. Steps
        // left over mean the monitor showed fewer dialogs, or took fewer answers, than the test
        // expected.
        SetDialogHost(nullptr);
        EXPECT_TRUE(host_.steps.empty()) << "script not used up";
        MonitorRoot::TearDown();
    }
    bool Subkey(const std::string& port)
    {
        HKEY k = nullptr;
        std::string path = std::string(kMonitorRegistryKey) + "\\" + port;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    std::string ServAddr(const std::string& port)
    {
        std::string v;
        quorvel::registry::GetString(HKEY_LOCAL_MACHINE, (std::string(kMonitorRegistryKey) + "\\" + port).c_str(),
                                     "ServAddr", v);
        return v;
    }
    // Writing a value creates the monitor's root key. Without that key AddPort stops at "Could not
    // open root Key", so tests that add ports call this first.
    void MakeKey()
    {
        ASSERT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, "TempDir", ""), ERROR_SUCCESS);
    }
    BOOL Add() { return AddPort(nullptr, nullptr, const_cast<char*>("Quorvel NetBIOS Port")); }
    ScriptedHost host_;
};

TEST_F(MonitorAdmin, AddPortRefusesExistingAndInvalidNames)
{
    MakeKey();
    QntPort("QNT1", "\\\\SRV1\\LASER");
    // All five steps answer one name dialog: an existing port, a wrong prefix, a path inside the
    // name and a trailing blank are each refused with a box, and Cancel ends it. That makes four
    // boxes but a single shown dialog.
    host_.steps = {
        {200, {{201, "QNT1"}}, IDOK},  {200, {{201, "XYZ1"}}, IDOK}, {200, {{201, "QNT\\..\\x"}}, IDOK},
        {200, {{201, "QNT4 "}}, IDOK}, {200, {}, IDCANCEL},
    };
    EXPECT_FALSE(Add());
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    ASSERT_EQ(host_.boxes.size(), 4u);
    EXPECT_EQ(host_.boxes[0].text, "Port QNT1 already exists.\n");
    EXPECT_EQ(host_.boxes[0].caption, "Print Manager");
    EXPECT_EQ(host_.boxes[0].style, MB_ICONHAND);
    EXPECT_EQ(host_.boxes[1].text, "'XYZ1' is an invalid port name.\n");
    EXPECT_EQ(host_.boxes[2].text, "'QNT\\..\\x' is an invalid port name.\n");
    EXPECT_EQ(host_.boxes[3].text, "'QNT4 ' is an invalid port name.\n");
    EXPECT_EQ(host_.shown, std::vector<int>{200}) << "one dialog that stayed open";
    // A backslash separates registry keys, so accepting this name could have created a key
    // somewhere else. Both the literal path and the key it might resolve to are checked.
    EXPECT_FALSE(Subkey("QNT\\..\\x"));
    EXPECT_FALSE(Subkey("x"));
    EXPECT_EQ(host_.finalTexts[0].count(201), 1u);
}

TEST_F(MonitorAdmin, AddPortThenCancelledConfigurationRemovesThePort)
{
    MakeKey();
    // The name is accepted and only the second dialog is cancelled, so AddPort has to undo the
    // port it already made, in the registry as well as in the list. The path typed before Cancel
    // must not count.
    host_.steps = {{200, {{201, "QNT2"}}, IDOK}, {103, {{1008, "\\\\TYPED\\IGNORED"}}, IDCANCEL}};
    EXPECT_FALSE(Add());
    EXPECT_FALSE(Subkey("QNT2"));
    EXPECT_EQ(FindPortEntry("QNT2"), nullptr);
}

TEST_F(MonitorAdmin, AddPortWithTypedTarget)
{
    MakeKey();
    // The first step types nothing, so the preset name QNT1 is taken. The empty path then brings a
    // box and keeps the dialog, command 4 is the Help button, and the last step supplies a usable
    // path.
    host_.steps = {
        {200, {}, IDOK},  // the preset name
        {103, {{1008, ""}}, IDOK},
        {103, {}, 4},
        {103, {{1008, "\\\\SRV1\\LASER"}}, IDOK},
    };
    EXPECT_TRUE(Add());
    EXPECT_EQ(ServAddr("QNT1"), "\\\\SRV1\\LASER");
    ASSERT_NE(FindPortEntry("QNT1"), nullptr);
    EXPECT_STREQ(FindPortEntry("QNT1")->targetPath, "\\\\SRV1\\LASER");
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "Please enter the path to the print server port");
    EXPECT_EQ(host_.boxes[0].caption, "Quorvel Nelvo (NetBIOS) Version 1.0");
    // The box appears while the path dialog is open, so it must have that dialog as its owner.
    EXPECT_TRUE(host_.boxes[0].owned);
    EXPECT_EQ(host_.help, std::vector<unsigned>{0});
    EXPECT_EQ(host_.finalTexts.back()[0], "Quorvel Nelvo (NetBIOS) Version 1.0") << "window title";
}

TEST_F(MonitorAdmin, ConfigureOtherPorts)
{
    CreatePortEntry("LPT1:", "");
    EXPECT_TRUE(ConfigurePort(nullptr, nullptr, const_cast<char*>("LPT1:")));
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "There is nothing to configure for this port.\n");
    EXPECT_EQ(host_.boxes[0].caption, "Print Manager");
    EXPECT_EQ(host_.boxes[0].style, MB_ICONINFORMATION | MB_SETFOREGROUND);
    // Unlike LPT1:, which answers TRUE with an information box, a COM port needs a stored default
    // configuration to edit and fails without one.
    EXPECT_FALSE(ConfigurePort(nullptr, nullptr, const_cast<char*>("COM1:")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "no default comm configuration";
    EXPECT_FALSE(ConfigurePort(nullptr, nullptr, const_cast<char*>("QNT9"))) << "no such entry";
}

TEST_F(MonitorAdmin, ConfigureComPortThroughTheCommDialog)
{
    // Reads the stored default back as a mode string, with "none" if there is none. In the cases
    // below a trailing x stands for Xon/Xoff and p for hardware flow control.
    auto stored = [] {
        COMMCONFIG cc;
        DWORD size = sizeof cc;
        return GetDefaultCommConfig("COM1", &cc, &size) ? quorvel::comm::ModeString(cc.dcb) : std::string("none");
    };
    char com1[] = "COM1:";
    COMMCONFIG cc;
    ASSERT_TRUE(BuildCommDCB("9600,n,8,1", &cc.dcb));
    ASSERT_TRUE(SetDefaultCommConfig("COM1", &cc, sizeof cc));
    struct Case {
        std::vector<DialogStep> steps;
        BOOL result;
        DWORD error;
        const char* after;
    };
    // Each case starts from what the previous one stored, so their order matters: 9600,n,8,1
    // becomes 19200,e,7,1, then gains two stop bits and x, survives the cancelled case unchanged,
    // and ends as 115200,e,7,2,p.
    const Case cases[] = {
        // OK takes the choices; the next run shows them.
        {{{kCommConfigDialog, {{kCommBaud, "19200"}, {kCommParity, "even"}, {kCommDataBits, "7"}}, IDOK}},
         TRUE,
         0,
         "19200,e,7,1"},
        {{{kCommConfigDialog, {{kCommFlow, "Xon/Xoff"}, {kCommStopBits, "2"}}, IDOK}}, TRUE, 0, "19200,e,7,2,x"},
        // A speed the port cannot take keeps the dialog; Cancel then changes nothing.
        {{{kCommConfigDialog, {{kCommBaud, "12345"}}, IDOK}, {kCommConfigDialog, {{kCommFlow, "None"}}, IDCANCEL}},
         FALSE,
         ERROR_CANCELLED,
         "19200,e,7,2,x"},
        {{{kCommConfigDialog, {{kCommFlow, "Hardware"}, {kCommBaud, "115200"}}, IDOK}}, TRUE, 0, "115200,e,7,2,p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        host_.steps.assign(c.steps.begin(), c.steps.end());
        std::string before = stored();
        // Cleared for each case so that the size check below counts only the dialog of this run,
        // even where two steps were needed to end it.
        host_.finalTexts.clear();
        // Resets the last error so that a value left by an earlier case can't satisfy the
        // comparison.
        SetLastError(0);
        EXPECT_EQ(ConfigurePort(nullptr, nullptr, com1), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(stored(), c.after);
        EXPECT_TRUE(host_.steps.empty());
        ASSERT_EQ(host_.finalTexts.size(), 1u);
        EXPECT_EQ(host_.finalTexts[0][0], "COM1 Properties");
    }
    // The dialog opens on the stored configuration.
    host_.steps = {{kCommConfigDialog, {}, IDCANCEL}};
    host_.finalTexts.clear();
    EXPECT_FALSE(ConfigurePort(nullptr, nullptr, com1));
    ASSERT_EQ(host_.finalTexts.size(), 1u);
    // These texts come from the stored configuration, not from the script: parity was typed as
    // "even" and is now shown as "Even".
    auto shown = host_.finalTexts[0];
    EXPECT_EQ(shown[kCommBaud], "115200");
    EXPECT_EQ(shown[kCommDataBits], "7");
    EXPECT_EQ(shown[kCommParity], "Even");
    EXPECT_EQ(shown[kCommStopBits], "2");
    EXPECT_EQ(shown[kCommFlow], "Hardware");
    EXPECT_TRUE(host_.boxes.empty());
    // No default configuration: no dialog.
    char com2[] = "COM2:";
    EXPECT_FALSE(ConfigurePort(nullptr, nullptr, com2));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(MonitorAdmin, DeletePortRemovesSubkeyAndPortsValue)
{
    quorvel::registry::SetString(HKEY_LOCAL_MACHINE, (std::string(kMonitorRegistryKey) + "\\QNT1").c_str(), "ServAddr",
                                 "\\\\SRV1\\LASER");
    WriteProfileString("ports", "QNT1", "");
    // Loading turns the subkey written above into a list entry, so the port exists in all three
    // places before the delete: subkey, ports value and list.
    LoadPortsFromRegistry();
    ASSERT_NE(FindPortEntry("QNT1"), nullptr);
    EXPECT_TRUE(DeletePort(nullptr, nullptr, const_cast<char*>("QNT1")));
    EXPECT_FALSE(Subkey("QNT1"));
    char buf[32];
    // With the value gone, GetProfileString copies the default and returns its length without the
    // NUL, which is 4 for "none".
    EXPECT_EQ(GetProfileString("ports", "QNT1", "none", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "none");
    // A reload rebuilds from the registry, so this shows the port is gone from its source and not
    // merely from the list in memory.
    LoadPortsFromRegistry();
    EXPECT_EQ(FindPortEntry("QNT1"), nullptr) << "gone after a reload";
    EXPECT_FALSE(DeletePort(nullptr, nullptr, const_cast<char*>("QNT1")));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(MonitorAdmin, DeletePortKeepsThePortWhenTheSubkeyStays)
{
    std::string sub = std::string(kMonitorRegistryKey) + "\\QNT1";
    quorvel::registry::SetString(HKEY_LOCAL_MACHINE, sub.c_str(), "ServAddr", "\\\\SRV1\\LASER");
    // A key with a subkey of its own cannot be deleted by itself.
    quorvel::registry::SetString(HKEY_LOCAL_MACHINE, (sub + "\\Inner").c_str(), "x", "y");
    LoadPortsFromRegistry();
    EXPECT_FALSE(DeletePort(nullptr, nullptr, const_cast<char*>("QNT1")));
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "Could not delete dev key");
    EXPECT_EQ(host_.boxes[0].caption, "Delete Port");
    // The entry must stay while its subkey does; otherwise the list would lack a port that the
    // next load brings back.
    EXPECT_NE(FindPortEntry("QNT1"), nullptr);
    EXPECT_TRUE(Subkey("QNT1"));

    HANDLE h = nullptr;
    CreatePortEntry("LPT2:", "");
    // The port is open during this delete, which is refused with an error code of its own. The
    // handle is closed afterwards so the entry isn't left open for later tests.
    ASSERT_TRUE(OpenPort(const_cast<char*>("LPT2:"), &h));
    EXPECT_FALSE(DeletePort(nullptr, nullptr, const_cast<char*>("LPT2:")));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_COMMAND);
    ClosePort(h);
}

namespace {

// Records each box as the base host does, but returns an answer the test can change between jobs.
struct CancellingHost : ScriptedHost {
    int boxAnswer = IDOK;
    int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned style) override
    {
        ScriptedHost::MessageBox(owner, text, caption, style);
        return boxAnswer;
    }
};

// Runs one whole job on FILE: and returns whether both the start and the write succeeded. The port
// is closed even after a failed start, to balance the open. Callers read the last error
// afterwards, so EndDocPort and ClosePort must not disturb it.
BOOL PrintFile(const std::string& data)
{
    HANDLE h = nullptr;
    if (!OpenPort(const_cast<char*>("FILE:"), &h)) return FALSE;
    BOOL ok = StartDocPort(h, const_cast<char*>("P"), 1, 1, nullptr);
    DWORD written = 0;
    if (ok)
        ok = WritePort(h, reinterpret_cast<BYTE*>(const_cast<char*>(data.data())), static_cast<DWORD>(data.size()),
                       &written);
    EndDocPort(h);
    ClosePort(h);
    return ok;
}

}  // namespace

TEST_F(MonitorAdmin, PrintToFileAsksBeforeOverwriting)
{
    CancellingHost host;
    SetDialogHost(&host);
    CreatePortEntry("FILE:", "");
    // The drive path C:\OUT resolves to c/out below the test root, so the folder has to exist
    // before the first job.
    fs::create_directories(fs::path(root_) / "c" / "out");
    host.steps = {{400, {{401, "C:\\OUT\\JOB.PRN"}}, IDOK}};
    ASSERT_TRUE(PrintFile(Pattern(3000)));
    EXPECT_TRUE(host.boxes.empty()) << "a new file needs no question";

    // Exists: Cancel in the box keeps the dialog, OK then rewrites the file from its start.
    host.boxAnswer = IDCANCEL;
    // The first OK meets the existing file, and the box's Cancel returns to the dialog. The second
    // OK carries an empty name, which ends the dialog and fails the job.
    host.steps = {{400, {{401, "C:\\OUT\\JOB.PRN"}}, IDOK}, {400, {{401, ""}}, IDOK}};
    EXPECT_FALSE(PrintFile("x")) << "an empty name fails the job";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Overwrite existing output file?\n");
    EXPECT_EQ(host.boxes[0].caption, "FILE:");
    EXPECT_EQ(host.boxes[0].style, MB_ICONINFORMATION | MB_OKCANCEL);
    // The file still holds the first job's 3000 bytes, so declining the overwrite left it neither
    // opened for writing nor truncated.
    EXPECT_EQ(Read(fs::path(root_) / "c" / "out" / "JOB.PRN"), Pattern(3000));

    host.boxAnswer = IDOK;
    host.steps = {{400, {{401, "C:\\OUT\\JOB.PRN"}}, IDOK}};
    ASSERT_TRUE(PrintFile("second"));
    // The whole file is compared: the 6 new bytes must be all of it, with nothing left of the
    // earlier 3000.
    EXPECT_EQ(Read(fs::path(root_) / "c" / "out" / "JOB.PRN"), "second") << "from offset 0";
    host.steps = {{400, {}, IDCANCEL}};
    EXPECT_FALSE(PrintFile("third"));
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    EXPECT_TRUE(host.steps.empty());
    // The local host is about to go out of scope, so the global pointer must return to the
    // fixture's host first.
    SetDialogHost(&host_);
}

// Registry failures end each operation with its own box and FALSE, and leave no port behind.
TEST_F(MonitorAdmin, RegistryFailuresShowTheirBoxes)
{
    // A hive that reads but refuses every change (its last key is cut off).
    auto damaged = [&](bool withSubkey) {
        fs::create_directories(fs::path(root_) / "registry");
        std::ofstream out(fs::path(root_) / "registry" / "hklm.reg", std::ios::trunc);
        out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Nelvo NetBIOS]\r\n\"TempDir\"=\"\"\r\n\r\n";
        if (withSubkey)
            out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Nelvo NetBIOS\\QNT1]\r\n\"ServAddr\"=\"\"\r\n\r\n";
        // The section header lacks its closing bracket. The keys before it still read normally,
        // which lets an operation get as far as its first write.
        out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\r\n";
    };
    char qnt1[] = "QNT1";
    struct Case {
        const char* what;
        int hive;  // 0 no monitor key, 1 damaged with the key, 2 damaged with key and QNT1
        bool add;  // AddPort QNT5, else ConfigurePort QNT1
        const char* text;
        const char* caption;
    };
    // The hive state selects how far each operation gets: with 0 the root key can't be opened,
    // with 1 the port's subkey can't be opened or created, and with 2 the subkey opens but refuses
    // the new value.
    const Case cases[] = {
        {"add, no key", 0, true, "Could not open root Key\n", "AddPort"},
        {"add, key refuses subkeys", 1, true, "Could not open dev key", "AddPort"},
        {"configure, no key", 0, false, "ConfigurePorts: Could not open root Key\n", ""},
        {"configure, no subkey", 1, false, "Configure Port: Could not open dev key", ""},
        {"configure, value refused", 2, false, "Configure Port: Could not set key value", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the registry files and the list in memory are reset, so no key or entry from the
        // previous case can hide a failure.
        fs::remove_all(fs::path(root_) / "registry");
        ClearPortsForTest();
        if (c.hive) damaged(c.hive == 2);
        host_.boxes.clear();
        if (c.add) {
            host_.steps = {{200, {{201, "QNT5"}}, IDOK}};
            EXPECT_FALSE(Add());
            EXPECT_EQ(FindPortEntry("QNT5"), nullptr) << "no port without its subkey";
        } else {
            // Configuring needs an entry in the list, which is supplied here because the hive may
            // hold no QNT1. The dialog is answered normally in all three cases; the failure comes
            // when the result is stored.
            QntPort("QNT1", "");
            host_.steps = {{103, {{1008, "\\\\SRV1\\LASER"}}, IDOK}};
            EXPECT_FALSE(ConfigurePort(nullptr, nullptr, qnt1));
        }
        EXPECT_TRUE(host_.steps.empty());
        ASSERT_EQ(host_.boxes.size(), 1u);
        EXPECT_EQ(host_.boxes[0].text, c.text);
        EXPECT_EQ(host_.boxes[0].caption, c.caption);
        EXPECT_FALSE(host_.boxes[0].owned);
    }
    // Delete without the monitor key: its box, FALSE, the port kept.
    fs::remove_all(fs::path(root_) / "registry");
    // The last case above was a configure, so its QNT1 entry is still in the list for this delete
    // to find.
    host_.boxes.clear();
    EXPECT_FALSE(DeletePort(nullptr, nullptr, qnt1));
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "Could not open root Key\n");
    EXPECT_EQ(host_.boxes[0].caption, "Delete Port");
    EXPECT_NE(FindPortEntry("QNT1"), nullptr);
}

namespace {

// Checks from another thread, at every box and dialog, that the monitor lock is free.
struct LockProbeHost : ScriptedHost {
    int probes = 0, held = 0;
    void Probe()
    {
        ++probes;
        // The lock is recursive, so try_lock on the thread that holds it would succeed and prove
        // nothing. A second thread gets it only when nobody holds it, and get() waits for that
        // answer before the dialog goes on.
        bool free = std::async(std::launch::async, [] {
                        if (!PortLock().try_lock()) return false;
                        PortLock().unlock();
                        return true;
                    }).get();
        held += !free;
    }
    int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned style) override
    {
        Probe();
        return ScriptedHost::MessageBox(owner, text, caption, style);
    }
    int RunDialog(int templateId, void* owner, ControlTexts texts,
                  const std::function<int(void*, int, ControlTexts&)>& onCommand) override
    {
        // Probed once when the dialog opens; boxes raised by its handler are probed separately in
        // MessageBox.
        Probe();
        return ScriptedHost::RunDialog(templateId, owner, std::move(texts), onCommand);
    }
};

}  // namespace

// Dialogs and boxes leave the lock free, so ports and the scan go on meanwhile.
TEST_F(MonitorAdmin, DialogsAndBoxesRunUnlocked)
{
    LockProbeHost host;
    SetDialogHost(&host);
    MakeKey();
    QntPort("QNT1", "\\\\SRV1\\LASER");
    CreatePortEntry("LPT1:", "");
    host.steps = {
        {200, {{201, "QNT1"}}, IDOK},
        {200, {{201, "QNT2"}}, IDOK},
        {103, {{1008, ""}}, IDOK},
        {103, {{1008, "\\\\SRV1\\LASER"}}, IDOK},
    };
    EXPECT_TRUE(Add());
    EXPECT_TRUE(ConfigurePort(nullptr, nullptr, const_cast<char*>("LPT1:")));
    EXPECT_TRUE(host.steps.empty());
    // The boxes are the existing name QNT1, the empty path and the notice for LPT1:. Together with
    // the two dialogs, 200 and 103, they make the five probes checked next.
    EXPECT_EQ(host.boxes.size(), 3u);
    EXPECT_EQ(host.probes, 5);
    EXPECT_EQ(host.held, 0) << "a box or dialog ran under the monitor lock";
    SetDialogHost(&host_);
}

// A target is stored whole, its length and NUL, and read back whole.
TEST_F(MonitorAdmin, LongTargetIsStoredWhole)
{
    MakeKey();
    // 7 characters of server prefix plus 200 give 207, which fits both the dialog's 255-character
    // field and the 256-byte targetPath with its NUL.
    std::string target = "\\\\SRV1\\" + std::string(200, 'P');
    host_.steps = {{200, {{201, "QNT1"}}, IDOK}, {103, {{1008, target}}, IDOK}};
    ASSERT_TRUE(Add());
    HKEY k = nullptr;
    std::string path = std::string(kMonitorRegistryKey) + "\\QNT1";
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    char value[512];
    // len goes in as the buffer size and comes back as the stored size, which for a string written
    // whole is 208: the 207 characters and the NUL.
    DWORD type = 0, len = sizeof value;
    ASSERT_EQ(RegQueryValueEx(k, "ServAddr", nullptr, &type, reinterpret_cast<BYTE*>(value), &len), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(len, target.size() + 1);
    EXPECT_EQ(std::string(value), target);
    // Emptying the list forces the next lookup to use what was read back from the registry rather
    // than the entry AddPort left in memory.
    ClearPortsForTest();
    LoadPortsFromRegistry();
    ASSERT_NE(FindPortEntry("QNT1"), nullptr);
    EXPECT_EQ(std::string(FindPortEntry("QNT1")->targetPath), target);
}

// Port names: "QNT", then what a file name may hold, an optional final colon. The
// check only looks at the name: no file or key is made for one it refuses.
TEST_F(MonitorAdmin, PortNameTable)
{
    MakeKey();
    // The names cover a lower-case prefix, a prefix that isn't at the start, a trailing dot or
    // blank, a doubled or misplaced colon, and characters a file name can't hold, including a tab.
    const char* const refused[] = {"qnt1", "XQNT1",  "QNT1.", "QNT1 ", "QNT1::", "QNT/1",  "QNT*",
                                   "QNT?", "QNT\"1", "QNT<1", "QNT>1", "QNT|1",  "QNT\t1", "QNT1:x"};
    for (const char* name : refused) host_.steps.push_back({200, {{201, name}}, IDOK});
    // The accepted name shows that a blank inside the name and a single final colon are both
    // allowed. It ends the one name dialog that the refusals kept open.
    host_.steps.push_back({200, {{201, "QNT 7:"}}, IDOK});
    host_.steps.push_back({103, {{1008, "\\\\SRV1\\LASER"}}, IDOK});
    EXPECT_TRUE(Add());
    ASSERT_EQ(host_.boxes.size(), std::size(refused));
    for (std::size_t i = 0; i < std::size(refused); ++i)
        EXPECT_EQ(host_.boxes[i].text, "'" + std::string(refused[i]) + "' is an invalid port name.\n");
    EXPECT_NE(FindPortEntryExact("QNT 7:"), nullptr);
    EXPECT_EQ(ServAddr("QNT 7:"), "\\\\SRV1\\LASER");
    // Looks at file names, not contents: the accepted port is recorded in the registry data, but
    // no file or folder may be named after any tried name.
    for (auto& e : fs::recursive_directory_iterator(root_))
        EXPECT_EQ(e.path().filename().string().find("QNT"), std::string::npos) << e.path();
}

// The print-to-file result tells a given name from none, whatever its first byte.
TEST_F(MonitorAdmin, PrintFileNameWithAHighFirstByte)
{
    CreatePortEntry("FILE:", "");
    fs::create_directories(fs::path(root_) / "c" / "out");
    // The J after the escape is not a hex digit, so the file name starts with the single byte FF.
    // Where char is signed that byte reads as -1, which must not be mistaken for a result without
    // a name.
    host_.steps = {{400, {{401, "C:\\OUT\\\xFFJOB.PRN"}}, IDOK}};
    ASSERT_TRUE(PrintFile("bytes"));
    bool found = false;
    // The file is recognised by its content, so the test doesn't depend on how the byte FF is
    // spelled on disk.
    for (auto& e : fs::directory_iterator(fs::path(root_) / "c" / "out")) found |= Read(e.path()) == "bytes";
    EXPECT_TRUE(found);
}

// A name is taken at most 32 characters long; Cancel in the configuration writes
// the target the port had.
TEST_F(MonitorAdmin, NameCutToItsFieldAndCancelKeepsTheTarget)
{
    MakeKey();
    // 3 + 37 makes 40 typed characters; the name field keeps the first 32, "QNT" and 29 times N.
    std::string typed = "QNT" + std::string(37, 'N');
    host_.steps = {{200, {{201, typed}}, IDOK}, {103, {{1008, "\\\\SRV1\\LASER"}}, IDOK}};
    ASSERT_TRUE(Add());
    std::string name = typed.substr(0, 32);
    ASSERT_NE(FindPortEntryExact(name.c_str()), nullptr);
    EXPECT_EQ(ServAddr(name), "\\\\SRV1\\LASER");

    host_.steps = {{103, {{1008, "\\\\OTHER\\PRN"}}, IDCANCEL}};
    // Cancel on an existing port returns TRUE and keeps the port, unlike Cancel while adding one,
    // where the new port is removed.
    EXPECT_TRUE(ConfigurePort(nullptr, nullptr, name.data()));
    EXPECT_EQ(ServAddr(name), "\\\\SRV1\\LASER");
    EXPECT_STREQ(FindPortEntryExact(name.c_str())->targetPath, "\\\\SRV1\\LASER");
}
