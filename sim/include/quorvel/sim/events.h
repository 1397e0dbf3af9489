// Names for what psim writes into its event log, shared by psim and the tests that read it.
#pragma once

namespace quorvel::sim {

// The command protocol's operations, numbered as in the protocol's tables; an SPX event's
// "op". 3 is the login, 4-21 read, 22-40 write.
enum CommandOp : int {
    kOpReload = 0,  // the firmware reload, and any request psim does not know
    kOpLogin = 3,
    kOpReadTcpip = 4,
    kOpReadProtocols = 5,
    kOpReadEmail = 6,
    kOpReadPop3Name = 7,
    kOpReadPop3Password = 8,  // whether it is set
    kOpReadServerName = 9,
    kOpReadSerialNumber = 10,
    kOpReadService = 11,
    kOpReadServiceString = 12,
    kOpReadPort = 13,
    kOpReadNetbeuiDomain = 14,
    kOpReadBanyanLogin = 15,
    kOpReadBanyanPassword = 16,  // whether it is set
    kOpReadBanyanNumbers = 17,   // time-out and hop count
    kOpReadNetware = 18,         // of the connection's service
    kOpReadNdsTree = 19,
    kOpReadNdsContext = 20,
    kOpReadVines = 21,
    kOpWriteTcpip = 22,
    kOpWritePop3Name = 23,
    kOpWriteServerName = 24,
    kOpWriteEmail = 25,
    kOpWritePassword = 26,  // the print server's own
    kOpWritePop3Password = 27,
    kOpWriteService = 29,
    kOpWriteProtocols = 30,  // the enabled mask
    kOpWriteNetbeuiDomain = 31,
    kOpWriteBanyanLogin = 32,
    kOpWriteBanyanPassword = 33,
    kOpWriteBanyanNumbers = 34,
    kOpWriteServiceName = 35,  // of the connection's service
    kOpWriteNetware = 36,      // of the connection's service
    kOpWriteNdsTree = 37,
    kOpWriteNdsContext = 38,
    kOpWriteVines = 39,
    kOpReset = 40,
};

}  // namespace quorvel::sim
