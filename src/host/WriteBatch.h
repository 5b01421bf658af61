#pragma once
// Writes into memory whose pages the system may protect (the host's code and read-only data). A
// batch makes each page it writes writable once, and gives every such page its former protection
// back when it closes: a patch folder of many lines costs a protection change per page, not two
// system calls per line. The patching primitives use a batch of one write each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hxza::host {

// The system's page protection as a batch needs it: VirtualQuery and VirtualProtect in the loader
// (host/SystemPages.h), a fake in tests.
class MemoryPages {
public:
    // The pages from the one asked about to `end` share one protection and one allocation.
    struct Run {
        std::uintptr_t end;
        std::uintptr_t allocation; // one protection change must stay inside one allocation
        std::uint32_t protection;
        bool writable;             // writable already: written as it is, never changed
    };

    virtual std::size_t pageSize() const noexcept = 0;
    // The run that starts at `page`; none when the page is not committed memory.
    virtual std::optional<Run> query(std::uintptr_t page) noexcept = 0;
    virtual void makeWritable(std::uintptr_t begin, std::size_t size) noexcept = 0;
    virtual void protect(std::uintptr_t begin, std::size_t size, std::uint32_t protection) noexcept = 0;

protected:
    ~MemoryPages() = default;
};

class WriteBatch {
public:
    explicit WriteBatch(MemoryPages& pages) noexcept : pages_(pages) {}
    ~WriteBatch() { close(); }
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Copies `size` bytes to `address` (overlap-safe). A later write over the same bytes wins.
    // Failures of the protection changes are not reported: the primitives report no status.
    void write(void* address, const void* bytes, std::size_t size);

    // Every page the batch made writable gets its former protection back, one change per run of
    // neighbouring pages alike; the batch may then be written again.
    void close() noexcept;

private:
    // Pages [begin, end) the batch has seen: their former protection, and whether it changed it.
    struct Opened {
        std::uintptr_t begin;
        std::uintptr_t end;
        std::uintptr_t allocation;
        std::uint32_t protection;
        bool changed;
    };

    void open(std::uintptr_t begin, std::uintptr_t end);
    void remember(std::size_t at, const Opened& run);

    MemoryPages& pages_;
    std::vector<Opened> opened_; // by address, disjoint; neighbours alike are merged
    std::size_t lastHit_ = 0;    // the run the latest write fell in: lines come mostly in order
};

} // namespace hxza::host
