/*
 * Checks and builds strings in the host's own layout. read refuses a string whose size, capacity,
 * heap buffer or terminating NUL breaks that layout, and only then copies the text out. construct
 * writes text into raw storage, taking a buffer from the host allocator once the capacity passes
 * the inline 15.
 */
#include "HostString.h"

#include "HostHeap.h"

#include <cstring>
#include <new>

namespace refhost::hostString {

std::optional<std::string> read(const HostString* string, std::string& text) {
    if (string == nullptr) {
        return "no string";
    }
    // Capacity 15 is the smallest the layout allows, and a size beyond capacity would read past
    // the buffer, so both are refused before any character is touched.
    if (string->capacity < inlineCapacity || string->size > string->capacity) {
        return "size " + std::to_string(string->size) + " and capacity " + std::to_string(string->capacity) +
               " break the host string's rules";
    }
    const char* characters = string->inlineText;
    if (string->capacity > inlineCapacity) {
        if (const auto problem = hostHeap::storageProblem(string->heapText, string->capacity + 1)) {
            return "its buffer: " + *problem;
        }
        characters = string->heapText;
    }
    if (characters[string->size] != '\0') {
        return "its text is not NUL-terminated";
    }
    text.assign(characters, string->size);
    return std::nullopt;
}

char* construct(HostString* at, std::string_view text, std::uint64_t reserved) {
    // Text of up to 15 characters stays inline at capacity 15. Longer text takes size | 15: 16 or
    // 20 characters give 31 (a 32-byte buffer), and 32 gives 47.
    const std::uint64_t constructed = text.size() <= inlineCapacity ? inlineCapacity : (text.size() | 15);
    const std::uint64_t capacity = reserved > constructed ? reserved : constructed;
    char* buffer = nullptr;
    char* characters = at->inlineText;
    if (capacity > inlineCapacity) {
        buffer = static_cast<char*>(hostHeap::allocate(capacity + 1));
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        at->heapText = buffer;
        characters = buffer;
    }
    std::memcpy(characters, text.data(), text.size());
    characters[text.size()] = '\0';
    at->size = text.size();
    at->capacity = capacity;
    return buffer;
}

} // namespace refhost::hostString
