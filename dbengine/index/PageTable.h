#pragma once
// The page objects a cache holds, by page number. Index files number their pages densely, so a
// number finds its page through a table of slots cut in chunks (one per 512 numbers, made when a
// page of them is first held) rather than through a hash: a lookup reads a slot and the entry it
// names, where a hash read a bucket and a node allocated apart, each likely a cache miss in a
// cache of tens of thousands of pages. The entries stand packed in a vector, in no order; one
// taken out leaves its place to the last.
//
// The interface is the part of an unordered map's the index file uses, nodes included: a page
// moves between tables as a node, without allocating.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dbengine {

class TPage;

class TPageTable {
public:
    using value_type = std::pair<int32_t, std::unique_ptr<TPage>>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    // A page object with its number, outside any table; empty when default-made or moved from.
    class node_type {
    public:
        node_type() = default;
        node_type(node_type&& other) noexcept
            : Item(std::move(other.Item)), Holds(std::exchange(other.Holds, false)) {}
        node_type& operator=(node_type&& other) noexcept {
            Item = std::move(other.Item);
            Holds = std::exchange(other.Holds, false);
            return *this;
        }
        int32_t& key() { return Item.first; }
        std::unique_ptr<TPage>& mapped() { return Item.second; }
        explicit operator bool() const { return Holds; }

    private:
        friend class TPageTable;
        value_type Item{0, nullptr};
        bool Holds = false;
    };
    struct insert_return_type {
        bool inserted = false;
    };

    // A node holding the page, numbered 0.
    static node_type MakeNode(std::unique_ptr<TPage> page) {
        node_type node;
        node.Item.second = std::move(page);
        node.Holds = true;
        return node;
    }

    iterator begin() { return Items.begin(); }
    iterator end() { return Items.end(); }
    const_iterator begin() const { return Items.begin(); }
    const_iterator end() const { return Items.end(); }
    size_t size() const { return Items.size(); }
    bool empty() const { return Items.empty(); }
    size_t count(int32_t pageNo) const { return find(pageNo) != end() ? 1 : 0; }

    iterator find(int32_t pageNo) {
        const int32_t slot = SlotOf(pageNo);
        return slot < 0 ? Items.end() : Items.begin() + slot;
    }
    const_iterator find(int32_t pageNo) const {
        const int32_t slot = SlotOf(pageNo);
        return slot < 0 ? Items.end() : Items.begin() + slot;
    }

    // Takes the node in unless a page of its number is there already (the node then stays with
    // the caller). Negative numbers are never held.
    insert_return_type insert(node_type&& node) {
        const int32_t pageNo = node.Item.first;
        if (!node.Holds || pageNo < 0 || SlotOf(pageNo) >= 0) return {false};
        int32_t& slot = MakeSlot(pageNo);
        Items.push_back(std::move(node.Item));
        node.Holds = false;
        slot = static_cast<int32_t>(Items.size() - 1);
        return {true};
    }

    node_type extract(iterator at) {
        node_type node;
        node.Item = std::move(*at);
        node.Holds = true;
        const auto slot = static_cast<size_t>(at - Items.begin());
        Slot(node.Item.first) = -1;
        if (slot + 1 != Items.size()) {
            *at = std::move(Items.back());
            Slot(at->first) = static_cast<int32_t>(slot);
        }
        Items.pop_back();
        return node;
    }

    void clear() {
        Items.clear();
        Chunks.clear();
    }

private:
    static constexpr unsigned ChunkBits = 9;
    static constexpr size_t ChunkSlots = size_t(1) << ChunkBits;

    int32_t SlotOf(int32_t pageNo) const {
        if (pageNo < 0) return -1;
        const size_t chunk = static_cast<size_t>(pageNo) >> ChunkBits;
        if (chunk >= Chunks.size() || !Chunks[chunk]) return -1;
        return Chunks[chunk][static_cast<size_t>(pageNo) & (ChunkSlots - 1)];
    }
    // The slot of a number held now.
    int32_t& Slot(int32_t pageNo) {
        return Chunks[static_cast<size_t>(pageNo) >> ChunkBits]
                     [static_cast<size_t>(pageNo) & (ChunkSlots - 1)];
    }
    int32_t& MakeSlot(int32_t pageNo) {
        const size_t chunk = static_cast<size_t>(pageNo) >> ChunkBits;
        if (chunk >= Chunks.size()) Chunks.resize(chunk + 1);
        if (!Chunks[chunk]) {
            Chunks[chunk] = std::make_unique<int32_t[]>(ChunkSlots);
            std::fill_n(Chunks[chunk].get(), ChunkSlots, -1);
        }
        return Slot(pageNo);
    }

    std::vector<value_type> Items;
    std::vector<std::unique_ptr<int32_t[]>> Chunks;
};

}  // namespace dbengine
