/*
 * Searches, insertions and removals walk from a number's home slot, wrapping at the end of the
 * array, until they meet the number or an empty slot. An empty slot always turns up because the
 * table stays at most half full. Home needs an allocated array, so Find, Insert and Remove deal
 * with the unallocated table first.
 */
#include "dbengine/data/RecordSlots.h"

#include <bit>
#include <utility>

#include "dbengine/util/Invariant.h"

namespace dbengine {

TRecord* TRecordSlots::Find(int32_t recordNo) const {
    if (Count == 0 || recordNo < Lowest || recordNo > Highest) return nullptr;
    const size_t mask = Slots.size() - 1;
    for (size_t i = Home(recordNo);; i = (i + 1) & mask) {
        const TSlot& s = Slots[i];
        if (s.Record == nullptr) return nullptr;
        if (s.RecordNo == recordNo) return s.Record;
    }
}

void TRecordSlots::Insert(std::unique_ptr<TRecord> record) {
    // The ninth record in 16 slots gives 18 > 16 and doubles the array. Growing precedes
    // release(), so a failed allocation leaves the record owned.
    if ((Count + 1) * 2 > Slots.size()) Grow();
    const size_t mask = Slots.size() - 1;
    const int32_t n = record->RecordNo;
    size_t i = Home(n);
    while (Slots[i].Record != nullptr) {
        ENGINE_INVARIANT(Slots[i].RecordNo != n, "a record number is cached once");
        i = (i + 1) & mask;
    }
    Slots[i] = TSlot{n, record.release()};
    if (Count == 0 || n < Lowest) Lowest = n;
    if (Count == 0 || n > Highest) Highest = n;
    ++Count;
}

std::unique_ptr<TRecord> TRecordSlots::Remove(const TRecord* record) {
    if (Slots.empty() || record == nullptr) return nullptr;
    const size_t mask = Slots.size() - 1;
    size_t i = Home(record->RecordNo);
    while (Slots[i].Record != nullptr && Slots[i].RecordNo != record->RecordNo) i = (i + 1) & mask;
    if (Slots[i].Record != record) return nullptr;
    std::unique_ptr<TRecord> owned(Slots[i].Record);
    Slots[i] = TSlot{};
    // The range is not narrowed while records remain, which costs Find at most a needless probe.
    if (--Count == 0) Lowest = Highest = 0;
    // Later members of the probe run move up into the gap when their home allows it, so that
    // a search never stops early at the emptied slot.
    for (size_t j = (i + 1) & mask; Slots[j].Record != nullptr; j = (j + 1) & mask) {
        // With 16 slots, i = 14 and j = 1, homes 2 to 14 let the entry move; 15, 0 and 1 keep it.
        size_t home = Home(Slots[j].RecordNo);
        // j may move to i when its home lies cyclically outside (i, j].
        bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            Slots[i] = std::exchange(Slots[j], TSlot{});
            i = j;
        }
    }
    return owned;
}

void TRecordSlots::Grow() {
    size_t size = Slots.empty() ? MinSlots : Slots.size() * 2;
    std::vector<TSlot> old(size);
    old.swap(Slots);
    // Set before Home is called below: 32 slots give 59, which keeps the top 5 bits.
    Shift = static_cast<unsigned>(64 - std::countr_zero(size));
    const size_t mask = size - 1;
    for (const TSlot& s : old) {
        if (s.Record == nullptr) continue;
        size_t i = Home(s.RecordNo);
        while (Slots[i].Record != nullptr) i = (i + 1) & mask;
        Slots[i] = s;
    }
}

}  // namespace dbengine
