// Runs psim with the shipped printer profiles (patched by the test) and the
// shipped oid.dat, talks to its control channel and reads its event log.
#pragma once

#include "sim_profiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class Psim {
public:
    explicit Psim(const std::function<void(QJsonObject&)>& patch = {})
    {
        dir_ = simtest::MakeDir("console-psim");
        QJsonObject doc = simtest::PatchedProfiles(patch);
        doc["oid_dat"] = TESSIK_DATA_DIR "/oid.dat";
        simtest::WriteJson(dir_ + "/profile.json", doc);
        int control[2], answers[2];
        EXPECT_EQ(0, pipe2(control, O_CLOEXEC));
        EXPECT_EQ(0, pipe2(answers, O_CLOEXEC));
        pid_ = fork();
        if (pid_ == 0) {
            dup2(control[0], 0);
            dup2(answers[1], 1);
            std::string p = dir_ + "/profile.json", e = dir_ + "/events.jsonl";
            execl(PSIM_EXE, PSIM_EXE, "--profile", p.c_str(), "--events", e.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(control[0]);
        close(answers[1]);
        control_ = control[1];
        answers_ = answers[0];
        EXPECT_EQ("ready", ReadLine(60000)) << "psim did not start";
    }
    ~Psim()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(control_);
        close(answers_);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // One control line; psim's answer ("ok" or "error: ...").
    std::string Control(const std::string& line)
    {
        const std::string l = line + "\n";
        if (write(control_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "write failed";
        return ReadLine(30000);
    }
    // Request events, optionally of one printer.
    std::vector<QJsonObject> Requests(const std::string& printer = {}) const
    {
        return simtest::Requests(dir_ + "/events.jsonl", printer);
    }
    // The binding counts of one printer's requests of one kind ("get", "set").
    std::vector<int> Sizes(const std::string& printer, const char* pdu) const
    {
        return simtest::Sizes(Requests(printer), pdu);
    }

private:
    std::string ReadLine(int ms)
    {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{answers_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(answers_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int control_ = -1, answers_ = -1;
};
