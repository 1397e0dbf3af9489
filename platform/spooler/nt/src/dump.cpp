// The whole state as text that is the same for the same state: printers in
// name order with their printer data and held jobs, drivers in name order,
// then the added forms and print processors in the order they were added.
#include "state.h"

#include "quorvel/spooler/printerdata/printerdata.h"
#include "quorvel/core/hex.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace quorvel::spooler::nt::detail;
namespace fs = std::filesystem;

namespace quorvel::spooler::nt {
namespace {

// Builds the state text in one string: Dump loads the record files of the printers and drivers
// folders and has DumpPrinter and DumpDriver append their lines, then appends the added forms and
// processors itself. Files sorts the paths and ListJobs sorts the job ids, so directory order does
// not show in the text. A failed load ends the walk with the error set through Fail. The caller's
// string is assigned last, so it keeps its old content on failure.
std::string Hex(const BYTE* data, std::size_t size) { return HexString(data, size); }

// An empty devmode becomes the word "none", so the line still has a value after its label.
std::string Hex(const std::vector<BYTE>& data) { return data.empty() ? "none" : Hex(data.data(), data.size()); }

std::string TypeName(DWORD type)
{
    // A type without a name here keeps its number, so REG_MULTI_SZ, which is 7, reads "type 7".
    switch (type) {
        case REG_SZ: return "REG_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        default: return "type " + std::to_string(type);
    }
}

// The record files of a folder, in file-name order.
std::vector<fs::path> Files(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that cannot be opened yields an empty list, not an error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".txt") out.push_back(it->path());
    // The iterator's order is unspecified, and this sort makes two dumps of one state comparable.
    std::sort(out.begin(), out.end());
    return out;
}

bool DumpPrinter(const store::PrinterRecord& r, std::string& out)
{
    out += "printer " + Utf8(r.name) + "\n";
    out += "  port " + Utf8(r.port) + "\n";
    out += "  driver " + Utf8(r.driver) + "\n";
    out += "  processor " + Utf8(r.processor) + "\n";
    out += "  datatype " + Utf8(r.datatype) + "\n";
    char attributes[16];
    // Ten characters and the terminator fit in the 16; attributes of 0x40 print as 0x00000040.
    std::snprintf(attributes, sizeof attributes, "0x%08X", unsigned(r.attributes));
    out += std::string("  attributes ") + attributes + "\n";
    out += "  devmode " + Hex(r.devmode) + "\n";
    auto* data = spooler::printerdata::OpenPrinterData(r.name.c_str());
    std::vector<spooler::printerdata::Value> values;
    // The error is taken before the close below, which could otherwise change the last error.
    DWORD e = data ? spooler::printerdata::ListPrinterDataValues(data, &values) : GetLastError();
    spooler::printerdata::ClosePrinterData(data);
    if (e) return Fail(e);
    for (const auto& v : values)
        out += "  data " + Utf8(v.name) + " " + TypeName(v.type) + " " + Hex(v.data.data(), v.data.size()) + "\n";
    std::vector<JobInfo> jobs;
    // ListJobs has already set the last error, so a plain false is enough. Its ids are sorted as
    // numbers, which puts job 9 before job 10.
    if (!ListJobs(r.name, &jobs)) return false;
    for (const auto& j : jobs)
        out += "  job " + std::to_string(j.id) + " held, " + std::to_string(j.bytes) + " bytes, document " +
               Utf8(j.document) + ", status \"" + Utf8(j.status) + "\", devmode " + Hex(j.devmode) + "\n";
    return true;
}

void DumpDriver(const store::DriverRecord& d, std::string& out)
{
    out += "driver " + Utf8(d.name) + "\n";
    out += "  version " + std::to_string(d.version) + "\n";
    out += "  environment " + Utf8(d.environment) + "\n";
    out += "  driver path " + Utf8(d.driverPath) + "\n";
    out += "  data file " + Utf8(d.dataFile) + "\n";
    out += "  config file " + Utf8(d.configFile) + "\n";
    out += "  help file " + Utf8(d.helpFile) + "\n";
    for (const auto& f : d.dependentFiles) out += "  dependent file " + Utf8(f) + "\n";
    out += "  monitor " + Utf8(d.monitor) + "\n";
    out += "  default datatype " + Utf8(d.datatype) + "\n";
}

}  // namespace

BOOL Dump(std::string* text)
{
    std::string out;
    for (const fs::path& file : Files(store::Dir() / "printers")) {
        store::PrinterRecord r;
        if (DWORD e = store::Load(file, store::ParsePrinter, &r)) return Fail(e);
        // DumpPrinter has set the error itself, unlike Load above, which returns it.
        if (!DumpPrinter(r, out)) return FALSE;
    }
    for (const fs::path& file : Files(store::Dir() / "drivers")) {
        store::DriverRecord d;
        if (DWORD e = store::Load(file, store::ParseDriver, &d)) return Fail(e);
        DumpDriver(d, out);
    }
    std::vector<store::FormRecord> forms;
    // LoadForms gives the added forms without the built-in table, so the standard sizes do not
    // appear in the dump.
    if (DWORD e = LoadForms(&forms)) return Fail(e);
    for (const auto& f : forms) {
        out += std::string("form ") + (f.flags == FORM_PRINTER ? "printer" : "user") + " " + std::to_string(f.cx) +
               " x " + std::to_string(f.cy) + ", area " + std::to_string(f.left) + " " + std::to_string(f.top) + " " +
               std::to_string(f.right) + " " + std::to_string(f.bottom) + ", " + Utf8(f.name) + "\n";
    }
    std::vector<store::ProcessorRecord> processors;
    if (DWORD e = LoadProcessors(&processors)) return Fail(e);
    for (const auto& p : processors) out += "processor " + Utf8(p.name) + ", file " + Utf8(p.file) + "\n";
    *text = out;
    return TRUE;
}

}  // namespace quorvel::spooler::nt
