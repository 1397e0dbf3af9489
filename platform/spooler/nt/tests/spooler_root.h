// A machine root of its own for a test of the spooler's calls, removed at the
// end; the process is the administrator with no failure armed, before and after.
#pragma once

#include "quorvel/spooler/nt/spoolnt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class SpoolerRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "quorvel-spoolnt-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        unsetenv("QUORVEL_SPOOL_IDENTITY");
        quorvel::spooler::nt::SetProcessIdentity(quorvel::spooler::nt::Identity::kAdmin);
        quorvel::spooler::nt::FailCallAt(0);
    }
    void TearDown() override
    {
        quorvel::spooler::nt::FailCallAt(0);
        quorvel::spooler::nt::SetProcessIdentity(quorvel::spooler::nt::Identity::kAdmin);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path root_;
};
