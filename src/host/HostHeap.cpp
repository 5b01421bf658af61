/*
 * Applies the host-heap rules on top of a RuntimeAllocator: container storage with the
 * big-allocation adjustment, and host strings built, cut and destroyed in the host's layout. A
 * string uses inline or heap characters depending on whether its capacity exceeds
 * runtime::stringInlineCapacity. Heap buffers go through allocateStorage and releaseStorage with
 * capacity + 1 bytes, so both sides take the same path. OwnedHostString ties one string to the
 * game's allocator for its lifetime.
 */
#include "host/HostHeap.h"

#include <cstdint>
#include <new>

namespace hxza::host {
namespace {

using runtime::bigAllocationAlignment;
using runtime::bigAllocationExtra;

// The empty string, as the constructor leaves it: inline, capacity 15.
constexpr HostString emptyString{{}, 0, runtime::stringInlineCapacity};

} // namespace

void* allocateStorage(const RuntimeAllocator& allocator, std::size_t bytes) noexcept {
    if (bytes == 0) {
        return nullptr;
    }
    if (!runtime::isBigAllocation(bytes)) {
        return allocator.allocate(bytes);
    }
    if (bytes > SIZE_MAX - bigAllocationExtra) {
        return nullptr;
    }
    const auto block = reinterpret_cast<std::uintptr_t>(allocator.allocate(bytes + bigAllocationExtra));
    if (block == 0) {
        return nullptr;
    }
    // A big allocation asks for bigAllocationExtra more bytes. The returned pointer is the block
    // start plus that extra, rounded down to bigAllocationAlignment. The block's real start is
    // stored in the pointer-sized word just before it, where releaseStorage reads it back.
    const std::uintptr_t storage = (block + bigAllocationExtra) & ~std::uintptr_t{bigAllocationAlignment - 1};
    reinterpret_cast<std::uintptr_t*>(storage)[-1] = block;
    return reinterpret_cast<void*>(storage);
}

void releaseStorage(const RuntimeAllocator& allocator, void* storage, std::size_t bytes) noexcept {
    if (storage == nullptr) {
        return;
    }
    // Only the byte count tells whether storage came from the big path, so it must equal the count
    // that was given to allocateStorage.
    if (runtime::isBigAllocation(bytes)) {
        storage = reinterpret_cast<void*>(static_cast<std::uintptr_t*>(storage)[-1]);
    }
    allocator.release(storage);
}

std::string_view hostStringText(const HostString& string) noexcept {
    const char* text =
        string.capacity > runtime::stringInlineCapacity ? string.buffer.heapText : string.buffer.inlineText;
    return {text, static_cast<std::size_t>(string.size)};
}

void constructString(const RuntimeAllocator& allocator, HostString& string, std::string_view text) {
    const std::size_t capacity = runtime::stringCapacity(text.size());
    // Built in a local copy and assigned only at the end, so a thrown bad_alloc leaves `string`
    // untouched.
    HostString made = emptyString;
    char* characters = made.buffer.inlineText;
    if (capacity > runtime::stringInlineCapacity) {
        characters = static_cast<char*>(allocateStorage(allocator, capacity + 1));
        if (characters == nullptr) {
            throw std::bad_alloc();
        }
        made.buffer.heapText = characters;
    }
    if (!text.empty()) {
        std::memcpy(characters, text.data(), text.size());
    }
    characters[text.size()] = '\0';
    made.size = text.size();
    made.capacity = capacity;
    string = made;
}

void destroyString(const RuntimeAllocator& allocator, HostString& string) noexcept {
    if (string.capacity > runtime::stringInlineCapacity) {
        releaseStorage(allocator, string.buffer.heapText, string.capacity + 1);
    }
    string = emptyString;
}

void shortenString(HostString& string, std::size_t length) noexcept {
    if (length >= string.size) {
        return;
    }
    char* characters =
        string.capacity > runtime::stringInlineCapacity ? string.buffer.heapText : string.buffer.inlineText;
    characters[length] = '\0';
    string.size = length;
}

void releaseHostBuffer(void* buffer) noexcept {
    gameAllocator().release(buffer);
}

OwnedHostString::OwnedHostString() noexcept : string_(emptyString) {}

OwnedHostString::OwnedHostString(std::string_view text) : OwnedHostString() {
    constructString(gameAllocator(), string_, text);
}

OwnedHostString::~OwnedHostString() {
    destroyString(gameAllocator(), string_);
}

} // namespace hxza::host
