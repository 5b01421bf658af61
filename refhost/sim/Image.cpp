/*
 * Maps host offsets onto the attached array, which lies in the main module, so an offset counts
 * from the module base; keeps every page at its section's protection. attach records the array and
 * applies the protections. at bounds-checks every access. writeRaw copies straight into Data pages
 * and otherwise unprotects the range through Unprotected, whose destructor gives the pages their
 * sections' protections back. plantJump and callEntry build on these to route host routines to our
 * functions.
 */
#include "Image.h"

#include "HexText.h"
#include "RegisterChecks.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace refhost::image {
namespace {

char* arrayBegin = nullptr;
std::size_t arraySize = 0;

// An access kind outside the switch gives PAGE_NOACCESS, so such a page faults on any use.
DWORD protection(map::Access access) {
    switch (access) {
    case map::Access::Code:         return PAGE_EXECUTE_READ;
    case map::Access::ReadOnlyData: return PAGE_READONLY;
    case map::Access::Data:         return PAGE_READWRITE;
    }
    return PAGE_NOACCESS;
}

constexpr std::uintptr_t pageSize = 4096;

// Gives the pages of [offset, offset + size) their sections' protections; false when Windows
// refuses one.
bool protect(HostOffset offset, std::size_t size) {
    const auto base = reinterpret_cast<std::uintptr_t>(image::base());
    // Starts at the page holding the first byte, so a range beginning mid-page still covers that
    // page: offset 0x1234 starts at the page at 0x1000 from the base.
    std::uintptr_t page = (base + offset) & ~(pageSize - 1);
    const std::uintptr_t end = base + offset + size;
    while (page < end) {
        const map::Access access = map::accessOf(page - base);
        // Neighbouring pages of the same kind are joined into one run, so each run takes a single
        // VirtualProtect call. A run ends at a page of another kind or at the end of the range.
        std::uintptr_t run = page + pageSize;
        while (run < end && map::accessOf(run - base) == access) {
            run += pageSize;
        }
        DWORD former = 0;
        if (!VirtualProtect(reinterpret_cast<void*>(page), run - page, protection(access), &former)) {
            return false;
        }
        page = run;
    }
    return true;
}

// Unprotects the pages of a write into the image for as long as it lasts.
class Unprotected {
public:
    Unprotected(HostOffset offset, std::size_t size) : offset_(offset), size_(size) {
        DWORD former = 0;
        if (!VirtualProtect(at(offset, size), size, PAGE_EXECUTE_READWRITE, &former)) {
            throw std::runtime_error("cannot unprotect host offset " + hex(offset));
        }
    }
    ~Unprotected() { protect(offset_, size_); } // the pages were the section's a moment ago
    Unprotected(const Unprotected&) = delete;
    Unprotected& operator=(const Unprotected&) = delete;

private:
    HostOffset offset_;
    std::size_t size_;
};

bool writable(HostOffset offset, std::size_t size) {
    // Every touched page must be Data for a direct write. For offset 0x1FF0 and size 0x20, the
    // pages at 0x1000 and 0x2000 are both checked, and either being code or read-only data sends
    // the whole write through Unprotected.
    for (HostOffset page = offset & ~HostOffset{pageSize - 1}; page < offset + size; page += pageSize) {
        if (map::accessOf(page) != map::Access::Data) {
            return false;
        }
    }
    return true;
}

} // namespace

void attach(char* begin, std::size_t size) {
    arrayBegin = begin;
    arraySize = size;
    // Protections are applied over the whole array at once; if Windows refuses, this throws with
    // the array already recorded.
    if (!protect(firstOffset(), arraySize)) {
        throw std::runtime_error("cannot give the host image its sections' protections");
    }
}

unsigned long protectionOf(HostOffset offset) {
    return protection(map::accessOf(offset));
}

void writeRaw(HostOffset offset, const void* bytes, std::size_t size) {
    // An empty write touches nothing, not even the bounds check in at().
    if (size == 0) {
        return;
    }
    // at() runs first, so an out-of-range write throws before any page is unprotected.
    std::uint8_t* target = at(offset, size);
    if (writable(offset, size)) {
        std::memcpy(target, bytes, size);
        return;
    }
    Unprotected unprotected(offset, size);
    std::memcpy(target, bytes, size);
}

char* base() {
    return reinterpret_cast<char*>(GetModuleHandleA(nullptr));
}

HostOffset firstOffset() {
    return static_cast<HostOffset>(arrayBegin - base());
}

HostOffset endOffset() {
    return firstOffset() + arraySize;
}

std::uint8_t* at(HostOffset offset, std::size_t size) {
    if (arrayBegin == nullptr) {
        throw std::logic_error("the host image is not attached");
    }
    // The size is compared with the room left after offset instead of being added to it, so the
    // check cannot overflow; an offset equal to endOffset passes only with size 0.
    if (offset < firstOffset() || offset > endOffset() || size > endOffset() - offset) {
        throw std::out_of_range("host offset " + hex(offset) + " (+" + std::to_string(size) +
                                ") lies outside the host image");
    }
    return reinterpret_cast<std::uint8_t*>(base() + offset);
}

std::vector<std::uint8_t> readBytes(HostOffset offset, std::size_t size) {
    const std::uint8_t* p = at(offset, size);
    return std::vector<std::uint8_t>(p, p + size);
}

void writeBytes(HostOffset offset, const std::vector<std::uint8_t>& bytes) {
    writeRaw(offset, bytes.data(), bytes.size());
}

void fillCode(HostOffset offset, std::size_t size) {
    writeBytes(offset, std::vector<std::uint8_t>(size, codeFiller));
}

void fillData(HostOffset offset, std::size_t size) {
    writeBytes(offset, std::vector<std::uint8_t>(size, dataFiller));
}

void plantJump(HostOffset offset, const void* target) {
    // The jump may lead to a thunk chosen for this offset by registerChecks rather than to target
    // itself.
    const auto address = reinterpret_cast<std::uint64_t>(registerChecks::jumpTarget(offset, target));
    std::uint8_t stub[12] = {0x48, 0xB8}; // 48 B8 imm64: mov rax, imm64
    // Bytes 2 to 9 hold the address, so the stub takes 12 bytes in all and overwrites the
    // routine's first 12.
    std::memcpy(stub + 2, &address, sizeof address); // x86-64 is little-endian
    stub[10] = 0xFF;                                 // FF E0: jmp rax
    stub[11] = 0xE0;
    writeRaw(offset, stub, sizeof stub);
}

const void* callEntry(HostOffset offset) {
    return registerChecks::callEntry(offset, at(offset));
}

std::vector<std::uint8_t> snapshot() {
    // Goes through at(), so an image that is not attached throws instead of copying.
    const std::uint8_t* begin = at(firstOffset(), arraySize);
    return std::vector<std::uint8_t>(begin, begin + arraySize);
}

} // namespace refhost::image
