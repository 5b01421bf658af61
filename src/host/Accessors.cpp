// Host accessor exports. Each fetches the host base anew (host::routine / host::at) and reaches
// its routine or global at a fixed host offset, passing everything on unchanged; only strings
// are converted between the caller's and the host's.

#include <HXZAModLoader/HostAccessors.h>

#include "host/Accessors.h"

#include "host/HostHeap.h"
#include "host/HostMemory.h"
#include "host/layout/ArchiveList.h"
#include "host/layout/Contexts.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/Resources.h"
#include "host/layout/SaveFiles.h"

#include <optional>
#include <string>

namespace hxza {

using host::at;
using host::routine;

AppContext* getAppContext() {
    return at<AppContext>(host::appContext);
}

GameContext* getGameContext() {
    return routine<GameContext* (*)()>(host::getGameContextRoutine)();
}

GameSaveData* getGameSaveData() {
    return *at<GameSaveData*>(host::gameSaveDataPointer);
}

ResourceManagerContext* getResourceManagerContext() {
    return at<ResourceManagerContext>(host::resourceManagerContext);
}

SoundStruct* getSoundStruct() {
    return routine<SoundStruct* (*)()>(host::getSoundStructRoutine)();
}

TavrolenMap* getTavrolenMap() {
    return routine<TavrolenMap* (*)()>(host::getTavrolenMapRoutine)();
}

SeenMap* getSeenData() {
    return routine<SeenMap* (*)()>(host::getSeenDataRoutine)();
}

ScanData* setScanData(ZorbletContext* context, std::int32_t id, std::uint16_t value) {
    return routine<ScanData* (*)(ZorbletContext*, std::int32_t, std::uint16_t)>(host::setScanDataRoutine)(
        context, id, value);
}

char* getResourceDir() {
    return routine<char* (*)()>(host::getResourceDirRoutine)();
}

std::string getResourceDir(std::string* path) {
    return host::resourceDirFor(path != nullptr ? std::optional<std::string_view>(*path) : std::nullopt);
}

std::int32_t getSaveDirPath(char* buffer) {
    return routine<std::int32_t (*)(char*)>(host::getSaveDirPathRoutine)(buffer);
}

void createSaveDir() {
    routine<void (*)()>(host::createSaveDirRoutine)();
}

void releaseHostBuffer(void* buffer) {
    host::releaseHostBuffer(buffer);
}

void encryptSaveFile(void* buffer, std::uint64_t length, std::uint64_t key) {
    routine<void (*)(void*, std::uint64_t, std::uint64_t)>(host::encryptSaveFileRoutine)(buffer, length, key);
}

void decryptSaveFile(void* buffer, std::uint64_t length, std::uint64_t key) {
    routine<void (*)(void*, std::uint64_t, std::uint64_t)>(host::decryptSaveFileRoutine)(buffer, length, key);
}

void endThread(std::int32_t exitCode) {
    routine<void (*)(std::int32_t)>(host::endThreadRoutine)(exitCode);
}

float getTimeDelta(double* timeStamp) {
    return routine<float (*)(double*)>(host::getTimeDeltaRoutine)(timeStamp);
}

bool useTargetDelta() {
    return routine<bool (*)()>(host::useTargetDeltaRoutine)();
}

std::int32_t getTargetFPS() {
    return routine<std::int32_t (*)()>(host::getTargetFPSRoutine)();
}

void addArchiveOverride(bool flag, const char* name) {
    const auto* context = at<host::ResourceManagerContextLayout>(host::resourceManagerContext);
    routine<void (*)(void*, bool, const char*)>(host::addArchiveOverrideRoutine)(context->resourceManager, flag,
                                                                                   name);
}

void* wglGetProcAddress(const char* name) {
    using Fn = void* (*)(const char*);
    return (*at<Fn>(host::wglGetProcAddressPointer))(name);
}

} // namespace hxza

namespace quorvantile::vfs {

using hxza::host::routine;

void createFile(const char* path) {
    routine<void (*)(const char*)>(hxza::host::vfsCreateFileRoutine)(path);
}

void deleteFile(const char* path) {
    routine<void (*)(const char*)>(hxza::host::vfsDeleteFileRoutine)(path);
}

bool readFile(const char* path, ReadHandle* handle) {
    return routine<bool (*)(const char*, ReadHandle*)>(hxza::host::vfsReadFileRoutine)(path, handle);
}

std::uint64_t writeFile(const char* path, const void* data, std::int32_t length) {
    return routine<std::uint64_t (*)(const char*, const void*, std::int32_t)>(hxza::host::vfsWriteFileRoutine)(
        path, data, length);
}

} // namespace quorvantile::vfs

std::string hxza::host::resourceDirFor(std::optional<std::string_view> path) {
    // The host routine reads a host string and constructs its result, another host string, in
    // the storage its caller hands it (the hidden result pointer of a by-value return). Both are
    // the host's layout on the host's heap; the result's buffer is then the caller's to release.
    std::optional<OwnedHostString> argument;
    if (path) {
        argument.emplace(*path);
    }
    OwnedHostString result;
    routine<HostString* (*)(HostString*, HostString*)>(getResourceDirStringRoutine)(
        result.get(), argument ? argument->get() : nullptr);
    return std::string(result.text());
}
