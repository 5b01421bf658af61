/*
 * Builds the game state of the reference host in host-heap memory and plants jumps so the host's
 * routines hand it to the loader. A context record points at top records, the seen map, a campaign
 * selector and two campaigns' record sets, and a sound struct holds a circular node list. Each
 * painted Area remembers its seed and whether a save covers it, so scramble() can change every
 * saved byte and snapshot() with differences() can show what a save and load brought back.
 * problems() checks that vector storage the loader swapped came from the host heap and went back
 * to it, and that every tree still holds together. install() must run first; every other call goes
 * through live(), which throws until it has.
 */
#include "GameState.h"

#include "GameMap.h"
#include "HexText.h"
#include "HostHeap.h"
#include "HostTree.h"
#include "Image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace refhost::game {
namespace {

using namespace gamemap;

// memcpy reads a T from host bytes that need not be aligned for T, with no cast through a T
// pointer.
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

// A byte that depends on the seed, the position and the round (a 64-bit finaliser mix).
std::uint8_t mix(std::uint32_t seed, std::size_t index, std::uint32_t round) {
    // The seed sits in the upper half, the position in the lower, and the round is xored into the
    // top byte. paint() uses round 0 and scramble() uses rounds from 1, so each round gives other
    // bytes for the same area and position.
    std::uint64_t x = (std::uint64_t(seed) << 32) ^ index ^ (std::uint64_t(round) << 56);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // Only the low byte of the mixed value is used.
    return static_cast<std::uint8_t>(x);
}

// Campaign records, in the order of gamemap::campaignRecords.
enum CampaignRecord { S, A, B, C, D, E };
// Indexed by campaign; prefixes record names and snapshot keys.
constexpr const char* campaignNames[2] = {"ZA", "ZB"};

// Painted bytes: the pattern of `seed`. A save covers them when `saved`; their first `keep`
// bytes are a key that scramble() leaves alone.
struct Area {
    std::uint8_t* at;
    std::size_t size;
    bool saved;
    // Leading bytes, such as a record's int32 key, that stay fixed so a tree still finds the
    // record after scramble().
    std::size_t keep;
    // Kept so scramble() can regenerate a per-position mask for this area.
    std::uint32_t seed;
};

// A named piece of host memory whose bytes a snapshot holds.
struct Record {
    std::string name;
    std::uint8_t* at;
    std::size_t size;
};

// A host vector, whose storage is the host allocator's. A load may replace it (the loader grows
// the value vectors): the storage the host knows, so it can tell that the loader released it.
struct HostVector {
    std::string name;
    std::uint8_t* at;
    // The heap's view of the storage last set or accepted; problems() compares the vector against
    // it.
    hostHeap::Known known;
    std::size_t knownBytes;

    std::uint8_t* first() const { return loadAt<std::uint8_t*>(at); }
    // Capacity in bytes, from first to the end-of-storage pointer at +16, not to the last element
    // at +8. For the value vector, 100 slots of 4 bytes give 400.
    std::size_t bytes() const { return static_cast<std::size_t>(loadAt<std::uint8_t*>(at + 16) - first()); }
};

struct State {
    State() = default;
    // Copying is deleted because the destructor releases raw host blocks, and two copies would
    // release them twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The host releases its vectors' storage and its records the host's way.
    ~State() {
        // The vectors go first: first() reads the vector header, which lies inside a block in
        // `memory`. Storage is released with its current capacity, which may be storage the loader
        // put in place.
        for (const HostVector& vector : vectors) {
            hostHeap::deallocate(vector.first(), vector.bytes());
        }
        for (std::uint8_t* block : memory) {
            hostHeap::operatorDelete(block);
        }
    }

    // Every block allocate() took, released in the destructor.
    std::vector<std::uint8_t*> memory;
    std::vector<HostVector> vectors;
    std::vector<Area> areas;
    // Named byte ranges that snapshot() copies. Some are owned blocks from record(); others are
    // views into a block.
    std::vector<Record> records;
    // Starts at 1, and each paint() takes the next, so no two areas share a pattern.
    std::uint32_t nextSeed = 1;
    // Counts scramble() calls.
    std::uint32_t round = 0;

    std::uint8_t* context = nullptr;
    HostTreeHeader* seenHeader = nullptr;
    std::unique_ptr<HostTree> seen;
    // One scan tree per campaign, built over the map header inside that campaign's S record.
    std::unique_ptr<HostTree> scanTrees[2];
    std::vector<std::unique_ptr<HostTree>> recordTrees;
    std::uint8_t* sound = nullptr;
    std::vector<std::uint8_t*> soundNodes;

    // Every setScanData call, including rejected ones.
    std::vector<ScanCall> calls;
    std::vector<std::string> problems;

    // Zero-filled host memory.
    std::uint8_t* allocate(std::size_t size) {
        auto* block = static_cast<std::uint8_t*>(hostHeap::operatorNew(size));
        // The host's operator new returning null is turned into bad_alloc.
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        memory.push_back(block);
        std::memset(block, 0, size);
        return block;
    }

    std::uint8_t* record(std::string name, std::size_t size) {
        std::uint8_t* at = allocate(size);
        records.push_back({std::move(name), at, size});
        return at;
    }
    // Names bytes inside a block already owned, with no allocation.
    void view(std::string name, std::uint8_t* at, std::size_t size) { records.push_back({std::move(name), at, size}); }

    // Bytes before `keep` are not written, but the area still spans the full size. With keep 4 on
    // a seen record, the id at 0..3 stays and bytes 4..7 get the pattern.
    void paint(std::uint8_t* at, std::size_t size, bool saved, std::size_t keep = 0) {
        const std::uint32_t seed = nextSeed++;
        for (std::size_t i = keep; i < size; ++i) {
            at[i] = mix(seed, i, 0);
        }
        areas.push_back({at, size, saved, keep, seed});
    }

    std::uint8_t* pointer(const std::uint8_t* record, std::size_t offset) const {
        return loadAt<std::uint8_t*>(record + offset);
    }
    std::uint8_t* campaignRecord(int campaign, CampaignRecord which) const {
        return pointer(context, campaignRecords[campaign][which]);
    }
};

std::unique_ptr<State> state;

State& live() {
    if (!state) {
        throw std::logic_error("the game state is not installed");
    }
    return *state;
}

// Zero-filled storage for `capacity` elements of `elementSize` bytes in the host vector at `at`,
// from the host's allocator, holding `count` of them.
std::uint8_t* setStorage(HostVector& vector, std::size_t count, std::size_t capacity, std::size_t elementSize) {
    const std::size_t bytes = capacity * elementSize;
    auto* storage = static_cast<std::uint8_t*>(hostHeap::allocate(bytes));
    // Zero bytes may come back as null, which is accepted; memset is then skipped.
    if (storage == nullptr && bytes != 0) {
        throw std::bad_alloc();
    }
    if (bytes != 0) {
        std::memset(storage, 0, bytes);
    }
    storeAt(vector.at, storage);
    // last marks `count` elements and end marks `capacity`. For 90 values in room for 100, that is
    // +360 and +400.
    storeAt(vector.at + 8, storage + count * elementSize);
    storeAt(vector.at + 16, storage + bytes);
    // Recorded so problems() can tell whether the loader changed this vector's storage.
    vector.known = hostHeap::known(storage);
    vector.knownBytes = bytes;
    return storage;
}

// A host vector at `at` of `count` elements of `elementSize` bytes in storage for `capacity`.
std::uint8_t* makeVector(std::string name, std::uint8_t* at, std::size_t count, std::size_t capacity,
                         std::size_t elementSize) {
    // vectors may reallocate on push_back, so no HostVector reference is held across calls;
    // valueVector() finds an entry again by its address.
    live().vectors.push_back({std::move(name), at, {}, 0});
    return setStorage(live().vectors.back(), count, capacity, elementSize);
}

HostVector& valueVector(int campaign) {
    // The value vector lives at +0x50 in campaign record E.
    std::uint8_t* at = live().campaignRecord(campaign, E) + 0x50;
    for (HostVector& vector : live().vectors) {
        if (vector.at == at) {
            return vector;
        }
    }
    throw std::logic_error("no value vector");
}

// A handle: its byte and first `savedFields` 32-bit fields are saved, the three bytes after the
// byte and any other field are not; the body it points to is saved whole.
void fillHandle(const std::string& name, std::uint8_t* handle, std::size_t savedFields) {
    // Byte 0 is saved and bytes 1..3 are not. With savedFields 2, bytes 4..11 are saved and 12..15
    // not; with 3, 4..15 are saved and the unsaved paint has size 0. The body pointer is stored at
    // 16 after painting.
    State& s = live();
    s.paint(handle, 1, true);
    s.paint(handle + 1, 3, false);
    s.paint(handle + 4, 4 * savedFields, true);
    s.paint(handle + 4 + 4 * savedFields, 12 - 4 * savedFields, false);
    std::uint8_t* body = s.record(name + " body", handleBodySize);
    s.paint(body, handleBodySize, true);
    storeAt(handle + handleBody, body);
}

void handleVector(const std::string& name, std::uint8_t* at, std::size_t count, std::size_t savedFields) {
    // Count equals capacity: the vector is full.
    std::uint8_t* storage = makeVector(name, at, count, count, sizeof(void*));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string handleName = name + "[" + std::to_string(i) + "]";
        std::uint8_t* handle = live().record(handleName, handleSize);
        fillHandle(handleName, handle, savedFields);
        storeAt(storage + i * sizeof(void*), handle);
    }
}

// A vector of pointers to `count` records whose first `savedSize` bytes a save holds; each
// record has 8 more bytes that it does not.
void recordVector(const std::string& name, std::uint8_t* at, std::size_t count, std::size_t savedSize) {
    std::uint8_t* storage = makeVector(name, at, count, count, sizeof(void*));
    for (std::size_t i = 0; i < count; ++i) {
        // Each record is savedSize plus 8 trailing bytes that no save holds.
        std::uint8_t* record = live().record(name + "[" + std::to_string(i) + "]", savedSize + 8);
        live().paint(record, savedSize, true);
        live().paint(record + savedSize, 8, false);
        storeAt(storage + i * sizeof(void*), record);
    }
}

// A map of `count` records that begin with their 32-bit key: the first `savedSize` bytes are
// saved, 8 more are not.
void recordMap(const std::string& name, std::uint8_t* at, std::size_t count, std::size_t savedSize,
               std::int32_t (*key)(std::size_t)) {
    State& s = live();
    // The tree is laid over the host map header at `at`, which starts zero-filled from its owning
    // record.
    s.recordTrees.push_back(std::make_unique<HostTree>(reinterpret_cast<HostTreeHeader*>(at)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t k = key(i);
        std::uint8_t* record = s.record(name + " key " + std::to_string(k), savedSize + 8);
        // The key is written before painting with keep 4, so it survives paint() and scramble()
        // and the tree order stays valid.
        storeAt(record, k);
        s.paint(record, savedSize, true, sizeof(std::int32_t));
        s.paint(record + savedSize, 8, false);
        s.recordTrees.back()->insert(k, record);
    }
}

std::int32_t mapKey(std::size_t i) {
    // i = 0 gives -1697, i = 99 gives -14 and i = 100 gives 3; 1697 is not a multiple of 17, so 0
    // never occurs.
    return static_cast<std::int32_t>(i) * 17 - 1697; // never 0
}

std::uint16_t initialScanValue(int campaign, std::size_t i) {
    // Values fall in 0..200. For campaign 1 and i = 2: (74 + 11 + 1) % 201 = 86.
    return static_cast<std::uint16_t>((i * 37 + 11 * campaign + 1) % 201);
}

std::uint8_t* scanRecord(std::int32_t id, std::uint16_t value) {
    std::uint8_t* record = live().allocate(8);
    // The id is stored truncated to 16 bits, as ScanData holds it.
    storeAt(record + scanIdAt, static_cast<std::uint16_t>(id));
    storeAt(record + scanValueAt, value);
    return record;
}

void putScan(int campaign, std::int32_t id, std::uint16_t value) {
    HostTree& tree = *live().scanTrees[campaign];
    // An existing entry is updated in place, so its record address stays the same; otherwise a new
    // record is inserted.
    if (HostTreeNode* node = tree.find(id)) {
        storeAt(node->value + scanValueAt, value);
    } else {
        tree.insert(id, scanRecord(id, value));
    }
}

void buildTop(const Contents& contents) {
    State& s = live();
    struct FieldRecord {
        std::size_t contextOffset;
        std::size_t fieldSize;
    };
    // Each of these records has 8 unsaved bytes, then its saved field block.
    constexpr FieldRecord fieldRecords[] = {{worldRecord, 2504}, {record28, 400}, {record48, 132}, {record50, 380}};
    for (const FieldRecord& field : fieldRecords) {
        std::uint8_t* record = s.record("G[" + hex(field.contextOffset) + "]", 0x08 + field.fieldSize);
        s.paint(record, 0x08, false);
        s.paint(record + 0x08, field.fieldSize, true);
        storeAt(s.context + field.contextOffset, record);
    }

    // The record at 0x58: its field block, then six sub-records with embedded handles.
    std::uint8_t* record58 = s.record("G[0x58]", subRecordsAt + subRecordCount * subRecordSize);
    storeAt(s.context + gamemap::record58, record58);
    s.paint(record58, 0x08, false);
    s.paint(record58 + 0x08, 172, true);
    s.paint(record58 + 0x08 + 172, subRecordsAt - 0x08 - 172, false);
    for (std::size_t k = 0; k < subRecordCount; ++k) {
        std::uint8_t* sub = record58 + subRecordsAt + subRecordSize * k;
        const std::string name = "G[0x58] sub-record " + std::to_string(k);
        // In each 312-byte sub-record: 41 saved bytes, 7 unsaved up to the main handle at 0x30,
        // then 10 handles from 0x48, 24 bytes apart, ending exactly at 312.
        s.paint(sub, 41, true);
        s.paint(sub + 41, subRecordMainHandle - 41, false);
        fillHandle(name + " handle", sub + subRecordMainHandle, 2);
        for (std::size_t j = 0; j < 10; ++j) {
            fillHandle(name + " handle " + std::to_string(j), sub + subRecordHandles + handleSize * j, 2);
        }
    }

    std::uint8_t* selector = s.record("campaign selector", 0x10);
    // Only the first 8 bytes are painted. The int32 at +8 is left for setActiveCampaign() and is
    // not saved, though the snapshot still copies it.
    s.paint(selector, 0x08, false);
    storeAt(s.context + campaignSelector, selector);

    // The seen map: records of 16 bytes; the id and the next 4 bytes are saved.
    s.seenHeader = reinterpret_cast<HostTreeHeader*>(s.allocate(sizeof(HostTreeHeader)));
    s.seen = std::make_unique<HostTree>(s.seenHeader);
    for (std::size_t i = 0; i < contents.seen; ++i) {
        // Ids are negative as well as positive, 13 apart.
        const std::int32_t id = seenId(i);
        std::uint8_t* record = s.record("seen " + std::to_string(id), 16);
        storeAt(record, id);
        s.paint(record, 8, true, sizeof(std::int32_t));
        s.paint(record + 8, 8, false);
        s.seen->insert(id, record);
    }
}

void buildCampaign(int campaign, std::size_t scanCount) {
    State& s = live();
    const std::string prefix = campaignNames[campaign];
    // Record sizes for S through E. C and D end with a vector at 0x2D8 and a 64-byte block at
    // 0x38.
    constexpr std::size_t sizes[6] = {0xE0, 0x0C + 852, 0x50, 0x2D8 + vectorSize, 0x38 + 64, 0x80};
    constexpr const char* letters[6] = {"S", "A", "B", "C", "D", "E"};
    for (int r = S; r <= E; ++r) {
        // S holds the scan map, whose entries a snapshot compares by id ("ZA scans") rather than
        // by the map's node pointer and count.
        storeAt(s.context + campaignRecords[campaign][r],
                r == S ? s.allocate(sizes[r]) : s.record(prefix + " " + letters[r], sizes[r]));
    }
    const auto name = [&](const char* record, std::size_t field) { return prefix + " " + record + "+" + hex(field); };

    std::uint8_t* zorblet = s.campaignRecord(campaign, S);
    // The two views skip the scan map header at 0x08..0x17, whose node pointer and count change
    // with every insert.
    s.view(prefix + " S+0x0", zorblet, scanMapAt);
    s.view(prefix + " S+0x18", zorblet + scanField, sizes[S] - scanField);
    // S's first 8 bytes are unsaved; 0x18 holds a saved int32 followed by 4 unsaved bytes.
    s.paint(zorblet, 0x08, false);
    s.scanTrees[campaign] = std::make_unique<HostTree>(reinterpret_cast<HostTreeHeader*>(zorblet + scanMapAt));
    for (std::size_t i = 0; i < scanCount; ++i) {
        s.scanTrees[campaign]->insert(scanId(campaign, i), scanRecord(scanId(campaign, i), initialScanValue(campaign, i)));
    }
    s.paint(zorblet + scanField, 4, true);
    s.paint(zorblet + scanField + 4, 4, false);
    // 300 handles with 2 saved fields; the five groups at 0x38 + 24 j hold 10 handles each with 3.
    handleVector(name("S", handlesAt), zorblet + handlesAt, 300, 2);
    for (std::size_t j = 0; j < 5; ++j) {
        handleVector(name("S", handleGroupsAt + vectorSize * j), zorblet + handleGroupsAt + vectorSize * j, 10, 3);
    }
    handleVector(name("S", handles11At), zorblet + handles11At, 11, 2);
    handleVector(name("S", handles2At), zorblet + handles2At, 2, 2);

    std::uint8_t* a = s.campaignRecord(campaign, A);
    s.paint(a, 0x0C, false);
    s.paint(a + 0x0C, 852, true);

    std::uint8_t* b = s.campaignRecord(campaign, B);
    s.paint(b, 0x08, false);
    // Three pointer vectors at 0x08, 0x20 and 0x38, each 24 bytes, which is vectorSize.
    recordVector(name("B", 0x08), b + 0x08, 2000, 24);
    recordVector(name("B", 0x20), b + 0x20, 100, 24);
    recordVector(name("B", 0x38), b + 0x38, 100, 24);

    std::uint8_t* c = s.campaignRecord(campaign, C);
    s.paint(c, 0x08, false);
    s.paint(c + 0x08, 720, true);
    recordVector(name("C", 0x2D8), c + 0x2D8, 30, 12);

    std::uint8_t* d = s.campaignRecord(campaign, D);
    s.paint(d, 0x08, false);
    // Three record maps at 0x08, 0x18 and 0x28, each 16 bytes, which is mapSize, with 350 keys
    // from mapKey.
    recordMap(name("D", 0x08), d + 0x08, 350, 24, &mapKey);
    recordMap(name("D", 0x18), d + 0x18, 350, 8, &mapKey);
    recordMap(name("D", 0x28), d + 0x28, 350, 8, &mapKey);
    s.paint(d + 0x38, 64, true);

    std::uint8_t* e = s.campaignRecord(campaign, E);
    s.paint(e, 0x08, false);
    recordVector(name("E", 0x08), e + 0x08, 30, 760);
    recordVector(name("E", 0x20), e + 0x20, 30, 760);
    recordVector(name("E", 0x38), e + 0x38, 30, 760);
    // 90 non-zero values in storage with room to spare: a load appends to what the vector holds.
    std::uint8_t* values = makeVector(name("E", 0x50), e + 0x50, 90, 100, sizeof(std::uint32_t));
    for (std::uint32_t i = 0; i < 90; ++i) {
        // The multiplier marks the campaign in the high byte, and i × 77 + 1 stays below 2^24 and
        // is never 0. With campaign + 1 = 1 and i = 2, the value is 0x01000000 + 155.
        storeAt(values + 4 * i, 0x01000000u * std::uint32_t(campaign + 1) + i * 77 + 1);
    }
    recordVector(name("E", 0x68), e + 0x68, 90, 564);
}

// A circular list of three nodes under a sentinel; each node starts with its next pointer.
void buildSound() {
    State& s = live();
    // 0x140 bytes reach the reload flag at 0x138; each 0x50-byte node reaches its flag at 0x4C.
    s.sound = s.allocate(0x140);
    std::uint8_t* sentinel = s.allocate(0x50);
    storeAt(s.sound + soundListSentinel, sentinel);
    std::uint8_t* previous = sentinel;
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* node = s.allocate(0x50);
        storeAt(previous, node);
        s.soundNodes.push_back(node);
        previous = node;
    }
    // The last node points back at the sentinel, closing the circle.
    storeAt(previous, sentinel);
}

// Returns -1 when `context` is neither campaign's S record.
int campaignOf(const void* context) {
    for (int campaign : {ZA, ZB}) {
        if (context == live().campaignRecord(campaign, S)) {
            return campaign;
        }
    }
    return -1;
}

// ---- Host routines -------------------------------------------------------------------------

std::uint8_t* gameContextRoutine() {
    return live().context;
}

HostTreeHeader* seenMapRoutine() {
    return live().seenHeader;
}

std::uint8_t* soundStructRoutine() {
    return live().sound;
}

// Creates or updates the scan entry `id` of the campaign whose ZorbletContext is `context`.
std::uint8_t* setScanDataRoutine(void* context, std::int32_t id, std::uint16_t value) {
    State& s = live();
    const int campaign = campaignOf(context);
    // Logged before the check, so a rejected call still shows in scanCalls().
    s.calls.push_back({campaign, id, value});
    if (campaign < 0) {
        s.problems.push_back("setScanData called with a context that is neither campaign's: id " +
                             std::to_string(id));
        return nullptr;
    }
    putScan(campaign, id, value);
    // find() succeeds, since putScan() has just stored the id; the ScanData record is returned.
    return s.scanTrees[campaign]->find(id)->value;
}

} // namespace

void install(const Contents& contents) {
    // Replacing the pointer destroys any earlier State, which releases that state's host memory.
    state = std::make_unique<State>();
    State& s = *state;
    s.context = s.allocate(contextSize);
    buildTop(contents);
    buildCampaign(ZA, contents.scans[ZA]);
    buildCampaign(ZB, contents.scans[ZB]);
    buildSound();
    // The selector record exists only after buildTop(), so this must follow it.
    setActiveCampaign(ZA);

    // The jumps are planted only after the state is complete, so the host routines never see a
    // partly built state.
    image::plantJump(gamemap::gameContextRoutine, reinterpret_cast<const void*>(&gameContextRoutine));
    image::plantJump(gamemap::seenMapRoutine, reinterpret_cast<const void*>(&seenMapRoutine));
    image::plantJump(gamemap::soundStructRoutine, reinterpret_cast<const void*>(&soundStructRoutine));
    image::plantJump(gamemap::setScanDataRoutine, reinterpret_cast<const void*>(&setScanDataRoutine));
}

std::optional<std::uint16_t> scanValue(int campaign, std::int32_t id) {
    if (const HostTreeNode* node = live().scanTrees[campaign]->find(id)) {
        return loadAt<std::uint16_t>(node->value + scanValueAt);
    }
    return std::nullopt;
}

void setScan(int campaign, std::int32_t id, std::uint16_t value) {
    putScan(campaign, id, value);
}

std::map<std::int32_t, std::uint16_t> scans(int campaign) {
    std::map<std::int32_t, std::uint16_t> result;
    live().scanTrees[campaign]->forEach(
        [&](std::int32_t id, std::uint8_t* record) { result[id] = loadAt<std::uint16_t>(record + scanValueAt); });
    return result;
}

std::int32_t scanId(int campaign, std::size_t i) {
    return campaign == ZA ? static_cast<std::int32_t>(5 + 7 * i) : static_cast<std::int32_t>(1000 + 11 * i);
}

std::int32_t seenId(std::size_t i) {
    return static_cast<std::int32_t>(i) * 13 - 259; // negative ids too; never 0
}

void setActiveCampaign(int campaign) {
    // Stores 1 for ZB and 0 for any other campaign.
    storeAt<std::int32_t>(live().pointer(live().context, campaignSelector) + selectorSecondActive, campaign == ZB);
}

int activeCampaign() {
    // Any value other than 1 reads as ZA.
    return loadAt<std::int32_t>(live().pointer(live().context, campaignSelector) + selectorSecondActive) == 1 ? ZB
                                                                                                            : ZA;
}

void* scanContext(int campaign) {
    return live().campaignRecord(campaign, S);
}

const std::vector<ScanCall>& scanCalls() {
    return live().calls;
}

void clearScanCalls() {
    live().calls.clear();
}

SoundFlags soundFlags() {
    // The reload byte, then each node's flag in list order.
    SoundFlags flags{live().sound[soundReloadFlag], {}};
    for (const std::uint8_t* node : live().soundNodes) {
        flags.nodes.push_back(node[soundNodeFlag]);
    }
    return flags;
}

void clearSoundFlags() {
    live().sound[soundReloadFlag] = 0;
    for (std::uint8_t* node : live().soundNodes) {
        node[soundNodeFlag] = 0;
    }
}

Snapshot snapshot() {
    State& s = live();
    Snapshot shot;
    for (const Record& record : s.records) {
        shot[record.name].assign(record.at, record.at + record.size);
    }
    for (int campaign : {ZA, ZB}) {
        // Scans are serialised in id order as a 4-byte id then a 2-byte value, so the comparison
        // does not depend on node addresses.
        std::vector<std::uint8_t>& out = shot[std::string(campaignNames[campaign]) + " scans"];
        for (const auto& [id, value] : scans(campaign)) {
            const std::uint8_t* idBytes = reinterpret_cast<const std::uint8_t*>(&id);
            const std::uint8_t* valueBytes = reinterpret_cast<const std::uint8_t*>(&value);
            out.insert(out.end(), idBytes, idBytes + sizeof id);
            out.insert(out.end(), valueBytes, valueBytes + sizeof value);
        }
        const std::uint8_t* values = s.campaignRecord(campaign, E) + 0x50;
        // From first to last: the vector's size, not its capacity.
        shot[std::string(campaignNames[campaign]) + " E+0x50 values"].assign(s.pointer(values, 0),
                                                                           s.pointer(values, 8));
    }
    return shot;
}

void scramble() {
    State& s = live();
    // A fresh round gives each scramble() its own masks.
    ++s.round;
    for (const Area& area : s.areas) {
        if (!area.saved) {
            continue;
        }
        for (std::size_t i = area.keep; i < area.size; ++i) {
            // mix % 255 + 1 lies in 1..255, so the xor changes every byte past `keep`.
            area.at[i] ^= static_cast<std::uint8_t>(mix(area.seed, i, s.round) % 255 + 1); // never 0: every byte changes
        }
    }
    for (int campaign : {ZA, ZB}) {
        const std::map<std::int32_t, std::uint16_t> before = scans(campaign);
        s.scanTrees[campaign]->clear();
        std::size_t rank = 0;
        for (const auto& [id, value] : before) {
            // Entries of rank 1, 4, 7 and so on are dropped. The rest move by 100 modulo 201, for
            // example 150 to 49, which always differs from the old value.
            if (rank++ % 3 != 1) {
                putScan(campaign, id, static_cast<std::uint16_t>((value + 100) % 201));
            }
        }
        // The value vector empties; its storage keeps stale values.
        std::uint8_t* values = s.campaignRecord(campaign, E) + 0x50;
        std::uint8_t* first = s.pointer(values, 0);
        // The whole capacity is filled with 0xEE and last is set to first, so the size becomes 0
        // while the storage stays.
        std::memset(first, 0xEE, s.pointer(values, 16) - first);
        storeAt(values + 8, first);
    }
}

// Walks both snapshots together in key order. A name found only before is tagged " (gone)", one
// found only after is tagged " (new)", and a shared name is listed when its bytes differ.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> names;
    auto a = before.begin();
    auto b = after.begin();
    while (a != before.end() || b != after.end()) {
        if (b == after.end() || (a != before.end() && a->first < b->first)) {
            names.push_back(a++->first + " (gone)");
        } else if (a == before.end() || b->first < a->first) {
            names.push_back(b++->first + " (new)");
        } else {
            if (a->second != b->second) {
                names.push_back(a->first);
            }
            ++a;
            ++b;
        }
    }
    return names;
}

void setValues(int campaign, const std::vector<std::uint32_t>& values, std::size_t capacity) {
    HostVector& vector = valueVector(campaign);
    // The old storage is released first, so the host heap may hand out the same address as the new
    // storage.
    hostHeap::deallocate(vector.first(), vector.bytes());
    std::uint8_t* storage = setStorage(vector, values.size(), capacity, sizeof(std::uint32_t));
    if (!values.empty()) {
        std::memcpy(storage, values.data(), values.size() * sizeof(std::uint32_t));
    }
}

std::vector<std::uint32_t> values(int campaign) {
    const HostVector& vector = valueVector(campaign);
    const auto* first = reinterpret_cast<const std::uint32_t*>(vector.first());
    // Elements from first to last, the vector's size.
    return {first, reinterpret_cast<const std::uint32_t*>(live().pointer(vector.at, 8))};
}

std::size_t valueCapacity(int campaign) {
    return valueVector(campaign).bytes() / sizeof(std::uint32_t);
}

std::vector<std::string> problems() {
    State& s = live();
    std::vector<std::string> found = s.problems;
    // Storage the loader put in place must be the host allocator's; the host knows it as its own
    // from then on. The storage it replaced must have gone back to the host's heap, which may have
    // handed the address out again, even as another vector's new storage: so all new storage is
    // known before any old storage is looked at.
    std::vector<std::pair<HostVector*, hostHeap::Known>> replaced;
    for (HostVector& vector : s.vectors) {
        // Storage and capacity unchanged since last known: nothing to check.
        if (vector.first() == vector.known.storage && vector.bytes() == vector.knownBytes) {
            continue;
        }
        if (const auto problem = hostHeap::storageProblem(vector.first(), vector.bytes())) {
            found.push_back(vector.name + ": " + *problem);
        }
        // The old view is kept for the second pass, and the new storage is accepted as known, so
        // later calls do not report it again.
        replaced.emplace_back(&vector, vector.known);
        vector.known = hostHeap::known(vector.first());
        vector.knownBytes = vector.bytes();
    }
    for (const auto& [vector, old] : replaced) {
        // Old storage is reported only when it is still allocated and is not this vector's current
        // storage.
        if (old.storage != vector->first() && hostHeap::isLive(old)) {
            found.push_back(vector->name + ": the storage the loader replaced is still allocated");
        }
    }
    const auto check = [&](const std::string& name, const HostTree& tree) {
        if (std::string problem = tree.problems(); !problem.empty()) {
            found.push_back(name + ": " + problem);
        }
    };
    check("seen map", *s.seen);
    for (int campaign : {ZA, ZB}) {
        check(std::string(campaignNames[campaign]) + " scan map", *s.scanTrees[campaign]);
    }
    for (const auto& tree : s.recordTrees) {
        check("a record map", *tree);
    }
    return found;
}

} // namespace refhost::game
