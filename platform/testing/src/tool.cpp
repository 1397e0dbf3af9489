#include "quorvel/testing/tool.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace quorvel::testing {

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const ToolOptions& options)
{
    ToolRun run;
    QProcess p;
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    p.setProgram(QString::fromStdString(program));
    p.setArguments(list);
    if (!options.env.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [k, v] : options.env) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        p.setProcessEnvironment(env);
    }
    if (!options.workdir.empty()) p.setWorkingDirectory(QString::fromStdString(options.workdir.string()));
    p.start();
    if (!p.waitForStarted(options.timeoutMs)) return run;
    if (!options.input.empty()) p.write(options.input.data(), static_cast<qint64>(options.input.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(options.timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.finished = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

std::string FindTool(const std::string& name)
{
    const QString n = QString::fromStdString(name);
    QString found = QStandardPaths::findExecutable(n);
    // Agents and servers live in sbin, which a user's PATH may leave out.
    if (found.isEmpty()) found = QStandardPaths::findExecutable(n, {"/usr/sbin", "/sbin"});
    return found.toStdString();
}

}  // namespace quorvel::testing
