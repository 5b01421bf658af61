#include "LoaderMemory.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <unordered_map>

namespace hxza::run {
namespace {

// The counted blocks that are still allocated, by address, with their requested size. The map's
// own memory comes from hxza-run's allocations, which are not counted.
struct Ledger {
    std::mutex lock; // the save and load workers allocate on their own threads
    std::unordered_map<void*, std::size_t> live;
    std::uint64_t bytes = 0;
    std::set<HMODULE> watched; // modules whose releases are seen

    void note(void* block, std::size_t size) {
        std::lock_guard guard(lock);
        if (auto [entry, added] = live.try_emplace(block, size); !added) {
            bytes -= entry->second;
            entry->second = size;
        }
        bytes += size;
    }
    // A block allocated before counting began, or by anyone but the loader, is not in the ledger.
    void forget(void* block) {
        std::lock_guard guard(lock);
        if (const auto entry = live.find(block); entry != live.end()) {
            bytes -= entry->second;
            live.erase(entry);
        }
    }
};

Ledger& ledger() {
    static Ledger* instance = new Ledger; // never destroyed: the loader may free during exit
    return *instance;
}

// The runtime's and the system's own functions, as the loader's imports held them.
struct Originals {
    void* (*malloc)(std::size_t) = nullptr;
    void* (*calloc)(std::size_t, std::size_t) = nullptr;
    void* (*realloc)(void*, std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    void* (*alignedMalloc)(std::size_t, std::size_t) = nullptr;
    void* (*alignedRealloc)(void*, std::size_t, std::size_t) = nullptr;
    void (*alignedFree)(void*) = nullptr;
    HMODULE(WINAPI* loadLibraryA)(LPCSTR) = nullptr;
    HMODULE(WINAPI* loadLibraryW)(LPCWSTR) = nullptr;
    HMODULE(WINAPI* loadLibraryExW)(LPCWSTR, HANDLE, DWORD) = nullptr;
} original;

// ---- The loader's allocations: counted --------------------------------------------------------

void* countedMalloc(std::size_t size) {
    void* block = original.malloc(size);
    if (block != nullptr) {
        ledger().note(block, size);
    }
    return block;
}

void* countedCalloc(std::size_t count, std::size_t size) {
    void* block = original.calloc(count, size);
    if (block != nullptr) {
        ledger().note(block, count * size); // calloc refused an overflowing product
    }
    return block;
}

// A failed resize leaves the old block allocated; a resize to 0 may release it and give null.
void* resized(void* old, void* block, std::size_t size) {
    if (block != nullptr) {
        if (block != old) {
            ledger().forget(old);
        }
        ledger().note(block, size);
    } else if (size == 0 && old != nullptr) {
        ledger().forget(old);
    }
    return block;
}

void* countedRealloc(void* old, std::size_t size) {
    return resized(old, original.realloc(old, size), size);
}

void countedFree(void* block) {
    ledger().forget(block);
    original.free(block);
}

void* countedAlignedMalloc(std::size_t size, std::size_t alignment) {
    void* block = original.alignedMalloc(size, alignment);
    if (block != nullptr) {
        ledger().note(block, size);
    }
    return block;
}

void* countedAlignedRealloc(void* old, std::size_t size, std::size_t alignment) {
    return resized(old, original.alignedRealloc(old, size, alignment), size);
}

void countedAlignedFree(void* block) {
    ledger().forget(block);
    original.alignedFree(block);
}

// ---- Everyone else's releases: a plug-in may release what the loader allocated ----------------
// (a payload the loader hands a section reader by value, say), which no longer counts then.

void* watchedRealloc(void* old, std::size_t size) {
    void* block = original.realloc(old, size);
    if (block != nullptr || size == 0) {
        ledger().forget(old);
    }
    return block;
}

void* watchedAlignedRealloc(void* old, std::size_t size, std::size_t alignment) {
    void* block = original.alignedRealloc(old, size, alignment);
    if (block != nullptr || size == 0) {
        ledger().forget(old);
    }
    return block;
}

// ---- Import tables -----------------------------------------------------------------------------

// Calls visit(name, slot) for every import of the module by name.
template <class Visit>
void forEachImport(HMODULE module, Visit&& visit) {
    const auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return;
    }
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        const DWORD namesAt = library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(reinterpret_cast<std::uint8_t*>(module) + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (!IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                visit(reinterpret_cast<const char*>(byName->Name), slots->u1.Function);
            }
        }
    }
}

// Points an import slot at `to`; false when the slot cannot be written.
bool writeSlot(ULONGLONG& slot, const void* to) {
    DWORD former = 0;
    if (!VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &former)) {
        return false;
    }
    slot = reinterpret_cast<ULONGLONG>(to);
    VirtualProtect(&slot, sizeof slot, former, &former);
    return true;
}

struct Redirect {
    const char* name;
    void** original; // filled from the loader's import
    const void* counted; // for the loader's own import
    const void* watched; // for everyone else's import of the same function; null: left alone
};

template <class F>
void** slotOf(F*& function) {
    return reinterpret_cast<void**>(&function);
}
template <class F>
const void* entry(F* function) {
    return reinterpret_cast<const void*>(function);
}

const Redirect redirects[] = {
    {"malloc", slotOf(original.malloc), entry(&countedMalloc), nullptr},
    {"calloc", slotOf(original.calloc), entry(&countedCalloc), nullptr},
    {"realloc", slotOf(original.realloc), entry(&countedRealloc), entry(&watchedRealloc)},
    {"free", slotOf(original.free), entry(&countedFree), entry(&countedFree)},
    {"_aligned_malloc", slotOf(original.alignedMalloc), entry(&countedAlignedMalloc), nullptr},
    {"_aligned_realloc", slotOf(original.alignedRealloc), entry(&countedAlignedRealloc),
     entry(&watchedAlignedRealloc)},
    {"_aligned_free", slotOf(original.alignedFree), entry(&countedAlignedFree), entry(&countedAlignedFree)},
};

// The module that holds this code: its own releases, under the ledger's lock, must not come back
// to the ledger.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

// Every module of the process that imports the loader's runtime's release functions reports
// releases to the ledger, once.
void watchModules() {
    static const HMODULE self = ownModule();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        Ledger& l = ledger();
        {
            std::lock_guard guard(l.lock);
            if (module.hModule == self || !l.watched.insert(module.hModule).second) {
                continue;
            }
        }
        forEachImport(module.hModule, [](const char* name, ULONGLONG& slot) {
            for (const Redirect& redirect : redirects) {
                // Only the same runtime's function: another runtime's blocks are none of the loader's.
                if (redirect.watched != nullptr && std::strcmp(name, redirect.name) == 0 &&
                    *redirect.original != nullptr && slot == reinterpret_cast<ULONGLONG>(*redirect.original)) {
                    writeSlot(slot, redirect.watched);
                }
            }
        });
    }
    CloseHandle(snapshot);
}

// The libraries the loader loads (plug-ins, and what they need) are watched as soon as they are.
HMODULE WINAPI watchedLoadLibraryA(LPCSTR name) {
    const HMODULE module = original.loadLibraryA(name);
    watchModules();
    return module;
}

HMODULE WINAPI watchedLoadLibraryW(LPCWSTR name) {
    const HMODULE module = original.loadLibraryW(name);
    watchModules();
    return module;
}

HMODULE WINAPI watchedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    const HMODULE module = original.loadLibraryExW(name, file, flags);
    watchModules();
    return module;
}

const Redirect loads[] = {
    {"LoadLibraryA", slotOf(original.loadLibraryA), entry(&watchedLoadLibraryA), nullptr},
    {"LoadLibraryW", slotOf(original.loadLibraryW), entry(&watchedLoadLibraryW), nullptr},
    {"LoadLibraryExW", slotOf(original.loadLibraryExW), entry(&watchedLoadLibraryExW), nullptr},
};

} // namespace

bool countHeapUse(HMODULE module) {
    {
        std::lock_guard guard(ledger().lock);
        ledger().watched.insert(module);
    }
    forEachImport(module, [&](const char* name, ULONGLONG& slot) {
        const auto take = [&](const Redirect& redirect) {
            if (std::strcmp(name, redirect.name) == 0 && *redirect.original == nullptr) {
                const auto former = reinterpret_cast<void*>(slot);
                if (writeSlot(slot, redirect.counted)) {
                    *redirect.original = former;
                }
            }
        };
        std::for_each(std::begin(redirects), std::end(redirects), take);
        std::for_each(std::begin(loads), std::end(loads), take);
    });
    watchModules();
    return original.malloc != nullptr;
}

HeapUse countedHeapUse() {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    return {l.live.size(), l.bytes};
}

std::uint64_t processHeapBytes() {
    const HANDLE heap = GetProcessHeap();
    std::uint64_t bytes = 0;
    if (!HeapLock(heap)) {
        return 0;
    }
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
            bytes += entry.cbData;
        }
    }
    HeapUnlock(heap);
    return bytes;
}

// Committed private pages, region by region: what Windows reports as private bytes, and what Wine,
// which leaves that counter at 0, has too.
std::uint64_t privateBytes() {
    std::uint64_t bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            bytes += region.RegionSize;
        }
    }
    return bytes;
}

} // namespace hxza::run
