// The primitives that write into the host image.

#include "host/Patching.h"

#include "crash/CrashHandler.h"
#include "host/PageProtection.h"
#include "host/layout/StartupWrites.h"

#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Makes [address, address + size) writable for the guard's lifetime and then gives every page its
// former protection back, so a patched code page is executable-only again afterwards. The former
// protection is taken per run of pages: a write that spans code and read-only data, say, must
// leave each as it was. Pages that are writable already (the host's data) are written as they
// are: changing and restoring them would change nothing and cost two system calls per write, which
// a patch file of many lines feels. Failures are ignored: the primitives report no status.
class WritableRegion {
public:
    WritableRegion(void* address, std::size_t size) {
        if (size == 0) {
            return;
        }
        char* const end = static_cast<char*>(address) + size;
        bool writable = true;
        MEMORY_BASIC_INFORMATION run{};
        for (char* page = static_cast<char*>(address); page < end;
             page = static_cast<char*>(run.BaseAddress) + run.RegionSize) {
            if (VirtualQuery(page, &run, sizeof run) == 0) {
                writable = false;
                break;
            }
            const auto runEnd = std::min(end, static_cast<char*>(run.BaseAddress) + run.RegionSize);
            runs_.push_back({page, static_cast<std::size_t>(runEnd - page), run.Protect});
            writable = writable && hxza::host::isWritableProtection(run.Protect);
        }
        if (writable) {
            runs_.clear();
            return;
        }
        DWORD unused = 0;
        VirtualProtect(address, size, PAGE_EXECUTE_READWRITE, &unused);
    }
    ~WritableRegion() {
        for (const Run& run : runs_) {
            DWORD unused = 0;
            VirtualProtect(run.address, run.size, run.protection, &unused);
        }
    }
    WritableRegion(const WritableRegion&) = delete;
    WritableRegion& operator=(const WritableRegion&) = delete;

private:
    // Pages of one protection.
    struct Run {
        void* address;
        std::size_t size;
        DWORD protection;
    };
    std::vector<Run> runs_;
};

void writeHost(std::uint64_t offset, const void* bytes, std::size_t size) {
    char* site = getBaseOffset() + offset;
    WritableRegion writable(site, size);
    if (size != 0) {
        std::memmove(site, bytes, size);
    }
}

// The 12 bytes planted at a redirected site.
struct RedirectionStub {
    std::uint8_t movRax[2];  // 48 B8 imm64: mov rax, imm64
    std::uint8_t target[8];  //   imm64: the target address, least significant byte first
    std::uint8_t branch[2];  // FF D0: call rax | FF E0: jmp rax
};
static_assert(sizeof(RedirectionStub) == hxza::host::redirectionStubSize);
static_assert(offsetof(RedirectionStub, movRax) == 0);
static_assert(offsetof(RedirectionStub, target) == 2);
static_assert(offsetof(RedirectionStub, branch) == 10);

constexpr std::uint8_t callRaxModRm = 0xD0;
constexpr std::uint8_t jmpRaxModRm = 0xE0;

void writeRedirection(const void* target, std::uint64_t offset, std::uint8_t branchModRm) {
    RedirectionStub stub{{0x48, 0xB8}, {}, {0xFF, branchModRm}};
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    for (std::size_t i = 0; i < sizeof(stub.target); ++i) {
        stub.target[i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    writeHost(offset, &stub, sizeof(stub));
}

} // namespace

char* getBaseOffset() {
    // A function-local static is initialised once, thread-safely.
    static char* const base = reinterpret_cast<char*>(GetModuleHandleA(nullptr));
    return base;
}

// Each primitive tells the crash report who called it, so that a plug-in's writes into the game
// can be named when the game crashes in them.
void patchBytes(const ByteVector& bytes, std::uint64_t offset) {
    hxza::host::patchBytesFor(HXZA_RETURN_ADDRESS(), bytes.data(), bytes.size(), offset);
}

void hxza::host::patchBytesFor(const void* caller, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    writeHost(offset, bytes, size);
    hxza::crash::noteExportedWrite(caller, hxza::crash::WriteKind::PatchBytes, offset, size);
}

void redirectCall(const void* target, std::uint64_t offset) {
    writeRedirection(target, offset, callRaxModRm);
    hxza::crash::noteExportedWrite(HXZA_RETURN_ADDRESS(), hxza::crash::WriteKind::RedirectCall, offset,
                                   hxza::host::redirectionStubSize);
}

void redirectJump(const void* target, std::uint64_t offset) {
    writeRedirection(target, offset, jmpRaxModRm);
    hxza::crash::noteExportedWrite(HXZA_RETURN_ADDRESS(), hxza::crash::WriteKind::RedirectJump, offset,
                                   hxza::host::redirectionStubSize);
}
