#include "RegisterChecks.h"

#include "HexText.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace refhost::registerChecks {
namespace {

// The callee-saved registers as the checking thunk stores them: rbx, rbp, rsi, rdi, r12 to r15,
// then xmm6 to xmm15.
struct Registers {
    std::uint64_t general[8]; // 0x00
    std::uint8_t vector[10][16]; // 0x40
};
static_assert(sizeof(Registers) == 0xE0);

constexpr const char* registerNames[18] = {"rbx",  "rbp",  "rsi",  "rdi",   "r12",   "r13",
                                           "r14",  "r15",  "xmm6", "xmm7",  "xmm8",  "xmm9",
                                           "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};

struct CheckData;
using Checker = void (*)(const Registers* after, const CheckData* data);

// What a checking thunk reads, at the start of its page: the patterns it loads, the site it calls,
// the C++ function that compares.
struct CheckData {
    Registers patterns; // 0x00
    const void* site;   // 0xE0
    Checker check;      // 0xE8
    HostOffset offset;  // 0xF0
};
static_assert(offsetof(CheckData, site) == 0xE0);
static_assert(offsetof(CheckData, check) == 0xE8);
constexpr std::size_t checkCodeOffset = 0x100;
static_assert(sizeof(CheckData) <= checkCodeOffset);

struct Record {
    std::mutex lock;
    std::map<HostOffset, std::size_t> calls;
    std::vector<std::string> problems;
    std::map<HostOffset, const void*> checkThunks;
};

Record& record() {
    static Record r;
    return r;
}

// Machine code, one instruction per call, each with its bytes.
class Code {
public:
    void operator()(std::initializer_list<std::uint8_t> instruction) {
        bytes_.insert(bytes_.end(), instruction.begin(), instruction.end());
    }
    void imm64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

std::uint64_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

constexpr std::size_t pageSize = 4096;

// A page of the reference host's own memory for a thunk, writable until sealed.
std::uint8_t* writablePage() {
    auto* page = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (page == nullptr) {
        throw std::runtime_error("cannot allocate a thunk page");
    }
    return page;
}

// Puts `code` at `offset` of the page and makes the page read-execute; returns the code.
const void* seal(std::uint8_t* page, std::size_t offset, const Code& code) {
    if (offset + code.bytes().size() > pageSize) {
        throw std::logic_error("a thunk does not fit its page");
    }
    std::memcpy(page + offset, code.bytes().data(), code.bytes().size());
    DWORD former = 0;
    if (!VirtualProtect(page, pageSize, PAGE_EXECUTE_READ, &former)) {
        throw std::runtime_error("cannot make a thunk page executable");
    }
    FlushInstructionCache(GetCurrentProcess(), page, pageSize);
    return page + offset;
}

// ---- Callee-saved registers ------------------------------------------------------------------

Registers patterns() {
    Registers r{};
    for (std::size_t i = 0; i < 8; ++i) {
        r.general[i] = 0xC0DE5AFE00000000ull | (0x01010101ull * (i + 1));
    }
    for (std::size_t i = 0; i < 10; ++i) {
        for (std::size_t j = 0; j < 16; ++j) {
            r.vector[i][j] = static_cast<std::uint8_t>(0x90 + 16 * i + j);
        }
    }
    return r;
}

void check(const Registers* after, const CheckData* data) {
    Record& r = record();
    std::lock_guard guard(r.lock);
    ++r.calls[data->offset];
    for (std::size_t i = 0; i < 18; ++i) {
        const bool general = i < 8;
        const void* found = general ? static_cast<const void*>(&after->general[i]) : after->vector[i - 8];
        const void* expected = general ? static_cast<const void*>(&data->patterns.general[i]) : data->patterns.vector[i - 8];
        if (std::memcmp(found, expected, general ? 8 : 16) != 0) {
            r.problems.push_back("host offset " + hex(data->offset) + ": " + registerNames[i] +
                                 " changed across the call" +
                                 (general ? " (" + hex(after->general[i]) + ")" : std::string()));
        }
    }
}

// Calls the site with the caller's register arguments (rcx, rdx, r8, r9, xmm0 to xmm3; no stack
// arguments) and its own patterns in the callee-saved registers, hands the registers found after
// the return to the checker, and returns the site's rax and xmm0 with the caller's callee-saved
// registers restored.
Code checkingThunk(const CheckData* data) {
    Code c;
    c({0x53});                                           // push rbx
    c({0x55});                                           // push rbp
    c({0x56});                                           // push rsi
    c({0x57});                                           // push rdi
    c({0x41, 0x54});                                     // push r12
    c({0x41, 0x55});                                     // push r13
    c({0x41, 0x56});                                     // push r14
    c({0x41, 0x57});                                     // push r15
    // Frame: 0x00 shadow space, 0x20 the caller's xmm6-15, 0xC0 rax, 0xD0 xmm0, 0xE0 Registers
    // after the call. 8 pushes and 0x1C8 keep rsp 16-byte aligned at the calls.
    c({0x48, 0x81, 0xEC, 0xC8, 0x01, 0x00, 0x00});       // sub rsp, 0x1C8
    c({0xF3, 0x0F, 0x7F, 0xB4, 0x24, 0x20, 0x00, 0x00, 0x00});       // movdqu [rsp+0x20], xmm6
    c({0xF3, 0x0F, 0x7F, 0xBC, 0x24, 0x30, 0x00, 0x00, 0x00});       // movdqu [rsp+0x30], xmm7
    c({0xF3, 0x44, 0x0F, 0x7F, 0x84, 0x24, 0x40, 0x00, 0x00, 0x00}); // movdqu [rsp+0x40], xmm8
    c({0xF3, 0x44, 0x0F, 0x7F, 0x8C, 0x24, 0x50, 0x00, 0x00, 0x00}); // movdqu [rsp+0x50], xmm9
    c({0xF3, 0x44, 0x0F, 0x7F, 0x94, 0x24, 0x60, 0x00, 0x00, 0x00}); // movdqu [rsp+0x60], xmm10
    c({0xF3, 0x44, 0x0F, 0x7F, 0x9C, 0x24, 0x70, 0x00, 0x00, 0x00}); // movdqu [rsp+0x70], xmm11
    c({0xF3, 0x44, 0x0F, 0x7F, 0xA4, 0x24, 0x80, 0x00, 0x00, 0x00}); // movdqu [rsp+0x80], xmm12
    c({0xF3, 0x44, 0x0F, 0x7F, 0xAC, 0x24, 0x90, 0x00, 0x00, 0x00}); // movdqu [rsp+0x90], xmm13
    c({0xF3, 0x44, 0x0F, 0x7F, 0xB4, 0x24, 0xA0, 0x00, 0x00, 0x00}); // movdqu [rsp+0xA0], xmm14
    c({0xF3, 0x44, 0x0F, 0x7F, 0xBC, 0x24, 0xB0, 0x00, 0x00, 0x00}); // movdqu [rsp+0xB0], xmm15
    c({0x48, 0xB8});                                     // mov rax, imm64: the CheckData
    c.imm64(address(data));
    c({0x48, 0x8B, 0x98, 0x00, 0x00, 0x00, 0x00});       // mov rbx, [rax+0x00]
    c({0x48, 0x8B, 0xA8, 0x08, 0x00, 0x00, 0x00});       // mov rbp, [rax+0x08]
    c({0x48, 0x8B, 0xB0, 0x10, 0x00, 0x00, 0x00});       // mov rsi, [rax+0x10]
    c({0x48, 0x8B, 0xB8, 0x18, 0x00, 0x00, 0x00});       // mov rdi, [rax+0x18]
    c({0x4C, 0x8B, 0xA0, 0x20, 0x00, 0x00, 0x00});       // mov r12, [rax+0x20]
    c({0x4C, 0x8B, 0xA8, 0x28, 0x00, 0x00, 0x00});       // mov r13, [rax+0x28]
    c({0x4C, 0x8B, 0xB0, 0x30, 0x00, 0x00, 0x00});       // mov r14, [rax+0x30]
    c({0x4C, 0x8B, 0xB8, 0x38, 0x00, 0x00, 0x00});       // mov r15, [rax+0x38]
    c({0xF3, 0x0F, 0x6F, 0xB0, 0x40, 0x00, 0x00, 0x00});       // movdqu xmm6, [rax+0x40]
    c({0xF3, 0x0F, 0x6F, 0xB8, 0x50, 0x00, 0x00, 0x00});       // movdqu xmm7, [rax+0x50]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x80, 0x60, 0x00, 0x00, 0x00}); // movdqu xmm8, [rax+0x60]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x88, 0x70, 0x00, 0x00, 0x00}); // movdqu xmm9, [rax+0x70]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x90, 0x80, 0x00, 0x00, 0x00}); // movdqu xmm10, [rax+0x80]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x98, 0x90, 0x00, 0x00, 0x00}); // movdqu xmm11, [rax+0x90]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xA0, 0xA0, 0x00, 0x00, 0x00}); // movdqu xmm12, [rax+0xA0]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xA8, 0xB0, 0x00, 0x00, 0x00}); // movdqu xmm13, [rax+0xB0]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xB0, 0xC0, 0x00, 0x00, 0x00}); // movdqu xmm14, [rax+0xC0]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xB8, 0xD0, 0x00, 0x00, 0x00}); // movdqu xmm15, [rax+0xD0]
    c({0x48, 0x8B, 0x80, 0xE0, 0x00, 0x00, 0x00});       // mov rax, [rax+0xE0]: the site
    c({0xFF, 0xD0});                                     // call rax
    c({0x48, 0x89, 0x9C, 0x24, 0xE0, 0x00, 0x00, 0x00}); // mov [rsp+0xE0], rbx
    c({0x48, 0x89, 0xAC, 0x24, 0xE8, 0x00, 0x00, 0x00}); // mov [rsp+0xE8], rbp
    c({0x48, 0x89, 0xB4, 0x24, 0xF0, 0x00, 0x00, 0x00}); // mov [rsp+0xF0], rsi
    c({0x48, 0x89, 0xBC, 0x24, 0xF8, 0x00, 0x00, 0x00}); // mov [rsp+0xF8], rdi
    c({0x4C, 0x89, 0xA4, 0x24, 0x00, 0x01, 0x00, 0x00}); // mov [rsp+0x100], r12
    c({0x4C, 0x89, 0xAC, 0x24, 0x08, 0x01, 0x00, 0x00}); // mov [rsp+0x108], r13
    c({0x4C, 0x89, 0xB4, 0x24, 0x10, 0x01, 0x00, 0x00}); // mov [rsp+0x110], r14
    c({0x4C, 0x89, 0xBC, 0x24, 0x18, 0x01, 0x00, 0x00}); // mov [rsp+0x118], r15
    c({0xF3, 0x0F, 0x7F, 0xB4, 0x24, 0x20, 0x01, 0x00, 0x00});       // movdqu [rsp+0x120], xmm6
    c({0xF3, 0x0F, 0x7F, 0xBC, 0x24, 0x30, 0x01, 0x00, 0x00});       // movdqu [rsp+0x130], xmm7
    c({0xF3, 0x44, 0x0F, 0x7F, 0x84, 0x24, 0x40, 0x01, 0x00, 0x00}); // movdqu [rsp+0x140], xmm8
    c({0xF3, 0x44, 0x0F, 0x7F, 0x8C, 0x24, 0x50, 0x01, 0x00, 0x00}); // movdqu [rsp+0x150], xmm9
    c({0xF3, 0x44, 0x0F, 0x7F, 0x94, 0x24, 0x60, 0x01, 0x00, 0x00}); // movdqu [rsp+0x160], xmm10
    c({0xF3, 0x44, 0x0F, 0x7F, 0x9C, 0x24, 0x70, 0x01, 0x00, 0x00}); // movdqu [rsp+0x170], xmm11
    c({0xF3, 0x44, 0x0F, 0x7F, 0xA4, 0x24, 0x80, 0x01, 0x00, 0x00}); // movdqu [rsp+0x180], xmm12
    c({0xF3, 0x44, 0x0F, 0x7F, 0xAC, 0x24, 0x90, 0x01, 0x00, 0x00}); // movdqu [rsp+0x190], xmm13
    c({0xF3, 0x44, 0x0F, 0x7F, 0xB4, 0x24, 0xA0, 0x01, 0x00, 0x00}); // movdqu [rsp+0x1A0], xmm14
    c({0xF3, 0x44, 0x0F, 0x7F, 0xBC, 0x24, 0xB0, 0x01, 0x00, 0x00}); // movdqu [rsp+0x1B0], xmm15
    c({0x48, 0x89, 0x84, 0x24, 0xC0, 0x00, 0x00, 0x00});       // mov [rsp+0xC0], rax
    c({0xF3, 0x0F, 0x7F, 0x84, 0x24, 0xD0, 0x00, 0x00, 0x00}); // movdqu [rsp+0xD0], xmm0
    c({0x48, 0x8D, 0x8C, 0x24, 0xE0, 0x00, 0x00, 0x00});       // lea rcx, [rsp+0xE0]: the Registers
    c({0x48, 0xBA});                                           // mov rdx, imm64: the CheckData
    c.imm64(address(data));
    c({0x48, 0x8B, 0x82, 0xE8, 0x00, 0x00, 0x00});             // mov rax, [rdx+0xE8]: the checker
    c({0xFF, 0xD0});                                           // call rax
    c({0x48, 0x8B, 0x84, 0x24, 0xC0, 0x00, 0x00, 0x00});       // mov rax, [rsp+0xC0]
    c({0xF3, 0x0F, 0x6F, 0x84, 0x24, 0xD0, 0x00, 0x00, 0x00}); // movdqu xmm0, [rsp+0xD0]
    c({0xF3, 0x0F, 0x6F, 0xB4, 0x24, 0x20, 0x00, 0x00, 0x00});       // movdqu xmm6, [rsp+0x20]
    c({0xF3, 0x0F, 0x6F, 0xBC, 0x24, 0x30, 0x00, 0x00, 0x00});       // movdqu xmm7, [rsp+0x30]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x84, 0x24, 0x40, 0x00, 0x00, 0x00}); // movdqu xmm8, [rsp+0x40]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x8C, 0x24, 0x50, 0x00, 0x00, 0x00}); // movdqu xmm9, [rsp+0x50]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x94, 0x24, 0x60, 0x00, 0x00, 0x00}); // movdqu xmm10, [rsp+0x60]
    c({0xF3, 0x44, 0x0F, 0x6F, 0x9C, 0x24, 0x70, 0x00, 0x00, 0x00}); // movdqu xmm11, [rsp+0x70]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xA4, 0x24, 0x80, 0x00, 0x00, 0x00}); // movdqu xmm12, [rsp+0x80]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xAC, 0x24, 0x90, 0x00, 0x00, 0x00}); // movdqu xmm13, [rsp+0x90]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xB4, 0x24, 0xA0, 0x00, 0x00, 0x00}); // movdqu xmm14, [rsp+0xA0]
    c({0xF3, 0x44, 0x0F, 0x6F, 0xBC, 0x24, 0xB0, 0x00, 0x00, 0x00}); // movdqu xmm15, [rsp+0xB0]
    c({0x48, 0x81, 0xC4, 0xC8, 0x01, 0x00, 0x00});       // add rsp, 0x1C8
    c({0x41, 0x5F});                                     // pop r15
    c({0x41, 0x5E});                                     // pop r14
    c({0x41, 0x5D});                                     // pop r13
    c({0x41, 0x5C});                                     // pop r12
    c({0x5F});                                           // pop rdi
    c({0x5E});                                           // pop rsi
    c({0x5D});                                           // pop rbp
    c({0x5B});                                           // pop rbx
    c({0xC3});                                           // ret
    return c;
}

// ---- Narrow results --------------------------------------------------------------------------

// Calls the routine with the caller's register arguments (no stack arguments), keeps the low
// `bits` of rax and fills the rest with resultGarbage.
Code narrowingThunk(const void* routine, unsigned bits) {
    Code c;
    c({0x48, 0x83, 0xEC, 0x28}); // sub rsp, 0x28: shadow space, rsp 16-byte aligned at the call
    c({0x48, 0xB8});             // mov rax, imm64: the routine
    c.imm64(address(routine));
    c({0xFF, 0xD0});             // call rax
    if (bits == 8) {
        c({0x0F, 0xB6, 0xC0});   // movzx eax, al: the rest of rax zero
    } else {
        c({0x89, 0xC0});         // mov eax, eax: the rest of rax zero
    }
    c({0x49, 0xBA});             // mov r10, imm64: the garbage above the result
    c.imm64(resultGarbage & ~((std::uint64_t{1} << bits) - 1));
    c({0x4C, 0x09, 0xD0});       // or rax, r10
    c({0x48, 0x83, 0xC4, 0x28}); // add rsp, 0x28
    c({0xC3});                   // ret
    return c;
}

} // namespace

const void* callEntry(HostOffset offset, const void* code) {
    if (std::find(std::begin(calleeSavedSites), std::end(calleeSavedSites), offset) == std::end(calleeSavedSites)) {
        return code;
    }
    Record& r = record();
    std::lock_guard guard(r.lock);
    const void*& thunk = r.checkThunks[offset];
    if (thunk == nullptr) {
        std::uint8_t* page = writablePage();
        // The thunk reads its data at the start of its own page.
        const auto* data = new (page) CheckData{patterns(), code, &check, offset};
        thunk = seal(page, checkCodeOffset, checkingThunk(data));
    }
    return thunk;
}

const void* jumpTarget(HostOffset offset, const void* routine) {
    for (const NarrowResult& narrow : narrowResults) {
        if (narrow.routine == offset) {
            return seal(writablePage(), 0, narrowingThunk(routine, narrow.bits));
        }
    }
    return routine;
}

std::size_t checkedCalls(HostOffset site) {
    Record& r = record();
    std::lock_guard guard(r.lock);
    const auto found = r.calls.find(site);
    return found == r.calls.end() ? 0 : found->second;
}

std::vector<std::string> problems() {
    Record& r = record();
    std::lock_guard guard(r.lock);
    return r.problems;
}

} // namespace refhost::registerChecks
