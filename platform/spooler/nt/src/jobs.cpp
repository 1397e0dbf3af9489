// Jobs: straight to the port file, or, on a printer that holds mismatched
// documents, past the driver's DevQueryPrintEx first. A held job (its record
// and its data) stays under the root until it is resumed or deleted.
#include "state.h"

#include "quorvel/core/path.h"
#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace quorvel::spooler::nt;
using namespace quorvel::spooler::nt::detail;
namespace fs = std::filesystem;

namespace {

JobOutcome FailJob(DWORD error)
{
    SetLastError(error);
    return JobOutcome::kFailed;
}

fs::path RecordFile(std::u16string_view printer, DWORD id)
{
    return store::JobDir(printer) / (std::to_string(id) + ".job");
}

fs::path DataFile(std::u16string_view printer, DWORD id)
{
    return store::JobDir(printer) / (std::to_string(id) + ".data");
}

DWORD NextJobId(DWORD* id)
{
    store::Lock lock;
    if (!lock.held()) return ERROR_CANTWRITE;
    DWORD next = 1;
    DWORD e = store::Load(store::JobIdFile(), store::ParseCounter, &next);
    if (e == ERROR_FILE_NOT_FOUND)
        next = 1;
    else if (e)
        return e;
    *id = next;
    return store::WriteFile(store::JobIdFile(), store::FormatCounter(next == 0xFFFFFFFF ? 1 : next + 1));
}

// The port is a Windows file path; each job replaces the file whole (a
// device is written in place). *cause says why it could not be written.
DWORD WritePort(std::u16string_view port, const std::string& data, std::string* cause)
{
    auto host = quorvel::path::Resolve(Utf8(port));
    if (!host) {
        *cause = "the port does not resolve";
        return GetLastError();
    }
    std::error_code ec;
    fs::create_directories(host->parent_path(), ec);
    std::string error;
    if (quorvel::file::WriteHostFile(*host, data, &error)) return ERROR_SUCCESS;
    // The message names the host file: the port is known by its Windows name.
    *cause = quorvel::file::CauseAfter(error, host->string());
    return ERROR_CANTWRITE;
}

// The driver's verdict on a job's devmode; a reason text when it refuses.
bool Query(const std::u16string& printer, const std::vector<BYTE>& devmode, std::u16string* reason)
{
    HMODULE module = LoadPrinterDriver(printer);
    if (!module) {
        *reason =
            u"The printer's driver could not be loaded (error " + Wide(std::to_string(GetLastError()).c_str()) + u")";
        return false;
    }
    auto fn = reinterpret_cast<DevQueryPrintExFn>(GetProcAddress(module, "DevQueryPrintEx"));
    if (!fn) return true;  // a driver without the query takes every job
    // The driver gets a copy at least as large as the public part.
    std::vector<BYTE> dm(devmode);
    if (!dm.empty() && dm.size() < sizeof(DEVMODEW)) dm.resize(sizeof(DEVMODEW));
    HANDLE h = OpenHandle(&printer, PRINTER_ALL_ACCESS);
    std::u16string text(kQueryReasonChars, u'\0');
    DEVQUERYPRINT_INFO info{
        sizeof(DEVQUERYPRINT_INFO), 1, h, dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()), text.data(),
        kQueryReasonChars,          0};
    BOOL ok = fn(&info);
    CloseHandle(h);
    if (ok) return true;
    text.resize(std::find(text.begin(), text.end(), u'\0') - text.begin());
    *reason = text;
    return false;
}

DWORD SaveJob(const store::JobRecord& job, const std::string* data)
{
    store::Lock lock;
    if (!lock.held()) return ERROR_CANTWRITE;
    if (data)
        if (DWORD e = store::WriteFile(DataFile(job.printer, job.id), *data)) return e;
    return store::WriteFile(RecordFile(job.printer, job.id), store::FormatJob(job));
}

void RemoveJob(std::u16string_view printer, DWORD id)
{
    store::Lock lock;
    std::error_code ec;
    fs::remove(RecordFile(printer, id), ec);
    fs::remove(DataFile(printer, id), ec);
    fs::remove(store::JobDir(printer), ec);  // only when it is empty
}

// Sends a job on, or holds it: the query first on a printer that holds jobs.
JobOutcome Run(const store::PrinterRecord& printer, store::JobRecord& job, const std::string& data, bool stored)
{
    std::u16string reason;
    bool print = !(printer.attributes & PRINTER_ATTRIBUTE_ENABLE_DEVQ) || Query(printer.name, job.devmode, &reason);
    DWORD portError = ERROR_SUCCESS;
    if (print) {
        std::string cause;
        portError = WritePort(printer.port, data, &cause);
        if (!portError) {
            if (stored) RemoveJob(printer.name, job.id);
            return JobOutcome::kPrinted;
        }
        // The job stays, so nothing is lost when the port cannot be written.
        reason = u"Error writing to port " + printer.port + u" (error " + Wide(std::to_string(portError).c_str()) +
                 u"): " + Wide(cause.c_str());
    }
    job.status = reason;
    if (DWORD e = SaveJob(job, stored ? nullptr : &data)) {
        SetLastError(e);
        return JobOutcome::kFailed;
    }
    // A job held by its port's failure is told apart from one its driver holds.
    SetLastError(portError);
    return JobOutcome::kHeld;
}

DWORD LoadJob(std::u16string_view printer, DWORD id, store::JobRecord* job)
{
    DWORD e = store::Load(RecordFile(printer, id), store::ParseJob, job);
    if (e == ERROR_SUCCESS && job->id != id) e = ERROR_BADDB;
    return e == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : e;
}

}  // namespace

namespace quorvel::spooler::nt {
namespace detail {

void DeleteJobsOf(std::u16string_view printer)
{
    std::error_code ec;
    fs::remove_all(store::JobDir(printer), ec);
}

DWORD HeldJobCount(std::u16string_view printer)
{
    std::error_code ec;
    DWORD n = 0;
    for (fs::directory_iterator it(store::JobDir(printer), ec), end; !ec && it != end; it.increment(ec))
        n += it->path().extension() == ".job";
    return n;
}

}  // namespace detail

JobOutcome SubmitJob(const std::u16string& printer, const std::u16string& document, const std::vector<BYTE>& devmode,
                     const std::string& data, DWORD* jobId)
{
    store::PrinterRecord p;
    if (DWORD e = LoadPrinter(printer, &p)) return FailJob(e);
    store::JobRecord job;
    job.printer = p.name;
    job.document = document;
    if (devmode.empty()) {
        job.devmode = p.devmode;
    } else {
        DWORD n = DevmodeBytes(devmode.data(), devmode.size());
        if (!n) return FailJob(ERROR_INVALID_PARAMETER);
        job.devmode.assign(devmode.begin(), devmode.begin() + n);
    }
    if (DWORD e = NextJobId(&job.id)) return FailJob(e);
    if (jobId) *jobId = job.id;
    return Run(p, job, data, false);
}

JobOutcome ResumeJob(const std::u16string& printer, DWORD jobId)
{
    store::PrinterRecord p;
    store::JobRecord job;
    std::string data;
    DWORD e = LoadPrinter(printer, &p);
    if (!e) e = LoadJob(p.name, jobId, &job);
    if (!e) e = store::ReadFile(DataFile(p.name, jobId), &data);
    if (e) return FailJob(e);
    return Run(p, job, data, true);
}

BOOL DeleteJob(const std::u16string& printer, DWORD jobId)
{
    store::PrinterRecord p;
    store::JobRecord job;
    DWORD e = LoadPrinter(printer, &p);
    if (!e) e = LoadJob(p.name, jobId, &job);
    if (e) return Fail(e);
    RemoveJob(p.name, jobId);
    return TRUE;
}

BOOL ListJobs(const std::u16string& printer, std::vector<JobInfo>* jobs)
{
    jobs->clear();
    store::PrinterRecord p;
    if (DWORD e = LoadPrinter(printer, &p)) return Fail(e);
    std::vector<DWORD> ids;
    std::error_code ec;
    for (fs::directory_iterator it(store::JobDir(p.name), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".job") continue;
        DWORD id = DWORD(std::strtoul(it->path().stem().c_str(), nullptr, 10));
        if (id) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    for (DWORD id : ids) {
        store::JobRecord job;
        if (DWORD e = LoadJob(p.name, id, &job)) return Fail(e);
        std::error_code sizeError;
        auto bytes = fs::file_size(DataFile(p.name, id), sizeError);
        jobs->push_back({id, job.document, job.status, job.devmode, sizeError ? 0 : bytes});
    }
    return TRUE;
}

}  // namespace quorvel::spooler::nt
