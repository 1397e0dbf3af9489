// The NetWare client over the world file.

#include "quorvel/netware/client.h"

#include "quorvel/core/machine.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace quorvel::netware {

namespace {

struct World {
    std::string provider;
    int clientInit = 0;
};

enum class Load { kAbsent, kBad, kOk };

// Read on every call so a test can change the world between calls.
Load ReadWorld(World& world)
{
    const auto path = machine::Root() / "netware" / "world.json";
    QFile file(QString::fromStdString(path.string()));
    if (!file.exists()) return Load::kAbsent;
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return Load::kBad;
    }
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        std::fprintf(stderr, "%s: offset %d: %s\n", path.c_str(), error.offset,
                     error.errorString().toLocal8Bit().constData());
        return Load::kBad;
    }
    QJsonObject o = doc.object();
    if (!o.value("provider").isString()) {
        std::fprintf(stderr, "%s: \"provider\" must be a text\n", path.c_str());
        return Load::kBad;
    }
    world.provider = o.value("provider").toString().toStdString();
    world.clientInit = o.value("clientInit").toInt(0);
    return Load::kOk;
}

}  // namespace

DWORD GetProviderName(DWORD netType, char* buf, DWORD* size)
{
    if (!size) return ERROR_INVALID_PARAMETER;
    if (netType != kNetTypeNetware) return ERROR_NOT_SUPPORTED;
    World world;
    switch (ReadWorld(world)) {
    case Load::kAbsent: return kErrorNoNetwork;
    case Load::kBad: return ERROR_BADDB;
    case Load::kOk: break;
    }
    const auto needed = static_cast<DWORD>(world.provider.size() + 1);
    if (!buf || *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(buf, world.provider.c_str(), needed);
    return ERROR_SUCCESS;
}

int ClientInit(void*, void*)
{
    World world;
    if (ReadWorld(world) != Load::kOk) return 0xFFFF;
    return world.clientInit;
}

}  // namespace quorvel::netware
