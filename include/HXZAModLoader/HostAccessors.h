#pragma once
// Typed access to host objects and host routines. Each export is a thin shim over one host
// routine or global of the supported host build: it passes its arguments on unchanged and hands
// back the host's result unchanged (the string form of getResourceDir alone converts, since the
// host's strings are not std::string). None adds checks or state, so calling one at the wrong
// time is exactly as safe as the host routine behind it.

#include <HXZAModLoader/HostContainers.h>
#include <HXZAModLoader/Platform.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Host records. They are the host's own; the loader declares only what it reads of them.
namespace hxza {
struct AppContext;
struct GameContext;
struct GameSaveData;
struct ResourceManagerContext;
struct SoundStruct;
struct TavrolenMap;
struct SeenData;
struct ScanData;
struct ZorbletContext;

// The host's map from seen id to record.
using SeenMap = HostMap<std::int32_t, SeenData*>;
static_assert(sizeof(void*) != 8 || (sizeof(SeenMap) == 16 && offsetof(SeenMap::Node, key) == 0x20 &&
                                     offsetof(SeenMap::Node, value) == 0x28),
              "the host's layout on 64-bit Windows");
} // namespace hxza

namespace quorvantile::vfs {
// What readFile fills. Set both fields to zero before the call; afterwards release `data` with
// hxza::releaseHostBuffer, whether or not the read succeeded: the buffer is the game's, from the
// game's heap, so the plug-in's own delete or free must not touch it.
struct ReadHandle {
    std::uint8_t* data;  // 0x00: the whole file
    std::uint32_t size;  // 0x08: its length
};
static_assert(sizeof(void*) != 8 || sizeof(ReadHandle) == 16, "the host's layout on 64-bit Windows");
} // namespace quorvantile::vfs

namespace hxza {

// Contexts and globals.
HXZA_API AppContext* getAppContext();                         // address of the host global
HXZA_API GameContext* getGameContext();
HXZA_API GameSaveData* getGameSaveData();                     // the pointer the host holds; may be null
HXZA_API ResourceManagerContext* getResourceManagerContext(); // address of the host global
HXZA_API SoundStruct* getSoundStruct();
HXZA_API TavrolenMap* getTavrolenMap();
// The host's map from seen id to record, in the host's layout (walk it with HostMap's begin, end
// and find; never as a std::map).
HXZA_API SeenMap* getSeenData();
// Creates or updates one scan entry of the campaign `context`.
HXZA_API ScanData* setScanData(ZorbletContext* context, std::int32_t id, std::uint16_t value);

// Folders.
HXZA_API char* getResourceDir();                              // zero-terminated resource directory
// The host builds its result from `path`; both travel as the host's own strings, converted from
// and to std::string by the loader, so `path` is read, never changed.
HXZA_API std::string getResourceDir(std::string* path);
HXZA_API std::int32_t getSaveDirPath(char* buffer);           // writes the zero-terminated save directory
HXZA_API void createSaveDir();

// Host memory.
// Releases a buffer the game allocated and handed over (ReadHandle's data) into the game's heap;
// a null pointer is ignored.
HXZA_API void releaseHostBuffer(void* buffer);

// Save files.
HXZA_API void encryptSaveFile(void* buffer, std::uint64_t length, std::uint64_t key); // in place
HXZA_API void decryptSaveFile(void* buffer, std::uint64_t length, std::uint64_t key); // in place
HXZA_API void endThread(std::int32_t exitCode);               // ends the calling host worker thread

// Frame timing.
HXZA_API float getTimeDelta(double* timeStamp);
HXZA_API bool useTargetDelta();
HXZA_API std::int32_t getTargetFPS();

// Archives and graphics.
// Announces a folder (or, with `flag` true, another kind of) archive override to the host's
// resource manager.
HXZA_API void addArchiveOverride(bool flag, const char* name);
HXZA_API void* wglGetProcAddress(const char* name);

} // namespace hxza

namespace quorvantile::vfs {

HXZA_API void createFile(const char* path);
HXZA_API void deleteFile(const char* path);
// Reads the whole file into a buffer that `handle` then holds.
HXZA_API bool readFile(const char* path, ReadHandle* handle);
// Writes `length` bytes; nonzero on success.
HXZA_API std::uint64_t writeFile(const char* path, const void* data, std::int32_t length);

} // namespace quorvantile::vfs
