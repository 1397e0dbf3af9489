// A search's datagram as the send dialog takes it: the decode against the
// search's request and the reply rules, then the typed-address checks on the
// same bytes as text.
#include "quorvel/console/app/send/search.h"
#include "quorvel/console/app/send/targets.h"

#include "quorvel/ui/services.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quorvel::console;
    static const bool scripted = (quorvel::ui::UseScript({}), true);
    (void)scripted;
    static SnmpEngine engine;
    static SendSearch search(engine, false);
    static std::vector<std::uint8_t> request;
    static const bool prepared = search.PrepareRequest(request);
    if (!prepared) __builtin_trap();
    const std::vector<std::uint8_t> datagram(data, data + size);
    if (auto t = search.TakeReply(datagram, "127.0.0.9", "Quorvel QL-5380N")) {
        if (t->description.size() > kReplyTextMost || t->name.size() > kReplyTextMost ||
            t->location.size() > kReplyTextMost)
            __builtin_trap();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    IsValidTypedAddress(text, false);
    IsValidTypedAddress(text, true);
    return 0;
}
