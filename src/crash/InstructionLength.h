#pragma once
// How long an x86-64 instruction is, read from its bytes: the crash report names a write into the
// game that changed any byte of the faulting instruction (its operand, say), not only its first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace hxza::crash {

// The longest instruction the processor accepts.
inline constexpr std::size_t longestInstruction = 15;

// The bytes a ModRM byte takes with its SIB byte and displacement, given the bytes from the ModRM
// byte on; 0 when they are not all there.
std::size_t modRmLength(std::span<const std::uint8_t> modRmOn) noexcept;

// The length of the 64-bit mode instruction that starts at bytes[0]: legacy, REX, VEX, EVEX and
// XOP encodings with their ModRM, SIB, displacement and immediate bytes. 0 when the bytes end
// before the instruction does, or do not begin one the processor would run (an opcode invalid in
// 64-bit mode, more than 15 bytes).
std::size_t instructionLength(std::span<const std::uint8_t> bytes) noexcept;

} // namespace hxza::crash
