// A fresh machine root per test with the installer's folders, a run state
// pointing at them, and scripted message boxes whose calls are recorded.
#pragma once

#include "setup_state.h"

#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/profile.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

inline QApplication& App() { return quorvel::testing::Application<QApplication>("installer_test"); }

// Tests here name files in two ways: the state holds DOS paths such as C:\WINDOWS, while Host,
// Write and Slurp use the same places as lower-case host paths under root_, such as c/windows.
class InstallerRoot : public ::testing::Test {
protected:
    // The order matters: root_ must be known before QUORVEL_ROOT is set and before Machine writes
    // below it. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir_.Valid());
        root_ = dir_.Path();
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        Machine("[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n");
        ASSERT_TRUE(quorvel::machine::EnsureLayout());
        fs::create_directories(root_ / "d" / "QUORVEL" / "DISK1");
        // The message box script and the record outlive a test, so both are emptied. The qualified
        // name is needed, as the fixture's own UseScript parses a setup script.
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        in_ = std::make_unique<quorvel::installer::Installer>();
        auto& s = in_->state;
        quorvel::installer::SetField(s.windowsDir, "C:\\WINDOWS");
        quorvel::installer::SetField(s.systemDir, "C:\\WINDOWS\\SYSTEM");
        quorvel::installer::SetField(s.fontPath, "C:\\WINDOWS\\FONTS");
        quorvel::installer::SetField(s.sourceDir, "D:\\QUORVEL\\DISK1");
        quorvel::installer::SetField(s.driverDir, "D:\\QUORVEL\\DISK1");
        // Unlike sourceDir and driverDir, exeDir ends in a backslash.
        quorvel::installer::SetField(s.exeDir, "D:\\QUORVEL\\DISK1\\");
        quorvel::installer::SetField(s.privateIniPath, "C:\\WINDOWS\\QUENSY.INI");
    }
    void TearDown() override { quorvel::ui::UseProduct(); }

    // Replaces the whole file, so a test that adds a section must repeat [Locale].
    void Machine(const std::string& ini) const { std::ofstream(root_ / "machine.ini", std::ios::trunc) << ini; }
    fs::path Host(const std::string& rel) const { return root_ / rel; }
    void Write(const std::string& rel, const std::string& text) const
    {
        fs::create_directories(Host(rel).parent_path());
        std::ofstream(Host(rel), std::ios::binary | std::ios::trunc) << text;
    }
    // A file that cannot be opened gives an empty string, not a failure.
    static std::string Slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Parses a script text into the current slot.
    void UseScript(const std::string& text)
    {
        in_->scripts.FreeScript();
        in_->scripts.Set(quorvel::installer::ParseScriptBytes(text).script);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(in_->script(), nullptr);
    }
    // The message boxes shown so far, "caption|text" (UTF-8).
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& r : quorvel::ui::Record())
            if (r.kind == "messagebox") out.push_back((r.caption + "|" + r.text).toStdString());
        return out;
    }
    std::string T(UINT id) const { return in_->texts.Show(id).toStdString(); }

    // Declared first and so destroyed last: the folder is still there while in_ is destroyed.
    quorvel::testing::TempDir dir_{"installer-test"};
    fs::path root_;
    std::unique_ptr<quorvel::installer::Installer> in_;
};
