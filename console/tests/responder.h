// Starts the printer responder for a test, with the shipped profiles patched
// by the test, and reads its JSON-lines log.
#pragma once

#include "sim_profiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
        dir_ = simtest::MakeDir("console-net");
        simtest::WriteJson(dir_ + "/printers.json", simtest::PatchedProfiles(patch));
        pid_ = fork();
        if (pid_ == 0) {
            std::string p = dir_ + "/printers.json", l = dir_ + "/log", r = dir_ + "/ready";
            execl(PSIM_RESPONDER, PSIM_RESPONDER, "--profiles", p.c_str(), "--oid-dat", TESSIK_DATA_DIR "/oid.dat",
                  "--log", l.c_str(), "--ready", r.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readiness, not timing: wait for the file the responder writes once bound.
        for (int i = 0; i < 6000 && access((dir_ + "/ready").c_str(), F_OK) != 0; ++i)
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
        return simtest::Requests(dir_ + "/log", printer);
    }
    std::vector<int> Sizes(const std::string& printer, const char* pdu) const {
        return simtest::Sizes(Requests(printer), pdu, "varbinds");
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};
