#include "host/HostHeap.h"

#include <cstdint>
#include <new>

namespace hxza::host {
namespace {

using runtime::bigAllocationAlignment;
using runtime::bigAllocationExtra;

} // namespace

void releaseHostBuffer(void* buffer) noexcept {
    hostOperatorDelete(buffer);
}

void* allocateHostStorage(std::size_t bytes) noexcept {
    if (bytes == 0) {
        return nullptr;
    }
    if (!runtime::isBigAllocation(bytes)) {
        return hostOperatorNew(bytes);
    }
    if (bytes > SIZE_MAX - bigAllocationExtra) {
        return nullptr;
    }
    const auto block = reinterpret_cast<std::uintptr_t>(hostOperatorNew(bytes + bigAllocationExtra));
    if (block == 0) {
        return nullptr;
    }
    const std::uintptr_t storage = (block + bigAllocationExtra) & ~std::uintptr_t{bigAllocationAlignment - 1};
    reinterpret_cast<std::uintptr_t*>(storage)[-1] = block;
    return reinterpret_cast<void*>(storage);
}

void releaseHostStorage(void* storage, std::size_t bytes) noexcept {
    if (storage == nullptr) {
        return;
    }
    if (runtime::isBigAllocation(bytes)) {
        storage = reinterpret_cast<void*>(static_cast<std::uintptr_t*>(storage)[-1]);
    }
    hostOperatorDelete(storage);
}

std::string_view hostStringText(const HostString& string) noexcept {
    const char* text =
        string.capacity > runtime::stringInlineCapacity ? string.buffer.heapText : string.buffer.inlineText;
    return {text, static_cast<std::size_t>(string.size)};
}

OwnedHostString::OwnedHostString() noexcept : string_{{}, 0, runtime::stringInlineCapacity} {}

OwnedHostString::OwnedHostString(std::string_view text) : OwnedHostString() {
    const std::size_t capacity = runtime::stringCapacity(text.size());
    char* characters = string_.buffer.inlineText;
    if (capacity > runtime::stringInlineCapacity) {
        characters = static_cast<char*>(allocateHostStorage(capacity + 1));
        if (characters == nullptr) {
            throw std::bad_alloc();
        }
        string_.buffer.heapText = characters;
    }
    if (!text.empty()) {
        std::memcpy(characters, text.data(), text.size());
    }
    characters[text.size()] = '\0';
    string_.size = text.size();
    string_.capacity = capacity;
}

OwnedHostString::~OwnedHostString() {
    if (string_.capacity > runtime::stringInlineCapacity) {
        releaseHostStorage(string_.buffer.heapText, string_.capacity + 1);
    }
}

} // namespace hxza::host
