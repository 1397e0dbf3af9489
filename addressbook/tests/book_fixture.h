// A fresh machine root per test with the book's folder C:\book, scripted boxes
// and no injected faults, so tests run in parallel without sharing anything.
#pragma once

#include "quorvel/addressbook/store.h"
#include "quorvel/core/file.h"
#include "quorvel/testing/loop.h"
#include "quorvel/ui/services.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// gtest picks this overload when it prints a QString in a failure message; without it the string
// would come out as a container of QChar values, one by one.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class BookTest : public ::testing::Test {
protected:
    static constexpr char kDir[] = "C:\\book";
    static constexpr char kPersonal[] = "C:\\book\\personal.inf";
    static constexpr char kGroup[] = "C:\\book\\group.inf";

    void SetUp() override
    {
        quorvel::testing::Application<QApplication>("addressbook_test");
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string, and root_ may be set only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-book-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        // kDir and BookDir() are two views of one folder: the code under test says C:\book, while
        // the helpers below reach it on the host as c/book under root_.
        std::filesystem::create_directories(BookDir());
        quorvel::ui::UseScript({});
        quorvel::ui::ClearRecord();
        quorvel::file::SetFaultHook(nullptr);
    }
    void TearDown() override
    {
        quorvel::file::SetFaultHook(nullptr);
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal cannot fail a test that has
        // passed.
        std::filesystem::remove_all(root_, ec);
    }

    // The book's folder and a file in it.
    std::filesystem::path BookDir() const { return root_ / "c" / "book"; }
    std::filesystem::path Host(const std::string& name) const { return BookDir() / name; }
    void Put(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before Put returns. An existing file is replaced.
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty one.
    std::string Slurp(const std::string& name) const
    {
        std::ifstream in(Host(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in the book's folder, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(BookDir())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static quorvel::addressbook::AddressFiles Files() { return quorvel::addressbook::AddressFiles::In(kDir); }

    // The boxes shown since the last call.
    static std::vector<quorvel::ui::RecordEntry> Boxes()
    {
        auto r = quorvel::ui::Record();
        quorvel::ui::ClearRecord();
        return r;
    }

    std::filesystem::path root_;
};

// Little-endian numbers and NUL-terminated strings, to build files in tests.
inline std::string U32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i) & 0xFF);
    return s;
}
inline std::string Z(const std::string& s) { return s + '\0'; }
// One record as personal.inf holds it. The name field joins first, middle and last name with
// semicolons, so the default ";;" is a person with all three parts empty.
inline std::string Person(const std::string& service, const std::string& email = "", const std::string& name = ";;",
                          const std::string& memo = "")
{
    return Z(service) + Z(email) + Z(name) + Z(memo);
}
