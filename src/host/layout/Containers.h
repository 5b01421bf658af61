#pragma once
// The host's standard-library containers as they lie in the game's memory (MSVC x64 layouts; the
// runtime they come from is in Runtime.h). The loader walks and fills them in place; it never
// takes them for its own std::string, std::vector or std::map.

#include "host/layout/Runtime.h"

#include <HXZAModLoader/HostContainers.h>

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// std::string: the characters inside the object while they fit, else a heap buffer of
// capacity + 1 bytes; always NUL-terminated.
struct HostString {
    union Buffer {
        char inlineText[runtime::stringInlineCapacity + 1];
        char* heapText;
    } buffer;                // 0x00
    std::uint64_t size;      // 0x10: characters, without the NUL
    std::uint64_t capacity;  // 0x18: inline while at most stringInlineCapacity
};
static_assert(sizeof(HostString) == 32);
static_assert(offsetof(HostString, buffer) == 0x00);
static_assert(offsetof(HostString, size) == 0x10);
static_assert(offsetof(HostString, capacity) == 0x18);

// std::vector: first element, one past the last element, end of storage. Its storage comes from
// std::allocator, so it is released with its byte count (end - first).
template <class T>
struct HostVector {
    T* first; // 0x00
    T* last;  // 0x08
    T* end;   // 0x10
};
using ValueVector = HostVector<std::uint32_t>;
static_assert(sizeof(ValueVector) == 24);
static_assert(offsetof(ValueVector, first) == 0x00);
static_assert(offsetof(ValueVector, last) == 0x08);
static_assert(offsetof(ValueVector, end) == 0x10);

// std::map: the SDK's HostMap, which plug-ins read the seen map with; the loader reads every host
// map through the same type.
template <class Key, class Value>
using Tree = HostMap<Key, Value>;
template <class Key, class Value>
using TreeNode = HostMapNode<Key, Value>;

// The host's maps hold 32-bit keys and record pointers.
using PointerMap = Tree<std::int32_t, void*>;
using PointerMapNode = TreeNode<std::int32_t, void*>;
static_assert(sizeof(PointerMap) == 16);
static_assert(offsetof(PointerMap, head) == 0x00);
static_assert(offsetof(PointerMap, size) == 0x08);
static_assert(offsetof(PointerMapNode, left) == 0x00);
static_assert(offsetof(PointerMapNode, parent) == 0x08);
static_assert(offsetof(PointerMapNode, right) == 0x10);
static_assert(offsetof(PointerMapNode, colour) == 0x18);
static_assert(offsetof(PointerMapNode, isHead) == 0x19);
static_assert(offsetof(PointerMapNode, key) == 0x20);
static_assert(offsetof(PointerMapNode, value) == 0x28);
static_assert(sizeof(PointerMapNode) == 0x30);

} // namespace hxza::host
