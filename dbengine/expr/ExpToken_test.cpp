/*
 * Checks the expression token type and the free functions that work on trees of tokens. Some tests
 * fill tokens by hand to see what pooling, growing, clearing and assigning leave in each field;
 * others parse short texts and compare, copy or query the resulting trees. Tokens obtained from
 * NewExpToken go back through ReleaseExpToken, FreeExpTree or a TExpTreeHolder, so a test that
 * takes one has to pick one of these ways to return it.
 */
#include "dbengine/expr/ExpToken.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/expr/ExpressionParser.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/TokenCountingTest.h"

namespace dbengine {
namespace {

class ExpTokenTest : public testsupport::TokenCountingTest {
protected:
    // SetExpression and NextToken have to run before ParseExpression, in that order. The caller
    // owns the returned tree, which is why the tests put each result straight into a
    // TExpTreeHolder.
    TExpToken* Parse(const char* text, uint8_t flags = AllowPredicates | AllowAggregates) {
        TExpressionParser parser;
        parser.ContextText = "filter expression";
        parser.SetExpression(text);
        parser.NextToken();
        return parser.ParseExpression(flags);
    }
};

TEST_F(ExpTokenTest, PoolRecyclesClearedTokensAndKeepsAtMost256) {
    TExpToken* big = NewExpToken();
    // 1000 needs more than the 256 bytes a token starts with, so the later check for 256 shows
    // that an enlarged buffer does not survive recycling.
    big->SetDataSize(1000);
    big->EstimatedCount = 7;
    big->Text = "x";
    ReleaseExpToken(big);
    // ReleaseExpToken takes the pointer by reference and sets it to null.
    EXPECT_EQ(big, nullptr);
    TExpToken* again = NewExpToken();
    EXPECT_EQ(again->Capacity, 256);
    EXPECT_EQ(again->DataSize, 0);
    EXPECT_EQ(again->EstimatedCount, -1);
    EXPECT_EQ(again->EstimatedCost, -1);
    EXPECT_TRUE(again->Text.empty());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(again->Data[size_t(i)], 0);
    ReleaseExpToken(again);

    // All 300 tokens are taken before the first is released. Releasing each one right after taking
    // it would hand the same few tokens around and never bring the pool to its limit.
    std::vector<TExpToken*> many;
    for (int i = 0; i < 300; ++i) many.push_back(NewExpToken());
    for (auto& t : many) ReleaseExpToken(t);
    EXPECT_EQ(ExpTokenPool()->IdleCount(), ExpTokenPoolCapacity);
}

TEST_F(ExpTokenTest, CapacityAndArguments) {
    TExpTreeHolder t(NewExpToken());
    // This marker is written before the buffer grows: byte 0 must survive the move from 256 to 512
    // bytes, while byte 400, which lies in the added part, must read as zero.
    t->Data[0] = 0x5A;
    t->SetDataSize(300);
    EXPECT_EQ(t->Capacity, 512);
    EXPECT_EQ(t->Data[0], 0x5A);
    EXPECT_EQ(t->Data[400], 0);
    // A smaller DataSize leaves the buffer alone; it takes an explicit SetCapacity to shrink it.
    t->SetDataSize(10);
    EXPECT_EQ(t->Capacity, 512);
    EXPECT_EQ(t->DataSize, 10);
    t->SetCapacity(0);
    EXPECT_EQ(t->Capacity, 0);

    t->SetArgument(0, NewExpToken());
    // Setting index 3 on a list of one stretches it to four entries and leaves holes at 1 and 2.
    // Reading a hole and reading past the end, as with index 4, both give null.
    t->SetArgument(3, NewExpToken());
    EXPECT_EQ(t->ArgumentCount(), 4);
    EXPECT_EQ(t->GetArgument(1), nullptr);
    EXPECT_EQ(t->GetArgument(2), nullptr);
    EXPECT_EQ(t->GetArgument(4), nullptr);
    EXPECT_NE(t->GetArgument(3), nullptr);
}

// Every field of a token, for comparing two tokens whole (links by address, buffers by bytes).
std::string TokenState(const TExpToken& t) {
    std::string s = t.Text + "|" + t.ColumnName + "|" + t.TableName + "|";
    for (int64_t v : {int64_t(t.Capacity), int64_t(t.Kind), int64_t(t.Code), int64_t(t.OptimizeLevel),
                      int64_t(t.OptimizeFlag1), int64_t(t.OptimizeFlag2), int64_t(t.EstimatedCount),
                      int64_t(t.EstimatedCost), int64_t(t.JoinRole), int64_t(t.JoinChecked), int64_t(t.FieldNo),
                      int64_t(t.IsNull), int64_t(t.IsParam), int64_t(t.CompareLength), int64_t(t.CaseInsensitive),
                      int64_t(t.DataType), int64_t(t.SubType), int64_t(t.DataSize), int64_t(t.Scale),
                      int64_t(t.FromConstant), int64_t(t.ConstType), int64_t(t.ConstSubType), int64_t(t.ConstSize),
                      int64_t(t.ConstScale), int64_t(t.LeftOffset), int64_t(t.RightOffset), int64_t(t.ThirdOffset),
                      int64_t(t.ArgumentsOffset), int64_t(t.WritePos), int64_t(t.ReadPos),
                      int64_t(reinterpret_cast<intptr_t>(t.Table)), int64_t(reinterpret_cast<intptr_t>(t.Query)),
                      int64_t(reinterpret_cast<intptr_t>(t.Parent)), int64_t(reinterpret_cast<intptr_t>(t.Left)),
                      int64_t(reinterpret_cast<intptr_t>(t.Right)), int64_t(reinterpret_cast<intptr_t>(t.Third)),
                      int64_t(t.Data == nullptr)})
        s += std::to_string(v) + ",";
    for (TExpToken* a : t.Arguments) s += std::to_string(reinterpret_cast<intptr_t>(a)) + ";";
    // The loop runs to Capacity, not DataSize, so stale bytes behind the value also count as a
    // difference.
    for (int32_t i = 0; i < t.Capacity; ++i) s += static_cast<char>('A' + t.Data[size_t(i)] % 26);
    return s;
}

TEST_F(ExpTokenTest, ClearAndAssignLeavesWhatClearThenAssignLeaves) {
    // Sources of every buffer shape (none, smaller than a step, one step, between steps, two
    // steps) copied into tokens of every earlier shape, each full of other bytes and fields.
    auto filled = [](int32_t capacity, uint8_t seed) {
        auto* t = new TExpToken();
        t->SetCapacity(capacity);
        // At any index the patterns of seeds 11 and 23 lie 12 apart modulo 256 (11, 18, 25 against
        // 23, 30, 37), so a target byte that was not overwritten shows up in the comparison.
        for (int32_t i = 0; i < t->Capacity; ++i) t->Data[size_t(i)] = static_cast<uint8_t>(seed + i * 7);
        t->Text = std::string(40, static_cast<char>('a' + seed % 26));
        t->ColumnName = "Column";
        t->TableName = seed % 2 ? "Table" : "";
        t->Kind = tkColumn;
        t->Code = static_cast<uint8_t>(seed);
        // DataSize is set past the requested capacity on purpose, so that it must be copied as a
        // field of its own and cannot be derived from the buffer.
        t->DataSize = capacity + 3;
        // Pointing the links at the token itself makes them non-null without creating further
        // tokens that someone would have to own.
        t->Left = t->Right = t->Third = t;
        t->Parent = t;
        t->Arguments.assign(static_cast<size_t>(seed % 3), t);
        t->LeftOffset = t->RightOffset = t->ThirdOffset = t->ArgumentsOffset = seed;
        t->WritePos = t->ReadPos = seed;
        t->IsNull = t->IsParam = t->CaseInsensitive = t->FromConstant = true;
        t->CompareLength = seed;
        t->EstimatedCount = t->EstimatedCost = seed;
        return std::unique_ptr<TExpToken>(t);
    };
    for (int32_t sourceCapacity : {0, 8, 256, 300, 512}) {
        auto source = filled(sourceCapacity, 11);
        // Capacity set directly (not rounded), as a token read from elsewhere may have it.
        if (sourceCapacity == 8) {
            // DataSize stays at the 11 that filled set (8 + 3), so this source also claims more
            // bytes than its buffer holds.
            source->Data.reset(new uint8_t[8]());
            source->Capacity = 8;
            for (int i = 0; i < 8; ++i) source->Data[size_t(i)] = static_cast<uint8_t>(i + 1);
        }
        for (int32_t targetCapacity : {0, 256, 512, 1024}) {
            // Two identical targets are built from seed 23; one takes the two-step path that
            // defines the right result, the other the combined call.
            auto expected = filled(targetCapacity, 23);
            expected->Clear();
            expected->Assign(*source);
            auto actual = filled(targetCapacity, 23);
            actual->ClearAndAssign(*source);
            EXPECT_EQ(TokenState(*actual), TokenState(*expected))
                << "source " << sourceCapacity << ", target " << targetCapacity;
        }
        // Assigning a token to itself must end like a plain Clear, because clearing the target
        // empties the source too. Capacity 8 is replaced by 256 here, as the hand-made buffer
        // exists only in source.
        auto self = filled(sourceCapacity == 8 ? 256 : sourceCapacity, 5);
        auto selfExpected = filled(sourceCapacity == 8 ? 256 : sourceCapacity, 5);
        selfExpected->Clear();
        self->ClearAndAssign(*self);
        EXPECT_EQ(TokenState(*self), TokenState(*selfExpected));
    }
}

TEST_F(ExpTokenTest, CopyAndCompareTrees) {
    TExpTreeHolder a(Parse("a = 1"));
    TExpTreeHolder a2(Parse("A = 1"));
    TExpTreeHolder b(Parse("a = 2"));
    EXPECT_TRUE(SameExpTree(a.get(), a2.get()));
    EXPECT_FALSE(SameExpTree(a.get(), b.get()));
    TExpTreeHolder copy(CopyExpTree(a.get()));
    EXPECT_TRUE(SameExpTree(a.get(), copy.get()));
    EXPECT_NE(copy->Left, a->Left);  // deep, not shared
    // The shorter argument list is a prefix of the longer one, so comparing only the shared
    // positions would wrongly report a match.
    TExpTreeHolder f2(Parse("COALESCE(a, b)"));
    TExpTreeHolder f3(Parse("COALESCE(a, b, c)"));
    EXPECT_FALSE(SameExpTree(f2.get(), f3.get()));
    TExpTreeHolder s1(Parse("SUM(a)"));
    TExpTreeHolder s2(Parse("sum(A)"));
    EXPECT_TRUE(SameExpTree(s1.get(), s2.get()));
    EXPECT_TRUE(SameExpTree(nullptr, nullptr));
    EXPECT_FALSE(SameExpTree(a.get(), nullptr));
}

TEST_F(ExpTokenTest, FreeingAnyDepthNeedsNoRecursion) {
    TExpToken* root = nullptr;
    for (int i = 0; i < 100000; ++i) {
        TExpToken* node = NewExpToken();
        node->Kind = tkUnary;
        node->Left = root;
        // Index 2 leaves holes at 0 and 1, so measuring and freeing must also cope with null
        // arguments at every third level.
        if (i % 3 == 0) node->SetArgument(2, NewExpToken());
        root = node;
    }
    EXPECT_EQ(ExpTreeDepth(root), 100001);  // the argument of the lowest node adds one
    FreeExpTree(root);
    EXPECT_EQ(root, nullptr);
}

TEST_F(ExpTokenTest, TreeQueries) {
    // OR binds loosest and becomes the root, which makes the tree a disjunction. x is the leftmost
    // of the three columns and the one the search must return.
    TExpTreeHolder t(Parse("1 + UPPER(x) = 'A' OR NOT (b AND c)"));
    EXPECT_TRUE(ExpTreeHasColumn(t.get()));
    EXPECT_FALSE(ExpTreeHasAggregate(t.get()));
    EXPECT_EQ(FindColumnInExpTree(t.get())->ColumnName, "x");
    EXPECT_TRUE(ExpTreeIsDisjunction(t.get()));
    TExpTreeHolder constant(Parse("1 + 2"));
    EXPECT_FALSE(ExpTreeHasColumn(constant.get()));
    TExpTreeHolder agg(Parse("1 + MAX(x)"));
    EXPECT_TRUE(ExpTreeHasAggregate(agg.get()));
    // Here the OR sits below a NOT, so the root is not a disjunction.
    TExpTreeHolder negated(Parse("NOT (a OR b)"));
    EXPECT_FALSE(ExpTreeIsDisjunction(negated.get()));

    EXPECT_EQ(AggregateCode("sum"), 23);
    EXPECT_EQ(AggregateCode("Avg"), 28);
    EXPECT_EQ(AggregateCode("TOTAL"), 0);

    // ExpTreeIsNot walks up through binary operators to the nearest other ancestor.
    TExpTreeHolder notNode(NewExpToken());
    // Builds NOT over OR over AND over a column. The Parent links are what ExpTreeIsNot climbs;
    // the Left links hang every node under notNode, whose holder then frees them all.
    notNode->Kind = tkUnary;
    notNode->Code = ecNot;
    TExpToken* orNode = NewExpToken();
    orNode->Kind = tkBinary;
    orNode->Code = ecOr;
    orNode->Parent = notNode.get();
    notNode->Left = orNode;
    TExpToken* andNode = NewExpToken();
    andNode->Kind = tkBinary;
    andNode->Code = ecAnd;
    andNode->Parent = orNode;
    orNode->Left = andNode;
    TExpToken* column = NewExpToken();
    column->Kind = tkColumn;
    column->Parent = andNode;
    andNode->Left = column;
    EXPECT_TRUE(ExpTreeIsNot(andNode));
    EXPECT_TRUE(ExpTreeIsNot(orNode));
    // The same NOT stands above the column, yet the answer for a start node that is not an
    // operator is false.
    EXPECT_FALSE(ExpTreeIsNot(column));
    EXPECT_FALSE(ExpTreeIsNot(nullptr));
}

}  // namespace
}  // namespace dbengine
