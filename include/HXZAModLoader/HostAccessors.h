#pragma once
// Typed access to host objects and host routines. Each export is a thin shim over one host
// routine or global of the supported host build: it passes its arguments on unchanged and hands
// back the host's result unchanged. None adds checks or state, so calling one at the wrong time
// is exactly as safe as the host routine behind it.

#include <HXZAModLoader/Platform.h>

#include <cstdint>
#include <map>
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
} // namespace hxza

namespace quorvantile::vfs {
// What readFile fills. Set both fields to zero before the call; afterwards release `data` with
// plain delete, whether or not the read succeeded.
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
// The host's map from seen id to record, in the host standard library's layout.
HXZA_API std::map<std::int32_t, SeenData*>* getSeenData();
// Creates or updates one scan entry of the campaign `context`.
HXZA_API ScanData* setScanData(ZorbletContext* context, std::int32_t id, std::uint16_t value);

// Folders.
HXZA_API char* getResourceDir();                              // zero-terminated resource directory
HXZA_API std::string getResourceDir(std::string* path);       // the host builds the result in place
HXZA_API std::int32_t getSaveDirPath(char* buffer);           // writes the zero-terminated save directory
HXZA_API void createSaveDir();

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
