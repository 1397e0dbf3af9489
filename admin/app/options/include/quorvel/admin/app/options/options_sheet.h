// "Preferences": the sheet that edits a copy of the program's settings, with
// its pages General (167), IP Options (169), IPX/SPX Options (168) and
// Browser (197), and the dialogs New IP Network (173), New Netware Network
// (172) and Search for Networks (174). Each page's objectName is its template
// id, each control's its control id; the sheet's is "OptionsSheet". Nothing
// reaches the program's settings unless the caller applies the copy after OK.
#pragma once

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/parameters.h"
#include "quorvel/ui/dialog.h"

#include <string>

namespace quorvel::ui {
class CCheckListBox;
struct DlgTemplate;
}  // namespace quorvel::ui

namespace quorvel::admin::app {

// Page 167: the program's general settings.
class OptionsGeneral : public ui::CPropertyPage {
public:
    // The template's controls.
    enum : int {
        kShowAdvanced = 1159,
        kTryDefaultPassword = 1212,
        kUseSnmp = 1213,
        kUseAutoRefresh = 1217,
        kInterval = 1215,
        kIntervalSpin = 1216,
        kRepeatBroadcast = 1091,
        kTimeout = 1021,
        kTimeoutSpin = 1104,
    };

    OptionsGeneral();
    // The copy the page edits (not owned).
    void SetOptions(Options* options) { options_ = options; }

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    Options* options_ = nullptr;
};

// A page over one network list of the copy: its default entry first, checked
// and never deleted, then the list's entries with their marks.
class OptionsListPage : public ui::CPropertyPage {
public:
    // The template's controls: the list and its two buttons.
    enum : int { kList = 1134, kNewNetwork = 1151, kDeleteNetwork = 1152 };

    // The copy the page edits (not owned).
    void SetOptions(Options* options) { options_ = options; }

protected:
    OptionsListPage(int templateId, const char* caption, const char* defaultEntry);

    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

    // The copy's list the page shows.
    virtual NetworkList& List() = 0;
    // Whether loading passes over an entry with an empty text.
    virtual bool SkipsEmpty() const { return false; }
    // Asks for a new network's text; empty when the user cancelled.
    virtual std::string AskNewNetwork() = 0;

    // Builds the page from its template, its buttons' clicks to OnButton.
    void BuildList(const ui::DlgTemplate& t);
    // New Network and Delete Network.
    virtual void OnButton(int id);
    // A row for the text, or the row that already stands for it (whole text,
    // any case), with its check mark set as given.
    void AddRow(const std::string& text, bool checked);

    Options* options_ = nullptr;
    ui::CCheckListBox* list_ = nullptr;

private:
    void OnNewNetwork();
    void OnDeleteNetwork();

    const char* default_;
};

// Page 169: the IP networks searched.
class OptionsIp : public OptionsListPage {
public:
    OptionsIp();

protected:
    void BuildControls() override;
    NetworkList& List() override { return options_->IpList; }
    bool SkipsEmpty() const override { return true; }
    std::string AskNewNetwork() override;
};

// Page 168: the IPX networks searched and the IPX/SPX settings.
class OptionsNetware : public OptionsListPage {
public:
    // The template's controls beside the list's.
    enum : int { kSearch = 1146, kSetSpxHeader = 1122, kSetIpxHeader = 1123, kUseNovell = 1172 };

    OptionsNetware();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
    NetworkList& List() override { return options_->IpxList; }
    std::string AskNewNetwork() override;
    void OnButton(int id) override;

private:
    void OnSearch();
};

// Page 197: the browser the Home Page command starts.
class OptionsBrowser : public ui::CPropertyPage {
public:
    // The template's controls.
    enum : int { kCommand = 1219, kFindCommand = 1220 };

    OptionsBrowser();
    // The copy the page edits (not owned).
    void SetOptions(Options* options) { options_ = options; }

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void OnFindCommand();
    Options* options_ = nullptr;
};

// The browser command the system gives for web pages, cut before its first
// argument: everything before a "%" found after the first character. Empty when
// the system gives none.
std::string DefaultBrowserCommand();

// The Preferences sheet over a copy of the settings.
class OptionsSheet : public ui::CPropertySheet {
public:
    explicit OptionsSheet(QWidget* parent = nullptr, int selectPage = 0);

    // Gives the pages the copy, adds them (General, IP Options, IPX/SPX Options,
    // Browser) and runs the sheet modally: IDOK or IDCANCEL.
    int Run();
    // The copy the pages edit, made from the global settings with the sheet.
    Options& Copy() { return options_; }

private:
    OptionsGeneral general_;
    OptionsIp ip_;
    OptionsNetware netware_;
    OptionsBrowser browser_;
    Options options_{true};
};

// The Preferences command: the sheet with no parent on its first page; on OK
// its copy goes into the global settings, and they are saved with both
// network lists. Answers the sheet's result.
int RunPreferences();

// The one-edit dialogs of "New Network". The edit's text is the dialog's own:
// what the parameter makes of it is the answer after OK.
class NewIpNetwork : public ui::CDialog {
public:
    // The template's one edit.
    enum : int { kAddress = 1150 };

    explicit NewIpNetwork(QWidget* parent = nullptr);
    // The network as typed.
    std::string GetText() const { return address_.GetText(); }

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    IpAddressParameter address_;
};

// Template 172: a NetWare network number.
class NewNwNetwork : public ui::CDialog {
public:
    // The template's one edit.
    enum : int { kNumber = 1150 };

    explicit NewNwNetwork(QWidget* parent = nullptr);
    // The network number as the parameter writes it.
    std::string GetText() const { return network_.Format(); }

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    NwNetworkParameter network_;
};

// The networks a search found, one unchecked row each; OK sets each entry's
// enabled flag from its row's mark.
class SearchNwNetworks : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kList = 1134, kStartSearch = 1146, kStopSearch = 1156 };

    explicit SearchNwNetworks(QWidget* parent = nullptr);
    // Runs over the networks found; OK marks them in `found`.
    int Run(NetworkList& found);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    NetworkList* found_ = nullptr;
    ui::CCheckListBox* list_ = nullptr;
};

}  // namespace quorvel::admin::app
