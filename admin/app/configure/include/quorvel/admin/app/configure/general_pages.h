// The pages of the configure sheet that edit a server's identity and the settings of its
// protocols: General, TCP/IP, Internet, NetBIOS, Banyan Vines, LAT and AppleTalk.
#pragma once

#include "quorvel/admin/model/capabilities.h"
#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/ui/dialog.h"

#include <QLineEdit>
#include <QString>

namespace quorvel::admin::app {

// A page of the configure sheet: it edits the sheet's model (not owned) in place, and asks
// its sheet for the device record and the capability list of the server.
class SheetPage : public ui::CPropertyPage {
public:
    SheetPage(const QString& className, const QString& caption) : CPropertyPage(className, caption) {}
    // The model the page edits (not owned).
    void SetModel(PrintServer* model) { model_ = model; }
    PrintServer* GetModel() const { return model_; }

protected:
    // The record of the sheet the page is on; null on another sheet or without one.
    const TftpAddress* CurrentDeviceRecord() const;
    // A bit of the server's capability entry; available without a configure sheet.
    bool CapabilityBitAvailable(int tag, int bit) const;

    PrintServer* model_ = nullptr;
};

// The node-name box: a typed character outside the node name's set beeps and is dropped.
// Shortcuts (a held Ctrl, as for pasting) pass, and the change handler checks what they bring.
class CSubEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// Template 107.
class ConfigureGeneral : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kNodeName = 1042,
        kPrinterType = 1144,
        kSerialNumber = 1043,
        kEthernetAddress = 1142,
        kFirmwareId = 1039,
        kBootRevision = 1143,
        kLocation = 1194,
        kContact = 1195,
    };
    ConfigureGeneral();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    // Each change of the text the user makes, typed or pasted.
    void OnChangeNodeName();
    CSubEdit* nodeName_ = nullptr;
};

// Template 135.
class ConfigureIp : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kAddress = 1018,
        kGateway = 1020,
        kSubnetMask = 1019,
        kBootTries = 1022,
        kBootTriesSpin = 1207,
        kTimeout = 1021,
        kTimeoutSpin = 1169,
        kNoRouter = 1032,
        kNoSubnet = 1033,
        kMethodGroup = 1074,
        kAuto = 1024,
        kStatic = 1025,
        kDhcp = 1026,
        kRarp = 1027,
        kBootp = 1028,
    };
    ConfigureIp();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    int methodIndex_ = -1;
};

// Template 140.
class ConfigureInternet : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kSmtpAddress = 1046,
        kPop3Address = 1047,
        kPolling = 1048,
        kPollingSpin = 1208,
        kPop3Name = 1049,
        kTimeout = 1143,
        kTimeoutSpin = 1209,
        kTimeoutLabel = 1144,
        kTimeoutUnit = 1145,
        kPasswordStatus = 1087,
        kChangePassword = 1045,
    };
    // The hardware type whose polling spin runs 0..3600.
    static constexpr int kShortPollingHardware = 2183;
    ConfigureInternet();

    BOOL OnKillActive() override;
    void OnCancel() override;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void OnKillFocusPolling();
    void OnChangePop3Password();
    int PollingValue() const;

    int live_ = 1;
    std::string pop3Status_;
};

// Template 146.
class ConfigureNetBEUI : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kComputerName = 1157,
        kDomain = 1075,
        kPrimaryWins = 1224,
        kSecondaryWins = 1225,
        kWinsAuto = 1227,
        kWinsStatic = 1226,
    };
    ConfigureNetBEUI();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    int winsIndex_ = -1;
};

// Template 175.
class ConfigureBanyan : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kLoginName = 1167,
        kPasswordStatus = 1087,
        kChangePassword = 1045,
        kTimeout = 1021,
        kTimeoutSpin = 1169,
        kHopCount = 1008,
        kHopCountSpin = 1171,
    };
    ConfigureBanyan();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void OnChangePassword();
    std::string banyanStatus_;
};

// Template 191.
class ConfigureLat : public SheetPage {
public:
    // The template's controls.
    enum : int { kCircuitTimer = 1196, kCircuitTimerSpin = 1205, kKeepAlive = 1197, kKeepAliveSpin = 1206 };
    ConfigureLat();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
};

// Template 190.
class ConfigureAppleTalk : public SheetPage {
public:
    // The template's controls.
    enum : int { kZone = 1195 };
    ConfigureAppleTalk();

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
};

}  // namespace quorvel::admin::app
