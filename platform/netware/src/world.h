// The client's world in memory, the state of the calls made on it, and the frame every
// call runs in (lock, world loading, error injection, log).
#pragma once

#include "quorvel/netware/call_log.h"
#include "quorvel/netware/codes.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::netware::detail {

struct Property {
    bool isSet = false;
    std::vector<BYTE> item;
    std::vector<DWORD> members;  // object ids
};

struct BinderyObject {
    DWORD id = 0;
    std::string name;                            // upper case
    WORD type = 0;                               // host order
    std::map<std::string, Property> properties;  // upper-case names
};

struct Network {
    DWORD number = 0;
    WORD hops = 0;
    WORD ticks = 0;
};

struct Server {
    std::string name;
    std::vector<Network> networks;
    std::vector<BinderyObject> objects;  // ascending ids
    DWORD nextId = 0x01000001;

    BinderyObject* Find(const std::string& name, WORD type);
    BinderyObject* FindId(DWORD id);
};

struct Connection {
    DWORD reference = 0;
    std::string server;
    DWORD value = 0;
    bool manageQueues = false;
};

// Classes of directory objects.
inline constexpr const char* kClassOrganization = "Organization";
inline constexpr const char* kClassUnit = "Organizational Unit";
inline constexpr const char* kClassVolume = "Volume";
inline constexpr const char* kClassQueue = "Print Queue";
inline constexpr const char* kClassPrintServer = "Print Server";
inline constexpr const char* kClassPrinter = "Printer";

struct QueueEntry {
    std::string queue;  // typed full name
    DWORD priority = 1;
    DWORD state = 1;
};

struct NdsObject {
    std::string name;
    std::string cls;  // one of the classes above; empty for the tree's root
    bool readOnly = false;
    NdsObject* parent = nullptr;
    std::vector<std::unique_ptr<NdsObject>> children;
    std::string volume;                 // a queue's volume (full name)
    std::vector<std::string> printers;  // a print server's printers (full names)
    std::vector<QueueEntry> queues;     // a printer's queues

    bool IsContainer() const;
    std::string Tag() const;  // "O", "OU" or "CN"
    std::string FullName() const;
    bool Denied() const;  // read-only here or above
    NdsObject* Child(const std::string& name, const std::string& tag) const;
};

struct Tree {
    std::string name;
    std::unique_ptr<NdsObject> root = std::make_unique<NdsObject>();
};

struct FailRule {
    std::string call;
    int nth = 1;
    long code = 0;
    int times = 1;
    int seen = 0;
};

struct World {
    std::string provider;
    int clientInit = 0;
    std::vector<Connection> connections;
    std::vector<Server> servers;
    std::vector<Tree> trees;
    std::string defaultTree;
    bool logToFile = false;
    std::vector<FailRule> failures;

    Connection* FindConnection(DWORD reference);
    Server* FindServer(const std::string& name);
    Tree* FindTree(const std::string& name);
};

// Parses a world file's text; nullopt with the reason in error.
std::unique_ptr<World> ParseWorld(const QByteArray& text, std::string& error);

struct OpenConnection {
    DWORD reference = 0;
};

struct Context {
    std::string tree;                  // empty: none could be chosen
    NdsObject* nameContext = nullptr;  // null: [Root]
    DWORD flags = kContextDefaultFlags;
};

struct ResultBuffer {
    DWORD size = 0;
    std::vector<std::string> entries;  // the last part
    std::size_t next = 0;
};

enum class Load { kAbsent, kBad, kOk };

struct State {
    std::mutex mutex;
    std::string path;
    QByteArray raw;
    Load load = Load::kAbsent;
    Load fileLoad = Load::kAbsent;  // what the file itself gave, before parsing
    bool loaded = false;
    std::unique_ptr<World> world;
    std::map<DWORD, OpenConnection> connections;
    std::map<DWORD, Context> contexts;
    std::map<DWORD, ResultBuffer> buffers;
    DWORD nextHandle = 0x1001;
    std::vector<CallRecord> log;
    std::vector<FailRule> failures;  // set by tests

    // Reads the world file again when it changed; the handles of an older world go.
    void Refresh();
    DWORD NewHandle() { return nextHandle++; }
};

State& TheState();

// One call: holds the lock for its whole run, brings the world up to date, answers an
// injected failure, and logs the call with its result.
class Call {
public:
    Call(const char* name, const char* ordinal, std::string arguments);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The world, or null with the result already set (client absent, injected failure).
    World* world() const { return world_; }
    State& state() const { return state_; }
    Load load() const { return state_.load; }
    long result() const { return result_; }
    long Return(long result)
    {
        result_ = result;
        return result;
    }

private:
    State& state_;
    std::lock_guard<std::mutex> lock_;
    const char* name_;
    const char* ordinal_;
    std::string arguments_;
    World* world_ = nullptr;
    long result_ = kErrNoClient;
};

// A directory name read through a context: the object when it exists, else the container
// that would hold it (only the last part missing) and that part's name; always the typed
// full name.
struct Resolved {
    int rc = 0;
    Tree* tree = nullptr;
    NdsObject* object = nullptr;
    NdsObject* parent = nullptr;
    std::string leaf;
    std::string full;
};
Resolved Resolve(const Call& call, DWORD context, const char* name);
// The container a context reads relative names from (the tree's root for "[Root]").
NdsObject* NameContext(const Call& call, DWORD context, int& rc);

// The bindery side of the print-service calls; target is a connection handle.
int BinderyCreatePrintServer(const Call& call, DWORD target, const char* name);
int BinderyCreateQueue(const Call& call, DWORD target, const char* name, const char* volume);
int BinderyDeleteQueue(const Call& call, DWORD target, const char* name);
int BinderyAttachQueueServer(const Call& call, DWORD target, const char* queue, const char* printServer);
int BinderyQueueAt(const Call& call, DWORD target, DWORD index, std::string& name);

// Argument text helpers.
std::string Quote(const char* text);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text helpers shared by the calls.
std::string Upper(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
// Copies text with its zero into size bytes; false (nothing written) when it does not fit.
bool CopyOut(const std::string& text, char* out, DWORD size);

}  // namespace quorvel::netware::detail
