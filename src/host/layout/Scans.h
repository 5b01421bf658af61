#pragma once
// The host's scan records, kept per id for each of its two campaigns, as reached from the game
// context.

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// A node of the host's ordered map (a red-black tree with a head node). A missing child points
// to the head node; the head's parent is the root.
template <class Key, class Value>
struct TreeNode {
    TreeNode* left;             // 0x00
    TreeNode* parent;           // 0x08
    TreeNode* right;            // 0x10
    std::uint8_t colour;        // 0x18
    std::uint8_t isHead;        // 0x19: non-zero only in the head node
    std::uint8_t unknown1A[6];  // 0x1A
    Key key;                    // 0x20
    Value value;                // 0x28 (for 4-byte keys)
};

// The host's ordered map: a pointer to the head node, then the element count.
template <class Key, class Value>
struct Tree {
    TreeNode<Key, Value>* head; // 0x00
    std::uint64_t size;         // 0x08
};

struct ScanData {
    std::uint8_t unknown00[2];  // 0x00
    std::uint16_t value;        // 0x02: the scan value, 0 to 200
};
static_assert(offsetof(ScanData, value) == 0x02);

using ScanNode = TreeNode<std::int32_t, ScanData*>;
static_assert(offsetof(ScanNode, left) == 0x00);
static_assert(offsetof(ScanNode, parent) == 0x08);
static_assert(offsetof(ScanNode, right) == 0x10);
static_assert(offsetof(ScanNode, colour) == 0x18);
static_assert(offsetof(ScanNode, isHead) == 0x19);
static_assert(offsetof(ScanNode, key) == 0x20);
static_assert(offsetof(ScanNode, value) == 0x28);

struct ScanTable {
    std::uint8_t unknown00[8];              // 0x00
    Tree<std::int32_t, ScanData*> scans;    // 0x08: scan id -> record
};
static_assert(offsetof(ScanTable, scans) == 0x08);

struct CampaignSelector {
    std::uint8_t unknown00[8];  // 0x00
    std::int32_t secondActive;  // 0x08: 1 while the second campaign is active
};
static_assert(offsetof(CampaignSelector, secondActive) == 0x08);

struct GameContextLayout {
    std::uint8_t unknown00[0x10];
    ScanTable* firstCampaignScans;   // 0x10
    std::uint8_t unknown18[0x48];
    ScanTable* secondCampaignScans;  // 0x60
    std::uint8_t unknown68[0x28];
    CampaignSelector* campaign;      // 0x90
};
static_assert(offsetof(GameContextLayout, firstCampaignScans) == 0x10);
static_assert(offsetof(GameContextLayout, secondCampaignScans) == 0x60);
static_assert(offsetof(GameContextLayout, campaign) == 0x90);

// The node with the smallest key not less than `key`, or null; the host map's lower_bound.
template <class Key, class Value>
TreeNode<Key, Value>* lowerBound(const Tree<Key, Value>& tree, Key key) {
    TreeNode<Key, Value>* found = nullptr;
    for (TreeNode<Key, Value>* node = tree.head->parent; !node->isHead;) {
        if (node->key < key) {
            node = node->right;
        } else {
            found = node;
            node = node->left;
        }
    }
    return found;
}

} // namespace hxza::host
