// The values of a firmware pull, kept between runs in the settings.
#pragma once

#include "quorvel/admin/parameters.h"

namespace quorvel::admin {

class FirmwareParams {
public:
    virtual ~FirmwareParams() = default;
    // Stores the values through a working copy of the settings and applies it.
    virtual void Save() const = 0;

    StringParameter ServerPassword{-1};
    StringParameter FileName{-1};
    IpAddressParameter TftpServer;
    StringParameter NwHost{-1};
};

class TftpGetParams : public FirmwareParams {
public:
    TftpGetParams();
    void Save() const override;
};

class NwGetParams : public FirmwareParams {
public:
    NwGetParams();
    void Save() const override;
};

}  // namespace quorvel::admin
