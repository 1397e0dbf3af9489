// The shipped printer profiles patched by a test, a private folder, and the
// requests psim logged.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace simtest {

inline std::string MakeDir(const char* prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    EXPECT_NE(nullptr, made);
    return made ? made : "";
}

// The shipped profiles, each printer's passed through patch (faults, values).
inline QJsonObject PatchedProfiles(const std::function<void(QJsonObject&)>& patch)
{
    QFile in(PSIM_PROFILES);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray printers = doc.value("printers").toArray();
    for (int i = 0; i < printers.size(); ++i) {
        QJsonObject p = printers[i].toObject();
        if (patch) patch(p);
        printers[i] = p;
    }
    doc["printers"] = printers;
    return doc;
}

inline void WriteJson(const std::string& path, const QJsonObject& doc)
{
    QFile out(QString::fromStdString(path));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(doc).toJson());
}

// The request lines of a JSON-lines log, optionally of one printer.
inline std::vector<QJsonObject> Requests(const std::string& log, const std::string& printer)
{
    std::vector<QJsonObject> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (!o.contains("pdu")) continue;
        if (!printer.empty() && o.value("printer").toString().toStdString() != printer) continue;
        out.push_back(o);
    }
    return out;
}

// The binding counts of one printer's requests of one kind.
inline std::vector<int> Sizes(const std::vector<QJsonObject>& requests, const char* pdu)
{
    std::vector<int> s;
    for (const auto& o : requests)
        if (o.value("pdu").toString() == pdu) s.push_back(static_cast<int>(o.value("bindings").toArray().size()));
    return s;
}

}  // namespace simtest
