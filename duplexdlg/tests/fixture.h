// A fresh machine root per test (a Chinese machine unless a test says
// otherwise) and the offscreen application of the window tests.
#pragma once

#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

class WistalRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        root_ = dir_.Path();
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        Machine("[Locale]\nLanguage=0x0804\nAnsiCodePage=936\n");
    }
    void Machine(const std::string& ini) const { std::ofstream(root_ / "machine.ini", std::ios::trunc) << ini; }
    void Hive(const std::string& text) const
    {
        fs::create_directories(root_ / "registry");
        std::ofstream(root_ / "registry" / "hklm.reg", std::ios::binary | std::ios::trunc) << text;
    }

    quorvel::testing::TempDir dir_{"wistal-test"};
    fs::path root_;
};

inline QApplication& App() { return quorvel::testing::Application<QApplication>("wistal_test"); }
