// A search's answer (or anything shaped like one) as a printer would send it.
#pragma once

#include "quorvel/console/app/send/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::console {

// The defaults form an ordinary answer with three text bindings; a test changes single fields to
// get a wrong id, an error status or a wrongly typed first binding.
struct SearchMessage {
    SnmpPdu pdu = SnmpPdu::GetResponse;
    std::int32_t id = 0;
    std::uint32_t errorStatus = 0;
    std::string description = "Quorvel QL-5380N";
    std::string name = "stranger";
    std::string location = "nowhere";
    BerTag firstType = BerTag::OctetString;

    std::vector<std::uint8_t> Bytes() const
    {
        // The request only points at the names, octets and texts below, so these locals must live
        // until SnmpEncode has run.
        auto req = std::make_unique<SnmpRequest>();
        SnmpInitRequestList(*req, 3);
        std::uint16_t ids[3][20];
        SnmpOid names[3];
        std::vector<std::uint8_t> texts[3];
        SnmpOctets octets[3];
        const char* oids[3] = {kHrDeviceDescr1, kSysName0, kSysLocation0};
        const std::string values[3] = {description, name, location};
        for (int i = 0; i < 3; ++i) {
            int n = 0;
            SnmpParseOid(oids[i], ids[i], 20, n);
            names[i] = SnmpOid{std::uint16_t(n), 20, ids[i]};
            texts[i].assign(values[i].begin(), values[i].end());
            // The closing zero counts in the buffer size but not in the text length: "nowhere"
            // gives length 7 and size 8.
            texts[i].push_back(0);
            octets[i] = SnmpOctets{std::uint16_t(values[i].size()), std::uint16_t(texts[i].size()), texts[i].data()};
            req->varBinds[i].name = &names[i];
            req->varBinds[i].type = BerTag::OctetString;
            req->varBinds[i].octets = &octets[i];
        }
        // Set after the loop, which marks each binding as an octet string. The 7 gives the binding
        // a value when firstType is an integer type.
        req->varBinds[0].type = firstType;
        req->varBinds[0].integer = 7;
        req->pduType = pdu;
        req->requestId = id;
        req->errorStatus = errorStatus;
        std::vector<std::uint8_t> out(kSnmpMaxSend);
        int length = 0;
        EXPECT_EQ(SnmpResult::Ok, SnmpEncode(*req, out.data(), int(out.size()), length));
        // The buffer starts at the largest send size and is cut to the encoded length.
        out.resize(std::size_t(length));
        return out;
    }
};

}  // namespace quorvel::console
