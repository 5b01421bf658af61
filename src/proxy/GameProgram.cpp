/*
 * Overwrites the first 12 bytes of the executable's entry point with an absolute jump to a detour,
 * keeping the replaced bytes in savedCode, and later writes them back so the detour can call the
 * real entry point. detourEntryPoint must run before restoreEntryPoint, which uses the address it
 * stored.
 */
#include "GameProgram.h"

#include <cstddef>
#include <cstdint>

namespace hxza::proxy {
namespace {

#pragma pack(push, 1)
// mov rax, imm64 then jmp rax reaches any 64-bit address and changes only rax; packing keeps the
// address right after the two opcode bytes.
struct JumpStub {
    std::uint8_t movRax[2]; // 48 B8 imm64: mov rax, imm64
    EntryPoint target;      // imm64
    std::uint8_t jmpRax[2]; // FF E0: jmp rax
};
#pragma pack(pop)
static_assert(sizeof(JumpStub) == 12, "the detour is 12 bytes of code");
static_assert(offsetof(JumpStub, target) == 2 && offsetof(JumpStub, jmpRax) == 10, "imm64 follows 48 B8");

std::uint8_t* entryCode = nullptr;
std::uint8_t savedCode[sizeof(JumpStub)];

// Code pages are read-execute: open them for the copy only.
bool writeCode(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
    DWORD protection;
    if (!VirtualProtect(to, size, PAGE_EXECUTE_READWRITE, &protection)) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = from[i];
    }
    VirtualProtect(to, size, protection, &protection);
    // Without the flush the processor may still run the old bytes.
    FlushInstructionCache(GetCurrentProcess(), to, size);
    return true;
}

std::uint8_t* programBase() {
    return reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
}

const IMAGE_NT_HEADERS& programHeaders() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(programBase());
    // e_lfanew is the offset from the image base to the NT headers.
    return *reinterpret_cast<const IMAGE_NT_HEADERS*>(programBase() + dos->e_lfanew);
}

} // namespace

bool detourEntryPoint(EntryPoint detour) {
    entryCode = programBase() + programHeaders().OptionalHeader.AddressOfEntryPoint;
    for (std::size_t i = 0; i < sizeof savedCode; ++i) {
        savedCode[i] = entryCode[i];
    }
    const JumpStub stub{{0x48, 0xB8}, detour, {0xFF, 0xE0}};
    return writeCode(entryCode, reinterpret_cast<const std::uint8_t*>(&stub), sizeof stub);
}

EntryPoint restoreEntryPoint() {
    if (!writeCode(entryCode, savedCode, sizeof savedCode)) {
        return nullptr;
    }
    return reinterpret_cast<EntryPoint>(entryCode);
}

} // namespace hxza::proxy
