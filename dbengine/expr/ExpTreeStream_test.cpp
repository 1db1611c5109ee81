/*
 * Round-trips expression trees through their byte form and checks how the reader meets bad input.
 * Trees are parsed from text, written by WriteExpTree, read back by ReadExpTree and compared field
 * by field, or their bytes are cut short or altered before the read. A read that succeeds returns
 * the size written; a refused one returns 0 and leaves the tree pointer null. The linked layout is
 * tested from the writing side: ConvertToLinkedLayout relinks a tree in place, so node pointers
 * are taken before the conversion and then looked up in their new positions.
 */
#include "dbengine/expr/ExpTreeStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/expr/ExpEvaluate.h"
#include "dbengine/expr/ExpressionParser.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/ExprTable.h"
#include "dbengine/testsupport/TokenCountingTest.h"

namespace dbengine {
namespace {

class TreeStreamTest : public testsupport::TokenCountingTest {
protected:
    // Hands back a raw tree that the caller owns; the tests put it straight into a TExpTreeHolder.
    TExpToken* Parse(const std::string& text) { return Table.Parse(text, true); }

    testing::ExprTable Table;
};

// Every field the byte form carries, over the whole tree.
void ExpectSameRecords(const TExpToken* a, const TExpToken* b) {
    // A fatal assertion leaves just this call, so after a null mismatch the calling level still
    // compares the remaining children.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    EXPECT_EQ(a->Text, b->Text);
    EXPECT_EQ(a->Kind, b->Kind);
    EXPECT_EQ(a->Code, b->Code);
    EXPECT_EQ(a->OptimizeLevel, b->OptimizeLevel);
    EXPECT_EQ(a->ColumnName, b->ColumnName);
    EXPECT_EQ(a->FieldNo, b->FieldNo);
    EXPECT_EQ(a->DataSize, b->DataSize);
    // The sizes must agree before the bytes are compared, or memcmp would run past the shorter
    // buffer. Unequal sizes were already reported above.
    if (a->DataSize > 0 && a->DataSize == b->DataSize) {
        EXPECT_EQ(0, std::memcmp(a->Data.get(), b->Data.get(), static_cast<size_t>(a->DataSize)));
    }
    EXPECT_EQ(a->IsNull, b->IsNull);
    EXPECT_EQ(a->CompareLength, b->CompareLength);
    EXPECT_EQ(a->CaseInsensitive, b->CaseInsensitive);
    EXPECT_EQ(a->DataType, b->DataType);
    EXPECT_EQ(a->SubType, b->SubType);
    EXPECT_EQ(a->Scale, b->Scale);
    // A differing count ends this call, because the loop below indexes both lists by the first
    // one's size.
    ASSERT_EQ(a->Arguments.size(), b->Arguments.size());
    ExpectSameRecords(a->Left, b->Left);
    ExpectSameRecords(a->Right, b->Right);
    for (size_t i = 0; i < a->Arguments.size(); ++i) ExpectSameRecords(a->Arguments[i], b->Arguments[i]);
}

TEST_F(TreeStreamTest, ArgumentLayoutRoundTrip) {
    // A long list of numbers, held in one node, travels as the node per value a server reads.
    std::string longList = "Num NOT IN (NULL";
    // The values run from 0 to 3900000000 and pass the 32-bit limit between i = 21 (2100000000)
    // and i = 22 (2200000000), so the one list mixes two integer types.
    for (int i = 0; i < 40; ++i) longList += ", " + std::to_string(i * 100000000LL);
    longList += ")";
    for (const std::string text :
         {"Num + 12 > Rate AND Name LIKE 'ab%'", "SUBSTRING(Name FROM 2 FOR 3) = 'x' OR Num IN (1, 2, NULL)",
          "IF(Flag THEN Num ELSE -Qty) BETWEEN 1 AND 3", "COALESCE(Price, 1) > ROUND(Rate TO 2)",
          "TRIM(BOTH '*' FROM Name) IS NULL", "CAST(Num AS CHAR(5)) = REPLACE('a' WITH 'b' IN Name)",
          longList.c_str()}) {
        TExpTreeHolder tree(Parse(text));
        const bool held = text == longList;
        // Two arguments: the tested column and the single node that holds the 41 listed values.
        if (held) {
            ASSERT_EQ(tree->ArgumentCount(), 2);
            EXPECT_EQ(tree->Arguments[1]->Kind, tkConstantList);
        }
        // Values other than zero make the comparison of these three fields count; left at a
        // default, a field lost on the way could still compare equal.
        tree->CompareLength = 3;
        tree->CaseInsensitive = true;
        tree->OptimizeLevel = 2;
        std::vector<uint8_t> bytes;
        int32_t size = WriteExpTree(tree.get(), bytes, TExpTreeLayout::Arguments);
        ASSERT_EQ(size, static_cast<int32_t>(bytes.size())) << text;
        TExpToken* read = nullptr;
        EXPECT_EQ(ReadExpTree(bytes.data(), bytes.size(), read), size) << text;
        TExpTreeHolder back(read);
        if (held) {
            // 42 is the tested column, the NULL and the 40 numbers. Index 41 is therefore i = 39,
            // or 3900000000, too big for fldInteger, while index 2 is i = 0 and stays fldInteger.
            ASSERT_EQ(back->ArgumentCount(), 42);
            EXPECT_TRUE(back->Arguments[1]->IsNull);
            EXPECT_EQ(back->Arguments[1]->Text, "NULL");
            EXPECT_EQ(back->Arguments[41]->Text, "3900000000");
            EXPECT_EQ(back->Arguments[41]->DataType, fldLargeInt);
            EXPECT_EQ(ExpIntegerValue(back->Arguments[41]), 3900000000LL);
            EXPECT_EQ(back->Arguments[2]->DataType, fldInteger);
        }
        // For the long list this also expects the written tree to have 42 arguments by now, so
        // WriteExpTree has to replace the list node inside the tree it is given, not just in the
        // bytes.
        ExpectSameRecords(tree.get(), back.get());
        // Writing the read tree again covers what the field comparison leaves out, such as the
        // offsets between records.
        std::vector<uint8_t> again;
        WriteExpTree(back.get(), again, TExpTreeLayout::Arguments);
        EXPECT_EQ(again, bytes) << text;

        // Every shorter buffer is refused and gives back what it read.
        for (size_t n = 0; n < bytes.size(); ++n) {
            TExpToken* partial = nullptr;
            EXPECT_EQ(ReadExpTree(bytes.data(), n, partial), 0);
            EXPECT_EQ(partial, nullptr);
        }
    }
    TExpToken* none = nullptr;
    // The length is deliberately not zero, so it is the null pointer that has to cause the
    // refusal.
    EXPECT_EQ(ReadExpTree(nullptr, 10, none), 0);
    std::vector<uint8_t> empty;
    EXPECT_EQ(WriteExpTree(nullptr, empty, TExpTreeLayout::Arguments), 0);
}

TEST_F(TreeStreamTest, RecordBytes) {
    TExpTreeHolder tree(Parse("Num + 12"));
    TExpToken* constant = tree->Right;
    // The sizes are for one node's record, children not included. The layouts differ by 8 bytes,
    // the room of one item with a 4-byte length and a 4-byte value.
    EXPECT_EQ(SerializedSize(constant, TExpTreeLayout::Arguments), 112);
    EXPECT_EQ(SerializedSize(constant, TExpTreeLayout::Linked), 104);
    std::vector<uint8_t> bytes;
    WriteExpTree(tree.get(), bytes, TExpTreeLayout::Arguments);
    const int32_t rootSize = SerializedSize(tree.get(), TExpTreeLayout::Arguments);
    const int32_t leftSize = SerializedSize(tree->Left, TExpTreeLayout::Arguments);
    // WriteExpTree stores the offsets in the nodes, counted from the start of the buffer: the
    // root's record, then the left operand's, then the right one's. The left operand is a leaf, so
    // its record size is the whole distance to the right one.
    EXPECT_EQ(tree->LeftOffset, rootSize);
    EXPECT_EQ(tree->RightOffset, rootSize + leftSize);
    // An offset of 0 stands for no child; it cannot be a child's position, since the root's record
    // is there.
    EXPECT_EQ(constant->LeftOffset + constant->RightOffset + constant->ArgumentsOffset, 0);
    // The constant's record, item by item.
    // clang-format off
    const std::vector<uint8_t> expected = {
        2, 0, 0, 0, '1', '2',           // Text
        1, 0, 0, 0, tkConstant,         // Kind
        1, 0, 0, 0, 0,                  // Code
        1, 0, 0, 0, 0,                  // OptimizeLevel
        0, 0, 0, 0,                     // ColumnName
        2, 0, 0, 0, 0, 0,               // FieldNo
        4, 0, 0, 0, 4, 0, 0, 0,         // DataSize
        4, 0, 0, 0, 12, 0, 0, 0,        // value
        1, 0, 0, 0, 0,                  // IsNull
        4, 0, 0, 0, 0, 0, 0, 0,         // CompareLength
        1, 0, 0, 0, 0,                  // CaseInsensitive
        1, 0, 0, 0, fldInteger,         // DataType
        1, 0, 0, 0, 0,                  // SubType
        1, 0, 0, 0, 0,                  // Scale
        4, 0, 0, 0, 0, 0, 0, 0,         // LeftOffset
        4, 0, 0, 0, 0, 0, 0, 0,         // RightOffset
        4, 0, 0, 0, 0, 0, 0, 0,         // argument count
        4, 0, 0, 0, 0, 0, 0, 0,         // ArgumentsOffset
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 112u);
    std::vector<uint8_t> record(bytes.begin() + tree->RightOffset, bytes.begin() + tree->RightOffset + 112);
    EXPECT_EQ(record, expected);
    // The root's record starts at byte 0 with its text "+".
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<uint8_t>{1, 0, 0, 0, '+'}));
}

TEST_F(TreeStreamTest, AListHeldInOneNodeIsRefused) {
    // Written alone it keeps its one record, which no server sends: the reader refuses it.
    TExpTreeHolder list(NewExpToken());
    // The list is built by hand because it has to be the root: below a predicate the writer would
    // expand it into one node per value.
    list->Kind = tkConstantList;
    std::string entries;
    AppendConstantListEntry(entries, fldInteger, 5);
    AppendConstantListEntry(entries, 0, 0);
    // The size is set before the copy so that Data has room for the entries.
    list->SetDataSize(static_cast<int32_t>(entries.size()));
    std::memcpy(list->Data.get(), entries.data(), entries.size());
    std::vector<uint8_t> bytes;
    ASSERT_GT(WriteExpTree(list.get(), bytes, TExpTreeLayout::Arguments), 0);
    TExpToken* t = nullptr;
    EXPECT_EQ(ReadExpTree(bytes.data(), bytes.size(), t), 0);
    EXPECT_EQ(t, nullptr);
}

TEST_F(TreeStreamTest, DamagedLengthsAreRefused) {
    TExpTreeHolder tree(Parse("Num IN (1, 2, 3)"));
    std::vector<uint8_t> bytes;
    WriteExpTree(tree.get(), bytes, TExpTreeLayout::Arguments);
    // Works on a fresh copy, so each trial differs from the good buffer in one 32-bit word. The
    // word is stored low byte first, as the lengths are.
    auto damage = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> damaged = bytes;
        for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return damaged;
    };
    // Each 32-bit word of the buffer in turn set to a huge value, or to 1: no read strays.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        // As signed 32-bit numbers these are -1, a value that overflows when 16 or more is added,
        // and a small length that shifts the items after it.
        for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFF0u, 1u}) {
            std::vector<uint8_t> damaged = damage(at, v);
            TExpToken* t = nullptr;
            // The result is not asserted, because a word that falls on value bytes can leave a
            // readable tree; whatever comes back is freed.
            ReadExpTree(damaged.data(), damaged.size(), t);
            FreeExpTree(t);
        }
    }
    // The buffer is one run of items, each a 32-bit length and its bytes, and the reader reads
    // every one: a length that runs past the end, wherever it stands, refuses the whole tree.
    std::vector<size_t> lengths;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        lengths.push_back(at);
        // Steps over the length and its bytes: a length of 2 moves on by 6. The top byte is
        // widened to size_t first, as shifting a byte of 128 or more by 24 would not fit an int.
        at += 4 + (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | size_t{bytes[at + 3]} << 24);
    }
    // Guards against a walk that ended early and left the loop below with almost nothing to
    // damage.
    ASSERT_GT(lengths.size(), 20u);
    for (size_t at : lengths) {
        // The last value is the narrowest case: the item's bytes start at least 4 into the buffer,
        // so a length equal to the whole buffer must overrun the end.
        for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFF0u, static_cast<uint32_t>(bytes.size())}) {
            std::vector<uint8_t> damaged = damage(at, v);
            TExpToken* t = nullptr;
            EXPECT_EQ(ReadExpTree(damaged.data(), damaged.size(), t), 0)
                << "length at " << at << " set to " << v;
            EXPECT_EQ(t, nullptr);
            FreeExpTree(t);
        }
    }
}

TEST_F(TreeStreamTest, LinkedLayout) {
    TExpTreeHolder in(Parse("Num IN (1, 2, 3)"));
    // Taken before the conversion, which empties Arguments but keeps the same nodes.
    TExpToken* a0 = in->Arguments[0];
    TExpToken* a1 = in->Arguments[1];
    TExpToken* a2 = in->Arguments[2];
    TExpToken* a3 = in->Arguments[3];
    ASSERT_TRUE(ConvertToLinkedLayout(in.get()));
    EXPECT_TRUE(in->Arguments.empty());
    // The tested column becomes Left, the first value Right, and each further value hangs on the
    // Right of the one before.
    EXPECT_EQ(in->Left, a0);
    EXPECT_EQ(in->Right, a1);
    EXPECT_EQ(a1->Right, a2);
    EXPECT_EQ(a2->Right, a3);
    EXPECT_EQ(a3->Right, nullptr);
    std::vector<uint8_t> bytes;
    int32_t size = WriteExpTree(in.get(), bytes, TExpTreeLayout::Linked);
    // The records lie back to back, so the five single sizes add up to the whole buffer.
    int32_t sum = 0;
    for (const TExpToken* t : {in.get(), a0, a1, a2, a3}) sum += SerializedSize(t, TExpTreeLayout::Linked);
    EXPECT_EQ(size, sum);

    TExpTreeHolder branch(Parse("IF(Flag THEN Num ELSE 2) = 1"));
    TExpToken* call = branch->Left;
    TExpToken* third = call->Arguments[2];
    ASSERT_TRUE(ConvertToLinkedLayout(branch.get()));
    // The third argument of IF gets its own link, Third, unlike that of SUBSTRING below, which is
    // chained on the second argument's Right.
    EXPECT_EQ(call->Third, third);
    WriteExpTree(branch.get(), bytes, TExpTreeLayout::Linked);
    // Right is a plain column without children, so the third operand's record follows directly
    // after it.
    EXPECT_EQ(call->ThirdOffset, call->RightOffset + SerializedSize(call->Right, TExpTreeLayout::Linked));

    TExpTreeHolder substring(Parse("SUBSTRING(Name FROM 2 FOR 3) = 'b'"));
    TExpToken* s = substring->Left;
    TExpToken* from = s->Arguments[1];
    TExpToken* count = s->Arguments[2];
    ASSERT_TRUE(ConvertToLinkedLayout(substring.get()));
    EXPECT_EQ(s->Right, from);
    EXPECT_EQ(from->Right, count);

    // A list of values held in one node chains a node per value.
    std::string many = "Num IN (7";
    // Builds 7, 1, 2, up to 39: apart from the leading 7, a value equals its position in the
    // chain, which the loop below uses to check the order.
    for (int i = 1; i < 40; ++i) many += ", " + std::to_string(i);
    TExpTreeHolder held(Parse(many + ")"));
    ASSERT_EQ(held->ArgumentCount(), 2);
    ASSERT_TRUE(ConvertToLinkedLayout(held.get()));
    int chained = 0;
    for (const TExpToken* v = held->Right; v != nullptr; v = v->Right, ++chained)
        EXPECT_EQ(ExpIntegerValue(v), chained == 0 ? 7 : chained) << chained;
    EXPECT_EQ(chained, 40);

    // A list value with a right operand of its own cannot be chained: refused, tree unchanged.
    TExpTreeHolder busy(Parse("Num IN (1 + 2, 3)"));
    EXPECT_FALSE(ConvertToLinkedLayout(busy.get()));
    EXPECT_EQ(busy->ArgumentCount(), 3);
}

TEST_F(TreeStreamTest, KeptFuzzInputs) {
    // Inputs the reader once mishandled, kept from fuzzing.
    const std::string dir = std::string(KORVANE_TESTDATA_DIR) + "/expr-tree-fuzz";
    // The index holds one file name per line; blank lines are skipped.
    std::ifstream list(dir + "/inputs.txt");
    ASSERT_TRUE(list) << "cannot read " << dir << "/inputs.txt";
    std::string name;
    int count = 0;
    while (std::getline(list, name)) {
        if (name.empty()) continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << dir << "/" << name;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TExpToken* t = nullptr;
        // No result is asserted: an input passes if reading, copying, converting and writing it
        // finish. A refused read leaves t null, so the later calls are then made with null too.
        ReadExpTree(bytes.data(), bytes.size(), t);
        TExpTreeHolder tree(t);
        // As the fuzz target does: a copy converted for the linked layout and written.
        TExpTreeHolder linked(CopyExpTree(tree.get()));
        std::vector<uint8_t> out;
        if (ConvertToLinkedLayout(linked.get())) WriteExpTree(linked.get(), out, TExpTreeLayout::Linked);
        ++count;
    }
    // An empty index would otherwise pass without having read a single input.
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace dbengine
