/*
 * Runs command-line programs for tests with QProcess and collects their output. RunProcess does
 * the work and reports how the child ended in detail; RunTool reduces that to a finished run or
 * not, and FindTool turns a program's name into a path.
 */
#include "quorvel/testing/tool.h"

#include "tool_private.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace quorvel::testing {

ProcessEnd RunProcess(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options,
                      int timeoutMs, const ProcessExtras& extras)
{
    ProcessEnd end;
    QProcess p;
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    p.setProgram(QString::fromStdString(program));
    p.setArguments(list);
    if (!options.env.empty() || !extras.unset.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removal comes before insertion, so a variable named in both lists ends up set.
        for (const std::string& k : extras.unset) env.remove(QString::fromStdString(k));
        for (const auto& [k, v] : options.env) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        p.setProcessEnvironment(env);
    }
    if (!options.workdir.empty()) p.setWorkingDirectory(QString::fromStdString(options.workdir.string()));
    if (!extras.outputFile.empty()) p.setStandardOutputFile(QString::fromStdString(extras.outputFile));
    if (extras.prepare) p.setChildProcessModifier(extras.prepare);
    p.start();
    // Returning here leaves the defaults: not started, exit code -1, no output.
    if (!p.waitForStarted(timeoutMs)) return end;
    end.started = true;
    if (!options.input.empty()) p.write(options.input.data(), static_cast<qint64>(options.input.size()));
    // Gives the child an end of file, without which a program that reads its input to the end
    // would wait until the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        end.hung = true;
        p.kill();
        p.waitForFinished(5000);
    }
    // The kill above also shows as a crash exit, so a hung run is excluded here.
    end.crashed = !end.hung && p.exitStatus() == QProcess::CrashExit;
    end.exitCode = p.exitCode();
    end.out = p.readAllStandardOutput().toStdString();
    end.err = p.readAllStandardError().toStdString();
    return end;
}

// A run that didn't start or hung returns a default ToolRun without its output. One ended by a
// signal is not finished either, but keeps its output for the caller's message.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options)
{
    ProcessEnd end = RunProcess(program, args, options, options.timeoutMs);
    ToolRun run;
    if (!end.started || end.hung) return run;
    run.finished = !end.crashed;
    run.exitCode = end.exitCode;
    run.out = std::move(end.out);
    run.err = std::move(end.err);
    return run;
}

// Returns an empty string if the program is in neither place.
std::string FindTool(const std::string& name)
{
    const QString n = QString::fromStdString(name);
    QString found = QStandardPaths::findExecutable(n);
    // Agents and servers live in sbin, which a user's PATH may leave out.
    if (found.isEmpty()) found = QStandardPaths::findExecutable(n, {"/usr/sbin", "/sbin"});
    return found.toStdString();
}

}  // namespace quorvel::testing
