#pragma once
// Memory the host allocates and the loader releases, or the other way round, goes through the
// host's own allocator, never the loader's: the loader's C runtime keeps a heap of its own. This
// module applies the MSVC runtime's rule (host/layout/Runtime.h) to buffers, container storage
// and strings, with the allocator of the module they belong to: the game's (the functions without
// an allocator argument), or an MSVC plug-in's.

#include "host/RuntimeAllocator.h"
#include "host/layout/Containers.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace hxza::host {

// std::allocator: `bytes` of storage for a container, or null for 0 bytes or an exhausted heap.
// Storage is released with the byte count it was allocated with.
void* allocateStorage(const RuntimeAllocator& allocator, std::size_t bytes) noexcept;
void releaseStorage(const RuntimeAllocator& allocator, void* storage, std::size_t bytes) noexcept;

// Makes room for `needed` elements the way the MSVC vector grows: new storage, the elements
// copied over, the old storage released. False, with the vector unchanged, when the heap has no
// room.
template <class T>
bool reserveVector(const RuntimeAllocator& allocator, HostVector<T>& vector, std::size_t needed) noexcept {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes, as the host's own are");
    const auto capacity = static_cast<std::size_t>(vector.end - vector.first);
    if (needed <= capacity) {
        return true;
    }
    const std::size_t grown = runtime::vectorGrowth(capacity, needed);
    if (grown > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return false;
    }
    T* storage = static_cast<T*>(allocateStorage(allocator, grown * sizeof(T)));
    if (storage == nullptr) {
        return false;
    }
    const auto size = static_cast<std::size_t>(vector.last - vector.first);
    if (size != 0) {
        std::memcpy(storage, vector.first, size * sizeof(T));
    }
    releaseStorage(allocator, vector.first, capacity * sizeof(T));
    vector = {storage, storage + size, storage + grown};
    return true;
}

// Releases a vector's storage; the vector is left empty.
template <class T>
void releaseVector(const RuntimeAllocator& allocator, HostVector<T>& vector) noexcept {
    releaseStorage(allocator, vector.first, static_cast<std::size_t>(vector.end - vector.first) * sizeof(T));
    vector = {};
}

// The characters of a string (without the NUL): inline or on the heap as its capacity says.
std::string_view hostStringText(const HostString& string) noexcept;

// Constructs a string holding `text` in the raw storage at `string`, as the MSVC constructor does
// (capacity by runtime::stringCapacity). Throws std::bad_alloc, leaving `string` raw, when the
// heap has no room.
void constructString(const RuntimeAllocator& allocator, HostString& string, std::string_view text);
// Releases a string's heap buffer, if it has one, by its capacity; the string is left raw.
void destroyString(const RuntimeAllocator& allocator, HostString& string) noexcept;
// Cuts a string to its first `length` characters, as resize does: the capacity, and so the
// buffer, stays.
void shortenString(HostString& string, std::size_t length) noexcept;

// The game's: releases a buffer the host allocated with its plain operator new (the readFile
// buffer, say); a null pointer is ignored.
void releaseHostBuffer(void* buffer) noexcept;
inline void* allocateHostStorage(std::size_t bytes) noexcept {
    return allocateStorage(gameAllocator(), bytes);
}
inline void releaseHostStorage(void* storage, std::size_t bytes) noexcept {
    releaseStorage(gameAllocator(), storage, bytes);
}
template <class T>
bool reserveHostVector(HostVector<T>& vector, std::size_t needed) noexcept {
    return reserveVector(gameAllocator(), vector, needed);
}

// A host string the loader owns: the text it was made from, in the host's layout and on the host's
// heap, or the empty string for a host routine to build its result in. Released the host's way.
class OwnedHostString {
public:
    OwnedHostString() noexcept;
    // Throws std::bad_alloc when the host's heap has no room.
    explicit OwnedHostString(std::string_view text);
    ~OwnedHostString();
    OwnedHostString(const OwnedHostString&) = delete;
    OwnedHostString& operator=(const OwnedHostString&) = delete;

    HostString* get() noexcept { return &string_; }
    std::string_view text() const noexcept { return hostStringText(string_); }

private:
    HostString string_;
};

} // namespace hxza::host
