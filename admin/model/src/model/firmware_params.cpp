// Firmware-pull values and the settings they come from.

#include "quorvel/admin/model/firmware_params.h"

#include "quorvel/admin/model/options.h"

namespace quorvel::admin {

// Fills two sets of firmware-pull values, a file name and a host each, from the global options on
// construction; edits stay in the object until Save writes them back.
TftpGetParams::TftpGetParams()
{
    const Options& o = GlobalOptions();
    FileName.Set(o.TftpGetFilename.Get());
    TftpServer.SetText(o.FirmwareIpAddress.Get());
}

void TftpGetParams::Save() const
{
    // Both values are set on a local Options object and take effect together through Apply.
    Options copy(true);
    copy.TftpGetFilename.Set(FileName.Get());
    copy.FirmwareIpAddress.Set(TftpServer.GetText());
    copy.Apply();
}

NwGetParams::NwGetParams()
{
    const Options& o = GlobalOptions();
    FileName.Set(o.NwGetFilename.Get());
    NwHost.Set(o.FirmwareNwHost.Get());
}

void NwGetParams::Save() const
{
    Options copy(true);
    copy.NwGetFilename.Set(FileName.Get());
    copy.FirmwareNwHost.Set(NwHost.Get());
    copy.Apply();
}

}  // namespace quorvel::admin
