#include "FileFaults.h"

#include "GameMap.h"
#include "Image.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace refhost::filefaults {
namespace {

namespace fs = std::filesystem;
namespace gm = gamemap;

struct State {
    std::mutex lock; // the loader's workers call in from their own threads
    fs::path folder;
    std::vector<Call> calls;
    std::size_t failAt = 0; // number of the call (counting recorded ones) that fails; 0 = none
    std::size_t stopAt = 0;
    DWORD error = ERROR_ACCESS_DENIED;
    std::map<HANDLE, std::string> openFiles; // handles CreateFileA opened in the folder, for flushes
};

State& state() {
    static State s;
    return s;
}

enum class Verdict { Run, Fail, Stop };

fs::path widePath(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    wide.resize(wcslen(wide.c_str()));
    return fs::path(wide);
}

// The file's name when it lies in the save folder, else empty: only those calls are recorded.
std::string nameInFolder(const fs::path& path) {
    const fs::path parent = fs::path(path).make_preferred().parent_path();
    const fs::path folder = fs::path(state().folder).make_preferred();
    if (CompareStringOrdinal(parent.c_str(), -1, folder.c_str(), -1, TRUE) != CSTR_EQUAL) {
        return {};
    }
    return path.filename().string();
}

// Records a call on `file` (empty: not in the folder, not recorded) and says what to do with it.
Verdict record(const char* function, const std::string& file, const std::string& target = {}, DWORD flags = 0) {
    if (file.empty()) {
        return Verdict::Run;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::size_t number = s.calls.size() + 1;
    const Verdict verdict = number == s.failAt ? Verdict::Fail : number == s.stopAt ? Verdict::Stop : Verdict::Run;
    s.calls.push_back({function, file, target, flags, verdict == Verdict::Fail});
    return verdict;
}

// The game dies right after this call: its thread ends where it stands, and the files the
// loader held open are closed, as the end of the game's process would close them.
void endIfStopped(Verdict verdict) {
    if (verdict != Verdict::Stop) {
        return;
    }
    std::map<HANDLE, std::string> open;
    {
        std::lock_guard guard(state().lock);
        open.swap(state().openFiles);
    }
    for (const auto& file : open) {
        CloseHandle(file.first);
    }
    ExitThread(0);
}

// Runs `call` as the verdict says: not at all (`failure` with the chosen error code), or to its
// end, keeping its result and error code.
template <class Result, class Call>
Result decide(Verdict verdict, Result failure, Call call) {
    if (verdict == Verdict::Fail) {
        SetLastError(state().error);
        return failure;
    }
    const Result result = call();
    const DWORD error = GetLastError();
    endIfStopped(verdict);
    SetLastError(error);
    return result;
}

// ---- The loader's Windows calls ----------------------------------------------------------

DWORD WINAPI recordedGetFileAttributesW(LPCWSTR path) {
    return decide(record("GetFileAttributesW", nameInFolder(fs::path(path))), INVALID_FILE_ATTRIBUTES,
                  [&] { return GetFileAttributesW(path); });
}

BOOL WINAPI recordedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    return decide(record("MoveFileExA", nameInFolder(widePath(from)), widePath(to).filename().string(), flags), FALSE,
                  [&] { return MoveFileExA(from, to, flags); });
}

BOOL WINAPI recordedDeleteFileA(LPCSTR path) {
    return decide(record("DeleteFileA", nameInFolder(widePath(path))), FALSE, [&] { return DeleteFileA(path); });
}

HANDLE WINAPI recordedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    const std::string name = nameInFolder(widePath(path));
    return decide(record("CreateFileA", name), INVALID_HANDLE_VALUE, [&] {
        const HANDLE file = CreateFileA(path, access, share, security, disposition, flags, templateFile);
        if (file != INVALID_HANDLE_VALUE && !name.empty()) {
            std::lock_guard guard(state().lock);
            state().openFiles[file] = name;
        }
        return file;
    });
}

// The name of a file the loader opened in the folder, else empty.
std::string openFileName(HANDLE file) {
    std::lock_guard guard(state().lock);
    const auto open = state().openFiles.find(file);
    return open == state().openFiles.end() ? std::string() : open->second;
}

BOOL WINAPI recordedFlushFileBuffers(HANDLE file) {
    return decide(record("FlushFileBuffers", openFileName(file)), FALSE, [&] { return FlushFileBuffers(file); });
}

BOOL WINAPI recordedReadFileByHandle(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    return decide(record("ReadFile", openFileName(file)), FALSE,
                  [&] { return ReadFile(file, buffer, size, read, overlapped); });
}

// Not recorded: only keeps the list of open files.
BOOL WINAPI recordedCloseHandle(HANDLE handle) {
    {
        std::lock_guard guard(state().lock);
        state().openFiles.erase(handle);
    }
    return CloseHandle(handle);
}

// ---- The host's file routines, wrapped where the host's save machinery planted them --------

using HostRead = bool (*)(const char*, void*);
using HostWrite = std::uint64_t (*)(const char*, const void*, std::int32_t);
using HostDelete = void (*)(const char*);

HostRead hostReadFile = nullptr;
HostWrite hostWriteFile = nullptr;
HostDelete hostDeleteFile = nullptr;

bool recordedReadFile(const char* path, void* handle) {
    return decide(record("readFile", nameInFolder(widePath(path))), false, [&] { return hostReadFile(path, handle); });
}

// A failing write puts half of the bytes into the file, as a full disk would.
std::uint64_t recordedWriteFile(const char* path, const void* data, std::int32_t length) {
    const Verdict verdict = record("writeFile", nameInFolder(widePath(path)));
    if (verdict == Verdict::Fail) {
        hostWriteFile(path, data, length / 2);
    }
    return decide(verdict, std::uint64_t{0}, [&] { return hostWriteFile(path, data, length); });
}

void recordedDeleteFile(const char* path) {
    decide(record("deleteFile", nameInFolder(widePath(path))), 0, [&] {
        hostDeleteFile(path);
        return 0;
    });
}

// The target of a host routine planted by image::plantJump: 48 B8 imm64 FF E0.
template <class Fn>
Fn plantedTarget(HostOffset offset) {
    const std::vector<std::uint8_t> stub = image::readBytes(offset, 12);
    if (stub[0] != 0x48 || stub[1] != 0xB8 || stub[10] != 0xFF || stub[11] != 0xE0) {
        throw std::runtime_error("the host's file routines are not planted yet");
    }
    std::uint64_t target;
    std::memcpy(&target, stub.data() + 2, sizeof target);
    return reinterpret_cast<Fn>(target);
}

// Points the loader's import of `function` from kernel32 at `replacement`.
void redirectImport(HMODULE module, const char* function, const void* replacement) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0) {
            continue;
        }
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
                continue;
            }
            DWORD former = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &former);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, former, &former);
            return;
        }
    }
    throw std::runtime_error(std::string("HXZAModLoader.dll does not import ") + function + " from kernel32");
}

} // namespace

void install(HMODULE loader, const fs::path& saveFolder) {
    {
        std::lock_guard guard(state().lock);
        state().folder = saveFolder;
    }
    clearCalls();
    clearFaults();
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    redirectImport(loader, "GetFileAttributesW", reinterpret_cast<const void*>(&recordedGetFileAttributesW));
    redirectImport(loader, "MoveFileExA", reinterpret_cast<const void*>(&recordedMoveFileExA));
    redirectImport(loader, "DeleteFileA", reinterpret_cast<const void*>(&recordedDeleteFileA));
    redirectImport(loader, "CreateFileA", reinterpret_cast<const void*>(&recordedCreateFileA));
    redirectImport(loader, "FlushFileBuffers", reinterpret_cast<const void*>(&recordedFlushFileBuffers));
    redirectImport(loader, "ReadFile", reinterpret_cast<const void*>(&recordedReadFileByHandle));
    redirectImport(loader, "CloseHandle", reinterpret_cast<const void*>(&recordedCloseHandle));

    hostReadFile = plantedTarget<HostRead>(gm::readFileRoutine);
    hostWriteFile = plantedTarget<HostWrite>(gm::writeFileRoutine);
    hostDeleteFile = plantedTarget<HostDelete>(gm::deleteFileRoutine);
    image::plantJump(gm::readFileRoutine, reinterpret_cast<const void*>(&recordedReadFile));
    image::plantJump(gm::writeFileRoutine, reinterpret_cast<const void*>(&recordedWriteFile));
    image::plantJump(gm::deleteFileRoutine, reinterpret_cast<const void*>(&recordedDeleteFile));
}

std::vector<Call> calls() {
    std::lock_guard guard(state().lock);
    return state().calls;
}

void clearCalls() {
    std::lock_guard guard(state().lock);
    state().calls.clear();
    state().failAt = 0;
    state().stopAt = 0;
}

void failCall(std::size_t n, DWORD error) {
    std::lock_guard guard(state().lock);
    state().failAt = state().calls.size() + n;
    state().error = error;
}

void stopAfterCall(std::size_t n) {
    std::lock_guard guard(state().lock);
    state().stopAt = state().calls.size() + n;
}

void clearFaults() {
    std::lock_guard guard(state().lock);
    state().failAt = 0;
    state().stopAt = 0;
}

} // namespace refhost::filefaults
