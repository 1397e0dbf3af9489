// The person block: records as places in one text.

#include "quorvel/addressbook/records.h"

namespace quorvel::addressbook {

// Text is only ever appended, each field closed by a zero that its length leaves out: "ab" placed
// at 0 has length 2, and the next field starts at 3.
void PersonBlock::Place(Record& r, const AddressEntry& e)
{
    const std::string* fields[4] = {&e.serviceName, &e.email, &e.name, &e.memo};
    for (int i = 0; i < 4; ++i) {
        r.offset[i] = static_cast<std::uint32_t>(text_.size());
        r.length[i] = static_cast<std::uint16_t>(fields[i]->size());
        text_.append(*fields[i]);
        text_.push_back('\0');
    }
}

std::uint32_t PersonBlock::Append(const AddressEntry& e)
{
    Record r;
    Place(r, e);
    records_.push_back(r);
    deleted_.push_back(e.deleted ? 1 : 0);
    return count() - 1;
}

// The position must exist already. The record is pointed at newly appended text, and its old text
// stays in text_ unused.
void PersonBlock::Replace(std::uint32_t pos, const AddressEntry& e)
{
    Place(records_[pos], e);
    deleted_[pos] = e.deleted ? 1 : 0;
}

// Compares contents, not offsets, so blocks that were built or replaced in different ways can
// still be equal.
bool PersonBlock::operator==(const PersonBlock& o) const
{
    if (count() != o.count()) return false;
    for (std::uint32_t p = 0; p < count(); ++p) {
        PersonView a = (*this)[p], b = o[p];
        if (a.deleted != b.deleted || a.serviceName != b.serviceName || a.email != b.email || a.name != b.name ||
            a.memo != b.memo)
            return false;
    }
    return true;
}

}  // namespace quorvel::addressbook
