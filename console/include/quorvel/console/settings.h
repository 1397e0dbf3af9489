// The console's printer model: 85 setting items described by oid.dat, the
// identity and status values, the pages and restrictions of Resource.dat, and
// the exchanges that read and write them.
//
// The program makes one CPrinterSettings over its engine and hands it to every
// view, dialog and worker. Its lock sits at its public functions and is never
// held across an exchange's wait or a message box: an exchange copies what it
// sends out of the model, and what it received back in, each under the lock.
#pragma once

#include "quorvel/console/engine.h"
#include "quorvel/console/snmp_message.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::console {

// The table's sizes: its items and their value bytes, the built-in values' bytes, the
// identity and status values, the pages and their most items, the choices, and the
// choice index that stands for none.
inline constexpr int kItemTableSize = 85;
inline constexpr int kItemOctets = 255;
inline constexpr int kBuiltInOctets = 127;
inline constexpr int kIdentityCount = 13;
inline constexpr int kStatusCount = 26;
inline constexpr int kPageCount = 7;
inline constexpr int kPageMax = 35;
inline constexpr int kMaxChoiceIndex = 14;
inline constexpr int kNoChoice = 999;

// The sections of Resource.dat, by their header marks '.', ':' and ';'.
enum class ResourceSection { Pages, ExcludedChoices, ReadOnlyItems };

namespace detail {
struct ModelData;
}

// One setting item: its oid.dat description, the value read, and the edit waiting to be sent.
// In the `which` arguments 0 is the value read, 1 the edit, 2 the edit when there is one.
class CSettingItem {
public:
    CSettingItem();
    virtual ~CSettingItem() = default;
    CSettingItem(const CSettingItem&) = delete;
    CSettingItem& operator=(const CSettingItem&) = delete;

    // The editor's changes: a choice, a number, a text.
    void SelectChoice(int choiceIndex);
    void SetUpdateInteger(std::int32_t value);
    // Takes the editor's CP1252 text; stores its Roman-8 form.
    void SetUpdateText(const std::string& text);
    // The item's value seen as a choice (kNoChoice for none), as its label, number or text.
    int FindChoice(int which) const;
    std::string GetChoiceLabel(int which) const;
    std::int32_t GetInteger(int which) const;
    std::int32_t GetEffectiveInteger() const { return GetInteger(2); }
    std::string GetIntegerText(int which) const;
    std::string GetOctetText(int which) const;
    // Whether the choice is offered on this printer (Resource.dat may exclude it).
    BOOL IsChoiceAllowed(int choiceIndex) const;

    // The holder through which the engine reads and sets the item.
    SnmpVar var;
    SnmpOid oid;
    std::uint16_t oidIds[30] = {};
    SnmpOctets current;
    std::uint8_t currentBytes[kItemOctets + 1] = {};
    BerTag updateType{};
    std::int32_t updateInteger = 0;
    SnmpOctets update;
    std::uint8_t updateBytes[kItemOctets + 1] = {};
    std::uint16_t changed = 0;
    std::int32_t kind = 0;
    std::string name;
    std::string caption;
    std::string unit;
    std::int32_t maximum = 0;
    std::int32_t minimum = 0;
    std::vector<std::string> choiceLabels;
    std::vector<std::uint8_t> excluded;
    std::vector<std::uint16_t> choiceValues;
    std::int32_t step = 0;
    std::int32_t writable = 0;
    std::int32_t readable = 0;

    // The value read, as the engine holds it.
    BerTag CurrentType() const { return var.type; }
    std::int32_t CurrentInteger() const { return var.integer; }
    // Empties the item and points its holders at its own buffers.
    void Reset();

private:
    friend class CPrinterSettings;
    std::unique_lock<std::recursive_mutex> Lock() const;
    std::recursive_mutex* modelLock_ = nullptr;  // the owning model's lock
};

// Clock state kept with item 62.
// The clock item's time zone as read and as chosen, and which parts the editor changed.
struct ClockState {
    int currentZone = 13;
    int chosenZone = 13;
    bool dateChanged = false;
    bool timeChanged = false;
    bool zoneOn = false;
};

// A date and time as the clock item carries it.
struct ClockDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The first refusal of a send: its result, the error index, and the item it names.
struct SendError {
    SnmpResult result = SnmpResult::Ok;
    std::uint32_t errorIndex = 0;
    int item = -1;  // the item the error index names; -1 for none
};

// The console's printer model, shared by its views, dialogs and workers.
class CPrinterSettings {
public:
    // An empty model whose exchanges go through `engine`.
    explicit CPrinterSettings(SnmpEngine& engine);
    ~CPrinterSettings();
    CPrinterSettings(const CPrinterSettings&) = delete;
    CPrinterSettings& operator=(const CPrinterSettings&) = delete;

    // The engine every exchange goes through.
    SnmpEngine& Engine() { return engine_; }
    // Model lock: short, never held across a wait or a prompt. A caller takes
    // it to read an item's fields as one.
    std::recursive_mutex& ModelMutex() const;

    // Reads everything: data files, fixed values, items and status.
    void LoadAll();
    // The items and the built-in values: an item, the last item's index, a value as a number
    // or text (kind 0 read, 1 edit, 2 identity, 3 status), the choice to show.
    CSettingItem& GetItem(int index);
    std::uint16_t GetLastItemIndex();
    std::int32_t GetCurrentInteger(int index);
    std::string GetValueText(int index, int kind);
    std::string GetBuiltInIntegerText(int index, int kind);
    std::int32_t GetIdentityInteger(int index);
    std::int32_t GetStatusInteger(int index);
    std::string GetStatusOctets(int index);
    int FindDisplayChoice(int index);
    // Drops the item's edit; the choice (or number) read.
    int RestoreItem(int index);
    // The edits: whether any waits, the queue of items to send, and the Send switch.
    BOOL AnyChanged();
    void QueueItem(int index);
    void ClearQueue();
    std::vector<int> GetQueue();
    void ToggleSending();
    BOOL IsSending();
    // Whether the printer's panel is locked, an item is absent or duplex is not there, and
    // the printer's description.
    BOOL IsPanelLocked();
    BOOL IsItemAbsent(int id);
    BOOL IsDuplexUnavailable(int id);
    std::string GetDeviceDescription();

    // Data files.
    bool ReadOidDat(const std::string& text);  // the records of one file's text
    bool LoadOidDat();                         // finds and reads oid.dat
    void BindBuiltIns();

    // Models and pages.
    int GetModelCode();
    int GetFamilyCode();
    // The model and family codes a description and version give.
    static int ModelCodeFor(const std::string& description, const std::string& version, int modelType);
    static int FamilyCodeFor(const std::string& description, int modelType);
    // Resource.dat's three sections for this printer, and the flags they set.
    void ReadPageLists();
    void ReadExcludedChoices();
    void ReadReadOnlyItems();
    void ReadResourceText(const std::string& text, int model, ResourceSection which);
    void SetWritableFlags();
    void SetReadableFlags();
    // The pages' items, and the rules Resource.dat gives.
    int GetPageItem(int page, int position);
    int GetPageLength(int page);
    BOOL IsChoiceExcluded(int item, int choice);
    BOOL IsReadOnly(int item);
    static BOOL IsPrinterSpecific(int model, int item);

    // Exchange. The sends give 0, 1 when cancelled (or, queued, on the first
    // failure), 2 when some request was refused and the walk went on.
    SnmpResult GetFixedValues();
    SnmpResult GetStatus();
    SnmpResult GetItems();
    void GetClock();
    void Refresh(int kind);
    int SendChanged();
    int SendQueued();
    int SendChangedAtExit();
    void ClearGroupChanges();
    SnmpResult SendToPrinter(const std::string& address, int mode);
    // The first refusal of the last SendChanged or SendChangedAtExit.
    SendError LastSendError();

    // Setting files. A value outside its writable item's range (or past 32 bits) refuses the
    // whole text with a message naming the item (and `fileName`, when given); so does a text
    // that is a whole file whose last field has no comma (the file is cut short).
    int LoadSettingFile(const std::string& text, const std::string& fileName = {}, bool wholeFile = false);
    // Replaces the file at the host path with the platform's atomic save; on
    // failure the old file stays, the last error is set and *error gets the
    // framework's save message for the document to show.
    bool WriteSettingFile(const std::string& path, std::string* error = nullptr);
    // Loads the first 1000 bytes of the file at the host path. A file that cannot be read
    // answers 0 with *error naming it and the cause ("PATH: CAUSE"), and no message.
    int ReadSettingFile(const std::string& path, std::string* error = nullptr);

    // Status, alerts, conversion, clock.
    int GetStatusCode();
    int GetAlertLevel();
    static bool IsBusyValue(int model, std::int32_t value);
    static const char* BusyObject(int model);
    static std::uint8_t ConvertRoman8(std::uint8_t byte);
    void DecodeClockZone();
    void PrepareClockEdit();
    void SetClockFromEditor(const ClockDateTime& value, int part);
    void SetClockZoneOn(bool on);
    void SetClockZone(int index);
    int TakeZoneFromPc();
    void GetClockDateTime(ClockDateTime& out, int which);
    BOOL HasClockZone(int which);
    std::string GetClockText(int which);
    int GetDateFormat();
    ClockState GetClockEdit();

    // Puts identity values directly (tests of the model rules).
    void SetIdentity(int index, std::int32_t integer, const std::string& text);
    void SetStatus(int index, std::int32_t integer, const std::string& text);

private:
    SnmpEngine& engine_;
    std::unique_ptr<detail::ModelData> m_;
    char text_[260] = {};
};

// Roman-8 from CP1252 for the editor's texts ('?' where none exists).
std::uint8_t ConvertToRoman8(std::uint8_t cp1252);

}  // namespace quorvel::console
