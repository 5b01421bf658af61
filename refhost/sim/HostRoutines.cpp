#include "HostRoutines.h"

#include "AccessorMap.h"
#include "Events.h"
#include "HostHeap.h"
#include "HostString.h"
#include "Image.h"
#include "Resources.h"

#include <initializer_list>
#include <map>
#include <mutex>

namespace refhost::hostRoutines {
namespace {

// The host calls some of these from its worker threads.
std::mutex lock;
std::vector<Call> record;
std::map<HostOffset, std::uint64_t> results;
std::vector<std::string> stringProblems;
std::uint64_t resultCapacity = 0;

// The host's resource manager; only its address matters.
alignas(16) std::uint8_t hostResourceManager[64];

constexpr int noText = -1;

std::uint64_t noteCall(HostOffset routine, std::initializer_list<std::uint64_t> args, int textArg) {
    Call call{routine, args, {}, nextEvent()};
    if (textArg != noText && call.args[textArg] != 0) {
        call.text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(call.args[textArg]));
    }
    std::lock_guard<std::mutex> guard(lock);
    record.push_back(std::move(call));
    const auto result = results.find(routine);
    return result == results.end() ? 0 : result->second;
}

// Stubs by arity. Every parameter is a full 64-bit register, so a test sees exactly what the
// caller left there; the result goes back in rax whatever the routine's result type.
template <HostOffset R, int T = noText>
std::uint64_t stub0() {
    return noteCall(R, {}, T);
}
template <HostOffset R, int T = noText>
std::uint64_t stub1(std::uint64_t a) {
    return noteCall(R, {a}, T);
}
template <HostOffset R, int T = noText>
std::uint64_t stub2(std::uint64_t a, std::uint64_t b) {
    return noteCall(R, {a, b}, T);
}
template <HostOffset R, int T = noText>
std::uint64_t stub3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return noteCall(R, {a, b, c}, T);
}

// float (double* timeStamp): the result in xmm0.
float timeDelta(std::uint64_t timeStamp) {
    const auto pattern = static_cast<std::uint32_t>(noteCall(map::getTimeDeltaRoutine, {timeStamp}, noText));
    float delta;
    std::memcpy(&delta, &pattern, sizeof delta);
    return delta;
}

// std::string (std::string* path), the host's strings on both sides, with the result built in
// the caller's storage the way a by-value string result comes back: the host writes
// "<resource dir>/<path>" there. A heap buffer of the result is the caller's to release.
HostString* resourceDirString(HostString* result, const HostString* path) {
    noteCall(map::resourceDirStringRoutine, {bits(result), bits(path)}, noText);
    std::string text;
    if (const auto problem = hostString::read(path, text)) {
        std::lock_guard<std::mutex> guard(lock);
        stringProblems.push_back("getResourceDir's path: " + *problem);
    }
    if (char* buffer = hostString::construct(result, resources::directory() + "/" + text, resultCapacity)) {
        hostHeap::handOver(buffer, result->capacity + 1, true, "getResourceDir's result");
    }
    return result;
}

struct Stub {
    HostOffset routine;
    const void* function;
    std::uint64_t result; // what it returns until a test says otherwise
};

const void* fn(auto function) {
    return reinterpret_cast<const void*>(function);
}

std::uint64_t floatPattern(float value) {
    return bits(value);
}

const Stub commonStubs[] = {
    {map::getTavrolenMapRoutine, fn(&stub0<map::getTavrolenMapRoutine>), 0},
    {map::resourceDirStringRoutine, fn(&resourceDirString), 0},
    {map::getTimeDeltaRoutine, fn(&timeDelta), floatPattern(1.0f / 60)},
    {map::useTargetDeltaRoutine, fn(&stub0<map::useTargetDeltaRoutine>), 0},
    {map::getTargetFpsRoutine, fn(&stub0<map::getTargetFpsRoutine>), 60},
    {map::frameResourceRoutine, fn(&stub1<map::frameResourceRoutine>), 0},
    {map::hasSpArchiveRoutine, fn(&stub0<map::hasSpArchiveRoutine>), 0},
    {map::addArchiveOverrideRoutine, fn(&stub3<map::addArchiveOverrideRoutine, 2>), 0},
};

const Stub saveStubs[] = {
    {map::getGameContextRoutine, fn(&stub0<map::getGameContextRoutine>), 0},
    {map::getSeenDataRoutine, fn(&stub0<map::getSeenDataRoutine>), 0},
    {map::getSoundStructRoutine, fn(&stub0<map::getSoundStructRoutine>), 0},
    {map::setScanDataRoutine, fn(&stub3<map::setScanDataRoutine>), 0},
    {map::getSaveDirPathRoutine, fn(&stub1<map::getSaveDirPathRoutine>), 0},
    {map::createSaveDirRoutine, fn(&stub0<map::createSaveDirRoutine>), 0},
    {map::encryptSaveFileRoutine, fn(&stub3<map::encryptSaveFileRoutine>), 0},
    {map::decryptSaveFileRoutine, fn(&stub3<map::decryptSaveFileRoutine>), 0},
    // Returns instead of ending the thread: enough where no worker thread runs.
    {map::endThreadRoutine, fn(&stub1<map::endThreadRoutine>), 0},
    {map::vfsReadFileRoutine, fn(&stub2<map::vfsReadFileRoutine, 0>), 0},
    {map::vfsWriteFileRoutine, fn(&stub3<map::vfsWriteFileRoutine, 0>), 0},
    {map::vfsCreateFileRoutine, fn(&stub1<map::vfsCreateFileRoutine, 0>), 0},
    {map::vfsDeleteFileRoutine, fn(&stub1<map::vfsDeleteFileRoutine, 0>), 0},
};

void plant(const Stub& stub) {
    image::plantJump(stub.routine, stub.function);
    std::lock_guard<std::mutex> guard(lock);
    results[stub.routine] = stub.result;
}

} // namespace

void install() {
    clearCalls();
    {
        std::lock_guard<std::mutex> guard(lock);
        results.clear();
        stringProblems.clear();
        resultCapacity = 0;
    }
    for (const Stub& stub : commonStubs) {
        plant(stub);
    }
    // The host calls the graphics driver through a pointer it keeps in a data slot.
    image::write(map::wglGetProcAddressSlot, fn(&stub1<map::wglGetProcAddressSlot, 0>));
    setResourceManager(hostResourceManager);
    installSaveStubs();
}

void installSaveStubs() {
    for (const Stub& stub : saveStubs) {
        plant(stub);
    }
    setGameSaveData(nullptr);
}

std::vector<Call> calls() {
    std::lock_guard<std::mutex> guard(lock);
    return record;
}

std::vector<Call> callsTo(HostOffset routine) {
    std::vector<Call> matching;
    for (Call& call : calls()) {
        if (call.routine == routine) {
            matching.push_back(std::move(call));
        }
    }
    return matching;
}

void setResultCapacity(std::uint64_t capacity) {
    std::lock_guard<std::mutex> guard(lock);
    resultCapacity = capacity;
}

void clearCalls() {
    std::lock_guard<std::mutex> guard(lock);
    record.clear();
}

std::vector<std::string> problems() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> found;
    found.swap(stringProblems);
    return found;
}

void setResult(HostOffset routine, std::uint64_t pattern) {
    std::lock_guard<std::mutex> guard(lock);
    results[routine] = pattern;
}

void* resourceManager() {
    return hostResourceManager;
}

void setResourceManager(void* manager) {
    image::write(map::resourceManagerContext, manager);
}

void setGameSaveData(void* data) {
    image::write(map::gameSaveDataPointer, data);
}

} // namespace refhost::hostRoutines
