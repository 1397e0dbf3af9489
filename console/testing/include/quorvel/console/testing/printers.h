// The console program's tests' psim (console's and its windows'): the shipped printer
// profiles, each printer patched by the test and oid.dat named by its absolute path, and
// the requests it logged. Its users define PSIM_PROFILES (the profiles' file) and
// TESSIK_DATA_DIR (console/data).
#pragma once

#include "quorvel/testing/psim.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::console::consoletest {

// The simulator, by its short name.
using quorvel::testing::Psim;

// The shipped profiles, each printer passed through patch (faults, values).
inline QJsonObject Printers(const std::function<void(QJsonObject&)>& patch = {})
{
    QJsonObject doc = Psim::ReadProfile(PSIM_PROFILES);
    EXPECT_FALSE(doc.isEmpty()) << PSIM_PROFILES;
    QJsonArray printers = doc.value("printers").toArray();
    for (int i = 0; i < printers.size(); ++i) {
        QJsonObject p = printers[i].toObject();
        if (patch) patch(p);
        printers[i] = p;
    }
    doc["printers"] = printers;
    doc["oid_dat"] = TESSIK_DATA_DIR "/oid.dat";
    return doc;
}

// The request events, optionally of one printer.
inline std::vector<QJsonObject> Requests(const Psim& psim, const std::string& printer = {})
{
    std::vector<QJsonObject> out;
    for (const QJsonObject& o : psim.JsonEvents()) {
        if (!o.contains("pdu")) continue;
        if (!printer.empty() && o.value("printer").toString().toStdString() != printer) continue;
        out.push_back(o);
    }
    return out;
}

// The binding counts of one printer's requests of one kind ("get", "set").
inline std::vector<int> Sizes(const Psim& psim, const std::string& printer, const char* pdu)
{
    std::vector<int> s;
    for (const auto& o : Requests(psim, printer))
        if (o.value("pdu").toString() == pdu) s.push_back(static_cast<int>(o.value("bindings").toArray().size()));
    return s;
}

}  // namespace quorvel::console::consoletest
