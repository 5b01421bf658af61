#pragma once
// The host's std::string, as the game's MSVC x64 runtime lays it out: the characters inside the
// object while they fit (capacity 15), else a heap buffer of capacity + 1 bytes from the host's
// allocator (HostHeap.h); always NUL-terminated. Written from that layout alone, independently of
// the loader's host layout headers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace refhost {

struct HostString {
    union {
        char inlineText[16];
        char* heapText;
    };                      // 0x00
    std::uint64_t size;     // 0x10
    std::uint64_t capacity; // 0x18
};
static_assert(sizeof(HostString) == 32);
static_assert(offsetof(HostString, size) == 0x10);
static_assert(offsetof(HostString, capacity) == 0x18);

namespace hostString {

inline constexpr std::uint64_t inlineCapacity = 15;

// Reads a host string the way host code does; what is wrong with it instead when it breaks the
// layout's rules (size beyond capacity, no NUL, a heap buffer that is not the host's).
std::optional<std::string> read(const HostString* string, std::string& text);

// Constructs a host string holding `text` in the raw storage at `at`, as the host's constructor
// does: capacity rounded up to a multiple of 16, minus 1, and the buffer from the host's
// allocator; or, with a larger `capacity`, as a string reserved to that capacity holds it.
// Returns the buffer when one was allocated, else null.
char* construct(HostString* at, std::string_view text, std::uint64_t capacity = 0);

} // namespace hostString
} // namespace refhost
