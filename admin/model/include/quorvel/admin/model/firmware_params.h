// The values of a firmware pull, kept between runs in the settings.
#pragma once

#include "quorvel/admin/model/parameters.h"

namespace quorvel::admin {

// The pull's values: the password, the file, and the TFTP server or NetWare host.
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

// The TFTP GET pull's values, in the settings' TFTP entries.
class TftpGetParams : public FirmwareParams {
public:
    TftpGetParams();
    void Save() const override;
};

// The NetWare GET pull's values, in the settings' NetWare entries.
class NwGetParams : public FirmwareParams {
public:
    NwGetParams();
    void Save() const override;
};

}  // namespace quorvel::admin
