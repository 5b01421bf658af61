#pragma once
// The "customFlags" and "customWork" sections: every store's record, byte for byte, in name order.
// No header: the payload's length says how many records it holds.

#include <HXZAModLoader/ModLoader.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace hxza::cosave {

template <class Record>
ByteVector writeStores(const std::map<std::string, Record>& stores) {
    ByteVector payload;
    payload.reserve(stores.size() * sizeof(Record));
    for (const auto& store : stores) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&store.second);
        payload.insert(payload.end(), bytes, bytes + sizeof(Record));
    }
    return payload;
}

// Replaces `stores` with the payload's whole records; trailing bytes of a partial record are
// ignored, and of two records with one name the first stays.
template <class Record>
void readStores(std::map<std::string, Record>& stores, const ByteVector& payload) {
    stores.clear();
    const std::size_t count = payload.size() / sizeof(Record);
    for (std::size_t i = 0; i < count; ++i) {
        Record record;
        std::memcpy(&record, payload.data() + i * sizeof(Record), sizeof(Record));
        // A name field without a NUL cannot come from the loader; it is read as its first 31
        // bytes and the record's name field is terminated to match, so the store stays
        // reachable by that name.
        constexpr std::size_t maxName = sizeof(record.name) - 1;
        const std::size_t length = std::find(record.name, record.name + maxName, '\0') - record.name;
        record.name[length] = '\0';
        stores.try_emplace(std::string(record.name, length), record);
    }
}

} // namespace hxza::cosave
