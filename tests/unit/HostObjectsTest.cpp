// The loader's side of the host's objects: its allocator rule, its strings and its map, checked on
// the C heap that natively stands in for the host's (AddressSanitizer reports any block released
// the wrong way, and LeakSanitizer any block not released).

#include "host/HostHeap.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace hxza;

// Allocator storage: small requests as they are; from 4096 bytes on aligned to 32, with the
// block's address in the 8 bytes before and at most 39 bytes before the storage.
TEST(HostHeap, StorageFollowsTheHostAllocatorsBigAllocationRule) {
    const struct {
        std::size_t bytes;
        bool big;
    } rows[] = {{1, false}, {24, false}, {4095, false}, {4096, true}, {6000, true}, {1 << 20, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        auto* storage = static_cast<std::uint8_t*>(host::allocateHostStorage(row.bytes));
        ASSERT_NE(storage, nullptr);
        std::memset(storage, 0xA5, row.bytes); // AddressSanitizer: all of it is usable
        const auto address = reinterpret_cast<std::uintptr_t>(storage);
        if (row.big) {
            const std::uintptr_t block = reinterpret_cast<const std::uintptr_t*>(storage)[-1];
            EXPECT_EQ(address % 32, 0u);
            EXPECT_GE(address - block, sizeof(void*));
            EXPECT_LE(address - block, 39u);
        }
        host::releaseHostStorage(storage, row.bytes);
    }
    EXPECT_EQ(host::allocateHostStorage(0), nullptr);
    host::releaseHostStorage(nullptr, 0);
}

// A host string of `length` characters, as the host's constructor makes it: inside the object up
// to 15, else capacity rounded up to a multiple of 16, minus 1.
TEST(HostString, MadeAsTheHostsConstructorMakesIt) {
    const struct {
        std::size_t length;
        std::uint64_t capacity;
    } rows[] = {{0, 15}, {1, 15}, {15, 15}, {16, 31}, {31, 31}, {32, 47}, {4079, 4079}, {4080, 4095}, {9000, 9007}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        std::string text(row.length, 'x');
        for (std::size_t i = 0; i < row.length; ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        host::OwnedHostString string(text);
        const host::HostString& raw = *string.get();
        EXPECT_EQ(raw.size, row.length);
        EXPECT_EQ(raw.capacity, row.capacity);
        const char* characters = row.capacity == 15 ? raw.buffer.inlineText : raw.buffer.heapText;
        EXPECT_EQ(std::string(characters), text) << "NUL-terminated";
        if (row.capacity + 1 >= 4096) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(characters) % 32, 0u) << "a big allocation";
        }
        EXPECT_EQ(string.text(), text);
    }
    EXPECT_EQ(host::OwnedHostString().text(), "");
}

// A map walked in key order and searched by key through the SDK's HostMap, over trees of every
// shape the fake builds (an empty one, one entry, negative keys, more than a block holds).
TEST(HostMap, WalksInKeyOrderAndFindsByKey) {
    for (const std::size_t entries : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{410}}) {
        SCOPED_TRACE(entries);
        test::FakeHost fake(0, 0, entries);
        const test::RecordTree& seen = fake.seenTree();
        const test::KeyedRecords& model = fake.model(seen);

        std::vector<std::int32_t> keys;
        for (const auto& node : seen) {
            keys.push_back(node.key);
            EXPECT_EQ(node.value, model.at(node.key));
        }
        std::vector<std::int32_t> expected;
        for (const auto& [key, record] : model) {
            expected.push_back(key);
        }
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(seen.empty(), entries == 0);
        for (const auto& [key, record] : model) {
            ASSERT_NE(seen.find(key), nullptr) << key;
            EXPECT_EQ(seen.find(key)->value, record);
            EXPECT_EQ(seen.find(key + 1), nullptr) << "keys lie 13 apart";
            EXPECT_EQ(seen.lowerBound(key - 12), seen.find(key));
        }
        EXPECT_EQ(seen.lowerBound(INT32_MAX), nullptr);
    }
}

} // namespace
