/*
 * Stands in for the host's save and load routines. install() patterns the GameSaveData record,
 * points its save block and load buffer at buffers that end against an inaccessible page, and
 * plants jumps from the host's file, directory, cipher and endThread routines to the functions
 * here. save() and load() set the slot fields, run the host's worker routine on a thread of its
 * own, and compare the record before and after to find stray writes. All file and cipher calls are
 * logged under one mutex, since workers call in from their own threads, and failCall or
 * failAnyCall make a chosen later file call fail. field() and setField() reach the record only
 * after install() has written its pointer.
 */
#include "Saves.h"

#include "AnsiText.h"
#include "GameMap.h"
#include "HostHeap.h"
#include "Image.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

namespace refhost::saves {
namespace {

namespace gm = gamemap;
namespace fs = std::filesystem;

// What the host passes where its routines ignore an argument: recognisable, never used.
void* const ignoredArgument = reinterpret_cast<void*>(0x5A5A00005A5A0000ull);

// The host's read result: the whole file in a buffer the caller releases with the host's delete.
struct ReadHandle {
    // Comes from hostHeap::operatorNew and holds at least one byte even for an empty file. size is
    // the file's real length, so it is 0 for an empty file.
    std::uint8_t* data;  // 0x00
    std::uint32_t size;  // 0x08
};
// The host reads data at offset 0 and size at offset 8, and padding after size brings the struct
// to 16 bytes.
static_assert(sizeof(ReadHandle) == 16);

// What hostEndThread saw while the worker was still alive: its thread id, its exit code, and its
// in-progress and result fields at that moment.
struct WorkerEnd {
    DWORD thread;
    std::int32_t code;
    std::uint8_t inProgress;
    std::int32_t result;
};

struct State {
    std::mutex lock; // the workers call in from their own threads
    fs::path folder;
    std::vector<FileCall> fileCalls;
    std::vector<CipherCall> cipherCalls;
    std::vector<WorkerEnd> ends;
    std::vector<std::string> problems;
    // The call that takes a count from 1 to 0 fails. For example, 3 fails the third readFile;
    // after that the count stays 0 and no later call fails.
    std::size_t failAfter[4] = {};   // per FileOp: calls until one fails, 0 = none
    // The same countdown, but across all four operations. A call fails when either its own count
    // or this one reaches zero.
    std::size_t failAnyAfter = 0;
    // The worker that runs now, and which operation it does (its GameSaveData fields).
    DWORD worker = 0;
    // Offsets that hostEndThread reads when the worker ends. runWorker sets them before it starts
    // the thread.
    std::size_t inProgressField = 0;
    std::size_t resultField = 0;
};

State& state() {
    static State s;
    return s;
}

std::uint8_t* gameSaveData() {
    return image::read<std::uint8_t*>(gm::gameSaveDataPointer);
}

template <class T>
T field(std::size_t offset) {
    T value;
    std::memcpy(&value, gameSaveData() + offset, sizeof(T));
    return value;
}

template <class T>
void setField(std::size_t offset, const T& value) {
    std::memcpy(gameSaveData() + offset, &value, sizeof(T));
}

// A block-sized buffer that ends exactly where an inaccessible page begins.
std::uint8_t* guardedBlock() {
    constexpr std::size_t page = 4096;
    // Rounds the block up to whole pages and reserves one more page as the guard. For example, a
    // 5000-byte block takes 2 pages plus the guard.
    constexpr std::size_t pages = (gm::saveBlockSize + page - 1) / page;
    auto* base = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD former = 0;
    // Any read or write past the block's end now faults at once instead of reaching other memory.
    if (base == nullptr || !VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &former)) {
        throw std::runtime_error("cannot allocate a guarded save block");
    }
    // The block starts saveBlockSize bytes before the guard page, so its last byte is the last
    // accessible one. With 2 pages and a 5000-byte block, it starts at offset 8192 - 5000 = 3192.
    return base + pages * page - gm::saveBlockSize;
}

// Allocated once per process and kept across install() calls, which only clear or repaint it.
std::uint8_t* hostSaveBlock() {
    static std::uint8_t* block = guardedBlock();
    return block;
}

std::uint8_t* hostLoadBuffer() {
    static std::uint8_t* buffer = guardedBlock();
    return buffer;
}

std::uint8_t patternByte(std::size_t i) {
    // For example, i = 0 gives 0x3D. The (i >> 8) term shifts each 256-byte stretch by 7, so data
    // copied at an offset that is a multiple of 256 still fails to match.
    return static_cast<std::uint8_t>(i * 151 + (i >> 8) * 7 + 0x3D);
}

// Records a file-system call; true when it is to fail.
bool fileCall(FileOp op, const char* path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    bool fail = false;
    std::size_t& own = s.failAfter[static_cast<int>(op)];
    // Both countdowns advance on every call, even when the first has already decided that this
    // call fails.
    if (own != 0 && --own == 0) {
        fail = true;
    }
    if (s.failAnyAfter != 0 && --s.failAnyAfter == 0) {
        fail = true;
    }
    // Every call is logged, failing or not, and a null path is logged as an empty string.
    s.fileCalls.push_back({op, path ? path : "", fail});
    return fail;
}

void problem(std::string text) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.problems.push_back(std::move(text));
}

// ---- The cipher: a keystream from the key, added on encryption and subtracted on decryption --

std::uint64_t splitmix(std::uint64_t& state) {
    // Adds a fixed step to the caller's state and mixes the result. Successive calls from one key
    // therefore yield the same keystream words in the same order.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Byte i of the data takes byte i % 8 of the i / 8-th keystream word (least significant first),
// added or subtracted modulo 256. Eight bytes go at a time, each lane on its own (no carry or
// borrow crosses into the next byte), so that a save's megabyte costs the stand-in little.
constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t highBits = 0x8080808080808080ull;

std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) {
    // Adds the low seven bits of each byte, where no carry can leave the byte, then fixes each top
    // bit by xor. For example, 0xFF plus 0x01 gives 0x00 in that byte, and nothing is carried into
    // the next byte.
    return ((a & lowBits) + (b & lowBits)) ^ ((a ^ b) & highBits);
}

std::uint64_t subtractBytes(std::uint64_t a, std::uint64_t b) {
    // Sets each top bit of a first so that subtracting b's low seven bits cannot borrow across
    // bytes, then fixes each top bit by xor. For example, 0x00 minus 0x01 gives 0xFF in that byte.
    return ((a | highBits) - (b & lowBits)) ^ ((a ^ ~b) & highBits);
}

// A tail of 1 to 7 bytes takes one more keystream word and uses its low bytes in order. For
// example, 10 bytes use two words, and bytes 8 and 9 take bytes 0 and 1 of the second word.
// Decrypting with the same key undoes encrypting.
void transform(std::uint8_t* data, std::size_t length, std::uint64_t key, int direction) {
    std::uint64_t stream = key;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, data + i, 8); // little-endian: byte i is the least significant
        const std::uint64_t word = splitmix(stream);
        bytes = direction > 0 ? addBytes(bytes, word) : subtractBytes(bytes, word);
        std::memcpy(data + i, &bytes, 8);
    }
    if (i < length) {
        const std::uint64_t word = splitmix(stream);
        for (std::size_t k = 0; i + k < length; ++k) {
            // direction is +1 or -1, and the cast wraps the sum modulo 256, as the lane-wise path
            // does.
            data[i + k] = static_cast<std::uint8_t>(data[i + k] + direction * static_cast<int>(word >> (8 * k) & 0xFF));
        }
    }
}

void cipherCall(bool encrypting, std::uint64_t length, std::uint64_t key) {
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        s.cipherCalls.push_back({encrypting, length, key});
    }
    // A key other than the two save keys is reported, but the data is still transformed with it.
    if (key != gm::slotDataKey && key != gm::slotHeaderKey) {
        char text[128];
        std::snprintf(text, sizeof text, "%s with key 0x%016llX, which is neither save key of this host build",
                      encrypting ? "encryptSaveFile" : "decryptSaveFile", static_cast<unsigned long long>(key));
        problem(text);
    }
}

// ---- Host routines -------------------------------------------------------------------------

void hostEncrypt(void* buffer, std::uint64_t length, std::uint64_t key) {
    cipherCall(true, length, key);
    transform(static_cast<std::uint8_t*>(buffer), length, key, +1);
}

void hostDecrypt(void* buffer, std::uint64_t length, std::uint64_t key) {
    cipherCall(false, length, key);
    transform(static_cast<std::uint8_t*>(buffer), length, key, -1);
}

// The save directory as the host reports it: ANSI text.
std::int32_t hostSaveDirPath(char* buffer) {
    // A trailing backslash is added when missing, so the host always gets the folder ending in a
    // separator.
    std::string path = ansiText(state().folder);
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    // The path needs room for its terminator. A path of saveDirBufferSize characters or more is
    // reported and cut to saveDirBufferSize - 1, and the cut length is what the routine returns.
    if (path.size() >= gm::saveDirBufferSize) {
        problem("the save directory path does not fit the host's buffer: " + path);
        path.resize(gm::saveDirBufferSize - 1);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<std::int32_t>(path.size());
}

void hostCreateSaveDir() {
    // A directory that already exists makes CreateDirectoryA fail, which is ignored.
    CreateDirectoryA(state().folder.string().c_str(), nullptr);
}

bool hostReadFile(const char* path, ReadHandle* handle) {
    // An injected failure returns false before the file is opened, leaving the handle untouched.
    if (fileCall(FileOp::Read, path)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = in.tellg();
    // Fails on a missing file and on a file too large for the handle's 32-bit size.
    if (!in || length < 0 || length > std::streamoff(std::numeric_limits<std::uint32_t>::max())) {
        return false;
    }
    // One block of the host's operator new, on the host's heap, which the file is read into: the
    // caller releases it the host's way, and the host notices a block that stays.
    const auto bytes = static_cast<std::size_t>(length);
    const std::size_t size = std::max<std::size_t>(bytes, 1);
    auto* data = static_cast<std::uint8_t*>(hostHeap::operatorNew(size));
    if (data == nullptr) {
        return false;
    }
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(bytes))) {
        hostHeap::operatorDelete(data);
        return false;
    }
    hostHeap::handOver(data, size, false, std::string("readFile's buffer of ") + path);
    // The handle is filled only after the whole read succeeded. Each earlier failure either never
    // allocated the block or released it.
    handle->data = data;
    handle->size = static_cast<std::uint32_t>(bytes);
    return true;
}

std::uint64_t hostWriteFile(const char* path, const void* data, std::int32_t length) {
    // The call is counted before the length check, so a call with a negative length still uses up
    // a countdown.
    const bool fail = fileCall(FileOp::Write, path);
    if (length < 0) {
        problem("writeFile with a negative length for " + std::string(path));
        return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // An injected failure writes only half the data and returns 0. For example, a length of 1001
    // writes 500 bytes.
    const std::int32_t written = fail ? length / 2 : length;
    out.write(static_cast<const char*>(data), written);
    out.close();
    // Returns 1 only when no failure was injected and the stream stayed good through close.
    return !fail && out ? 1 : 0;
}

void hostDeleteFile(const char* path) {
    if (!fileCall(FileOp::Delete, path)) {
        DeleteFileA(path);
    }
}

void hostCreateFile(const char* path) {
    if (!fileCall(FileOp::Create, path)) {
        // OPEN_ALWAYS creates an empty file or opens an existing one without truncating it.
        CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
}

// Ends the calling worker thread, as the host's endThread does.
void hostEndThread(std::int32_t code) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        // Any thread other than the running worker gets a problem, and the call returns instead of
        // exiting that thread.
        if (GetCurrentThreadId() != s.worker) {
            s.problems.push_back("endThread called outside a save or load worker");
            return;
        }
        s.ends.push_back({GetCurrentThreadId(), code, field<std::uint8_t>(s.inProgressField),
                          field<std::int32_t>(s.resultField)});
    }
    // ExitThread skips the rest of the worker. The lock was already released when the scope above
    // ended.
    ExitThread(static_cast<DWORD>(code));
}

// Runs the worker routine at `routine` on a thread of its own and waits for it to end.
Outcome runWorker(HostOffset routine, std::size_t inProgressField, std::size_t resultField,
                  std::initializer_list<std::size_t> workerFields) {
    State& s = state();
    // The snapshot marks the in-progress byte as 1 so that it matches the flag set just below.
    std::vector<std::uint8_t> before(gameSaveData(), gameSaveData() + gm::gameSaveDataSize);
    setField<std::uint8_t>(inProgressField, 1);
    before[inProgressField] = 1;

    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(image::at(routine));
    {
        std::lock_guard guard(s.lock);
        s.ends.clear();
        s.inProgressField = inProgressField;
        s.resultField = resultField;
    }
    // Suspended, so the thread's id is known before it runs.
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, start, ignoredArgument, CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        throw std::runtime_error("cannot start a worker thread");
    }
    {
        std::lock_guard guard(s.lock);
        // The id is stored before the thread resumes, so hostEndThread's check always sees it.
        s.worker = id;
    }
    ResumeThread(thread);
    // Waits with no timeout, so a worker that never ends blocks the caller.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    Outcome outcome;
    outcome.result = field<std::int32_t>(resultField);
    outcome.inProgress = field<std::uint8_t>(inProgressField);
    {
        std::lock_guard guard(s.lock);
        s.worker = 0;
        // Only an end from this thread counts. A worker that returns without calling endThread
        // leaves these fields as Outcome sets them.
        for (const WorkerEnd& end : s.ends) {
            if (end.thread == id) {
                outcome.endedThroughEndThread = true;
                outcome.exitCode = end.code;
                outcome.inProgressAtEnd = end.inProgress;
                outcome.resultAtEnd = end.result;
            }
        }
    }
    const std::uint8_t* after = gameSaveData();
    for (std::size_t i = 0; i < gm::gameSaveDataSize; ++i) {
        // Each worker field spans 4 bytes from its offset; for example, 0x40 covers 0x40 to 0x43.
        // Any other changed byte, apart from the in-progress flag, is reported as a stray write.
        const bool workerField = std::any_of(workerFields.begin(), workerFields.end(), [&](std::size_t f) {
            return i >= f && i < f + 4;
        });
        if (after[i] != before[i] && !workerField && i != inProgressField) {
            outcome.strayWrites.push_back(i);
        }
    }
    return outcome;
}

} // namespace

// Resets the logs, faults and record but keeps the guarded blocks, so each call starts a fresh
// run.
void install(const fs::path& folder) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        s.folder = folder;
        s.fileCalls.clear();
        s.cipherCalls.clear();
        s.ends.clear();
        s.problems.clear();
        std::fill(std::begin(s.failAfter), std::end(s.failAfter), 0);
        s.failAnyAfter = 0;
    }

    // GameSaveData: every byte patterned, nothing in progress.
    static std::uint8_t* record = new std::uint8_t[gm::gameSaveDataSize];
    // The same record is repatterned on each install, so no run sees the values left by an earlier
    // one.
    for (std::size_t i = 0; i < gm::gameSaveDataSize; ++i) {
        record[i] = static_cast<std::uint8_t>(0xA0 ^ i * 29);
    }
    image::write(gm::gameSaveDataPointer, record);
    setField<std::uint8_t>(gm::saveInProgress, 0);
    setField<std::uint8_t>(gm::loadInProgress, 0);
    setField(gm::saveBlock, hostSaveBlock());
    setField<std::uint32_t>(gm::saveBlockLength, gm::saveBlockSize);
    setField(gm::loadBuffer, hostLoadBuffer());
    setField<std::uint32_t>(gm::loadedLength, 0);
    // Zeroes the save block and paints the load buffer, so loadBufferPainted() can tell whether a
    // load wrote into the buffer.
    std::memset(hostSaveBlock(), 0, gm::saveBlockSize);
    paintLoadBuffer();

    image::plantJump(gm::saveDirPathRoutine, reinterpret_cast<const void*>(&hostSaveDirPath));
    image::plantJump(gm::createSaveDirRoutine, reinterpret_cast<const void*>(&hostCreateSaveDir));
    image::plantJump(gm::readFileRoutine, reinterpret_cast<const void*>(&hostReadFile));
    image::plantJump(gm::writeFileRoutine, reinterpret_cast<const void*>(&hostWriteFile));
    image::plantJump(gm::deleteFileRoutine, reinterpret_cast<const void*>(&hostDeleteFile));
    image::plantJump(gm::createFileRoutine, reinterpret_cast<const void*>(&hostCreateFile));
    image::plantJump(gm::encryptRoutine, reinterpret_cast<const void*>(&hostEncrypt));
    image::plantJump(gm::decryptRoutine, reinterpret_cast<const void*>(&hostDecrypt));
    image::plantJump(gm::endThreadRoutine, reinterpret_cast<const void*>(&hostEndThread));
}

const fs::path& folder() {
    return state().folder;
}

fs::path file(const std::string& name) {
    return state().folder / name;
}

const char* name(FileOp op) {
    switch (op) {
    case FileOp::Read:   return "readFile";
    case FileOp::Write:  return "writeFile";
    case FileOp::Delete: return "deleteFile";
    case FileOp::Create: return "createFile";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

std::vector<FileCall> fileCalls() {
    std::lock_guard guard(state().lock);
    return state().fileCalls;
}

void clearFileCalls() {
    std::lock_guard guard(state().lock);
    state().fileCalls.clear();
}

void failCall(FileOp op, std::size_t n) {
    std::lock_guard guard(state().lock);
    state().failAfter[static_cast<int>(op)] = n;
}

void failAnyCall(std::size_t n) {
    std::lock_guard guard(state().lock);
    state().failAnyAfter = n;
}

void clearFaults() {
    std::lock_guard guard(state().lock);
    std::fill(std::begin(state().failAfter), std::end(state().failAfter), 0);
    state().failAnyAfter = 0;
}

void encrypt(std::uint8_t* data, std::size_t length, std::uint64_t key) {
    transform(data, length, key, +1);
}

void decrypt(std::uint8_t* data, std::size_t length, std::uint64_t key) {
    transform(data, length, key, -1);
}

// Reads the whole file and decrypts it in place with the transform the host routines use.
std::vector<std::uint8_t> decryptedFile(const fs::path& path, std::uint64_t key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("no file " + path.string());
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    decrypt(bytes.data(), bytes.size(), key);
    return bytes;
}

std::vector<CipherCall> cipherCalls() {
    std::lock_guard guard(state().lock);
    return state().cipherCalls;
}

void clearCipherCalls() {
    std::lock_guard guard(state().lock);
    state().cipherCalls.clear();
}

Outcome save(std::int32_t slot, std::uint32_t length) {
    // The slot and result fields are set before the worker runs. The host's build routine fills
    // the block before the worker starts, and afterwards only saveResult may change apart from the
    // in-progress flag.
    setField(gm::saveSlot, slot);
    setField<std::int32_t>(gm::saveResult, 0);
    setField(gm::saveBlock, hostSaveBlock());
    setField<std::uint32_t>(gm::saveBlockLength, length);
    image::routine<void (*)(void*, std::uint8_t*)>(gm::buildBlockRoutine)(ignoredArgument, hostSaveBlock());
    return runWorker(gm::saveWorkerRoutine, gm::saveInProgress, gm::saveResult, {gm::saveResult});
}

Outcome load(std::int32_t slot) {
    setField(gm::loadSlot, slot);
    setField<std::int32_t>(gm::loadResult, 0);
    // loadedLength may change along with loadResult, since the worker reports how much it loaded
    // there.
    Outcome outcome = runWorker(gm::loadWorkerRoutine, gm::loadInProgress, gm::loadResult, {gm::loadResult, gm::loadedLength});
    // The block is applied from the load buffer only when the worker reports loadSucceeded.
    if (outcome.result == gm::loadSucceeded) {
        image::routine<void (*)(void*, const std::uint8_t*)>(gm::applyBlockRoutine)(ignoredArgument, hostLoadBuffer());
        outcome.applied = true;
    }
    return outcome;
}

const std::uint8_t* saveBlock() {
    return hostSaveBlock();
}

std::uint8_t* loadBuffer() {
    return hostLoadBuffer();
}

void paintLoadBuffer() {
    std::uint8_t* buffer = hostLoadBuffer();
    for (std::size_t i = 0; i < gm::saveBlockSize; ++i) {
        buffer[i] = patternByte(i);
    }
}

// Returns false once anything has written into the buffer since it was last painted.
bool loadBufferPainted() {
    const std::uint8_t* buffer = hostLoadBuffer();
    for (std::size_t i = 0; i < gm::saveBlockSize; ++i) {
        if (buffer[i] != patternByte(i)) {
            return false;
        }
    }
    return true;
}

std::uint32_t loadedLength() {
    return field<std::uint32_t>(gm::loadedLength);
}

std::vector<std::uint8_t> slotHeaderData() {
    const std::uint8_t* header = gameSaveData() + gm::slotHeaderData;
    return {header, header + gm::slotHeaderDataSize};
}

std::vector<std::string> problems() {
    std::lock_guard guard(state().lock);
    return state().problems;
}

} // namespace refhost::saves
