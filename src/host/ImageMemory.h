#pragma once
// The running program's image as the build check sees it (BuildCheck.h): its size from its own
// headers, its pages as Windows has them now. Windows API only, no C runtime: HXZAProxy.dll uses
// it too.

#include "host/PageProtection.h"
#include "host/layout/HostOffset.h"

#include <windows.h>

#include <cstdint>

namespace hxza::host {

class ImageMemory {
public:
    ImageMemory() : base_(reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr))) {}

    std::uint64_t base() const { return reinterpret_cast<std::uintptr_t>(base_); }

    std::uint64_t imageSize() const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        return reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew)->OptionalHeader.SizeOfImage;
    }

    bool readPointer(HostOffset offset, std::uint64_t& value) const {
        if (!every(offset, sizeof value, isReadableProtection)) {
            return false;
        }
        value = *reinterpret_cast<const std::uint64_t*>(base_ + offset);
        return true;
    }

    bool executable(HostOffset offset, std::uint64_t size) const { return every(offset, size, isExecutableProtection); }
    bool writable(HostOffset offset, std::uint64_t size) const { return every(offset, size, isWritableProtection); }

private:
    // Every page of [offset, offset + size) is committed with a protection that `allows`.
    bool every(HostOffset offset, std::uint64_t size, bool (*allows)(DWORD)) const {
        const std::uint8_t* const end = base_ + offset + size;
        for (const std::uint8_t* at = base_ + offset; at < end;) {
            const MEMORY_BASIC_INFORMATION* region = regionAt(at);
            if (region == nullptr || region->State != MEM_COMMIT || !allows(region->Protect)) {
                return false;
            }
            at = static_cast<const std::uint8_t*>(region->BaseAddress) + region->RegionSize;
        }
        return true;
    }

    // The run of pages of one protection around `at`. The check asks about a few hundred places,
    // mostly in one run of code: the last answer serves the next place as long as it lies in the
    // same run, which spares most calls into the system (each ~10 us under Wine).
    const MEMORY_BASIC_INFORMATION* regionAt(const std::uint8_t* at) const {
        const auto* begin = static_cast<const std::uint8_t*>(last_.BaseAddress);
        if (!(begin != nullptr && begin <= at && at < begin + last_.RegionSize) &&
            VirtualQuery(at, &last_, sizeof last_) == 0) {
            last_ = {};
            return nullptr;
        }
        return &last_;
    }

    std::uint8_t* base_;
    mutable MEMORY_BASIC_INFORMATION last_{};
};

} // namespace hxza::host
