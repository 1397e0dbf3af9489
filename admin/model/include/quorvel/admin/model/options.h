// The settings holder of the administration program: every persistent setting with its
// default and range, the networks to search, and the start-up facts about the host.
#pragma once

#include "quorvel/ui/dialog_view.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ui {
class CDataExchange;
}

namespace quorvel::admin {

// The program's profile (HKEY_CURRENT_USER\Software\<company>\<program>) and
// the section of every option in it.
inline constexpr const char* kCompanyName = "Quorvel";
inline constexpr const char* kProgramName = "Marovin32";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kSettingsKey = "Software\\Quorvel\\Marovin32\\Settings";

// One persistent setting, by its value name in the profile.
class Option {
public:
    explicit Option(std::string name) : name_(std::move(name)) {}
    virtual ~Option() = default;
    // The value to the profile and back.
    virtual void Save() const {}
    virtual void Load() {}
    const std::string& GetName() const { return name_; }

private:
    std::string name_;
};

// A text setting, at most maxLength bytes when that is positive.
class StringOption : public Option {
public:
    StringOption(std::string name, std::string value, int maxLength = -1)
        : Option(std::move(name)), value_(std::move(value)), maxLength_(maxLength)
    {}
    void Save() const override;
    void Load() override;
    // Saving refuses a text longer than a positive maximum.
    virtual void Exchange(quorvel::ui::CDataExchange* dx, int id);
    virtual const std::string& Get() const { return value_; }
    virtual bool Set(std::string_view v)
    {
        value_ = v;
        return true;
    }
    int GetMaxLength() const { return maxLength_; }

private:
    std::string value_;
    int maxLength_;
};

// A number setting with its bounds.
class IntOption : public Option {
public:
    IntOption(std::string name, int value, int minimum, int maximum)
        : Option(std::move(name)), value_(value), minimum_(minimum), maximum_(maximum)
    {}
    void Save() const override;
    void Load() override;  // no range on loading
    // Saving requires minimum..maximum.
    virtual void Exchange(quorvel::ui::CDataExchange* dx, int id);
    // The spin control `id` of the view gets the range.
    void SetSpinRange(quorvel::ui::DialogView& view, int id) const;
    virtual int Get() const { return value_; }
    virtual bool Set(int v)
    {
        value_ = v;
        return true;
    }
    int GetMinimum() const { return minimum_; }
    int GetMaximum() const { return maximum_; }

private:
    int value_;
    int minimum_;
    int maximum_;
};

// A yes-or-no setting, stored as 0 or 1.
class BoolOption : public Option {
public:
    BoolOption(std::string name, bool value) : Option(std::move(name)), value_(value) {}
    void Save() const override;
    void Load() override;
    virtual void Exchange(quorvel::ui::CDataExchange* dx, int id);  // a check box
    virtual bool Get() const { return value_; }
    virtual bool Set(int v) { return Set(v != 0); }
    virtual bool Set(bool v)
    {
        value_ = v;
        return true;
    }

private:
    bool value_;
};

// A network's search mark and its order of entry.
struct NetworkListEntry {
    bool enabled = true;
    int number = 0;
};

// Networks to search, ordered by the bytes of their address text.
class NetworkList {
public:
    void Insert(const std::string& address, bool enabled, int number);  // keeps an existing entry
    bool Contains(const std::string& address) const { return entries_.count(address) > 0; }
    void Remove(const std::string& address) { entries_.erase(address); }
    void Clear() { entries_.clear(); }
    const std::map<std::string, NetworkListEntry>& Entries() const { return entries_; }

private:
    std::map<std::string, NetworkListEntry> entries_;
};

// A protocol family the host offers, and whether the program can use it.
struct ProtocolEntry {
    std::string name;
    int family = 0;
    bool usable = false;
};

// The protocol families of the host, by family.
class ProtocolTable {
public:
    // Entries by family; a family entered again is replaced.
    void Insert(const std::string& name, int family, bool usable);
    bool Contains(int family) const { return entries_.count(family) > 0; }
    bool IsUsable(int family) const;
    const std::map<int, ProtocolEntry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::map<int, ProtocolEntry> entries_;
};

// Every setting of the program, the two network lists, and their profile and files.
class Options {
public:
    // With copy set, takes every value and the three lists of the global holder.
    explicit Options(bool copy = false);
    Options(const Options& other);
    Options& operator=(const Options& other);
    virtual ~Options() = default;

    // Every registered setting from and to the profile, and the values into the global holder.
    void LoadAll();
    // A list file that could not be written is said in one box (once for each way it failed);
    // one that could not be read at the start is never written in this run, so it stays as it is.
    void SaveAll() const;
    // What LoadAll could not read, "PATH: cause" each, for the program to show once its window is up.
    std::vector<std::string> TakeLoadErrors();
    void Apply() const;
    // The family shown, the enabled networks of its list (the scratch set), the host's
    // protocols, and whether the settings are registered.
    int GetNetworkProtocol() const { return NetworkProtocol.Get(); }
    const std::set<std::string>& GetBroadcastList();
    static ProtocolTable& GetProtocols();
    bool IsRegistered() const { return !registered_.empty(); }

    // Every setting, registered or not, in member order.
    std::vector<Option*> AllOptions();
    std::vector<const Option*> AllOptions() const;

    StringOption TftpPutFilename{"TftpPutFilename", ""};
    StringOption TftpGetFilename{"TftpGetFilename", ""};
    StringOption NwGetFilename{"NwGetFilename", ""};
    StringOption FirmwareNwHost{"FirmwareNwHost", ""};
    StringOption FirmwareIpAddress{"FirmwareIpAddress", ""};
    StringOption BrowserCommand{"BrowserCommand", "Not*Defined"};
    IntOption NetworkProtocol{"NetworkProtocol", 0, 0, 32767};
    IntOption Timeout{"Timeout", 5, 2, 1200};
    IntOption AutoRefreshInterval{"AutoRefreshInterval", 60, 10, 32767};
    BoolOption IsZoomed{"IsZoomed", false};
    BoolOption RepeatBroadcast{"RepeatBroadcast", false};
    BoolOption SetSpxHeader{"SetSpxHeader", false};
    BoolOption SetIpxHeader{"SetIpxHeader", true};
    BoolOption ShowAdvanced{"ShowAdvanced", false};
    BoolOption UseNovell{"UseNovell", false};
    BoolOption UseSnmp{"UseSnmp", true};
    BoolOption TryDefaultPassword{"TryDefaultPassword", false};
    StringOption DefaultPassword{"DefaultPassword", "pomelo"};
    StringOption SnmpCommunity{"SnmpCommunity", "fernwork"};
    BoolOption UseAutoRefresh{"UseAutoRefresh", true};
    IntOption WidthFilters{"WidthFilters", 120, 0, 32767};
    IntOption WidthName{"WidthName", 150, 0, 32767};
    IntOption WidthAddress{"WidthAddress", 200, 0, 32767};
    IntOption WidthFrontPanel{"WidthFrontPanel", 200, 0, 32767};
    IntOption WidthModelName{"WidthModelName", 150, 0, 32767};
    IntOption WidthModelType{"WidthModelType", 100, 0, 32767};
    IntOption WidthLocation{"WidthLocation", 100, 0, 32767};
    IntOption WidthFirmwareVersion{"WidthFirmwareVersion", 60, 0, 32767};
    IntOption WidthMainFrame{"WidthMainFrame", 600, 0, 32767};
    IntOption HeightMainFrame{"HeightMainFrame", 450, 0, 32767};
    IntOption XMainFrame{"XMainFrame", 0, 0, 32767};
    IntOption YMainFrame{"YMainFrame", 0, 0, 32767};

    NetworkList IpxList;
    NetworkList IpList;
    std::set<std::string> Scratch;

private:
    void Register(Option& option);
    void CopyValues(const Options& other);

    std::vector<std::string> registered_;  // names, so a copy never points into another holder
    std::set<std::string> unreadLists_;    // the list files LoadAll could not read
    std::vector<std::string> loadErrors_;
    mutable std::set<std::string> toldSaveFailures_;  // the failed saves already said
};

// The one holder of the program.
Options& GlobalOptions();

// Start-up facts and file steps.
bool ReadDefaultBrowserCommand(std::string& out);
bool IsNovellClientPresent();
bool IsProtocolUsable(int family);
// A list file of the current directory into the list. A missing file is no error (the list
// keeps what it has); one that cannot be read (a folder, a failed read) answers false with
// "PATH: cause" in *error and reads nothing.
bool ReadNetworkList(const char* fileName, NetworkList& list, std::string* error = nullptr);
// Replaced whole; false, with the save box's text in *error, when it cannot be.
bool WriteNetworkList(const char* fileName, const NetworkList& list, std::string* error = nullptr);
bool IsBrandMode();

}  // namespace quorvel::admin
