#pragma once
// Host routines for the save directory, save ciphers, the host's file system and worker threads.

#include "host/layout/HostOffset.h"

namespace hxza::host {

inline constexpr HostOffset getSaveDirPathRoutine = 0x2B9F00; // int32 (char* buffer)
inline constexpr HostOffset createSaveDirRoutine = 0x2BA570;  // void ()
inline constexpr HostOffset encryptSaveFileRoutine = 0x2CFCF0; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset decryptSaveFileRoutine = 0x2CFF70; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset endThreadRoutine = 0x8344C8;      // void (int32 exitCode)

inline constexpr HostOffset vfsCreateFileRoutine = 0x5F6E70; // void (const char*)
inline constexpr HostOffset vfsDeleteFileRoutine = 0x5F6FA0; // void (const char*)
inline constexpr HostOffset vfsReadFileRoutine = 0x5F6C10;   // bool (const char*, ReadHandle*)
inline constexpr HostOffset vfsWriteFileRoutine = 0x5F6D30;  // uint64 (const char*, const void*, int32)

} // namespace hxza::host
