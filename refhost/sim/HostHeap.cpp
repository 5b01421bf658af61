#include "HostHeap.h"

#include "HexText.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace refhost::hostHeap {
namespace {

// MSVC's std::allocator on x64, release build.
constexpr std::size_t bigThreshold = 4096;
constexpr std::size_t bigAlignment = 32;
constexpr std::size_t bigExtra = sizeof(void*) + bigAlignment - 1;

// A block of the process heap that the host knows as live: where the heap block begins, how large
// the heap says it is, and, once handed to the loader, what it is.
struct Block {
    std::uintptr_t start;
    std::size_t heapSize;
    std::uint64_t serial;
    std::string what;
};

struct Ledger {
    std::mutex lock; // the loader's save and load workers reach the host from their own threads
    std::map<const void*, Block> blocks;          // by the pointer the host hands out
    std::map<std::uintptr_t, const void*> starts; // the same blocks by where they begin
    std::set<const void*> handedOver;             // the blocks handed to the loader, looked at alone
    std::uint64_t serials = 0;
    std::vector<std::string> problems;

    void erase(std::map<const void*, Block>::iterator entry) {
        starts.erase(entry->second.start);
        handedOver.erase(entry->first);
        blocks.erase(entry);
    }
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

// The game's C runtime: malloc and free of the UCRT DLL when the executable says it links that
// (it exports the pair, refhost/image/HostImage.c), else the process heap, as a game with the
// statically linked runtime has it. Blocks are checked against the heap the runtime allocates
// from.
struct Runtime {
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
    HANDLE heap;
};

void* processHeapAllocate(std::size_t bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void processHeapRelease(void* block) {
    HeapFree(GetProcessHeap(), 0, block);
}

const Runtime& runtime() {
    static const Runtime chosen = [] {
        const HMODULE program = GetModuleHandleA(nullptr);
        const auto allocate = reinterpret_cast<void* (*)(std::size_t)>(
            reinterpret_cast<void*>(GetProcAddress(program, "hostRuntimeAllocate")));
        const auto release =
            reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(GetProcAddress(program, "hostRuntimeRelease")));
        const auto heap = reinterpret_cast<HANDLE (*)()>(reinterpret_cast<void*>(GetProcAddress(program, "hostRuntimeHeap")));
        if (allocate != nullptr && release != nullptr && heap != nullptr) {
            return Runtime{allocate, release, heap()};
        }
        return Runtime{&processHeapAllocate, &processHeapRelease, GetProcessHeap()};
    }();
    return chosen;
}

HANDLE heap() {
    return runtime().heap;
}

// The heap's size of the block at `start`, or 0 when the heap holds no block there.
std::size_t heapBlockSize(std::uintptr_t start) {
    const auto* block = reinterpret_cast<const void*>(start);
    if (start == 0 || !HeapValidate(heap(), 0, block)) {
        return 0;
    }
    const SIZE_T size = HeapSize(heap(), 0, block);
    return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

void forget(Ledger& l, const void* storage) {
    if (const auto entry = l.blocks.find(storage); entry != l.blocks.end()) {
        l.erase(entry);
    }
}

void note(const void* storage, std::uintptr_t start) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    // A block the heap hands out again was released before: forget what stood there.
    if (const auto reused = l.starts.find(start); reused != l.starts.end()) {
        forget(l, reused->second);
    }
    forget(l, storage);
    l.blocks[storage] = {start, heapBlockSize(start), ++l.serials, {}};
    l.starts[start] = storage;
}

void forget(const void* storage) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    forget(l, storage);
}

void problem(std::string text) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    l.problems.push_back(std::move(text));
}

void freeBlock(std::uintptr_t start, const char* what) {
    if (heapBlockSize(start) == 0) {
        problem(std::string("the host's heap refused to release ") + what + " at " + hex(start));
        return;
    }
    runtime().release(reinterpret_cast<void*>(start));
}

// Whether the heap still holds the block noted for `storage`; a released one is forgotten.
bool stillLive(Ledger& l, std::map<const void*, Block>::iterator entry) {
    const Block& block = entry->second;
    if (heapBlockSize(block.start) == block.heapSize && block.heapSize != 0) {
        return true;
    }
    l.erase(entry);
    return false;
}

// Where the heap block behind allocator storage begins, read from the storage as the allocator's
// deallocation reads it; 0 when the storage breaks the rule.
std::uintptr_t storageStart(const void* storage, std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage);
    if (bytes < bigThreshold) {
        return address;
    }
    if (address % bigAlignment != 0) {
        return 0;
    }
    const std::uintptr_t start = reinterpret_cast<const std::uintptr_t*>(storage)[-1];
    const std::uintptr_t distance = address - start;
    return start < address && distance >= sizeof(void*) && distance <= bigExtra ? start : 0;
}

} // namespace

void* operatorNew(std::size_t bytes) {
    void* block = runtime().allocate(bytes);
    if (block != nullptr) {
        note(block, reinterpret_cast<std::uintptr_t>(block));
    }
    return block;
}

void operatorDelete(void* block) {
    if (block != nullptr) {
        forget(block);
        freeBlock(reinterpret_cast<std::uintptr_t>(block), "a buffer");
    }
}

void* allocate(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes < bigThreshold) {
        return operatorNew(bytes);
    }
    void* block = runtime().allocate(bytes + bigExtra);
    if (block == nullptr) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t storage = (start + bigExtra) & ~std::uintptr_t{bigAlignment - 1};
    reinterpret_cast<std::uintptr_t*>(storage)[-1] = start;
    note(reinterpret_cast<void*>(storage), start);
    return reinterpret_cast<void*>(storage);
}

void deallocate(void* storage, std::size_t bytes) {
    if (storage == nullptr) {
        return;
    }
    const std::uintptr_t start = storageStart(storage, bytes);
    forget(storage);
    if (start == 0) {
        problem("container storage at " + hex(reinterpret_cast<std::uintptr_t>(storage)) + " of " +
                std::to_string(bytes) + " bytes does not follow the host allocator's big allocation rule");
        return;
    }
    freeBlock(start, "container storage");
}

std::optional<std::string> storageProblem(const void* storage, std::size_t bytes) {
    if (storage == nullptr) {
        return bytes == 0 ? std::nullopt : std::optional<std::string>("no storage for " + std::to_string(bytes) + " bytes");
    }
    const std::string where = hex(reinterpret_cast<std::uintptr_t>(storage));
    const std::uintptr_t start = storageStart(storage, bytes);
    if (start == 0) {
        return "storage at " + where + " of " + std::to_string(bytes) +
               " bytes is not a big allocation of the host's allocator (aligned to 32, its block's address before it)";
    }
    const std::size_t size = heapBlockSize(start);
    if (size == 0) {
        return "storage at " + where + " is not a block of the host's heap";
    }
    const std::size_t needed = bytes + (start == reinterpret_cast<std::uintptr_t>(storage) ? 0 : bigExtra);
    if (size < needed) {
        return "storage at " + where + " lies in a heap block of " + std::to_string(size) + " bytes, not the " +
               std::to_string(needed) + " it needs";
    }
    note(storage, start);
    return std::nullopt;
}

Known known(const void* storage) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    const auto entry = l.blocks.find(storage);
    return entry == l.blocks.end() ? Known{} : Known{storage, entry->second.serial};
}

bool isLive(const Known& block) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    const auto entry = l.blocks.find(block.storage);
    return entry != l.blocks.end() && entry->second.serial == block.serial && stillLive(l, entry);
}

void handOver(const void* block, std::size_t bytes, bool allocatorStorage, std::string what) {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    const auto entry = l.blocks.find(block);
    if (entry == l.blocks.end()) {
        l.problems.push_back("the host handed over " + what + ", which it never allocated");
        return;
    }
    entry->second.what = what + " (" + std::to_string(bytes) + " bytes, " +
                         (allocatorStorage ? "allocator storage" : "a plain buffer") + ")";
    l.handedOver.insert(block);
}

// Visits the handed-over blocks only, so that a check after every step of a long session costs
// what the host handed over, not every block the game holds.
std::vector<std::string> unreleased() {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    std::vector<std::string> live;
    for (auto it = l.handedOver.begin(); it != l.handedOver.end();) {
        const void* block = *it++; // stillLive may forget the block, and its entry here with it
        if (const auto entry = l.blocks.find(block); entry != l.blocks.end() && stillLive(l, entry)) {
            live.push_back(entry->second.what);
        }
    }
    return live;
}

std::vector<std::string> problems() {
    Ledger& l = ledger();
    std::lock_guard guard(l.lock);
    std::vector<std::string> found;
    found.swap(l.problems);
    return found;
}

} // namespace refhost::hostHeap
