#pragma once
// The part of the host's live state that the scan and seen section readers reach, built once per
// fuzz process. Every record is allocated at exactly its size, so AddressSanitizer reports any
// access past one:
// - a game context whose pointers at 0x10 and 0x60 lead to the two campaigns' scan contexts,
//   each holding an empty scan map at +0x08;
// - the seen map: a host ordered map (head node, balanced tree) of ids to 8-byte records that
//   begin with their id;
// - a setScanData that records its calls instead of creating entries.

#include "FuzzSupport.h"

#include "cosave/SaveBlock.h"
#include "host/layout/SaveBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace hxza::fuzz {

struct ScanCall {
    const void* context;
    std::int32_t id;
    std::uint16_t value;
    bool operator==(const ScanCall&) const = default;
};

class FakeHostState {
public:
    using RecordTree = host::saveblock::RecordTree;
    using Node = host::TreeNode<std::int32_t, std::uint8_t*>;
    static constexpr std::size_t seenRecordSize = 8;

    // Ids of the seen map, ascending: zero (the id of every empty seen slot), its neighbours,
    // both extremes and a few in between.
    static constexpr std::int32_t seenIds[] = {std::numeric_limits<std::int32_t>::min(), -259, -1, 0, 1, 2, 7, 19,
                                               0x100, 1000, 0x7FFF, std::numeric_limits<std::int32_t>::max()};
    static constexpr std::size_t seenCount = std::size(seenIds);

    FakeHostState() {
        active() = this;
        context_ = allocate(0x98); // up to the campaign selector pointer at 0x90
        for (int campaign = 0; campaign < 2; ++campaign) {
            scanContexts_[campaign] = allocate(0x18); // 8 bytes, then the scan map
            const std::uint8_t* context = scanContexts_[campaign];
            std::memcpy(context_ + host::saveblock::campaignRecordOffsets[campaign][host::saveblock::S], &context,
                        sizeof(context));
            auto& scans = *reinterpret_cast<RecordTree*>(scanContexts_[campaign] + 0x08);
            scans.head = newHead();
            scans.size = 0;
        }
        seen_.head = newHead();
        for (std::size_t i = 0; i < seenCount; ++i) {
            seenRecords_[i] = allocate(seenRecordSize);
        }
        seen_.head->parent = buildSubtree(0, seenCount, seen_.head);
        Node* leftmost = seen_.head->parent;
        while (!leftmost->left->isHead) {
            leftmost = leftmost->left;
        }
        Node* rightmost = seen_.head->parent;
        while (!rightmost->right->isHead) {
            rightmost = rightmost->right;
        }
        seen_.head->left = leftmost;
        seen_.head->right = rightmost;
        seen_.size = seenCount;
    }
    FakeHostState(const FakeHostState&) = delete;
    FakeHostState& operator=(const FakeHostState&) = delete;

    cosave::HostGameState state() { return {context_, &seen_, nullptr, &setScanData}; }
    const void* scanContext(cosave::Campaign campaign) const { return scanContexts_[campaign]; }

    // Before each input: no calls yet, and every seen record back to its id and a fill pattern.
    void reset() {
        scanCalls.clear();
        for (std::size_t i = 0; i < seenCount; ++i) {
            std::memcpy(seenRecords_[i], &seenIds[i], 4);
            std::memset(seenRecords_[i] + 4, 0xA5, seenRecordSize - 4);
        }
    }

    const std::uint8_t* seenRecord(std::size_t i) const { return seenRecords_[i]; }

    std::vector<ScanCall> scanCalls;

private:
    static FakeHostState*& active() {
        static FakeHostState* state = nullptr;
        return state;
    }

    static ScanData* setScanData(ZorbletContext* context, std::int32_t id, std::uint16_t value) {
        active()->scanCalls.push_back({context, id, value});
        return nullptr; // the readers never use the record
    }

    std::uint8_t* allocate(std::size_t size) {
        memory_.push_back(std::make_unique<std::uint8_t[]>(size));
        return memory_.back().get();
    }

    Node* newNode() { return new (allocate(sizeof(Node))) Node{}; }

    Node* newHead() {
        Node* head = newNode();
        head->isHead = 1;
        head->left = head->parent = head->right = head;
        return head;
    }

    // A balanced subtree of seenIds[from, to); a missing child points to the head.
    Node* buildSubtree(std::size_t from, std::size_t to, Node* parent) {
        if (from == to) {
            return seen_.head;
        }
        const std::size_t middle = from + (to - from) / 2;
        Node* node = newNode();
        node->key = seenIds[middle];
        node->value = seenRecords_[middle];
        node->parent = parent;
        node->left = buildSubtree(from, middle, node);
        node->right = buildSubtree(middle + 1, to, node);
        return node;
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> memory_;
    std::uint8_t* context_ = nullptr;
    std::uint8_t* scanContexts_[2] = {};
    RecordTree seen_{};
    std::uint8_t* seenRecords_[seenCount] = {};
};

} // namespace hxza::fuzz
