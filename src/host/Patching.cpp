// The primitives that write into the host image.

#include "host/Patching.h"

#include "crash/CrashHandler.h"
#include "host/PageProtection.h"
#include "host/PrimitiveWrites.h"
#include "host/SystemPages.h"
#include "host/layout/StartupWrites.h"

#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>

namespace {

// The process's pages as a write batch sees them. A page writable already (the host's data) is
// written as it is: changing and restoring it would change nothing and cost two system calls.
class SystemPages final : public hxza::host::MemoryPages {
public:
    std::size_t pageSize() const noexcept override {
        static const std::size_t size = [] {
            SYSTEM_INFO info{};
            GetSystemInfo(&info);
            return static_cast<std::size_t>(info.dwPageSize);
        }();
        return size;
    }

    std::optional<Run> query(std::uintptr_t page) noexcept override {
        MEMORY_BASIC_INFORMATION run{};
        if (VirtualQuery(reinterpret_cast<const void*>(page), &run, sizeof run) == 0 || run.State != MEM_COMMIT) {
            return std::nullopt;
        }
        return Run{reinterpret_cast<std::uintptr_t>(run.BaseAddress) + run.RegionSize,
                   reinterpret_cast<std::uintptr_t>(run.AllocationBase), run.Protect,
                   hxza::host::isWritableProtection(run.Protect)};
    }

    // Failures are ignored: the primitives report no status.
    void makeWritable(std::uintptr_t begin, std::size_t size) noexcept override {
        DWORD unused = 0;
        VirtualProtect(reinterpret_cast<void*>(begin), size, PAGE_EXECUTE_READWRITE, &unused);
    }

    void protect(std::uintptr_t begin, std::size_t size, std::uint32_t protection) noexcept override {
        DWORD unused = 0;
        VirtualProtect(reinterpret_cast<void*>(begin), size, protection, &unused);
    }
};

std::atomic<hxza::host::PrimitiveWriteListener> primitiveWriteListener{nullptr};

// Each primitive tells the crash report who called it, so that a plug-in's writes into the game
// can be named when the game crashes in them; and the listener, if any.
void noteWrite(const void* caller, hxza::crash::WriteKind kind, std::uint64_t offset, std::size_t size) {
    hxza::crash::noteExportedWrite(caller, kind, offset, size);
    if (const auto listener = primitiveWriteListener.load(std::memory_order_acquire)) {
        listener(caller, kind, offset, size);
    }
}

// A batch of one write: the page protection is back as it was when the primitive returns.
void writeHost(std::uint64_t offset, const void* bytes, std::size_t size) {
    hxza::host::WriteBatch batch(hxza::host::systemPages());
    batch.write(getBaseOffset() + offset, bytes, size);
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

void hxza::host::listenToPrimitiveWrites(PrimitiveWriteListener listener) noexcept {
    primitiveWriteListener.store(listener, std::memory_order_release);
}

hxza::host::MemoryPages& hxza::host::systemPages() noexcept {
    static SystemPages pages;
    return pages;
}

char* getBaseOffset() {
    // A function-local static is initialised once, thread-safely.
    static char* const base = reinterpret_cast<char*>(GetModuleHandleA(nullptr));
    return base;
}

void patchBytes(const ByteVector& bytes, std::uint64_t offset) {
    hxza::host::patchBytesFor(HXZA_RETURN_ADDRESS(), bytes.data(), bytes.size(), offset);
}

void hxza::host::patchBytesFor(const void* caller, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    writeHost(offset, bytes, size);
    noteWrite(caller, hxza::crash::WriteKind::PatchBytes, offset, size);
}

void redirectCall(const void* target, std::uint64_t offset) {
    writeRedirection(target, offset, callRaxModRm);
    noteWrite(HXZA_RETURN_ADDRESS(), hxza::crash::WriteKind::RedirectCall, offset, hxza::host::redirectionStubSize);
}

void redirectJump(const void* target, std::uint64_t offset) {
    writeRedirection(target, offset, jmpRaxModRm);
    noteWrite(HXZA_RETURN_ADDRESS(), hxza::crash::WriteKind::RedirectJump, offset, hxza::host::redirectionStubSize);
}
