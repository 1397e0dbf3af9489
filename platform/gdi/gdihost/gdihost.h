// What gdihost's subcommands share: the exit codes, the usage, the reading of
// their options and files, and the reports every run ends with. Each
// subcommand has a source of its own; main.cpp's table names them.
#pragma once

#include <quorvel/gdi/calllog.h>
#include <quorvel/gdi/script.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::gdi::gdihost {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadInput = 2;

extern const char kUsage[];

// The message on standard error; kBadInput.
int Bad(const std::string& why);

// A file of the command line whole, by host path or by Windows path (as the engine takes
// --ppd); nullopt with *error "cannot read PATH: CAUSE".
std::optional<std::string> ReadFile(const std::string& path, std::string* error);
// The printer's data file is the driver's to read: the host only checks that it can be.
bool CheckDataFile(const std::string& path, std::string* error);
void SayRefused(const std::string& dataFile, DWORD error);

// A whole number without a sign (0x for hex); false for anything else.
bool Number(const std::string& s, unsigned long long* out);
std::string Hex(unsigned long v);  // 0x1A
// Each line of the text after `by`.
void Indent(const std::string& text, const char* by);

// Options as NAME VALUE pairs and flags.
struct Options {
    std::map<std::string, std::string> values;
    std::map<std::string, bool> flags;
    std::vector<std::string> parallel;
    std::string error;
    bool Has(const std::string& k) const { return values.count(k) > 0; }
    std::string Get(const std::string& k) const { return Has(k) ? values.at(k) : std::string(); }
    bool Flag(const std::string& k) const { return flags.count(k) > 0; }
};
Options Parse(int argc, char** argv, int from, const std::vector<std::string>& withValue,
              const std::vector<std::string>& flags);

// A script by path, or the shipped test page.
std::unique_ptr<Script> LoadScript(const std::string& name, std::string* error);
bool LoadDevmode(const Options& o, std::vector<BYTE>* devmode, std::string* error);

// Pool blocks left; true when there are none.
bool ReportPool();
void ReportTally(const CallLog& log);

// The subcommands, each from argv[2] on.
int Render(int argc, char** argv);
int Enable(int argc, char** argv);
int Reference(int argc, char** argv);
int Font(int argc, char** argv);
int PrinterData(int argc, char** argv);

}  // namespace quorvel::gdi::gdihost
