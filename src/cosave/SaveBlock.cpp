/*
 * Copies the host's live game state into its fixed-size save block and back, region by region.
 * buildSaveBlock zeroes the block, stamps the version and then fills the top regions, the
 * sub-record entries and the two campaign areas in turn. applySaveBlock walks the same layout the
 * same way and then marks the sound state for re-reading. Each region's kind picks how its slots
 * map onto a field, a tree, a handle vector, a record vector or a value vector. The scan and seen
 * sections carry whole maps that the block truncates.
 */
#include "cosave/SaveBlock.h"

#include "core/Log.h"
#include "host/HostHeap.h"

#include <algorithm>
#include <cstring>

namespace hxza::cosave {
namespace {

using namespace host::saveblock;
using RecordNode = host::TreeNode<std::int32_t, std::uint8_t*>;

// Read through memcpy, so the block or record offset need not be aligned for T.
template <class T>
T load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The counterpart of load, with the same tolerance for unaligned offsets.
template <class T>
void store(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

// One slot's bytes. The small slot sizes of the block's maps and record vectors get a copy of
// fixed size, a few moves instead of a library call: a block holds thousands of such slots.
void copySlot(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
    switch (size) {
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 8:
        std::memcpy(to, from, 8);
        break;
    case 12:
        std::memcpy(to, from, 12);
        break;
    case 24:
        std::memcpy(to, from, 24);
        break;
    default:
        std::memcpy(to, from, size);
        break;
    }
}

// Follows a pointer stored at the given byte offset inside a host record.
std::uint8_t* pointerAt(const std::uint8_t* record, std::size_t offset) {
    return load<std::uint8_t*>(record + offset);
}

// Calls visit(node) for the first `limit` entries in key order.
template <class Key, class Value, class Visit>
void forEachInOrder(const host::Tree<Key, Value>& tree, std::size_t limit, Visit visit) {
    std::size_t visited = 0;
    // Stops at whichever comes first, the limit or the tree's end; SIZE_MAX visits every entry.
    for (auto node = tree.begin(); visited < limit && node != tree.end(); ++node, ++visited) {
        visit(*node);
    }
}

// The map's find for a run of keys that mostly come in key order, as a block built from the map holds
// them: the entry after the one found last is tried first, and only a key that is not there is
// searched from the root. Keys are unique, so either way the same entry is found.
template <class Key, class Value>
class InOrderFinder {
public:
    using Node = host::TreeNode<Key, Value>;

    // The first guess is whatever the head's left link names.
    explicit InOrderFinder(const host::Tree<Key, Value>& tree) : tree_(tree), next_(tree.head->left) {}

    const Node* operator()(Key key) {
        // The isHead test keeps the head sentinel from being compared as an entry. This matters
        // once the last entry has been found, because next() then yields the head: with keys 3, 5,
        // 9 the lookup after 9 searches from the root.
        const Node* node = !next_->isHead && next_->key == key ? next_ : tree_.find(key);
        if (node) {
            // A miss leaves the guess where it was.
            next_ = host::Tree<Key, Value>::next(node);
        }
        return node;
    }

private:
    const host::Tree<Key, Value>& tree_;
    const Node* next_;
};

// Slots of a vector region that have a live element: never more than the vector holds.
template <class T>
std::size_t liveSlots(const Region& region, const Vector<T>& vector) {
    // With 400 slots and 3 live elements only 3 slots are read or written. Elements beyond the
    // slot count are never touched.
    return std::min(region.slots, static_cast<std::size_t>(vector.last - vector.first));
}

// ---- Handle forms ----

void writeForm(std::uint8_t* slot, const Handle& handle, std::size_t fieldCount) {
    // Slot layout: the flag byte at 0, then 32-bit fields from offset 4, then the body. Two fields
    // put the body at 12, three put it at 16.
    slot[0] = handle.flag;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        store(slot + 4 + 4 * i, handle.fields[i]);
    }
    std::memcpy(slot + 4 + 4 * fieldCount, handle.body, handleBodySize);
}

void readForm(const std::uint8_t* slot, Handle& handle, std::size_t fieldCount) {
    handle.flag = slot[0];
    for (std::size_t i = 0; i < fieldCount; ++i) {
        handle.fields[i] = load<std::uint32_t>(slot + 4 + 4 * i);
    }
    std::memcpy(handle.body, slot + 4 + 4 * fieldCount, handleBodySize);
}

std::size_t formFields(RegionKind kind) {
    // Only HandlesB handles carry a third field.
    return kind == RegionKind::HandlesB ? 3 : 2;
}

// ---- One region, either way ----

void buildRegion(const HostGameState& state, const Region& region, std::uint8_t* out, std::uint8_t* record) {
    // The record is null only for SeenMap and Reserved regions, and neither of those uses data.
    std::uint8_t* data = record ? record + region.field : nullptr;
    switch (region.kind) {
    case RegionKind::FieldBlock:
        // A field block is copied raw, slotSize bytes straight from the record.
        std::memcpy(out, data, region.slotSize);
        break;
    case RegionKind::ScanMap:
    case RegionKind::RecordMap:
    case RegionKind::SeenMap: {
        // The seen map is reached through the host, the others through their record.
        const RecordTree& tree = region.kind == RegionKind::SeenMap ? *state.seenMap : *reinterpret_cast<RecordTree*>(data);
        std::size_t slot = 0;
        // Only the first region.slots entries in key order are stored. Slots past the map's size
        // keep whatever the block held, which is zero when called from buildSaveBlock.
        forEachInOrder(tree, region.slots, [&](const RecordNode& node) {
            copySlot(out + region.slotSize * slot++, node.value, region.slotSize);
        });
        break;
    }
    case RegionKind::HandlesA:
    case RegionKind::HandlesB: {
        const auto& handles = *reinterpret_cast<Vector<Handle*>*>(data);
        const std::size_t count = liveSlots(region, handles);
        for (std::size_t i = 0; i < count; ++i) {
            // The vector holds pointers, and each one is followed to the Handle it names.
            writeForm(out + region.slotSize * i, *handles.first[i], formFields(region.kind));
        }
        break;
    }
    case RegionKind::Records: {
        // Each slot receives slotSize bytes from the record that the corresponding vector element
        // points to.
        const auto& records = *reinterpret_cast<Vector<std::uint8_t*>*>(data);
        const std::size_t count = liveSlots(region, records);
        for (std::size_t i = 0; i < count; ++i) {
            copySlot(out + region.slotSize * i, records.first[i], region.slotSize);
        }
        break;
    }
    case RegionKind::Values: {
        const auto& values = *reinterpret_cast<Vector<std::uint32_t>*>(data);
        const std::size_t count = liveSlots(region, values);
        // A vector that never held anything has no storage: its pointers are null, and memcpy
        // must not be handed a null source even for zero bytes.
        if (count != 0) {
            std::memcpy(out, values.first, count * sizeof(std::uint32_t));
        }
        break;
    }
    case RegionKind::Reserved:
        break;
    }
}

// Mirrors buildRegion, writing from the block into the record field or into the objects it
// reaches.
void applyRegion(const HostGameState& state, const Region& region, const std::uint8_t* in, std::uint8_t* record) {
    std::uint8_t* data = record ? record + region.field : nullptr;
    switch (region.kind) {
    case RegionKind::FieldBlock:
        std::memcpy(data, in, region.slotSize);
        break;
    case RegionKind::ScanMap:
        // Through the host, which creates entries the live map does not hold yet.
        for (std::size_t i = 0; i < region.slots; ++i) {
            // A scan slot holds a 16-bit id at 0 and a 16-bit value at 2. Id 0 marks a slot that
            // was left empty.
            const std::uint16_t id = load<std::uint16_t>(in + region.slotSize * i);
            if (id != 0) {
                state.setScanData(reinterpret_cast<ZorbletContext*>(record), id,
                                  load<std::uint16_t>(in + region.slotSize * i + 2));
            }
        }
        break;
    case RegionKind::SeenMap: {
        // Every slot, empty ones too: an empty slot names id 0.
        InOrderFinder findSeen(*state.seenMap);
        for (std::size_t i = 0; i < region.slots; ++i) {
            const std::uint8_t* slot = in + region.slotSize * i;
            // Ids the live map lacks are skipped; no seen entry is created here.
            if (const auto* node = findSeen(load<std::int32_t>(slot))) {
                copySlot(node->value, slot, region.slotSize);
            }
        }
        break;
    }
    case RegionKind::RecordMap: {
        const auto& tree = *reinterpret_cast<RecordTree*>(data);
        InOrderFinder findRecord(tree);
        for (std::size_t i = 0; i < region.slots; ++i) {
            const std::uint8_t* slot = in + region.slotSize * i;
            const auto key = load<std::int32_t>(slot);
            // Key 0 marks an empty slot in the record map and is never looked up.
            if (key == 0) {
                continue;
            }
            if (const auto* node = findRecord(key)) {
                copySlot(node->value, slot, region.slotSize);
            }
        }
        break;
    }
    case RegionKind::HandlesA:
    case RegionKind::HandlesB: {
        const auto& handles = *reinterpret_cast<Vector<Handle*>*>(data);
        // Only handles already in the vector are restored; extra slots in the block are ignored
        // and no handle is created.
        const std::size_t count = liveSlots(region, handles);
        for (std::size_t i = 0; i < count; ++i) {
            readForm(in + region.slotSize * i, *handles.first[i], formFields(region.kind));
        }
        break;
    }
    case RegionKind::Records: {
        const auto& records = *reinterpret_cast<Vector<std::uint8_t*>*>(data);
        const std::size_t count = liveSlots(region, records);
        for (std::size_t i = 0; i < count; ++i) {
            copySlot(records.first[i], in + region.slotSize * i, region.slotSize);
        }
        break;
    }
    case RegionKind::Values: {
        // Appended after what the vector holds. Storage too small for them is replaced as the
        // host's own vector would replace it, from the host's heap.
        auto& values = *reinterpret_cast<Vector<std::uint32_t>*>(data);
        // Empty slots hold 0, so zero values are counted out and never appended.
        std::size_t incoming = 0;
        for (std::size_t i = 0; i < region.slots; ++i) {
            incoming += load<std::uint32_t>(in + region.slotSize * i) != 0 ? 1 : 0;
        }
        if (incoming == 0) {
            break;
        }
        // Capacity must cover what is held plus what arrives: 5 held and 3 incoming need 8. On
        // failure nothing is appended.
        if (!host::reserveHostVector(values, static_cast<std::size_t>(values.last - values.first) + incoming)) {
            HXZA_LOG(error) << "Save block: the game's heap has no room for a value list of the loaded save; "
                               "its values are not restored.";
            break;
        }
        for (std::size_t i = 0; i < region.slots; ++i) {
            // Writing through last stays inside storage because the reserve above succeeded for
            // exactly this count.
            if (const auto value = load<std::uint32_t>(in + region.slotSize * i); value != 0) {
                *values.last++ = value;
            }
        }
        break;
    }
    case RegionKind::Reserved:
        break;
    }
}

// The k-th element of an array of sub-records inside the record that the context points to at
// contextRecord58, spaced subRecordSourceSize bytes apart.
std::uint8_t* subRecord(const HostGameState& state, std::size_t k) {
    return pointerAt(state.gameContext, contextRecord58) + subRecordSource + subRecordSourceSize * k;
}

// These handles sit inline in the sub-record, unlike the handle vectors, which hold pointers.
Handle& embeddedHandle(std::uint8_t* subRecord, std::size_t offset) {
    return *reinterpret_cast<Handle*>(subRecord + offset);
}

std::uint8_t* campaignRecord(const HostGameState& state, Campaign campaign, std::size_t record) {
    return pointerAt(state.gameContext, campaignRecordOffsets[campaign][record]);
}

// The seen map is reached through the host state, so it has no record.
std::uint8_t* regionRecord(const HostGameState& state, const Region& region) {
    return region.kind == RegionKind::SeenMap ? nullptr : pointerAt(state.gameContext, region.record);
}

RecordTree& scanMap(const HostGameState& state, Campaign campaign) {
    // Relies on campaignRegions[0] being the scan-map region of the S record.
    return *reinterpret_cast<RecordTree*>(campaignRecord(state, campaign, S) + campaignRegions[0].field);
}

} // namespace

void buildSaveBlock(const HostGameState& state, std::uint8_t* block) {
    // Zeroing first leaves every slot beyond a live count reading as empty (key, id or value 0),
    // which applyRegion skips.
    std::memset(block, 0, blockSize);
    store(block + versionOffset, blockVersion);
    for (const Region& region : topRegions) {
        buildRegion(state, region, block + region.blockOffset, regionRecord(state, region));
    }
    for (std::size_t k = 0; k < subRecordCount; ++k) {
        std::uint8_t* entry = block + subRecordOffset + subRecordEntrySize * k;
        std::uint8_t* source = subRecord(state, k);
        // A sub-record starts with its flag byte, followed by the bytes that the entry's data
        // field holds.
        entry[offsetof(SubRecordEntry, flag)] = source[0];
        std::memcpy(entry + offsetof(SubRecordEntry, data), source + 1, sizeof(SubRecordEntry::data));
        writeForm(entry + offsetof(SubRecordEntry, mainHandle), embeddedHandle(source, subRecordMainHandle), 2);
        // Ten inline handles, spaced sizeof(Handle) apart in the sub-record and formASize apart in
        // the block.
        for (std::size_t j = 0; j < 10; ++j) {
            writeForm(entry + offsetof(SubRecordEntry, handles) + formASize * j,
                      embeddedHandle(source, subRecordHandles + sizeof(Handle) * j), 2);
        }
    }
    buildCampaignBlock(state, block + campaignRegionOffsets[ZA], ZA);
    buildCampaignBlock(state, block + campaignRegionOffsets[ZB], ZB);
}

void buildCampaignBlock(const HostGameState& state, std::uint8_t* region, Campaign campaign) {
    for (const Region& part : campaignRegions) {
        // Reserved parts are skipped without looking up a record.
        std::uint8_t* record = part.kind == RegionKind::Reserved ? nullptr : campaignRecord(state, campaign, part.record);
        buildRegion(state, part, region + part.blockOffset, record);
    }
}

void applySaveBlock(const HostGameState& state, const std::uint8_t* block) {
    // Follows the same order as buildSaveBlock: top regions, then sub-records, then both
    // campaigns.
    for (const Region& region : topRegions) {
        applyRegion(state, region, block + region.blockOffset, regionRecord(state, region));
    }
    for (std::size_t k = 0; k < subRecordCount; ++k) {
        const std::uint8_t* entry = block + subRecordOffset + subRecordEntrySize * k;
        std::uint8_t* target = subRecord(state, k);
        target[0] = entry[offsetof(SubRecordEntry, flag)];
        std::memcpy(target + 1, entry + offsetof(SubRecordEntry, data), sizeof(SubRecordEntry::data));
        readForm(entry + offsetof(SubRecordEntry, mainHandle), embeddedHandle(target, subRecordMainHandle), 2);
        for (std::size_t j = 0; j < 10; ++j) {
            readForm(entry + offsetof(SubRecordEntry, handles) + formASize * j,
                     embeddedHandle(target, subRecordHandles + sizeof(Handle) * j), 2);
        }
    }
    applyCampaignBlock(state, block + campaignRegionOffsets[ZA], ZA);
    applyCampaignBlock(state, block + campaignRegionOffsets[ZB], ZB);

    // The host re-reads its sound state after a load.
    state.soundStruct[soundReloadFlag] = 1;
    // The sound nodes form a ring through their first pointer, which starts and ends at the
    // sentinel. An empty ring points the sentinel at itself, and the loop then marks nothing.
    std::uint8_t* sentinel = pointerAt(state.soundStruct, soundListSentinel);
    for (std::uint8_t* node = pointerAt(sentinel, 0); node != sentinel; node = pointerAt(node, 0)) {
        node[soundNodeFlag] = 1;
    }
}

void applyCampaignBlock(const HostGameState& state, const std::uint8_t* region, Campaign campaign) {
    for (const Region& part : campaignRegions) {
        std::uint8_t* record = part.kind == RegionKind::Reserved ? nullptr : campaignRecord(state, campaign, part.record);
        applyRegion(state, part, region + part.blockOffset, record);
    }
}

// ---- Sections ----

namespace {

// Appends raw bytes, so each value is stored in the host's native byte order.
void append(ByteVector& out, const void* bytes, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), first, first + size);
}

} // namespace

ByteVector writeScanSection(const HostGameState& state, Campaign campaign) {
    const RecordTree& scans = scanMap(state, campaign);
    ByteVector payload;
    // The payload is a 32-bit entry count and the section version, followed by every map entry in
    // key order, with no cap like the block's slot count.
    payload.reserve(scanHeaderSize + scans.size * scanEntrySize);
    const auto count = static_cast<std::uint32_t>(scans.size);
    append(payload, &count, sizeof(count));
    append(payload, &scanSectionVersion, sizeof(scanSectionVersion));
    forEachInOrder(scans, SIZE_MAX, [&](const RecordNode& node) { append(payload, node.value, scanEntrySize); });
    return payload;
}

void readScanSection(const HostGameState& state, Campaign campaign, const ByteVector& payload) {
    // Parsing is left to readScanPayload; this function only acts on what it reports.
    const ScanPayload scan = readScanPayload(campaign, payload.data(), payload.size());
    // Old ZA data of version 0 is dropped entirely, not partly applied.
    if (scan.oldZASkipped) {
        HXZA_LOG(info) << "Found old v0 ZA scan data. Skipping, since it was invalid.";
        return;
    }
    if (scan.entries == 0) {
        return; // nothing to apply
    }
    auto* context = reinterpret_cast<ZorbletContext*>(campaignRecord(state, campaign, S));
    // Each entry goes through the host's setter, which adds ids the live map does not hold yet.
    forEachScanEntry(scan, payload.data(),
                     [&](std::uint16_t id, std::uint16_t value) { state.setScanData(context, id, value); });
}

ByteVector writeSeenSection(const HostGameState& state) {
    ByteVector payload;
    // The payload is a 64-bit entry count followed by each seen entry in key order.
    payload.reserve(seenHeaderSize + state.seenMap->size * seenEntrySize);
    const std::uint64_t count = state.seenMap->size;
    append(payload, &count, sizeof(count));
    forEachInOrder(*state.seenMap, SIZE_MAX, [&](const RecordNode& node) { append(payload, node.value, seenEntrySize); });
    return payload;
}

void readSeenSection(const HostGameState& state, const ByteVector& payload) {
    const SeenPayload seen = readSeenPayload(payload.data(), payload.size());
    forEachSeenEntry(seen, payload.data(), [&](std::int32_t id, const std::uint8_t* entry) {
        // Unlike scan data, seen entries only overwrite ids already in the live map; other ids are
        // dropped.
        if (const auto* node = state.seenMap->find(id)) {
            std::memcpy(node->value, entry, seenEntrySize);
        }
    });
}

} // namespace hxza::cosave
