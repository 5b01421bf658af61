// The loader's side of the host's objects: its allocator rule, its strings and its map, checked on
// the C heap that natively stands in for the host's (AddressSanitizer reports any block released
// the wrong way, and LeakSanitizer any block not released).

#include "host/HostHeap.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// A string in raw storage, as a caller of another module hands one over: read, shortened and
// released by its capacity alone (a short string may keep a heap buffer; a buffer's size, and so
// the big allocation rule, comes from the capacity, not the length). An allocator that counts its
// blocks tells whether each went back the right way.
struct CountingHeap {
    static inline std::vector<void*> live;
    static void* allocate(std::size_t bytes) {
        live.push_back(std::malloc(bytes));
        return live.back();
    }
    static void release(void* block) {
        const auto found = std::find(live.begin(), live.end(), block);
        ASSERT_NE(found, live.end()) << "released a block this heap does not hold";
        live.erase(found);
        std::free(block);
    }
};
const host::RuntimeAllocator countingHeap{&CountingHeap::allocate, &CountingHeap::release};

TEST(HostString, ReadCutAndReleasedByItsCapacity) {
    const struct {
        std::size_t length;
        std::uint64_t capacity; // more than made strings get: reserved
        std::size_t cutTo;
    } rows[] = {{5, 15, 3}, {5, 31, 3}, {40, 47, 31}, {40, 4095, 31}, {4000, 4095, 31}, {9000, 9007, 4100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.capacity);
        const std::string text(row.length, 'q');
        host::HostString string{};
        char* characters = string.buffer.inlineText;
        if (row.capacity > 15) {
            characters = static_cast<char*>(host::allocateStorage(countingHeap, row.capacity + 1));
            string.buffer.heapText = characters;
        }
        std::memcpy(characters, text.data(), text.size() + 1);
        string.size = row.length;
        string.capacity = row.capacity;

        EXPECT_EQ(host::hostStringText(string), text);
        host::shortenString(string, row.cutTo);
        EXPECT_EQ(host::hostStringText(string), text.substr(0, row.cutTo));
        EXPECT_EQ(string.capacity, row.capacity) << "shortening keeps the buffer";
        EXPECT_EQ(characters[row.cutTo], '\0');
        host::destroyString(countingHeap, string);
        EXPECT_EQ(CountingHeap::live, std::vector<void*>{});
        EXPECT_EQ(string.capacity, 15u);
        EXPECT_EQ(string.size, 0u);
    }
}

TEST(HostString, ConstructedOnTheCallersHeapAsTheConstructorMakesIt) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{4080}}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'c');
        host::HostString string;
        host::constructString(countingHeap, string, text);
        EXPECT_EQ(string.capacity, host::runtime::stringCapacity(length));
        EXPECT_EQ(host::hostStringText(string), text);
        EXPECT_EQ(CountingHeap::live.size(), length > 15 ? 1u : 0u);
        host::destroyString(countingHeap, string);
        EXPECT_EQ(CountingHeap::live, std::vector<void*>{});
    }
}

// A vector grown and released on the caller's heap.
TEST(HostVector, GrownAndReleasedOnTheCallersHeap) {
    host::HostVector<std::uint8_t> vector{};
    ASSERT_TRUE(host::reserveVector(countingHeap, vector, 10));
    EXPECT_EQ(vector.end - vector.first, 10);
    vector.last = vector.first + 10;
    ASSERT_TRUE(host::reserveVector(countingHeap, vector, 5000));
    EXPECT_EQ(vector.end - vector.first, 5000) << "what is needed, being more than one and a half times";
    EXPECT_EQ(vector.last - vector.first, 10);
    EXPECT_EQ(CountingHeap::live.size(), 1u);
    host::releaseVector(countingHeap, vector);
    EXPECT_EQ(CountingHeap::live, std::vector<void*>{});
    EXPECT_EQ(vector.first, nullptr);
}

// Which allocator a module uses, by what it imports: operator new and delete from any library,
// else malloc and free of an MSVC C runtime, else the process heap (a statically linked runtime).
TEST(RuntimeAllocator, AModuleAllocatesWithWhatItsImportsName) {
    using hxza::ImportedLibrary;
    const ImportedLibrary kernel = {"KERNEL32.dll", {{"HeapAlloc", 0x100}, {"HeapFree", 0x108}}};
    const struct {
        const char* what;
        std::vector<ImportedLibrary> imports;
        std::string source;
        std::uint32_t allocateSlot;
        std::uint32_t releaseSlot;
    } rows[] = {
        {"nothing", {}, "the process heap", 0, 0},
        {"the process heap itself", {kernel}, "the process heap", 0, 0},
        {"the UCRT's API set", {kernel, {"api-ms-win-crt-heap-l1-1-0.dll", {{"free", 0x200}, {"malloc", 0x208}}}},
         "malloc and free of api-ms-win-crt-heap-l1-1-0.dll", 0x208, 0x200},
        {"the UCRT by its own name, in capitals", {{"UCRTBASE.DLL", {{"malloc", 0x300}, {"free", 0x308}}}},
         "malloc and free of UCRTBASE.DLL", 0x300, 0x308},
        {"an older runtime", {{"msvcr120.dll", {{"malloc", 0x400}, {"free", 0x408}}}}, "malloc and free of msvcr120.dll",
         0x400, 0x408},
        {"MinGW's msvcrt.dll, which MSVC builds do not link", {{"msvcrt.dll", {{"malloc", 0x500}, {"free", 0x508}}}},
         "the process heap", 0, 0},
        {"malloc without free", {{"ucrtbase.dll", {{"malloc", 0x600}}}}, "the process heap", 0, 0},
        {"operator new and delete first", {{"ucrtbase.dll", {{"malloc", 0x700}, {"free", 0x708}}},
                                           {"MSVCR100.dll", {{"??2@YAPEAX_K@Z", 0x710}, {"??3@YAXPEAX@Z", 0x718}}}},
         "operator new and delete of MSVCR100.dll", 0x710, 0x718},
    };
    for (const auto& row : rows) {
        const host::AllocatorSource source = host::allocatorSource(row.imports);
        EXPECT_EQ(host::describe(source), row.source) << row.what;
        EXPECT_EQ(source.allocateSlot, row.allocateSlot) << row.what;
        EXPECT_EQ(source.releaseSlot, row.releaseSlot) << row.what;
    }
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
