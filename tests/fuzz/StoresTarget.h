#pragma once
// The body of the two store section targets: a "customFlags" or "customWork" payload read into a
// store map that already holds a store (a load replaces every store). Afterwards:
// - there is one store per distinct name among the payload's whole records, named by its name
//   field up to the first NUL (at most 31 bytes), and holding a copy of the first record of that
//   name whose name field is terminated right after the name;
// - writing the stores and reading them back gives the same stores.

#include "FuzzSupport.h"

#include "cosave/CustomSections.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace hxza::fuzz {

template <class Record>
bool sameStores(const std::map<std::string, Record>& a, const std::map<std::string, Record>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && std::memcmp(&x.second, &y.second, sizeof(Record)) == 0;
    });
}

template <class Record>
int fuzzStores(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, Record> stores;
    Record stale{};
    std::memcpy(stale.name, "stale", 6);
    stores.emplace("stale", stale);

    const ByteVector payload(data, data + size);
    cosave::readStores(stores, payload);

    std::map<std::string, Record> expected;
    for (std::size_t at = 0; at + sizeof(Record) <= size; at += sizeof(Record)) {
        Record record;
        std::memcpy(&record, data + at, sizeof(Record));
        std::size_t length = 0;
        while (length < sizeof(record.name) - 1 && record.name[length] != '\0') {
            ++length;
        }
        record.name[length] = '\0';
        expected.try_emplace(std::string(record.name, length), record);
    }
    HXZA_FUZZ_CHECK(sameStores(stores, expected));

    std::map<std::string, Record> again;
    cosave::readStores(again, cosave::writeStores(stores));
    HXZA_FUZZ_CHECK(sameStores(again, stores));
    return 0;
}

} // namespace hxza::fuzz
