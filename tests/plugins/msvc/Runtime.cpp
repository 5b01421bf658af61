// The C runtime of the MSVC test plug-ins: none is linked (no Visual Studio libraries exist on
// the build machine), so each plug-in brings what its code needs. Its operator new and delete are
// those of one of the two runtimes a Visual Studio plug-in has:
//   HXZA_DYNAMIC_UCRT  malloc and free of the UCRT DLL, imported through its API set, as /MD
//                      links them (under Wine and Proton they keep a heap of their own)
//   otherwise          the process heap, as the statically linked UCRT (/MT) allocates
// Every block is counted, and a block handed to delete that is not one of this heap's is counted
// as foreign and left alone: the tests read both (MsvcPlugin.cpp, msvcHeap).

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, std::size_t bytes);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* block);
__declspec(dllimport) int __stdcall HeapValidate(void* heap, unsigned long flags, const void* block);
#if defined(HXZA_DYNAMIC_UCRT)
__declspec(dllimport) void* malloc(std::size_t bytes);
__declspec(dllimport) void free(void* block);
__declspec(dllimport) std::intptr_t _get_heap_handle();
#endif

int _fltused = 0;
unsigned hxzaStandInFaults = 0;  // blocks std::allocator refused to release (xmemory)
unsigned hxzaForeignBlocks = 0;  // blocks operator delete was handed that its heap does not hold
std::int64_t hxzaLiveBlocks = 0; // blocks allocated and not yet released

void* memcpy(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    while (size-- != 0) {
        *out++ = *in++;
    }
    return to;
}

void* memmove(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out < in) {
        return memcpy(to, from, size);
    }
    while (size-- != 0) {
        out[size] = in[size];
    }
    return to;
}

void* memset(void* to, int value, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    while (size-- != 0) {
        *out++ = static_cast<unsigned char>(value);
    }
    return to;
}

int memcmp(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; size != 0; --size, ++x, ++y) {
        if (*x != *y) {
            return *x < *y ? -1 : 1;
        }
    }
    return 0;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// A pure virtual function called: the program is broken.
int _purecall() {
    __builtin_trap();
}

// Destructors of function-local statics are registered here; a plug-in is never unloaded.
int atexit(void (*)()) {
    return 0;
}
} // extern "C"

// The heap its operator new allocates from.
extern "C" void* hxzaRuntimeHeap() {
#if defined(HXZA_DYNAMIC_UCRT)
    return reinterpret_cast<void*>(_get_heap_handle());
#else
    return GetProcessHeap();
#endif
}

void* operator new(std::size_t size) {
#if defined(HXZA_DYNAMIC_UCRT)
    void* block = malloc(size != 0 ? size : 1);
#else
    void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
#endif
    if (block == nullptr) {
        __builtin_trap(); // no exceptions in these plug-ins: out of memory ends them
    }
    ++hxzaLiveBlocks;
    return block;
}

void operator delete(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    if (!HeapValidate(hxzaRuntimeHeap(), 0, block)) {
        ++hxzaForeignBlocks;
        return;
    }
    --hxzaLiveBlocks;
#if defined(HXZA_DYNAMIC_UCRT)
    free(block);
#else
    HeapFree(GetProcessHeap(), 0, block);
#endif
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
