#include "FakeImage.h"

#include "host/layout/PatchBounds.h"

#include <HXZAModLoader/Patching.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hxza::bench {

FakeImage& FakeImage::instance() {
    static FakeImage image;
    return image;
}

FakeImage::FakeImage() {
    const std::size_t size = host::lastPatchableOffset + 1;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("fake host image");
        std::abort();
    }
    base_ = static_cast<char*>(memory);
}

void FakeImage::plantJump(host::HostOffset offset, const void* target) {
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    std::uint8_t stub[12] = {0x48, 0xB8};
    std::memcpy(stub + 2, &address, sizeof(address));
    stub[10] = 0xFF;
    stub[11] = 0xE0;
    std::memcpy(base_ + offset, stub, sizeof(stub));
}

} // namespace hxza::bench

// The loader's host base, here the fake image. Fetched the way the loader's own is: once, into a
// function-local static.
char* getBaseOffset() {
    static char* const base = hxza::bench::FakeImage::instance().base();
    return base;
}
