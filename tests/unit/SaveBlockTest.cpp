#include "cosave/SaveBlock.h"

#include "core/Log.h"

#include "FakeHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace hxza::test;
namespace cosave = hxza::cosave;
using cosave::ZA;
using cosave::ZB;
using saveblock::blockSize;
using saveblock::campaignRegionOffsets;
using saveblock::campaignRegions;
using saveblock::campaignRegionSize;
using saveblock::topRegions;

cosave::Campaign campaignOf(int campaign) {
    return static_cast<cosave::Campaign>(campaign);
}

// A block in heap memory of exactly blockSize bytes, first filled with a byte that the build
// must overwrite everywhere.
ByteVector builtBlock(FakeHost& fake) {
    ByteVector block(blockSize, 0xCC);
    cosave::buildSaveBlock(fake.state(), block.data());
    return block;
}

template <class T>
HostVector<T>& vectorAt(std::uint8_t* record, std::size_t field) {
    return *reinterpret_cast<HostVector<T>*>(record + field);
}

void append(ByteVector& out, const std::uint8_t* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
}

// ---------------------------------------------------------------------------------------------
// What the block must hold, worked out from the fake's own bookkeeping

// A handle as the block stores it: its byte, three zero bytes, the first two (form A) or all
// three (form B) of its 32-bit fields, then its body.
ByteVector formOf(const Handle& handle, std::size_t fields) {
    ByteVector form(4, 0);
    form[0] = handle.flag;
    append(form, reinterpret_cast<const std::uint8_t*>(handle.fields), 4 * fields);
    append(form, handle.body, saveblock::handleBodySize);
    return form;
}

ByteVector expectedRegion(const FakeHost& fake, const Region& region, std::uint8_t* record) {
    std::uint8_t* data = record ? record + region.field : nullptr;
    const std::size_t size = region.slots * region.slotSize;
    ByteVector out;
    switch (region.kind) {
    case RegionKind::FieldBlock:
        append(out, data, region.slotSize);
        break;
    case RegionKind::ScanMap:
    case RegionKind::RecordMap:
    case RegionKind::SeenMap: {
        const RecordTree& tree =
            region.kind == RegionKind::SeenMap ? fake.seenTree() : *reinterpret_cast<RecordTree*>(data);
        for (const auto& [key, entry] : fake.model(tree)) {
            if (out.size() < size) {
                append(out, entry, region.slotSize);
            }
        }
        break;
    }
    case RegionKind::HandlesA:
    case RegionKind::HandlesB: {
        const auto& handles = vectorAt<Handle*>(record, region.field);
        for (Handle** h = handles.first; h != handles.last && out.size() < size; ++h) {
            const ByteVector form = formOf(**h, region.kind == RegionKind::HandlesB ? 3 : 2);
            out.insert(out.end(), form.begin(), form.end());
        }
        break;
    }
    case RegionKind::Records: {
        const auto& records = vectorAt<std::uint8_t*>(record, region.field);
        for (std::uint8_t** r = records.first; r != records.last && out.size() < size; ++r) {
            append(out, *r, region.slotSize);
        }
        break;
    }
    case RegionKind::Values: {
        const auto& values = vectorAt<std::uint32_t>(record, region.field);
        for (const std::uint32_t* v = values.first; v != values.last && out.size() < size; ++v) {
            append(out, reinterpret_cast<const std::uint8_t*>(v), 4);
        }
        break;
    }
    case RegionKind::Reserved:
        break;
    }
    out.resize(size, 0); // slots without a source stay zero
    return out;
}

// Sub-record entry k: byte +0 and the 40 bytes after it, three zero bytes, then form A of the
// handle at +0x30 and of the ten handles at +0x48.
ByteVector expectedSubRecordEntry(const FakeHost& fake, std::size_t k) {
    const std::uint8_t* sub = fake.subRecord(k);
    ByteVector out(sub, sub + 41);
    out.resize(44, 0);
    for (std::size_t offset = 0x30; offset < saveblock::subRecordSourceSize; offset += sizeof(Handle)) {
        if (offset == 0x30 || offset >= 0x48) {
            const ByteVector form = formOf(*reinterpret_cast<const Handle*>(sub + offset), 2);
            out.insert(out.end(), form.begin(), form.end());
        }
    }
    return out;
}

// Where `actual` first differs from `expected`, by slot.
::testing::AssertionResult holds(const std::uint8_t* actual, const ByteVector& expected, std::size_t slotSize) {
    const auto [wanted, got] = std::mismatch(expected.begin(), expected.end(), actual);
    if (wanted == expected.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(wanted - expected.begin());
    return ::testing::AssertionFailure() << "slot " << at / slotSize << " byte " << at % slotSize << " is "
                                         << int(*got) << ", expected " << int(*wanted);
}

// ---------------------------------------------------------------------------------------------
// Building

TEST(SaveBlockBuild, BlockStartsWithVersion19) {
    FakeHost fake;
    const ByteVector block = builtBlock(fake);
    EXPECT_EQ(blockSize, 843'568u);
    EXPECT_EQ(ByteVector(block.begin(), block.begin() + 4), (ByteVector{19, 0, 0, 0}));
    EXPECT_EQ(campaignRegionOffsets[ZA], 0xB010u);
    EXPECT_EQ(campaignRegionOffsets[ZB], 0x6C7A0u);
}

// Every byte of the block, region by region: field blocks as raw copies, maps in key order up to
// their slots, vectors in order up to their slots, handles in their form, the rest zero. The
// fake's vectors and maps are shorter than, as long as, or longer than their regions.
TEST(SaveBlockBuild, EveryRegionHoldsItsSource) {
    FakeHost fake;
    const ByteVector block = builtBlock(fake);
    for (const Region& region : topRegions) {
        EXPECT_TRUE(holds(block.data() + region.blockOffset, expectedRegion(fake, region, fake.recordOf(region, -1)),
                          region.slotSize))
            << "top region at 0x" << std::hex << region.blockOffset;
    }
    for (std::size_t k = 0; k < saveblock::subRecordCount; ++k) {
        EXPECT_TRUE(holds(block.data() + saveblock::subRecordOffset + saveblock::subRecordEntrySize * k,
                          expectedSubRecordEntry(fake, k), saveblock::subRecordEntrySize))
            << "sub-record entry " << k;
    }
    for (int campaign = 0; campaign < 2; ++campaign) {
        for (const Region& region : campaignRegions) {
            EXPECT_TRUE(holds(block.data() + campaignRegionOffsets[campaign] + region.blockOffset,
                              expectedRegion(fake, region, fake.recordOf(region, campaign)), region.slotSize))
                << (campaign == ZA ? "ZA" : "ZB") << " region at 0x" << std::hex << region.blockOffset;
        }
    }
}

TEST(SaveBlockBuild, ScanSlotsHoldTheEntriesOfTheLowestKeys) {
    FakeHost fake(450, 10);
    const ByteVector block = builtBlock(fake);
    for (int campaign = 0; campaign < 2; ++campaign) {
        SCOPED_TRACE(campaign == ZA ? "ZA" : "ZB");
        std::vector<std::int32_t> lowestKeys;
        for (const auto& [key, record] : fake.model(fake.scanTree(campaign))) {
            if (lowestKeys.size() < blockScanSlots) {
                lowestKeys.push_back(key);
            }
        }
        std::vector<std::int32_t> slotIds;
        for (std::size_t i = 0; i < blockScanSlots; ++i) {
            const auto id = loadAt<std::uint16_t>(block.data() + campaignRegionOffsets[campaign] + 4 * i);
            if (id != 0) {
                slotIds.push_back(id);
            }
        }
        EXPECT_EQ(slotIds, lowestKeys);
    }
    EXPECT_EQ(fake.model(fake.scanTree(ZA)).size(), 450u);
    EXPECT_EQ(fake.model(fake.scanTree(ZB)).size(), 10u);
}

TEST(SaveBlockBuild, HandleFormsKeepTheFlagTheFieldsAndTheBody) {
    FakeHost fake;
    std::uint8_t* S = fake.campaignRecord(ZA, saveblock::S);
    ByteVector body(saveblock::handleBodySize);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    for (const std::size_t field : {0x20, 0x38}) {
        Handle& handle = *vectorAt<Handle*>(S, field).first[0];
        handle.flag = 0xF1;
        std::memset(handle.unknown01, 0xEE, 3);
        handle.fields[0] = 0x04030201;
        handle.fields[1] = 0x08070605;
        handle.fields[2] = 0x0C0B0A09;
        std::memcpy(handle.body, body.data(), body.size());
    }
    const ByteVector block = builtBlock(fake);

    const std::uint8_t* formA = block.data() + campaignRegionOffsets[ZA] + 0x640;
    EXPECT_EQ(ByteVector(formA, formA + 12), (ByteVector{0xF1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ByteVector(formA + 12, formA + 576), body);

    const std::uint8_t* formB = block.data() + campaignRegionOffsets[ZA] + 0x2A944;
    EXPECT_EQ(ByteVector(formB, formB + 16), (ByteVector{0xF1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ByteVector(formB + 16, formB + 580), body);
}

// A host vector that was never filled is three null pointers.
TEST(SaveBlockBuild, VectorsWithoutStorageLeaveTheirSlotsZero) {
    FakeHost fake;
    fake.setValueVector(ZA, 0, 0);
    fake.setVector<std::uint8_t*>(fake.campaignRecord(ZA, saveblock::E) + 0x68, 0, 0);
    fake.setVector<Handle*>(fake.campaignRecord(ZA, saveblock::S) + 0xB0, 0, 0);
    const ByteVector block = builtBlock(fake);
    const std::uint8_t* region = block.data() + campaignRegionOffsets[ZA];
    for (const std::size_t offset : {0x54FD0, 0x55138, 0x31A8C}) {
        const auto& found = *std::find_if(campaignRegions.begin(), campaignRegions.end(),
                                          [&](const Region& r) { return r.blockOffset == offset; });
        EXPECT_TRUE(holds(region + offset, ByteVector(found.slots * found.slotSize, 0), found.slotSize))
            << "region at 0x" << std::hex << offset;
    }
}

// ---------------------------------------------------------------------------------------------
// Applying

// A first-difference report instead of a dump of two 800 KB vectors.
::testing::AssertionResult sameBlock(const ByteVector& actual, const ByteVector& expected) {
    const auto [got, wanted] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (got == actual.end()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "first difference at block offset 0x" << std::hex << (got - actual.begin());
}

// A save, then the game moves on, then that save is loaded: every byte the block holds is back,
// nothing else is touched (handles keep their bodies, records beyond their slots keep their
// bytes), and building again gives the same block.
TEST(SaveBlockLoad, RestoresEverythingTheBlockHolds) {
    FakeHost fake;
    const ByteVector block = builtBlock(fake);
    // The scan slots of ZA, then of ZB, in slot order, reach the host's setScanData.
    std::vector<ScanCall> expectedCalls;
    for (int campaign = 0; campaign < 2; ++campaign) {
        std::size_t slots = 0;
        for (const auto& [key, record] : fake.model(fake.scanTree(campaign))) {
            if (slots++ == blockScanSlots) {
                break;
            }
            expectedCalls.push_back(
                {fake.campaignRecord(campaign, saveblock::S), key, loadAt<std::uint16_t>(record + 2)});
        }
    }
    ASSERT_EQ(expectedCalls.size(), 400u + 10u);

    fake.scramble();
    cosave::applySaveBlock(fake.state(), block.data());

    EXPECT_TRUE(fake.restoredAfterLoad());
    EXPECT_EQ(fake.scanCalls, expectedCalls);
    for (int campaign = 0; campaign < 2; ++campaign) {
        const auto& built = fake.builtValues(campaign);
        EXPECT_EQ(fake.values(campaign), std::vector<std::uint32_t>(built.begin(), built.begin() + 90));
    }
    // The host re-reads its sound state.
    EXPECT_EQ(fake.soundStruct()[saveblock::soundReloadFlag], 1);
    for (std::uint8_t* node : fake.soundNodes()) {
        EXPECT_EQ(node[saveblock::soundNodeFlag], 1);
    }
    EXPECT_TRUE(sameBlock(builtBlock(fake), block));
}

// A block saved with more elements than the live vectors now hold: only live elements are
// written (AddressSanitizer watches the exactly sized element arrays), and elements beyond a
// region's slots are left alone.
TEST(SaveBlockLoad, FullBlockWritesOnlyTheLiveElementsOfShorterVectors) {
    FakeHost fake;
    const ByteVector block(blockSize, 0x5A);
    cosave::applySaveBlock(fake.state(), block.data());

    const auto allFilled = [](const std::uint8_t* bytes, std::size_t size) {
        return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0x5A; });
    };
    for (int campaign = 0; campaign < 2; ++campaign) {
        for (const Region& region : campaignRegions) {
            SCOPED_TRACE(::testing::Message() << (campaign == ZA ? "ZA" : "ZB") << " region at 0x" << std::hex
                                              << region.blockOffset);
            std::uint8_t* record = fake.recordOf(region, campaign);
            if (region.kind == RegionKind::Records) {
                const auto& records = vectorAt<std::uint8_t*>(record, region.field);
                ASSERT_EQ(std::size_t(records.last - records.first), liveElements(region.blockOffset));
                for (std::size_t i = 0; i < liveElements(region.blockOffset); ++i) {
                    EXPECT_EQ(allFilled(records.first[i], region.slotSize), i < region.slots) << "record " << i;
                    EXPECT_FALSE(allFilled(records.first[i] + region.slotSize, 8)) << "bytes after the slot, " << i;
                }
            } else if (region.kind == RegionKind::HandlesA || region.kind == RegionKind::HandlesB) {
                const auto& handles = vectorAt<Handle*>(record, region.field);
                ASSERT_EQ(std::size_t(handles.last - handles.first), liveElements(region.blockOffset));
                for (std::size_t i = 0; i < liveElements(region.blockOffset); ++i) {
                    const Handle& handle = *handles.first[i];
                    const bool written = handle.flag == 0x5A && allFilled(handle.body, saveblock::handleBodySize);
                    EXPECT_EQ(written, i < region.slots) << "handle " << i;
                }
            }
        }
    }
}

// The block's nonzero values go after what the live vector already holds. Storage too small
// for them is replaced as the host's vector grows (one and a half times, or what is needed), from
// the host's allocator: 4096 bytes and more come aligned to 32 with the block's address before
// them. The old storage goes back to the host's heap (AddressSanitizer reports it otherwise).
TEST(SaveBlockLoad, NonzeroValuesAreAppendedGrowingTheStorageAsTheHostDoes) {
    std::vector<std::pair<std::size_t, std::uint32_t>> everySlot;
    std::vector<std::uint32_t> everyValue;
    for (std::uint32_t i = 0; i < 90; ++i) {
        everySlot.emplace_back(i, 1000 + i);
        everyValue.push_back(1000 + i);
    }
    const auto heldValues = [](std::size_t count) {
        std::vector<std::uint32_t> held(count);
        for (std::size_t i = 0; i < count; ++i) {
            held[i] = static_cast<std::uint32_t>(7 + 3 * i);
        }
        return held;
    };
    const auto concat = [](std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        std::vector<std::uint32_t> held;
        std::size_t capacity;
        std::vector<std::pair<std::size_t, std::uint32_t>> slots; // the rest are zero
        std::vector<std::uint32_t> after;
        std::size_t capacityAfter;
    } rows[] = {
        {"into room to spare, zero slots skipped", {1, 2}, 8, {{0, 5}, {1, 0}, {2, 7}, {89, 9}}, {1, 2, 5, 7, 9}, 8},
        {"exactly into the room left", {1, 2}, 4, {{0, 5}, {1, 7}}, {1, 2, 5, 7}, 4},
        {"one and a half times the storage", {1, 2, 3, 4}, 4, {{0, 5}}, {1, 2, 3, 4, 5}, 6},
        {"what is needed, above one and a half times", {1, 2}, 2, {{0, 5}, {1, 7}, {2, 9}}, {1, 2, 5, 7, 9}, 5},
        {"nothing stored, no storage made", {}, 0, {}, {}, 0},
        {"no storage yet", {}, 0, {{0, 5}}, {5}, 1},
        {"all 90 slots into no storage", {}, 0, everySlot, everyValue, 90},
        {"small storage grows into a big allocation", heldValues(1000), 1000, everySlot,
         concat(heldValues(1000), everyValue), 1500},
        {"a big allocation grows into another", heldValues(1100), 1100, everySlot, concat(heldValues(1100), everyValue),
         1650},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeHost fake(0, 0, 0);
        std::uint32_t* storage = fake.setValueVector(ZB, row.held.size(), row.capacity);
        std::copy(row.held.begin(), row.held.end(), storage);
        ByteVector region(campaignRegionSize, 0);
        for (const auto& [slot, value] : row.slots) {
            storeAt(region.data() + 0x54FD0 + 4 * slot, value);
        }

        cosave::applyCampaignBlock(fake.state(), region.data(), ZB);
        const auto& vector = fake.valueVector(ZB);
        EXPECT_EQ(fake.values(ZB), row.after);
        EXPECT_EQ(static_cast<std::size_t>(vector.end - vector.first), row.capacityAfter);
        EXPECT_EQ(vector.first == storage, row.capacityAfter == row.capacity) << "storage replaced only to grow";
        if (row.capacityAfter * sizeof(std::uint32_t) >= 4096) {
            const auto address = reinterpret_cast<std::uintptr_t>(vector.first);
            const std::uintptr_t block = reinterpret_cast<const std::uintptr_t*>(vector.first)[-1];
            EXPECT_EQ(address % 32, 0u);
            EXPECT_GE(address - block, sizeof(void*));
            EXPECT_LE(address - block, 39u);
        }
    }
}

// Seen slots and the slots of the record maps find their live record by key, wherever they sit
// in the block; keys the live map lacks are skipped. An empty seen slot names id 0 (and so
// clears the record of id 0, if there is one), while an empty slot of a record map is skipped.
TEST(SaveBlockLoad, MapSlotsFindTheirRecordsByKey) {
    FakeHost fake(0, 0, 0);
    const auto keyed = [](std::int32_t key, std::uint8_t fill, std::size_t size) {
        ByteVector bytes(size, fill);
        storeAt(bytes.data(), key);
        return bytes;
    };
    const auto record = [&](const ByteVector& bytes) {
        std::uint8_t* at = fake.allocate(bytes.size());
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    };
    std::uint8_t* seen0 = record(keyed(0, 0xA0, 16));
    std::uint8_t* seen10 = record(keyed(10, 0xA1, 16));
    std::uint8_t* seen30 = record(keyed(30, 0xA3, 16));
    fake.setTree(fake.seenTree(), {{0, seen0}, {10, seen10}, {30, seen30}});
    std::uint8_t* d0 = record(keyed(0, 0xD0, 16));
    std::uint8_t* d5 = record(keyed(5, 0xD5, 16));
    std::uint8_t* d9 = record(keyed(-9, 0xD9, 16));
    fake.setTree(*reinterpret_cast<RecordTree*>(fake.campaignRecord(ZA, saveblock::D) + 0x18),
                 {{0, d0}, {5, d5}, {-9, d9}});

    ByteVector block(blockSize, 0);
    const auto slot = [&](std::size_t offset, const ByteVector& bytes) {
        std::memcpy(block.data() + offset, bytes.data(), bytes.size());
    };
    slot(saveblock::seenSlotOffset + 0, keyed(30, 0x33, 8));
    slot(saveblock::seenSlotOffset + 8, keyed(999, 0x99, 8));
    slot(saveblock::seenSlotOffset + 16, keyed(10, 0x11, 8));
    const std::size_t dSlots = campaignRegionOffsets[ZA] + 0x42E80;
    slot(dSlots + 0, keyed(-9, 0x99, 8));
    slot(dSlots + 8, keyed(77, 0x77, 8));
    slot(dSlots + 16, keyed(5, 0x55, 8));

    cosave::applySaveBlock(fake.state(), block.data());

    const auto bytesAt = [](const std::uint8_t* at) { return ByteVector(at, at + 16); };
    const auto expected = [&](const ByteVector& head, std::uint8_t tail) {
        ByteVector bytes = head;
        bytes.resize(16, tail);
        return bytes;
    };
    EXPECT_EQ(bytesAt(seen30), expected(keyed(30, 0x33, 8), 0xA3));
    EXPECT_EQ(bytesAt(seen10), expected(keyed(10, 0x11, 8), 0xA1));
    EXPECT_EQ(bytesAt(seen0), expected(ByteVector(8, 0), 0xA0));
    EXPECT_EQ(bytesAt(d9), expected(keyed(-9, 0x99, 8), 0xD9));
    EXPECT_EQ(bytesAt(d5), expected(keyed(5, 0x55, 8), 0xD5));
    EXPECT_EQ(bytesAt(d0), keyed(0, 0xD0, 16));
}

// ---------------------------------------------------------------------------------------------
// Scan and seen sections

// A scan payload: count, version, the (id, value) entries, then `stray` bytes of a partial entry.
// Sized exactly, so that AddressSanitizer reports reads past it.
ByteVector scanPayload(std::uint32_t count, std::uint32_t version,
                       const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries, std::size_t stray = 0) {
    ByteVector payload(8 + 4 * entries.size() + stray, 0xEE);
    storeAt(payload.data(), count);
    storeAt(payload.data() + 4, version);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        storeAt(payload.data() + 8 + 4 * i, entries[i].first);
        storeAt(payload.data() + 10 + 4 * i, entries[i].second);
    }
    return payload;
}

TEST(ScanSection, WriterCarriesEveryEntryInKeyOrder) {
    FakeHost fake(450, 10);
    for (int campaign = 0; campaign < 2; ++campaign) {
        SCOPED_TRACE(campaign == ZA ? "ZA" : "ZB");
        const KeyedRecords& scans = fake.model(fake.scanTree(campaign));
        ByteVector expected(8, 0);
        storeAt(expected.data(), std::uint32_t(scans.size()));
        storeAt(expected.data() + 4, std::uint32_t(1));
        for (const auto& [id, record] : scans) {
            append(expected, record, 4);
        }
        EXPECT_EQ(cosave::writeScanSection(fake.state(), campaignOf(campaign)), expected);
    }
}

// The host's setScanData creates or updates each entry, including those beyond the block's 400.
TEST(ScanSection, ReadingWhatWasWrittenRestoresEveryEntry) {
    FakeHost fake(450, 10);
    std::vector<ScanCall> expected;
    for (const auto& [id, record] : fake.model(fake.scanTree(ZA))) {
        expected.push_back({fake.campaignRecord(ZA, saveblock::S), id, loadAt<std::uint16_t>(record + 2)});
    }
    const ByteVector payload = cosave::writeScanSection(fake.state(), ZA);
    fake.scramble();
    cosave::readScanSection(fake.state(), ZA, ByteVector(payload.begin(), payload.end()));
    EXPECT_EQ(fake.scanCalls, expected);
}

TEST(ScanSection, ReaderAppliesEveryNonzeroId) {
    const struct {
        const char* what;
        int campaign;
        ByteVector payload;
        std::vector<std::pair<std::int32_t, std::uint16_t>> applied;
    } rows[] = {
        {"ids zero-extended, id 0 skipped", ZA, scanPayload(4, 1, {{5, 7}, {0, 9}, {0xFFFF, 200}, {0x8000, 1}}),
         {{5, 7}, {65535, 200}, {32768, 1}}},
        {"into ZB's context", ZB, scanPayload(1, 1, {{5, 7}}), {{5, 7}}},
        {"version 0 of ZB", ZB, scanPayload(1, 0, {{5, 7}}), {{5, 7}}},
        {"a later version of ZA", ZA, scanPayload(1, 2, {{5, 7}}), {{5, 7}}},
        {"count beyond the payload: up to its end", ZA, scanPayload(1000, 1, {{5, 7}, {6, 8}}, 3), {{5, 7}, {6, 8}}},
        {"count below the entries: up to the count", ZA, scanPayload(1, 1, {{5, 7}, {6, 8}}), {{5, 7}}},
        {"no entries", ZA, scanPayload(0, 1, {}), {}},
        {"empty payload", ZA, {}, {}},
        {"payload shorter than its header", ZB, ByteVector(5, 1), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeHost fake(0, 0, 0);
        std::vector<ScanCall> expected;
        for (const auto& [id, value] : row.applied) {
            expected.push_back({fake.campaignRecord(row.campaign, saveblock::S), id, value});
        }
        cosave::readScanSection(fake.state(), campaignOf(row.campaign), row.payload);
        EXPECT_EQ(fake.scanCalls, expected);
    }
}

using ScanSectionLog = hxza::test::LogDirTest;

// Version 0 of ZA's scan data was written wrongly; it is skipped, and says so. The same payload
// under ZB is applied.
TEST_F(ScanSectionLog, OldZAVersionIsSkippedWithAnInfoLine) {
    hxza::log::setup(2);
    FakeHost fake(0, 0, 0);
    const ByteVector payload = scanPayload(2, 0, {{5, 7}, {6, 8}});

    cosave::readScanSection(fake.state(), ZA, payload);
    EXPECT_TRUE(fake.scanCalls.empty());
    cosave::readScanSection(fake.state(), ZB, payload);
    const void* zb = fake.campaignRecord(ZB, saveblock::S);
    EXPECT_EQ(fake.scanCalls, (std::vector<ScanCall>{{zb, 5, 7}, {zb, 6, 8}}));

    EXPECT_EQ(readFile(std::string(hxza::log::fileName)),
              "[    info] Found old v0 ZA scan data. Skipping, since it was invalid.\n");
}

// The seen section carries every record's first 8 bytes, beyond the block's 400 too; reading it
// puts them back and leaves the rest of each record alone.
TEST(SeenSection, ReadingWhatWasWrittenRestoresEveryRecord) {
    FakeHost fake(0, 0, 410);
    const KeyedRecords& seen = fake.model(fake.seenTree());
    ByteVector expected(8, 0);
    storeAt(expected.data(), std::uint64_t(410));
    for (const auto& [id, record] : seen) {
        append(expected, record, 8);
    }
    const ByteVector payload = cosave::writeSeenSection(fake.state());
    ASSERT_EQ(payload, expected);

    // Afterwards: the first 8 bytes as saved, the other 8 as the game left them.
    std::vector<ByteVector> expectedRecords;
    for (const auto& [id, record] : seen) {
        expectedRecords.emplace_back(record, record + 8);
    }
    fake.scramble();
    std::size_t i = 0;
    for (const auto& [id, record] : seen) {
        append(expectedRecords[i++], record + 8, 8);
    }
    cosave::readSeenSection(fake.state(), ByteVector(payload.begin(), payload.end()));

    i = 0;
    for (const auto& [id, record] : seen) {
        EXPECT_EQ(ByteVector(record, record + 16), expectedRecords[i++]) << "seen id " << id;
    }
}

TEST(SeenSection, ReaderSkipsUnknownIdsAndStopsAtThePayloadsEnd) {
    // A seen payload: the count, then 8-byte entries of (id, four bytes), then `stray` bytes.
    const auto payload = [](std::uint64_t count, const std::vector<std::pair<std::int32_t, std::uint8_t>>& entries,
                            std::size_t stray) {
        ByteVector bytes(8 + 8 * entries.size() + stray, 0xEE);
        storeAt(bytes.data(), count);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            storeAt(bytes.data() + 8 + 8 * i, entries[i].first);
            std::memset(bytes.data() + 12 + 8 * i, entries[i].second, 4);
        }
        return bytes;
    };
    const struct {
        const char* what;
        ByteVector payload;
        std::uint8_t fill10; // the four bytes after the id of record 10 afterwards
        std::uint8_t fill30;
    } rows[] = {
        {"unknown id skipped", payload(3, {{999, 0x99}, {30, 0x33}, {10, 0x11}}, 0), 0x11, 0x33},
        {"count beyond the payload: up to its end", payload(100, {{10, 0x11}}, 4), 0x11, 0xA3},
        {"count below the entries: up to the count", payload(1, {{30, 0x33}, {10, 0x11}}, 0), 0xA1, 0x33},
        {"empty payload", {}, 0xA1, 0xA3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeHost fake(0, 0, 0);
        std::uint8_t* seen10 = fake.allocate(16);
        std::uint8_t* seen30 = fake.allocate(16);
        std::memset(seen10, 0xA1, 16);
        std::memset(seen30, 0xA3, 16);
        storeAt(seen10, std::int32_t(10));
        storeAt(seen30, std::int32_t(30));
        fake.setTree(fake.seenTree(), {{10, seen10}, {30, seen30}});

        cosave::readSeenSection(fake.state(), row.payload);
        for (const auto& [record, id, fill] :
             {std::tuple{seen10, 10, row.fill10}, std::tuple{seen30, 30, row.fill30}}) {
            ByteVector expected(16, 0);
            storeAt(expected.data(), std::int32_t(id));
            std::memset(expected.data() + 4, fill, 4);
            std::memset(expected.data() + 8, id == 10 ? 0xA1 : 0xA3, 8);
            EXPECT_EQ(ByteVector(record, record + 16), expected) << "seen id " << id;
        }
    }
}

} // namespace
