#include "cosave/CustomSections.h"

#include <HXZAModLoader/ModLoader.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using hxza::cosave::readStores;
using hxza::cosave::writeStores;

// A store as the loader creates it (zero, then the name), with contents that differ per seed.
template <class Record>
Record store(const std::string& name, std::uint8_t seed) {
    Record record{};
    std::memcpy(record.name, name.data(), name.size());
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = sizeof(record.name); i < sizeof(Record); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return record;
}

template <class Record>
ByteVector bytesOf(const Record& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    return ByteVector(bytes, bytes + sizeof(Record));
}

template <class Record>
ByteVector concat(const std::vector<Record>& records) {
    ByteVector out;
    for (const Record& record : records) {
        const ByteVector bytes = bytesOf(record);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The stores' names and their records' bytes, for comparing whole maps.
template <class Record>
std::map<std::string, ByteVector> contents(const std::map<std::string, Record>& stores) {
    std::map<std::string, ByteVector> out;
    for (const auto& [name, record] : stores) {
        out[name] = bytesOf(record);
    }
    return out;
}

TEST(CustomSections, StoresAreWrittenInNameOrder) {
    const CustomFlags beta = store<CustomFlags>("beta", 1);
    const CustomFlags alpha = store<CustomFlags>("alpha", 2);
    std::map<std::string, CustomFlags> stores;
    stores.emplace("beta", beta);
    stores.emplace("alpha", alpha);

    const ByteVector payload = writeStores(stores);
    ASSERT_EQ(payload.size(), 320u);
    EXPECT_EQ(payload, concat<CustomFlags>({alpha, beta}));
}

// Both record types, written and read back: the same stores, byte for byte.
TEST(CustomSections, ReadingWhatWasWrittenGivesTheSameStores) {
    std::map<std::string, CustomFlags> flags;
    std::map<std::string, CustomWork> work;
    for (const std::string& name : std::vector<std::string>{"", "a", "B", "quest.chapter2", std::string(31, 'n')}) {
        flags.emplace(name, store<CustomFlags>(name, static_cast<std::uint8_t>(name.size())));
        work.emplace(name, store<CustomWork>(name, static_cast<std::uint8_t>(name.size() + 100)));
    }
    std::map<std::string, CustomFlags> flagsRead;
    std::map<std::string, CustomWork> workRead;
    readStores(flagsRead, writeStores(flags));
    readStores(workRead, writeStores(work));
    EXPECT_EQ(contents(flagsRead), contents(flags));
    EXPECT_EQ(contents(workRead), contents(work));
}

// 2,200 bytes: two whole work records and 88 bytes of a third, which is ignored even though its
// name is complete.
TEST(CustomSections, PartialRecordAtTheEndIsIgnored) {
    const CustomWork first = store<CustomWork>("first", 3);
    const CustomWork second = store<CustomWork>("second", 4);
    ByteVector payload = concat<CustomWork>({second, first, store<CustomWork>("third", 5)});
    payload.resize(2200);

    std::map<std::string, CustomWork> stores;
    readStores(stores, payload);
    EXPECT_EQ(contents(stores), (std::map<std::string, ByteVector>{{"first", bytesOf(first)},
                                                                   {"second", bytesOf(second)}}));
}

TEST(CustomSections, FirstRecordOfANameWins) {
    const CustomFlags first = store<CustomFlags>("twin", 6);
    const CustomFlags second = store<CustomFlags>("twin", 7);
    std::map<std::string, CustomFlags> stores;
    readStores(stores, concat<CustomFlags>({first, second}));
    EXPECT_EQ(contents(stores), (std::map<std::string, ByteVector>{{"twin", bytesOf(first)}}));
}

// A payload holds exactly the stores: reading replaces whatever the maps held, and a payload
// shorter than one record (the empty one of a save without stores included) empties them.
TEST(CustomSections, NoStoresMeansAnEmptyPayloadAndBack) {
    EXPECT_TRUE(writeStores(std::map<std::string, CustomFlags>{}).empty());
    EXPECT_TRUE(writeStores(std::map<std::string, CustomWork>{}).empty());

    for (const std::size_t size : {std::size_t(0), std::size_t(1), sizeof(CustomFlags) - 1}) {
        std::map<std::string, CustomFlags> stores{{"old", store<CustomFlags>("old", 8)}};
        readStores(stores, ByteVector(size, 0x61));
        EXPECT_TRUE(stores.empty()) << "payload of " << size << " bytes";
    }

    std::map<std::string, CustomWork> work{{"old", store<CustomWork>("old", 9)}};
    const CustomWork fresh = store<CustomWork>("new", 10);
    readStores(work, bytesOf(fresh));
    EXPECT_EQ(contents(work), (std::map<std::string, ByteVector>{{"new", bytesOf(fresh)}}));
}

// A store is named by its name field up to the first NUL; the record is kept byte for byte. A
// name field without any NUL (which the loader never writes) names the store by its first 31
// bytes, and the kept record's name field is terminated to match, so the store is the one that
// name looks up.
TEST(CustomSections, StoreNameIsTheNameFieldUpToItsNul) {
    const struct {
        std::string field; // the 32-byte name field, zero-filled after these bytes
        std::string name;
    } rows[] = {
        {"alpha", "alpha"},
        {"", ""},
        {std::string("ab\0junk", 7), "ab"},
        {std::string(31, 'n'), std::string(31, 'n')},
        {std::string(32, 'x'), std::string(31, 'x')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CustomFlags record = store<CustomFlags>("", 11);
        std::memcpy(record.name, row.field.data(), row.field.size());

        std::map<std::string, CustomFlags> stores;
        readStores(stores, bytesOf(record));
        ASSERT_EQ(stores.size(), 1u);
        ASSERT_EQ(stores.begin()->first, row.name);

        CustomFlags expected = record;
        expected.name[31] = '\0';
        EXPECT_EQ(bytesOf(stores.begin()->second), bytesOf(expected));
    }
}

} // namespace
