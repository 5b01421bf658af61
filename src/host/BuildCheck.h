#pragma once
// Is the running program the host build the loader was made for? Checked before the loader
// writes its first byte, by HXZAModLoader.dll and by HXZAProxy.dll alike, from the places in
// host/layout/HostBuild.h and nothing else:
//
//   at load   the image reaches past every place, and the start-up function pointer holds an
//             address of the image's code;
//   at start  the image reaches past every place, every code site and routine is executable and
//             every global the loader writes is writable (the game's pages have their protections
//             by then).
//
// The real build passes both for certain, since the loader could not work in it otherwise. No
// heap, no C runtime: the proxy runs without one.

#include "host/layout/HostBuild.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// The version the refusal names, as the log's first line does.
inline constexpr const char* loaderVersion = "0.0.1";

struct BuildMismatch {
    enum class Kind : std::uint8_t {
        None,
        ImageTooSmall,      // found: the image's size; place: the last place it does not reach
        StartupSlotNotCode, // found: what the start-up function pointer holds
        NotExecutable,      // place: code that is not executable
        NotWritable,        // place: a global the loader writes that is not writable
    };
    Kind kind = Kind::None;
    const HostPlace* place = nullptr;
    std::uint64_t found = 0;

    explicit operator bool() const { return kind != Kind::None; }
};

// `Memory` is the program as the check sees it (ImageMemory.h for the running process; tests
// bring their own):
//   std::uint64_t base() const;                      address of the image's first byte
//   std::uint64_t imageSize() const;                 bytes from the base to the image's end
//   bool readPointer(HostOffset, std::uint64_t&) const;  false where the memory is not readable
//   bool executable(HostOffset, std::uint64_t size) const;
//   bool writable(HostOffset, std::uint64_t size) const;

template <class Memory>
BuildMismatch checkImageExtent(const Memory& memory) {
    const std::uint64_t size = memory.imageSize();
    const HostPlace* beyond = nullptr;
    for (const HostPlace& place : build::places) {
        const std::uint64_t end = place.offset + place.size;
        if (end > size && (beyond == nullptr || end > beyond->offset + beyond->size)) {
            beyond = &place;
        }
    }
    return beyond == nullptr ? BuildMismatch{} : BuildMismatch{BuildMismatch::Kind::ImageTooSmall, beyond, size};
}

template <class Memory>
BuildMismatch checkBuildAtLoad(const Memory& memory) {
    if (const BuildMismatch mismatch = checkImageExtent(memory)) {
        return mismatch;
    }
    for (const HostPlace& slot : build::places) {
        if (slot.use != HostUse::StartupSlot) {
            continue;
        }
        std::uint64_t function = 0;
        const bool intoCode = memory.readPointer(slot.offset, function) && function >= memory.base() &&
                              function - memory.base() < memory.imageSize() &&
                              memory.executable(function - memory.base(), 1);
        if (!intoCode) {
            return {BuildMismatch::Kind::StartupSlotNotCode, &slot, function};
        }
    }
    return {};
}

template <class Memory>
BuildMismatch checkBuildAtStart(const Memory& memory) {
    if (const BuildMismatch mismatch = checkImageExtent(memory)) {
        return mismatch;
    }
    for (const HostPlace& place : build::places) {
        switch (place.use) {
        case HostUse::CodeWritten:
        case HostUse::RoutineCalled:
            if (!memory.executable(place.offset, place.size)) {
                return {BuildMismatch::Kind::NotExecutable, &place, 0};
            }
            break;
        case HostUse::DataWritten:
            if (!memory.writable(place.offset, place.size)) {
                return {BuildMismatch::Kind::NotWritable, &place, 0};
            }
            break;
        case HostUse::StartupSlot: // holds the loader's own function by now
        case HostUse::DataRead:
            break;
        }
    }
    return {};
}

// "This program is not the game build HXZAModLoader <version> was made for (<which check
// failed>): nothing was changed, the game runs without mods." into `out`, cut to fit and always
// zero-terminated; returns its length.
std::size_t describeMismatch(const BuildMismatch& mismatch, char* out, std::size_t capacity);

} // namespace hxza::host
