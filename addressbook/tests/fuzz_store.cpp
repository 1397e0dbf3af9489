// The store's file readers on any bytes. Input: one byte choosing the code
// page, a u16 length of the personal.inf part, then personal.inf and group.inf.
// What was read must write and read back the same, undamaged; the load's
// reading gives the same records and keys that order as the insertion rule.
#include "address_files_private.h"
#include "quorvel/addressbook/address_files.h"
#include "quorvel/addressbook/sorted_index.h"
#include "quorvel/addressbook/text_rules.h"
#include "sorted_private.h"
#include "text_private.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvel::addressbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const unsigned cp = data[0] & 1 ? 932 : 1252;
    std::size_t split = std::min<std::size_t>(size - 3, data[1] | data[2] << 8);
    std::string_view personal(reinterpret_cast<const char*>(data) + 3, split);
    std::string_view group(reinterpret_cast<const char*>(data) + 3 + split, size - 3 - split);

    PersonalFile p = ParsePersonalFile(std::string(personal), cp);
    // The first person of a name, as the store's lookup answers.
    auto find = [cp](const PersonBlock& persons) {
        return [&persons, cp](std::string_view name) {
            for (std::uint32_t i = 0; i < persons.count(); ++i)
                if (EqualNames(persons.serviceName(i), name, cp)) return int(i);
            return kNoRecord;
        };
    };
    GroupFile g = ParseGroupFile(group, cp, find(p.block));

    std::string personalAgain = FormatPersonalFile(p.block);
    std::string groupAgain = FormatGroupFile(g.groups, &p.block);
    PersonalFile p2 = ParsePersonalFile(personalAgain, cp);
    GroupFile g2 = ParseGroupFile(groupAgain, cp, find(p2.block));
    if (p2.damaged || g2.damaged || !(p2.block == p.block) || g2.groups != g.groups) std::abort();

    std::vector<std::string_view> keys, emails;
    for (std::uint32_t i = 0; i < p.block.count(); ++i) {
        keys.push_back(p.block.serviceName(i));
        emails.push_back(p.block.email(i));
        IsValidName(p.block[i].name, cp);
    }
    if (keys.size() <= 200 && SortKeys(keys, cp).positions != SortKeysByInsertion(keys, cp).positions) std::abort();

    // As the store's load reads: the same records, the keys it takes of them
    // are the texts' own, and they order as the texts do.
    LoadedKeys loaded;
    PersonalFile k = ParsePersonalFile(std::string(personal), cp, loaded);
    if (!(k.block == p.block) || k.damaged != p.damaged || loaded.service.size() != keys.size() ||
        loaded.email.size() != keys.size() || loaded.probes.size() != keys.size())
        std::abort();
    const auto& lead = text_private::LeadBytesOf(cp);
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        const NameLookup::Probe want = NameLookup::Of(keys[i], lead), got = loaded.probes[i];
        if (loaded.service[i] != keys[i] || loaded.email[i] != emails[i] || got.hash != want.hash ||
            got.length != want.length || got.prefix != want.prefix || got.second != want.second ||
            loaded.serviceSecond[i] != want.second ||
            loaded.emailSecond[i] != text_private::FoldedWord(emails[i], lead, text_private::HasLeadBytes(lead), 8))
            std::abort();
    }
    if (keys.size() <= 200) {
        sorted_private::KeyOrder service, email;
        service.BuildFrom(loaded.serviceItems, loaded.service, cp, {nullptr, loaded.serviceSecond.data()});
        email.BuildFrom(loaded.emailItems, loaded.email, cp, {nullptr, loaded.emailSecond.data()});
        if (service.Index().positions != SortKeysByInsertion(keys, cp).positions ||
            email.Index().positions != SortKeysByInsertion(emails, cp).positions)
            std::abort();
    }
    return 0;
}
