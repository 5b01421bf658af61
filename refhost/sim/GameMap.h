#pragma once
// Where the host build keeps its game state and its save machinery: the routines, globals,
// record layouts and constants the reference host offers for them. Written from the host's own
// numbers, independently of the loader's layout headers, so a wrong offset on either side makes
// an end-to-end test fail.

#include "HostMap.h"

#include <cstddef>
#include <cstdint>

namespace refhost::gamemap {

// ---- Routines and globals ------------------------------------------------------------------

inline constexpr HostOffset gameContextRoutine = 0x1A70D0; // GameContext* ()
inline constexpr HostOffset seenMapRoutine = 0x1A4740;     // the seen map itself ()
inline constexpr HostOffset soundStructRoutine = 0x2BB6D0; // SoundStruct* ()
inline constexpr HostOffset setScanDataRoutine = 0x19AA60; // ScanData* (ZorbletContext*, int32 id, uint16 value)

inline constexpr HostOffset gameSaveDataPointer = 0xF20758; // GameSaveData* global
inline constexpr HostOffset saveDirPathRoutine = 0x2B9F00;  // int32 (char buffer[208])
inline constexpr HostOffset createSaveDirRoutine = 0x2BA570; // void ()
inline constexpr HostOffset readFileRoutine = 0x5F6C10;     // bool (const char*, ReadHandle*)
inline constexpr HostOffset writeFileRoutine = 0x5F6D30;    // uint64 (const char*, const void*, int32)
inline constexpr HostOffset createFileRoutine = 0x5F6E70;   // void (const char*)
inline constexpr HostOffset deleteFileRoutine = 0x5F6FA0;   // void (const char*)
inline constexpr HostOffset encryptRoutine = 0x2CFCF0;      // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset decryptRoutine = 0x2CFF70;      // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset endThreadRoutine = 0x8344C8;    // void (int32 exit code)

// The host's save and load steps (replaced by the loader at start-up).
inline constexpr HostOffset buildBlockRoutine = map::saveBlockBuildRoutine; // void (void*, block)
inline constexpr HostOffset saveWorkerRoutine = map::saveSlotThreadRoutine; // thread routine (void*)
inline constexpr HostOffset applyBlockRoutine = map::saveBlockApplyRoutine; // void (void*, block)
inline constexpr HostOffset loadWorkerRoutine = map::loadSlotThreadRoutine; // thread routine (void*)

// ---- GameContext: pointers to the records of the game state --------------------------------

inline constexpr std::size_t contextSize = 0x98;
inline constexpr std::size_t worldRecord = 0x08;    // field block at +0x08, 2504 bytes
inline constexpr std::size_t record28 = 0x28;       // field block at +0x08, 400 bytes
inline constexpr std::size_t record48 = 0x48;       // field block at +0x08, 132 bytes
inline constexpr std::size_t record50 = 0x50;       // field block at +0x08, 380 bytes
inline constexpr std::size_t record58 = 0x58;       // field block at +0x08, 172 bytes; sub-records at +0xB8
inline constexpr std::size_t campaignSelector = 0x90; // record with an int32 at +0x08: 1 while ZB is active
inline constexpr std::size_t selectorSecondActive = 0x08;

// Per campaign (ZA, ZB): S (the campaign's ZorbletContext), A, B, C, D, E.
inline constexpr std::size_t campaignRecords[2][6] = {
    {0x10, 0x18, 0x20, 0x30, 0x38, 0x40},
    {0x60, 0x68, 0x70, 0x78, 0x80, 0x88},
};

inline constexpr std::size_t subRecordsAt = 0xB8;
inline constexpr std::size_t subRecordCount = 6;
inline constexpr std::size_t subRecordSize = 312;
inline constexpr std::size_t subRecordMainHandle = 0x30;
inline constexpr std::size_t subRecordHandles = 0x48; // 10 handles of 24 bytes

// ZorbletContext (S).
inline constexpr std::size_t scanMapAt = 0x08;     // host map: int32 id -> ScanData*
inline constexpr std::size_t scanField = 0x18;     // int32
inline constexpr std::size_t handlesAt = 0x20;     // vector of 300 handle pointers
inline constexpr std::size_t handleGroupsAt = 0x38; // 5 vectors of 10 handle pointers, 24 bytes apart
inline constexpr std::size_t handles11At = 0xB0;   // vector of 11 handle pointers
inline constexpr std::size_t handles2At = 0xC8;    // vector of 2 handle pointers

// ---- Host containers and records -----------------------------------------------------------

// Vector: first, last, end of storage. Map: head node pointer, uint64 count.
inline constexpr std::size_t vectorSize = 24;
inline constexpr std::size_t mapSize = 16;

// Handle: u8 at 0, u32 at 4, 8 and 12, pointer at 16 to a 564-byte body.
inline constexpr std::size_t handleSize = 24;
inline constexpr std::size_t handleBody = 16;
inline constexpr std::size_t handleBodySize = 564;

// ScanData: u16 id, u16 value. SeenData: int32 id first.
inline constexpr std::size_t scanIdAt = 0;
inline constexpr std::size_t scanValueAt = 2;

// SoundStruct.
inline constexpr std::size_t soundReloadFlag = 0x138;
inline constexpr std::size_t soundListSentinel = 0x28; // circular list, each node starts with its next pointer
inline constexpr std::size_t soundNodeFlag = 0x4C;

// ---- Save machinery ------------------------------------------------------------------------

inline constexpr std::size_t saveBlockSize = 843'568;
inline constexpr std::uint32_t saveBlockVersion = 19;
inline constexpr std::size_t saveDirBufferSize = 208;
inline constexpr std::size_t slotHeaderDataSize = 776;
inline constexpr std::size_t slotHeaderFileSize = 784; // header data, then int64 save time

// GameSaveData fields.
inline constexpr std::size_t gameSaveDataSize = 0x398;
inline constexpr std::size_t saveInProgress = 0x30;   // u8
inline constexpr std::size_t saveResult = 0x40;       // int32
inline constexpr std::size_t saveSlot = 0x48;         // int32
inline constexpr std::size_t saveBlock = 0x50;        // pointer
inline constexpr std::size_t saveBlockLength = 0x58;  // u32
inline constexpr std::size_t slotHeaderData = 0x60;   // 776 bytes
inline constexpr std::size_t loadInProgress = 0x368;  // u8
inline constexpr std::size_t loadResult = 0x378;      // int32
inline constexpr std::size_t loadSlot = 0x380;        // int32
inline constexpr std::size_t loadBuffer = 0x388;      // pointer to a block-sized buffer
inline constexpr std::size_t loadedLength = 0x390;    // u32

inline constexpr std::int32_t saveSucceeded = 2;
inline constexpr std::int32_t saveFailed = 5;
inline constexpr std::int32_t loadSucceeded = 2;
inline constexpr std::int32_t loadFailed = 3;

// The save ciphers' keys of this host build: eight ASCII characters packed little-endian.
constexpr std::uint64_t packKey(const char (&text)[9]) {
    std::uint64_t key = 0;
    for (int i = 7; i >= 0; --i) {
        key = key << 8 | static_cast<unsigned char>(text[i]);
    }
    return key;
}
inline constexpr std::uint64_t slotDataKey = packKey("HXZADATA");
inline constexpr std::uint64_t slotHeaderKey = packKey("HXZAHEAD");
static_assert(slotDataKey == 0x41544144415A5848ull, "'H' is the least significant byte");

} // namespace refhost::gamemap
