#pragma once
// Writing into the host image. These are the only way the loader itself changes host code or
// write-protected host data, and plug-ins get the same tools.

#include <HXZAModLoader/Platform.h>

#include <cstdint>
#include <string>
#include <vector>

// A run of bytes to write, in order.
using ByteVector = std::vector<std::uint8_t>;

// The host image base: the process's main module. Taken once, thread-safe.
HXZA_API char* getBaseOffset();

// Copies `bytes` to host offset `offset`, lifting the page protection for the write and putting
// it back afterwards. An empty vector writes nothing.
HXZA_API void patchBytes(const ByteVector& bytes, std::uint64_t offset);

// Writes the 12-byte stub `mov rax, target; call rax` at `offset`. The host code after the stub
// (offset + 12) runs when `target` returns. RAX is lost.
HXZA_API void redirectCall(const void* target, std::uint64_t offset);

// Writes the 12-byte stub `mov rax, target; jmp rax` at `offset`. Planted at a host routine's
// entry, `target` runs in its place with the host's arguments and returns to the host's caller.
HXZA_API void redirectJump(const void* target, std::uint64_t offset);

// Result of parseByteArray; the values are part of the exported interface.
enum class HexToStringResult : std::int32_t {
    Success = 0,          // every token read; the bytes were appended to the output
    InvalidTokenSize = 1, // a token was not two characters, or none was found where expected
    InvalidToken = 2,     // a two-character token was not a hexadecimal number
};

// Reads white-space separated two-digit hexadecimal bytes ("90 90 C3"). On Success the bytes are
// appended to `out`; on failure `out` is left as it was. Trailing white space and an empty text
// count as a missing token (InvalidTokenSize). The result is declared const as plug-ins built
// against the loader expect it (it is part of the function's decorated name on MSVC).
HXZA_API const HexToStringResult parseByteArray(const std::string& text, ByteVector& out);
