#pragma once
// The host's own containers, as the host accessors hand them out. The game is an MSVC x64 build:
// its containers have that standard library's layouts and live on the game's heap, so they are
// never this compiler's std::map and must not be treated as one. These types read them in place;
// nothing here allocates, and the game owns every node.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace hxza {

// A node of the host's ordered map, a red-black tree under a head node. A missing child points to
// the head; the head's parent is the root, its left the smallest entry and its right the largest.
template <class Key, class Value>
struct HostMapNode {
    HostMapNode* left;   // 0x00
    HostMapNode* parent; // 0x08
    HostMapNode* right;  // 0x10
    std::uint8_t colour; // 0x18: 0 red, 1 black
    std::uint8_t isHead; // 0x19: non-zero only in the head node
    // The entry follows at its own alignment, as the host's pair does: at 0x20 for a 32-bit key
    // and a pointer value.
    alignas(alignof(Key) > alignof(Value) ? alignof(Key) : alignof(Value)) Key key;
    Value value;
};

// The host's ordered map: a pointer to the head node, then the number of entries.
//
//   for (const auto& entry : *hxza::getSeenData()) { ... entry.key, entry.value ... }
//   if (const auto* node = hxza::getSeenData()->find(id)) { ... node->value ... }
template <class Key, class Value>
struct HostMap {
    using Node = HostMapNode<Key, Value>;

    Node* head;         // 0x00
    std::uint64_t size; // 0x08: number of entries

    // The node after `node` in key order; the head after the last one.
    static Node* next(const Node* node) {
        if (!node->right->isHead) {
            Node* first = node->right;
            while (!first->left->isHead) {
                first = first->left;
            }
            return first;
        }
        Node* child = const_cast<Node*>(node);
        Node* parent = child->parent;
        while (!parent->isHead && child == parent->right) {
            child = parent;
            parent = parent->parent;
        }
        return parent;
    }

    // Walks the entries in key order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = Node*;
        using reference = Node&;

        Iterator() = default;
        explicit Iterator(Node* node) : node_(node) {}
        Node& operator*() const { return *node_; }
        Node* operator->() const { return node_; }
        Iterator& operator++() {
            node_ = next(node_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }
        bool operator!=(const Iterator& other) const { return node_ != other.node_; }

    private:
        Node* node_ = nullptr;
    };

    Iterator begin() const { return Iterator(head->left); }
    Iterator end() const { return Iterator(head); }
    bool empty() const { return head->parent->isHead != 0; }

    // The node with the smallest key not less than `key`, or null.
    Node* lowerBound(const Key& key) const {
        Node* found = nullptr;
        for (Node* node = head->parent; !node->isHead;) {
            if (node->key < key) {
                node = node->right;
            } else {
                found = node;
                node = node->left;
            }
        }
        return found;
    }

    // The node of `key`, or null.
    Node* find(const Key& key) const {
        Node* node = lowerBound(key);
        return node != nullptr && !(key < node->key) ? node : nullptr;
    }
};

} // namespace hxza
