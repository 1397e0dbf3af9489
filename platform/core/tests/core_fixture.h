// A fresh machine root per test, so tests run in parallel without sharing files.
#pragma once

#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A subclass with its own SetUp has to call this one first: Host and Touch build on root_, which
// is empty until then.
class CoreRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        root_ = dir_.Path();
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
    }

    // rel must be relative, since operator/ drops root_ when the right side is absolute.
    std::filesystem::path Host(const std::string& rel) const { return root_ / rel; }

    void Touch(const std::string& rel, const std::string& text = "") const
    {
        std::filesystem::create_directories(Host(rel).parent_path());
        std::ofstream(Host(rel), std::ios::binary) << text;
    }

    // A file that cannot be opened reads as empty text.
    static std::string Slurp(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    quorvel::testing::TempDir dir_{"quorvel-core"};
    std::filesystem::path root_;
};
