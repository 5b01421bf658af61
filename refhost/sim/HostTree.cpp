/*
 * Keeps a red-black tree in the host's node layout in host memory, with every node from the host
 * allocator. The constructor allocates the head and points the header at it. insert descends like
 * find, links a red node and rebalances with the two rotations, keeping the head's left and right
 * on the extreme keys. Each inserted node is also kept in nodes_, so clear and the destructor free
 * nodes without walking host links. forEach follows those links in key order, and problems checks
 * them against the red-black rules.
 */
#include "HostTree.h"

#include "HostHeap.h"

#include <new>

namespace refhost {
namespace {

constexpr std::uint8_t red = 0;
constexpr std::uint8_t black = 1;

} // namespace

HostTreeNode* HostTree::newNode() {
    // A null block from the host heap becomes std::bad_alloc. The node is then zeroed, so it is
    // red (0) and not the head until the caller sets it.
    auto* node = static_cast<HostTreeNode*>(hostHeap::allocate(sizeof(HostTreeNode)));
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    *node = HostTreeNode{};
    return node;
}

// Frees by the nodes_ list rather than by tree links, so it does not depend on the links being
// intact; head_ is not in the list and survives.
void HostTree::releaseNodes() {
    for (HostTreeNode* node : nodes_) {
        hostHeap::deallocate(node, sizeof(HostTreeNode));
    }
    nodes_.clear();
}

HostTree::HostTree(HostTreeHeader* header) : header_(header), head_(newNode()) {
    HostTreeNode* head = head_;
    // An empty tree: the head is its own parent (root), left (smallest) and right (largest). It is
    // black, so insertion's fix-up stops at it.
    head->left = head->parent = head->right = head;
    head->colour = black;
    head->isHead = 1;
    header_->head = head;
    header_->count = 0;
}

HostTree::~HostTree() {
    releaseNodes();
    hostHeap::deallocate(head_, sizeof(HostTreeNode));
}

HostTreeNode* HostTree::find(std::int32_t key) const {
    // Any missing child points to the head, which ends the descent. In an empty tree the root is
    // the head, so the loop never runs.
    for (HostTreeNode* node = root(); !node->isHead;) {
        if (key < node->key) {
            node = node->left;
        } else if (node->key < key) {
            node = node->right;
        } else {
            return node;
        }
    }
    return nullptr;
}

void HostTree::rotateLeft(HostTreeNode* x) {
    HostTreeNode* head = header_->head;
    HostTreeNode* y = x->right;
    x->right = y->left;
    if (!y->left->isHead) { // the head's parent is the root: never re-parent the head
        y->left->parent = x;
    }
    y->parent = x->parent;
    // When x is the root, it is the head's parent link, not a child link, that must now name y.
    if (x == head->parent) {
        head->parent = y;
    } else if (x == x->parent->left) {
        x->parent->left = y;
    } else {
        x->parent->right = y;
    }
    y->left = x;
    x->parent = y;
}

void HostTree::rotateRight(HostTreeNode* x) {
    HostTreeNode* head = header_->head;
    HostTreeNode* y = x->left;
    x->left = y->right;
    if (!y->right->isHead) {
        y->right->parent = x;
    }
    y->parent = x->parent;
    if (x == head->parent) {
        head->parent = y;
    } else if (x == x->parent->right) {
        x->parent->right = y;
    } else {
        x->parent->left = y;
    }
    y->right = x;
    x->parent = y;
}

HostTreeNode* HostTree::insert(std::int32_t key, std::uint8_t* value) {
    HostTreeNode* head = header_->head;
    HostTreeNode* parent = head;
    // The descent remembers the last real node as the parent. An equal key returns the existing
    // node without allocating, counting or changing its value.
    for (HostTreeNode* node = root(); !node->isHead;) {
        parent = node;
        if (key < node->key) {
            node = node->left;
        } else if (node->key < key) {
            node = node->right;
        } else {
            return node;
        }
    }
    // The node is recorded before it is linked, so clear and the destructor free it whatever
    // happens to the links.
    nodes_.push_back(newNode());
    HostTreeNode* z = nodes_.back();
    z->left = z->right = head;
    z->parent = parent;
    z->colour = red;
    z->key = key;
    z->value = value;
    // The first node becomes root, smallest and largest at once. A new left child of the current
    // smallest becomes the smallest, and likewise on the right; no other insertion changes the
    // extremes.
    if (parent == head) {
        head->parent = head->left = head->right = z;
    } else if (key < parent->key) {
        parent->left = z;
        if (parent == head->left) {
            head->left = z;
        }
    } else {
        parent->right = z;
        if (parent == head->right) {
            head->right = z;
        }
    }
    ++header_->count;

    // Restore the red-black rules; the head is black, so the loop stops below the root.
    HostTreeNode* node = z;
    while (node->parent->colour == red) {
        HostTreeNode* p = node->parent;
        HostTreeNode* g = p->parent;
        // The uncle picks the case, and a missing uncle is the black head. A red uncle is
        // recoloured and the check moves up two levels. A black uncle needs one or two rotations,
        // after which p is black and the loop ends.
        if (p == g->left) {
            HostTreeNode* uncle = g->right;
            if (uncle->colour == red) {
                p->colour = black;
                uncle->colour = black;
                g->colour = red;
                node = g;
            } else {
                // An inner-side node is first rotated outward, so the grandparent's rotation lifts
                // one node over both.
                if (node == p->right) {
                    node = p;
                    rotateLeft(node);
                    p = node->parent;
                }
                p->colour = black;
                g->colour = red;
                rotateRight(g);
            }
        } else {
            HostTreeNode* uncle = g->left;
            if (uncle->colour == red) {
                p->colour = black;
                uncle->colour = black;
                g->colour = red;
                node = g;
            } else {
                if (node == p->left) {
                    node = p;
                    rotateRight(node);
                    p = node->parent;
                }
                p->colour = black;
                g->colour = red;
                rotateLeft(g);
            }
        }
    }
    // Recolouring can leave the root red when the loop climbs to it; making it black keeps the
    // rules and lengthens every path by one.
    root()->colour = black;
    return z;
}

void HostTree::clear() {
    HostTreeNode* head = header_->head;
    // The head is reset before the nodes are freed, so the header never leads to released memory.
    head->left = head->parent = head->right = head;
    header_->count = 0;
    releaseNodes();
}

void HostTree::forEach(const std::function<void(std::int32_t, std::uint8_t*)>& visit) const {
    // Starts at the smallest node through the head's left link. The successor is the leftmost node
    // of the right subtree, or else the first ancestor reached from a left child. Climbing up from
    // the largest node reaches the head, which ends the walk.
    const HostTreeNode* node = header_->head->left;
    while (!node->isHead) {
        visit(node->key, node->value);
        if (!node->right->isHead) {
            node = node->right;
            while (!node->left->isHead) {
                node = node->left;
            }
        } else {
            const HostTreeNode* parent = node->parent;
            while (!parent->isHead && node == parent->right) {
                node = parent;
                parent = parent->parent;
            }
            node = parent;
        }
    }
}

std::string HostTree::problems() const {
    const HostTreeNode* head = header_->head;
    // Compares with head_, recorded at construction, so a head pointer changed in host memory is
    // reported.
    if (head != head_ || !head->isHead || head->colour != black) {
        return "the head node was replaced or changed";
    }
    if (root()->isHead) {
        // An empty tree also needs count 0 and a head that links to itself on both sides.
        return header_->count == 0 && head->left == head && head->right == head ? "" : "an empty tree with entries";
    }
    if (root()->parent != head || root()->colour != black) {
        return "the root is not a black child of the head";
    }
    std::size_t count = 0;
    std::string problem;
    // Returns the black height of the subtree; checks keys against (low, high) bounds.
    std::function<int(const HostTreeNode*, const std::int64_t, const std::int64_t)> walk =
        [&](const HostTreeNode* node, std::int64_t low, std::int64_t high) -> int {
        // A missing child counts as one black level. A black root with two red leaf children gets
        // 1 from each leaf, 1 from each red child, and 2 in all.
        if (node->isHead) {
            return 1;
        }
        // After the first problem, nodes further down are not visited. Their 0 heights cannot add
        // a black-height message, because that check runs only while no problem is recorded.
        if (!problem.empty()) {
            return 0;
        }
        ++count;
        // Bounds are exclusive and 64-bit, so INT64_MIN and INT64_MAX lie outside every 32-bit
        // key, and a duplicated key is reported as out of order.
        if (node->key <= low || node->key >= high) {
            problem = "key " + std::to_string(node->key) + " is out of order";
        }
        for (const HostTreeNode* child : {node->left, node->right}) {
            if (!child->isHead && child->parent != node) {
                problem = "a child of key " + std::to_string(node->key) + " has the wrong parent";
            }
            if (node->colour == red && !child->isHead && child->colour == red) {
                problem = "red key " + std::to_string(node->key) + " has a red child";
            }
        }
        const int left = walk(node->left, low, node->key);
        const int right = walk(node->right, node->key, high);
        if (left != right && problem.empty()) {
            problem = "black heights differ below key " + std::to_string(node->key);
        }
        return left + (node->colour == black ? 1 : 0);
    };
    walk(root(), INT64_MIN, INT64_MAX);
    if (!problem.empty()) {
        return problem;
    }
    // The count is compared only once the structure itself has passed.
    if (count != header_->count) {
        return "the count says " + std::to_string(header_->count) + ", the tree holds " + std::to_string(count);
    }
    const HostTreeNode* smallest = root();
    while (!smallest->left->isHead) {
        smallest = smallest->left;
    }
    const HostTreeNode* largest = root();
    while (!largest->right->isHead) {
        largest = largest->right;
    }
    // The head's left and right must be the leftmost and rightmost real nodes, which insert keeps
    // up to date.
    if (head->left != smallest || head->right != largest) {
        return "the head does not lead to the smallest and largest keys";
    }
    return "";
}

} // namespace refhost
