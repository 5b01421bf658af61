// The allocator a loaded module uses, and the game's: its executable's.

#include "host/ModuleHeap.h"

#include <cstdint>

namespace hxza::host {
namespace {

// The process heap stands in when a module's imports name no allocator pair; release skips null,
// as operator delete does.
void* processHeapAllocate(std::size_t bytes) {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void processHeapRelease(void* block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

// Read once, on first use, from the executable's own import table.
const ModuleAllocator& game() {
    static const ModuleAllocator allocator = allocatorOf(GetModuleHandleW(nullptr));
    return allocator;
}

} // namespace

ModuleAllocator allocatorOf(HMODULE module) {
    // Built first because three cases fall back to it: unreadable headers, no import list, or no
    // allocator pair among the imports.
    const ModuleAllocator processHeap{{&processHeapAllocate, &processHeapRelease}, describe(AllocatorSource{})};
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // The image is read as mapped in memory, sized by SizeOfImage from its own optional header.
    const std::optional<PeImage> image = PeImage::read(base, nt->OptionalHeader.SizeOfImage, ImageLayout::Mapped);
    const auto imports = image ? image->imports(true) : std::nullopt;
    if (!imports) {
        return processHeap;
    }
    const AllocatorSource source = allocatorSource(*imports);
    if (!source.imported) {
        return processHeap;
    }
    // The entries the system bound: the functions the module itself calls.
    const auto slot = [&](std::uint32_t at) { return *reinterpret_cast<void* const*>(base + at); };
    return {{reinterpret_cast<void* (*)(std::size_t)>(slot(source.allocateSlot)),
             reinterpret_cast<void (*)(void*)>(slot(source.releaseSlot))},
            describe(source)};
}

const RuntimeAllocator& gameAllocator() {
    return game().allocator;
}

const std::string& gameAllocatorDescription() {
    return game().description;
}

} // namespace hxza::host
