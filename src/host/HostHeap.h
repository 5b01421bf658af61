#pragma once
// Memory the host allocates and the loader releases, or the other way round, goes through the
// host's own allocator, never the loader's: the loader's C runtime keeps a heap of its own. This
// module applies the host runtime's rule (host/layout/Runtime.h) to host buffers, host container
// storage and host strings.

#include "host/layout/Containers.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace hxza::host {

// The host's operator new and delete: the process heap (ProcessHeap.cpp; natively the C heap
// stands in, NativeHeap.cpp). operator new gives null when the heap is exhausted; delete ignores
// null.
void* hostOperatorNew(std::size_t bytes) noexcept;
void hostOperatorDelete(void* block) noexcept;

// Releases a buffer the host allocated with its plain operator new (the readFile buffer, say).
// A null pointer is ignored.
void releaseHostBuffer(void* buffer) noexcept;

// The host's std::allocator: `bytes` of storage for a container, or null for 0 bytes or an
// exhausted heap. Storage is released with the byte count it was allocated with.
void* allocateHostStorage(std::size_t bytes) noexcept;
void releaseHostStorage(void* storage, std::size_t bytes) noexcept;

// Makes room for `needed` elements the way the host's vector grows: new storage, the elements
// copied over, the old storage released. False, with the vector unchanged, when the host's heap
// has no room.
template <class T>
bool reserveHostVector(HostVector<T>& vector, std::size_t needed) noexcept {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes, as the host's own are");
    const auto capacity = static_cast<std::size_t>(vector.end - vector.first);
    if (needed <= capacity) {
        return true;
    }
    const std::size_t grown = runtime::vectorGrowth(capacity, needed);
    if (grown > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        return false;
    }
    T* storage = static_cast<T*>(allocateHostStorage(grown * sizeof(T)));
    if (storage == nullptr) {
        return false;
    }
    const auto size = static_cast<std::size_t>(vector.last - vector.first);
    if (size != 0) {
        std::memcpy(storage, vector.first, size * sizeof(T));
    }
    releaseHostStorage(vector.first, capacity * sizeof(T));
    vector = {storage, storage + size, storage + grown};
    return true;
}

// The characters of a host string (without the NUL).
std::string_view hostStringText(const HostString& string) noexcept;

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
