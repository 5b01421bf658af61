#pragma once
// The host's heap and allocator, as the game's MSVC x64 release runtime has them: operator new is
// malloc, which allocates from the process heap (the statically linked runtime) or from the heap
// of the UCRT DLL the executable imports it from (the dynamic runtime under Wine or Proton, when
// the executable says so: refhost/image/HostImage.c), and operator delete is free; std::allocator puts
// requests of 4096 bytes and more through its big allocation path (39 bytes more, the pointer
// aligned to 32, the block's own address in the 8 bytes before it). Written from that rule alone,
// independently of the loader's host-heap module.
//
// Host objects that the loader takes over or gives back are noted here, so that the host notices
// a block released the wrong way: by the loader's own delete or free (its C runtime has a heap of
// its own, so under Wine the block silently stays allocated), by HeapFree on the pointer of a big
// allocation, or not at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace refhost::hostHeap {

// The host's operator new (null when the heap is exhausted) and operator delete.
void* operatorNew(std::size_t bytes);
void operatorDelete(void* block);

// The host's std::allocator: storage of `bytes` for a container (null for 0 bytes), released with
// the same byte count.
void* allocate(std::size_t bytes);
void deallocate(void* storage, std::size_t bytes);

// What is wrong with `storage` as the host's live storage of `bytes` (a block of the host's heap
// by the allocator's rule), or nothing; in that case the host knows the block from then on.
std::optional<std::string> storageProblem(const void* storage, std::size_t bytes);

// One allocation the host knows (one it made, or storage that passed storageProblem): the heap
// hands an address out again once it is released, so the address alone does not name it.
struct Known {
    const void* storage = nullptr;
    std::uint64_t serial = 0;
};
Known known(const void* storage);
// Whether the host's heap still holds that allocation.
bool isLive(const Known& block);

// A block the host hands to the loader, which must release it the host's way: with operator
// delete for a plain buffer (`allocatorStorage` false), with the allocator's rule otherwise.
void handOver(const void* block, std::size_t bytes, bool allocatorStorage, std::string what);
// The handed-over blocks the host's heap still holds, by what they are; forgets the released ones.
std::vector<std::string> unreleased();

// What the host's heap noticed going wrong (a release that the heap refused), since the last call.
std::vector<std::string> problems();

} // namespace refhost::hostHeap
