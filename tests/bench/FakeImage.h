#pragma once
// A fake host image for the loader code that reaches the host through host offsets: writable,
// executable memory as large as the host image, whose base the loader's getBaseOffset returns.
// Host routines are fakes in this program, reached through the same 12-byte jump stub the loader
// plants (mov rax, target; jmp rax), so the loader calls them exactly as it calls the host's.

#include "host/layout/HostOffset.h"

#include <cstdint>

namespace hxza::bench {

class FakeImage {
public:
    // The one image of the process, mapped on first use.
    static FakeImage& instance();

    char* base() const { return base_; }

    template <class T>
    T* at(host::HostOffset offset) const {
        return reinterpret_cast<T*>(base_ + offset);
    }

    // Makes the host routine at `offset` jump to `target`.
    void plantJump(host::HostOffset offset, const void* target);

private:
    FakeImage();
    char* base_ = nullptr;
};

} // namespace hxza::bench
