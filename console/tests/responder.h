// Starts the printer responder for a test, with the shipped profiles patched
// by the test, and reads its JSON-lines log.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class Responder {
public:
    // patch may change each printer's profile (faults, values).
    explicit Responder(const std::function<void(QJsonObject&)>& patch = {}) {
        char dir[] = "/tmp/console-net-XXXXXX";
        dir_ = mkdtemp(dir);
        QFile in(PSIM_PROFILES);
        in.open(QIODevice::ReadOnly);
        QJsonObject doc = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray printers = doc.value("printers").toArray();
        for (int i = 0; i < printers.size(); ++i) {
            QJsonObject p = printers[i].toObject();
            if (patch) patch(p);
            printers[i] = p;
        }
        doc["printers"] = printers;
        QFile out(QString::fromStdString(dir_ + "/printers.json"));
        out.open(QIODevice::WriteOnly);
        out.write(QJsonDocument(doc).toJson());
        out.close();
        pid_ = fork();
        if (pid_ == 0) {
            std::string p = dir_ + "/printers.json", l = dir_ + "/log", r = dir_ + "/ready";
            execl(PSIM_RESPONDER, PSIM_RESPONDER, "--profiles", p.c_str(), "--oid-dat", TESSIK_DATA_DIR "/oid.dat",
                  "--log", l.c_str(), "--ready", r.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readiness, not timing: wait for the file the responder writes once bound.
        for (int i = 0; i < 400 && access((dir_ + "/ready").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(0, access((dir_ + "/ready").c_str(), F_OK)) << "responder did not start";
    }
    ~Responder() {
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Request lines of the log, optionally of one printer.
    std::vector<QJsonObject> Requests(const std::string& printer = {}) const {
        std::vector<QJsonObject> out;
        std::ifstream in(dir_ + "/log");
        std::string line;
        while (std::getline(in, line)) {
            QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (!o.contains("pdu")) continue;
            if (!printer.empty() && o.value("printer").toString().toStdString() != printer) continue;
            out.push_back(o);
        }
        return out;
    }
    std::vector<int> Sizes(const std::string& printer, const char* pdu) const {
        std::vector<int> s;
        for (const auto& o : Requests(printer))
            if (o.value("pdu").toString() == pdu) s.push_back(static_cast<int>(o.value("varbinds").toArray().size()));
        return s;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};
