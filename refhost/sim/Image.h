#pragma once
// The host image: the executable's big zero-filled array that stands in for the game's code and
// data. Every host subsystem of the reference host reads and writes it through these functions.

#include "HostMap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace refhost::image {

// Host code that is never meant to run as it stands: int3, so a stray jump into it traps at once.
inline constexpr std::uint8_t codeFiller = 0xCC;

// Host data the reference host does not model: a recognisable non-zero pattern, so that a stray
// write shows even when it writes zeros.
inline constexpr std::uint8_t dataFiller = 0xDA;

// Handed over by the executable that owns the array; called once before anything else here.
// Gives every page the protection of its section (HostMap.h: map::sections), as the game's
// executable has them.
void attach(char* begin, std::size_t size);

// The page protection of host offset `offset`, by its section.
unsigned long protectionOf(HostOffset offset);

// The host base: the main module, from which every host offset counts.
char* base();

// Host offsets covered by the array, [first, end).
HostOffset firstOffset();
HostOffset endOffset();

// Address of host offset `offset`; throws std::out_of_range unless [offset, offset + size) lies
// in the array.
std::uint8_t* at(HostOffset offset, std::size_t size = 1);

template <class T>
T read(HostOffset offset) {
    T value;
    std::memcpy(&value, at(offset, sizeof(T)), sizeof(T));
    return value;
}

// The reference host's own writes into the image: into code and read-only data too, each page
// unprotected for the write and given its section's protection back. Writing code or read-only
// data through at() faults, as it would in the game.
void writeRaw(HostOffset offset, const void* bytes, std::size_t size);

template <class T>
void write(HostOffset offset, const T& value) {
    writeRaw(offset, &value, sizeof(T));
}

std::vector<std::uint8_t> readBytes(HostOffset offset, std::size_t size);
void writeBytes(HostOffset offset, const std::vector<std::uint8_t>& bytes);

// Host code bytes that stand for an instruction sequence the reference host does not model.
void fillCode(HostOffset offset, std::size_t size);

void fillData(HostOffset offset, std::size_t size);

// Makes the host routine at `offset` one of ours: 48 B8 imm64 FF E0 (mov rax, target; jmp rax).
// A routine with a narrow result returns through a thunk that garbles the rest of rax, as
// compiled host code may (RegisterChecks.h).
void plantJump(HostOffset offset, const void* target);

// How the host calls its code at `offset`: through a thunk that checks the callee-saved registers
// across the call where the host keeps values in them (RegisterChecks.h), else directly.
const void* callEntry(HostOffset offset);

// A host routine at `offset`, typed as `Fn` (Microsoft x64 convention), called as the host calls it.
template <class Fn>
Fn routine(HostOffset offset) {
    return reinterpret_cast<Fn>(const_cast<void*>(callEntry(offset)));
}

// A copy of the whole array; element i is host offset firstOffset() + i.
std::vector<std::uint8_t> snapshot();

} // namespace refhost::image
