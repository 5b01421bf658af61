#pragma once
// The host's ordered map from a signed 32-bit key to a record pointer: a red-black tree under a
// head node, laid out as the host lays it out (never our standard library's map), its nodes from
// the host's allocator (HostHeap.h). A missing child points to the head; the head's parent is the
// root, its left the smallest node and its right the largest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace refhost {

struct HostTreeNode {
    HostTreeNode* left;        // 0x00
    HostTreeNode* parent;      // 0x08
    HostTreeNode* right;       // 0x10
    std::uint8_t colour;       // 0x18: red 0, black 1
    std::uint8_t isHead;       // 0x19: non-zero only in the head node
    std::uint8_t unused1A[6];  // 0x1A
    std::int32_t key;          // 0x20
    std::uint32_t unused24;    // 0x24
    std::uint8_t* value;       // 0x28: the entry's record
};
static_assert(sizeof(HostTreeNode) == 0x30);
static_assert(offsetof(HostTreeNode, colour) == 0x18);
static_assert(offsetof(HostTreeNode, isHead) == 0x19);
static_assert(offsetof(HostTreeNode, key) == 0x20);
static_assert(offsetof(HostTreeNode, value) == 0x28);

// The map itself, as it lies inside a host record: head node, entry count.
struct HostTreeHeader {
    HostTreeNode* head;  // 0x00
    std::uint64_t count; // 0x08
};
static_assert(sizeof(HostTreeHeader) == 16);

// Owns the nodes of one map whose header lives in host memory.
class HostTree {
public:
    // Makes `header` an empty map.
    explicit HostTree(HostTreeHeader* header);
    ~HostTree();
    HostTree(const HostTree&) = delete;
    HostTree& operator=(const HostTree&) = delete;

    HostTreeHeader* header() const { return header_; }
    std::size_t size() const { return static_cast<std::size_t>(header_->count); }

    // The node of `key`, or null.
    HostTreeNode* find(std::int32_t key) const;
    // Inserts `key` with `value` (red-black insertion); an existing key keeps its node and value.
    // Returns the key's node.
    HostTreeNode* insert(std::int32_t key, std::uint8_t* value);
    // Removes every entry.
    void clear();

    // Entries in key order, walked through the host's links.
    void forEach(const std::function<void(std::int32_t key, std::uint8_t* value)>& visit) const;

    // What is wrong with the tree as it lies in memory (order, links, colours, head links,
    // count), or empty when it is a valid red-black tree.
    std::string problems() const;

private:
    void rotateLeft(HostTreeNode* x);
    void rotateRight(HostTreeNode* x);
    HostTreeNode* root() const { return header_->head->parent; }

    HostTreeNode* newNode();
    void releaseNodes();

    HostTreeHeader* header_;
    HostTreeNode* head_;
    std::vector<HostTreeNode*> nodes_;
};

} // namespace refhost
