#pragma once
// A small fake of the host's live game state, laid out in test memory the way the save block code
// walks it: a game context of record pointers, host vectors, host ordered maps (trees with a head
// node), handles, the seen map, the sound list and a setScanData that records its calls.
//
// Every allocation is exactly as large as what it holds, so AddressSanitizer reports any access
// past a record, a vector's elements or its storage. The value vectors, which a load may grow,
// take their storage from the host's allocator (host/HostHeap.h), so a block released the wrong
// way is reported too. The bytes the block copies are painted
// with patterns that differ per record and per position, so a record copied to the wrong place
// shows up. Each painted area knows which of its bytes the block holds; after scramble() and a
// load of the block built before it, restoredAfterLoad() checks that exactly those bytes came back
// and every other one kept its scrambled value.

#include "cosave/SaveBlock.h"
#include "host/HostHeap.h"
#include "host/layout/SaveBlock.h"
#include "host/layout/Scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace hxza::test {

namespace saveblock = hxza::host::saveblock;
using saveblock::Handle;
using saveblock::RecordTree;
using saveblock::Region;
using saveblock::RegionKind;
using TreeNode = host::TreeNode<std::int32_t, std::uint8_t*>;
template <class T>
using HostVector = saveblock::Vector<T>;
using KeyedRecords = std::map<std::int32_t, std::uint8_t*>;

template <class T>
T loadAt(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void storeAt(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

// A byte that depends on both the seed and the position (a 64-bit finaliser mix).
inline std::uint8_t patternByte(std::uint32_t seed, std::size_t index) {
    std::uint64_t x = (std::uint64_t(seed) << 32) ^ index;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<std::uint8_t>(x);
}

struct ScanCall {
    const void* context;
    std::int32_t id;
    std::uint16_t value;
    bool operator==(const ScanCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ScanCall& call) {
    return out << "{" << call.context << ", " << call.id << ", " << call.value << "}";
}

inline constexpr std::size_t blockSeenSlots = 400;
inline constexpr std::size_t blockScanSlots = 400;

// How many elements the fake gives the vector or map of each campaign region, by the region's
// offset: most fewer than the region has slots, some exactly as many, some more, some none.
inline std::size_t liveElements(std::size_t regionOffset) {
    switch (regionOffset) {
    case 0x2A944:            return 10;  // exactly the region's slots
    case 0x2A944 + 5800 * 4: return 0;   // an empty vector: three null pointers
    case 0x31A8C:            return 12;  // one more than its 11 slots
    case 0x3F6A0:            return 101; // one more than its 100 slots
    case 0x40000:            return 0;
    case 0x40C40:            return 30;  // exactly
    case 0x40DB0:            return 352; // a map two entries longer than its 350 slots
    case 0x43970:            return 0;   // an empty map
    case 0x444A0:            return 31;
    case 0x4F6C0:            return 30;
    case 0x54FD0:            return 93;  // values, more than the 90 slots
    default:                 return 3;
    }
}

class FakeHost {
public:
    // Scan entries of ZA and ZB, and seen entries: by default more than the block holds for ZA
    // and the seen map, few for ZB. With `everyRegionFull`, every vector and map of a campaign
    // region holds exactly as many elements as the region has slots.
    explicit FakeHost(std::size_t scansZA = 450, std::size_t scansZB = 10, std::size_t seenEntries = 410,
                      bool everyRegionFull = false)
        : everyRegionFull_(everyRegionFull) {
        active() = this;
        context_ = allocate(0x90);
        buildTop(seenEntries);
        for (int campaign = 0; campaign < 2; ++campaign) {
            buildCampaign(campaign, campaign == 0 ? scansZA : scansZB);
        }
        buildSound();
        snapshot();
    }
    ~FakeHost() {
        // The value vectors' storage is the host's, whoever allocated it last.
        for (int campaign = 0; campaign < 2; ++campaign) {
            const auto& values = valueVector(campaign);
            host::releaseHostStorage(values.first, (values.end - values.first) * sizeof(std::uint32_t));
        }
        active() = nullptr;
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    cosave::HostGameState state() {
        return {context_, &seen_, sound_, &setScanData};
    }

    std::uint8_t* context() const { return context_; }
    std::uint8_t* topRecord(std::size_t contextOffset) const { return loadAt<std::uint8_t*>(context_ + contextOffset); }
    std::uint8_t* campaignRecord(int campaign, std::size_t record) const {
        return topRecord(saveblock::campaignRecordOffsets[campaign][record]);
    }
    // The record whose data a region holds; null for the seen map and reserved regions.
    std::uint8_t* recordOf(const Region& region, int campaign) const {
        if (region.kind == RegionKind::SeenMap || region.kind == RegionKind::Reserved) {
            return nullptr;
        }
        return campaign < 0 ? topRecord(region.record) : campaignRecord(campaign, region.record);
    }
    std::uint8_t* subRecord(std::size_t k) const {
        return topRecord(saveblock::contextRecord58) + saveblock::subRecordSource + saveblock::subRecordSourceSize * k;
    }
    RecordTree& scanTree(int campaign) const {
        return *reinterpret_cast<RecordTree*>(campaignRecord(campaign, saveblock::S) + 0x08);
    }
    RecordTree& seenTree() { return seen_; }
    const RecordTree& seenTree() const { return seen_; }

    // The entries of a map, as the fake built it (not read back from the tree).
    const KeyedRecords& model(const RecordTree& tree) const { return models_.at(&tree); }

    std::uint8_t* soundStruct() const { return sound_; }
    const std::vector<std::uint8_t*>& soundNodes() const { return soundNodes_; }

    // The values of the campaign's 32-bit value vector, as built and as they are now.
    const std::vector<std::uint32_t>& builtValues(int campaign) const { return builtValues_[campaign]; }
    std::vector<std::uint32_t> values(int campaign) const {
        const auto& vector = valueVector(campaign);
        return {vector.first, vector.last};
    }
    HostVector<std::uint32_t>& valueVector(int campaign) const {
        return *reinterpret_cast<HostVector<std::uint32_t>*>(campaignRecord(campaign, saveblock::E) + 0x50);
    }

    std::vector<ScanCall> scanCalls;

    // Zero-filled memory of exactly `size` bytes, owned by the fake.
    std::uint8_t* allocate(std::size_t size) {
        memory_.push_back(std::make_unique<std::uint8_t[]>(size));
        return memory_.back().get();
    }

    // Gives `tree` the entries of `records`, as a balanced tree under a head node. The loader
    // only walks and searches maps, so the colours are left alone.
    void setTree(RecordTree& tree, const KeyedRecords& records) {
        models_[&tree] = records;
        rebuild(tree);
    }

    // A vector of `count` elements in storage for `capacity`; both null when capacity is 0.
    template <class T>
    T* setVector(std::uint8_t* at, std::size_t count, std::size_t capacity) {
        T* storage = capacity == 0 ? nullptr : reinterpret_cast<T*>(allocate(capacity * sizeof(T)));
        *reinterpret_cast<HostVector<T>*>(at) = {storage, storage + count, storage + capacity};
        return storage;
    }

    // The campaign's value vector, which a load may grow: `count` elements in storage for
    // `capacity` from the host's allocator, the former storage released the host's way.
    std::uint32_t* setValueVector(int campaign, std::size_t count, std::size_t capacity) {
        auto& values = valueVector(campaign);
        host::releaseHostStorage(values.first, (values.end - values.first) * sizeof(std::uint32_t));
        auto* storage = static_cast<std::uint32_t*>(host::allocateHostStorage(capacity * sizeof(std::uint32_t)));
        values = {storage, storage + count, storage + capacity};
        return storage;
    }

    // Paints every area with another pattern, as if the game had moved on since the save, and
    // empties the value vectors, which a load appends to.
    void scramble() {
        for (Area& area : areas_) {
            for (std::size_t i = 0; i < area.size; ++i) {
                area.at[i] = patternByte(area.seed | 0x80000000u, i);
            }
            area.scrambled.assign(area.at, area.at + area.size);
        }
        for (int campaign = 0; campaign < 2; ++campaign) {
            valueVector(campaign).last = valueVector(campaign).first;
        }
    }

    // After scramble() and a load of the block built before it: every byte the block holds is
    // back to its value at the save, every other painted byte still holds its scrambled value.
    ::testing::AssertionResult restoredAfterLoad() const {
        for (const Area& area : areas_) {
            for (std::size_t i = 0; i < area.size; ++i) {
                const bool inBlock = i >= area.blockFrom && i < area.blockTo;
                const std::uint8_t expected = inBlock ? area.original[i] : area.scrambled[i];
                if (area.at[i] != expected) {
                    return ::testing::AssertionFailure()
                           << area.name << " byte " << i << " is " << int(area.at[i]) << ", expected "
                           << int(expected) << (inBlock ? " (saved in the block)" : " (not in the block, must stay)");
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    struct Area {
        std::string name;
        std::uint8_t* at;
        std::size_t size;
        std::size_t blockFrom; // [blockFrom, blockTo) of the area is saved in the block
        std::size_t blockTo;
        std::uint32_t seed;
        std::vector<std::uint8_t> original;
        std::vector<std::uint8_t> scrambled;
    };

    static FakeHost*& active() {
        static FakeHost* host = nullptr;
        return host;
    }

    // The host's setScanData: updates the entry of that id, or creates it.
    static ScanData* setScanData(ZorbletContext* context, std::int32_t id, std::uint16_t value) {
        FakeHost& host = *active();
        host.scanCalls.push_back({context, id, value});
        auto& tree = *reinterpret_cast<RecordTree*>(reinterpret_cast<std::uint8_t*>(context) + 0x08);
        KeyedRecords& records = host.models_.at(&tree);
        std::uint8_t*& record = records[id];
        const bool created = record == nullptr;
        if (created) {
            record = host.allocate(8);
        }
        storeAt(record, static_cast<std::uint16_t>(id));
        storeAt(record + 2, value);
        if (created) {
            host.rebuild(tree);
        }
        return reinterpret_cast<ScanData*>(record);
    }

    void rebuild(RecordTree& tree) {
        if (tree.head == nullptr) {
            tree.head = newNode();
            tree.head->isHead = 1;
        }
        TreeNode* head = tree.head;
        const std::vector<std::pair<std::int32_t, std::uint8_t*>> sorted(models_[&tree].begin(), models_[&tree].end());
        struct Builder {
            FakeHost& host;
            TreeNode* head;
            const std::vector<std::pair<std::int32_t, std::uint8_t*>>& sorted;
            TreeNode* operator()(std::size_t from, std::size_t to, TreeNode* parent) const {
                if (from == to) {
                    return head; // a missing child points to the head
                }
                const std::size_t middle = from + (to - from) / 2;
                TreeNode* node = host.newNode();
                node->key = sorted[middle].first;
                node->value = sorted[middle].second;
                node->parent = parent;
                node->left = (*this)(from, middle, node);
                node->right = (*this)(middle + 1, to, node);
                return node;
            }
        };
        head->parent = Builder{*this, head, sorted}(0, sorted.size(), head);
        head->left = head->right = head;
        if (!sorted.empty()) {
            for (head->left = head->parent; !head->left->left->isHead;) {
                head->left = head->left->left;
            }
            for (head->right = head->parent; !head->right->right->isHead;) {
                head->right = head->right->right;
            }
        }
        tree.size = sorted.size();
    }

    TreeNode* newNode() { return new (allocate(sizeof(TreeNode))) TreeNode{}; }

    // Paints `size` bytes at `at`; the block saves bytes [blockFrom, blockTo) of them.
    void paint(std::string name, std::uint8_t* at, std::size_t size, std::size_t blockFrom, std::size_t blockTo) {
        const std::uint32_t seed = nextSeed_++;
        for (std::size_t i = 0; i < size; ++i) {
            at[i] = patternByte(seed, i);
        }
        areas_.push_back({std::move(name), at, size, blockFrom, blockTo, seed, {}, {}});
    }

    void snapshot() {
        for (Area& area : areas_) {
            area.original.assign(area.at, area.at + area.size);
        }
    }

    // A handle at `at`: its byte and 32-bit fields, the three bytes between them that are not
    // saved, and its own body.
    void fillHandle(const std::string& name, Handle* handle, std::size_t formFields, bool inBlock) {
        handle->body = allocate(saveblock::handleBodySize);
        paint(name + " flag", &handle->flag, 1, 0, inBlock ? 1 : 0);
        paint(name + " bytes 1-3", handle->unknown01, 3, 0, 0);
        paint(name + " fields", reinterpret_cast<std::uint8_t*>(handle->fields), 12, 0, inBlock ? 4 * formFields : 0);
        paint(name + " body", handle->body, saveblock::handleBodySize, 0, inBlock ? saveblock::handleBodySize : 0);
    }

    // A map of `count` records of `recordSize` bytes, each starting with its key (a scan record
    // with its 16-bit id, then its value); the block holds the first `savedBytes` of the records of
    // the `slots` lowest keys.
    enum class KeyField { Key32, ScanId16 };
    void fillMap(const std::string& name, RecordTree& tree, std::size_t count, std::int32_t (*key)(std::size_t),
                 KeyField keyField, std::size_t recordSize, std::size_t savedBytes, std::size_t slots) {
        KeyedRecords records;
        for (std::size_t i = 0; i < count; ++i) {
            records[key(i)] = nullptr;
        }
        std::size_t rank = 0;
        for (auto& [k, record] : records) {
            record = allocate(recordSize);
            const bool inBlock = rank++ < slots;
            paint(name + " key " + std::to_string(k), record, recordSize, 0, inBlock ? savedBytes : 0);
            if (keyField == KeyField::ScanId16) {
                storeAt(record, static_cast<std::uint16_t>(k));
            } else {
                storeAt(record, k);
            }
        }
        setTree(tree, records);
    }

    void buildTop(std::size_t seenEntries) {
        using namespace saveblock;
        for (const Region& region : topRegions) {
            if (region.kind != RegionKind::FieldBlock) {
                continue;
            }
            // The record at contextRecord58 also holds the six sub-records after its field block.
            const bool withSubRecords = region.record == contextRecord58;
            const std::size_t blockEnd = region.field + region.slotSize;
            std::uint8_t* record = allocate(withSubRecords ? subRecordSource + subRecordCount * subRecordSourceSize
                                                           : blockEnd);
            storeAt(context_ + region.record, record);
            paint("G[" + std::to_string(region.record) + "]", record, withSubRecords ? subRecordSource : blockEnd,
                  region.field, blockEnd);
        }
        for (std::size_t k = 0; k < subRecordCount; ++k) {
            const std::string name = "sub-record " + std::to_string(k);
            std::uint8_t* sub = subRecord(k);
            paint(name + " bytes 0-40", sub, 41, 0, 41);
            paint(name + " bytes 41-47", sub + 41, subRecordMainHandle - 41, 0, 0);
            fillHandle(name + " main handle", reinterpret_cast<Handle*>(sub + subRecordMainHandle), 2, true);
            for (std::size_t j = 0; j < 10; ++j) {
                fillHandle(name + " handle " + std::to_string(j),
                           reinterpret_cast<Handle*>(sub + subRecordHandles + sizeof(Handle) * j), 2, true);
            }
        }
        fillMap("seen", seen_, seenEntries, [](std::size_t i) { return std::int32_t(i) * 13 - 259; },
                KeyField::Key32, 16, 8, blockSeenSlots);
    }

    void buildCampaign(int campaign, std::size_t scans) {
        using namespace saveblock;
        const std::string prefix = campaign == 0 ? "ZA " : "ZB ";
        constexpr std::size_t recordSizes[campaignRecordCount] = {0xE0, 0x0C + 852, 0x50, 0x2D8 + 24, 0x38 + 64, 0x80};
        for (std::size_t r = 0; r < campaignRecordCount; ++r) {
            storeAt(context_ + campaignRecordOffsets[campaign][r], allocate(recordSizes[r]));
        }
        for (const Region& region : campaignRegions) {
            if (region.kind == RegionKind::Reserved) {
                continue;
            }
            std::uint8_t* data = campaignRecord(campaign, region.record) + region.field;
            const std::string name = prefix + "region " + std::to_string(region.blockOffset);
            const std::size_t count = everyRegionFull_ ? region.slots : liveElements(region.blockOffset);
            switch (region.kind) {
            case RegionKind::FieldBlock:
                paint(name, data, region.slotSize, 0, region.slotSize);
                break;
            case RegionKind::ScanMap:
                fillMap(name, *reinterpret_cast<RecordTree*>(data), scans,
                        campaign == 0 ? +[](std::size_t i) { return std::int32_t(5 + 7 * i); }
                                      : +[](std::size_t i) { return std::int32_t(1000 + 11 * i); },
                        KeyField::ScanId16, 8, 4, region.slots);
                break;
            case RegionKind::RecordMap:
                fillMap(name, *reinterpret_cast<RecordTree*>(data), count,
                        [](std::size_t i) { return std::int32_t(i) * 17 - 1697; }, KeyField::Key32,
                        region.slotSize + 8, region.slotSize, region.slots);
                break;
            case RegionKind::HandlesA:
            case RegionKind::HandlesB: {
                Handle** handles = setVector<Handle*>(data, count, count);
                for (std::size_t i = 0; i < count; ++i) {
                    handles[i] = new (allocate(sizeof(Handle))) Handle{};
                    fillHandle(name + " [" + std::to_string(i) + "]", handles[i],
                               region.kind == RegionKind::HandlesB ? 3 : 2, i < region.slots);
                }
                break;
            }
            case RegionKind::Records: {
                std::uint8_t** records = setVector<std::uint8_t*>(data, count, count);
                for (std::size_t i = 0; i < count; ++i) {
                    records[i] = allocate(region.slotSize + 8);
                    paint(name + " [" + std::to_string(i) + "]", records[i], region.slotSize + 8, 0,
                          i < region.slots ? region.slotSize : 0);
                }
                break;
            }
            case RegionKind::Values: {
                std::uint32_t* values = setValueVector(campaign, count, count + 7);
                for (std::size_t i = 0; i < count; ++i) {
                    values[i] = 0x01000000u * std::uint32_t(campaign + 1) + std::uint32_t(i * 77 + 1);
                    builtValues_[campaign].push_back(values[i]);
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // A circular list under a sentinel; each node starts with its next pointer.
    void buildSound() {
        sound_ = allocate(0x140);
        std::uint8_t* sentinel = allocate(0x50);
        storeAt(sound_ + saveblock::soundListSentinel, sentinel);
        std::uint8_t* previous = sentinel;
        for (int i = 0; i < 3; ++i) {
            std::uint8_t* node = allocate(0x50);
            storeAt(previous, node);
            soundNodes_.push_back(node);
            previous = node;
        }
        storeAt(previous, sentinel);
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> memory_;
    std::vector<Area> areas_;
    std::map<const RecordTree*, KeyedRecords> models_;
    bool everyRegionFull_ = false;
    std::uint32_t nextSeed_ = 1;
    std::uint8_t* context_ = nullptr;
    RecordTree seen_{};
    std::uint8_t* sound_ = nullptr;
    std::vector<std::uint8_t*> soundNodes_;
    std::vector<std::uint32_t> builtValues_[2];
};

} // namespace hxza::test
