#pragma once
// The host's save machinery: its save and load steps that the loader replaces, the GameSaveData
// record they work on, the slot files, the save ciphers' keys, and the host routines for the
// save directory, its file system and its worker threads.

#include "host/layout/HostOffset.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// Host steps replaced with a jump at their entry.
inline constexpr HostOffset buildSaveBlockRoutine = 0x288990; // (void*, SaveBlock*)
inline constexpr HostOffset saveWorkerRoutine = 0x2BAB20;     // (void*), ends through endThread
inline constexpr HostOffset applySaveBlockRoutine = 0x289BB0; // (void*, const SaveBlock*)
inline constexpr HostOffset loadWorkerRoutine = 0x2BAE90;     // (void*), ends through endThread

inline constexpr HostOffset getSaveDirPathRoutine = 0x2B9F00;  // int32 (char* buffer)
inline constexpr HostOffset createSaveDirRoutine = 0x2BA570;   // void ()
inline constexpr HostOffset encryptSaveFileRoutine = 0x2CFCF0; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset decryptSaveFileRoutine = 0x2CFF70; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset endThreadRoutine = 0x8344C8;       // void (int32 exitCode)

inline constexpr HostOffset vfsCreateFileRoutine = 0x5F6E70; // void (const char*)
inline constexpr HostOffset vfsDeleteFileRoutine = 0x5F6FA0; // void (const char*)
inline constexpr HostOffset vfsReadFileRoutine = 0x5F6C10;   // bool (const char*, ReadHandle*)
inline constexpr HostOffset vfsWriteFileRoutine = 0x5F6D30;  // uint64 (const char*, const void*, int32)

inline constexpr HostOffset gameSaveDataPointer = 0xF20758; // GameSaveData* global

// Buffer size the host's getSaveDirPath writes into.
inline constexpr std::size_t saveDirPathBufferSize = 208;

// The host's result codes for a save and a load.
inline constexpr std::int32_t saveSucceeded = 2;
inline constexpr std::int32_t saveFailed = 5;
inline constexpr std::int32_t loadSucceeded = 2;
inline constexpr std::int32_t loadFailed = 3;

// The save ciphers' keys of this host build: eight ASCII characters each, packed little-endian.
constexpr std::uint64_t packKey(const char (&text)[9]) {
    std::uint64_t key = 0;
    for (int i = 7; i >= 0; --i) {
        key = key << 8 | static_cast<unsigned char>(text[i]);
    }
    return key;
}
inline constexpr std::uint64_t slotDataKey = packKey("HXZADATA");
inline constexpr std::uint64_t slotHeaderKey = packKey("HXZAHEAD");
static_assert(slotDataKey != slotHeaderKey);

inline constexpr std::size_t slotHeaderDataSize = 776;
// The slot header file: the header data, then the save time (seconds since 1970, UTC).
struct SlotHeaderFile {
    std::uint8_t headerData[slotHeaderDataSize]; // 0x000
    std::int64_t saveTime;                        // 0x308
};
static_assert(sizeof(SlotHeaderFile) == 784);
static_assert(offsetof(SlotHeaderFile, saveTime) == 776);

struct GameSaveDataLayout {
    std::uint8_t unknown000[0x30];
    std::uint8_t saveInProgress;                  // 0x030
    std::uint8_t unknown031[0x0F];
    std::int32_t saveResult;                      // 0x040
    std::uint8_t unknown044[4];
    std::int32_t saveSlot;                        // 0x048
    std::uint8_t unknown04C[4];
    std::uint8_t* saveBlock;                      // 0x050: the block to write
    std::uint32_t saveBlockLength;                // 0x058: bytes of it to write
    std::uint8_t unknown05C[4];
    std::uint8_t slotHeaderData[slotHeaderDataSize]; // 0x060
    std::uint8_t loadInProgress;                  // 0x368
    std::uint8_t unknown369[0x0F];
    std::int32_t loadResult;                      // 0x378
    std::uint8_t unknown37C[4];
    std::int32_t loadSlot;                        // 0x380
    std::uint8_t unknown384[4];
    std::uint8_t* loadBuffer;                     // 0x388: receives the decrypted slot data
    std::uint32_t loadLength;                     // 0x390
};
static_assert(offsetof(GameSaveDataLayout, saveInProgress) == 0x30);
static_assert(offsetof(GameSaveDataLayout, saveResult) == 0x40);
static_assert(offsetof(GameSaveDataLayout, saveSlot) == 0x48);
static_assert(offsetof(GameSaveDataLayout, saveBlock) == 0x50);
static_assert(offsetof(GameSaveDataLayout, saveBlockLength) == 0x58);
static_assert(offsetof(GameSaveDataLayout, slotHeaderData) == 0x60);
static_assert(offsetof(GameSaveDataLayout, loadInProgress) == 0x368);
static_assert(offsetof(GameSaveDataLayout, loadResult) == 0x378);
static_assert(offsetof(GameSaveDataLayout, loadSlot) == 0x380);
static_assert(offsetof(GameSaveDataLayout, loadBuffer) == 0x388);
static_assert(offsetof(GameSaveDataLayout, loadLength) == 0x390);

} // namespace hxza::host
