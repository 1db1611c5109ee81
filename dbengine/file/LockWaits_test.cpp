#include "dbengine/file/LockWaits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbengine {
namespace {

TLockPlace ByteOf(uint64_t inode) {
    return {1, inode, 0};
}

// A waiter named `name` that began at `began`, waits for table `waits` and holds `holds`.
TLockWaitNote Waiter(const std::string& name, uint64_t began, uint64_t waits, std::vector<uint64_t> holds) {
    TLockWaitNote note;
    note.Waiter = name;
    note.Began = began;
    note.Waits = ByteOf(waits);
    for (uint64_t h : holds) note.Holds.push_back(ByteOf(h));
    return note;
}

TEST(LockWaitsTest, OnlyTheLastWaiterOfARingGivesUp) {
    struct TCase {
        const char* What;
        std::vector<TLockWaitNote> Notes;
        std::vector<bool> GivesUp;  // per note
    } cases[] = {
        {"two in opposite order: the later one",
         {Waiter("p", 10, 1, {2}), Waiter("q", 20, 2, {1})},
         {false, true}},
        {"a chain that ends at a holder who does not wait",
         {Waiter("p", 10, 1, {2}), Waiter("q", 20, 3, {1})},
         {false, false}},
        {"three around a ring",
         {Waiter("p", 30, 1, {2}), Waiter("q", 10, 2, {3}), Waiter("r", 20, 3, {1})},
         {true, false, false}},
        {"one waiting for a ring it is not part of",
         {Waiter("p", 99, 5, {6}), Waiter("q", 10, 1, {2, 5}), Waiter("r", 20, 2, {1})},
         {false, false, true}},
        {"the same beginning: the greater name",
         {Waiter("p", 10, 1, {2}), Waiter("q", 10, 2, {1})},
         {false, true}},
        {"a waiter that holds what it waits for is no ring by itself", {Waiter("p", 10, 1, {1})}, {false}},
    };
    for (const TCase& c : cases)
        for (size_t i = 0; i < c.Notes.size(); ++i)
            EXPECT_EQ(RingEndsWith(c.Notes, i), c.GivesUp[i]) << c.What << ", waiter " << c.Notes[i].Waiter;
}

}  // namespace
}  // namespace dbengine
