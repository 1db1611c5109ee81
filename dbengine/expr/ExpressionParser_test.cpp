/*
 * Drives the parser through its public calls and compares token lists, trees, node types and error
 * messages with expected values. A test normally goes through Start, which sets the error fields
 * and the text and reads the first token, then through a grammar level, leaving the first
 * unconsumed token as the current one. ShowParsed turns a tree into a short string, so whole trees
 * can be listed in tables of cases. Returned trees belong to the test and sit in a TExpTreeHolder,
 * because the fixture counts tokens that did not go back to the pool. The last tests add a fake
 * statement, which receives the parameters and creates the sub-select queries.
 */
#include "dbengine/expr/ExpressionParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/expr/ValueTypes.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/FakeQuery.h"
#include "dbengine/testsupport/TokenCountingTest.h"
#include "framework/core/Seams.h"

namespace dbengine {
namespace {

// Error messages end in " in " plus this text, so the expected strings below end in "in filter
// expression".
const char* const Ctx = "filter expression";

// Every test checks that the tokens it took went back to the pool, also after errors.
class ParserTest : public testsupport::TokenCountingTest {
protected:
    // The error fields are filled in before any token is read, because the very first NextToken
    // can already raise. Grammar calls expect a current token, so readFirst stays true unless the
    // caller wants to read that token itself, as Error does inside its try block.
    void Start(TExpressionParser& p, const std::string& text, bool readFirst = true) {
        p.ErrorCode = DBE_INVALIDFILTER;
        p.TableName = "Parts";
        p.ContextText = Ctx;
        p.SetExpression(text);
        if (readFirst) p.NextToken();
    }

    // The caller takes over the returned tree and must put it in a holder. The parser is local and
    // gone by then, so the tree has to stand without it. The end-of-text check does not abort, so
    // the tree is still handed back when tokens are left over.
    TExpToken* Parse(const std::string& text, uint8_t flags = AllowPredicates) {
        TExpressionParser p;
        Start(p, text);
        TExpToken* t = p.ParseExpression(flags);
        EXPECT_TRUE(p.IsTokenKind(etEnd)) << text << ": stopped at '" << p.GetTokenText() << "'";
        return t;
    }

    // The message item of the error the parse raises; "(none)" when it succeeds.
    std::string Error(const std::string& text, uint8_t flags = AllowPredicates) {
        TExpressionParser p;
        Start(p, text, false);
        try {
            // The first token is read inside the try block because a text such as "'" fails in the
            // scanner, before the grammar is entered.
            p.NextToken();
            // If the parse unexpectedly succeeds, the holder gives the tree back, so the test
            // fails on the message only and not on the token count as well. Leftover tokens are
            // not checked here: a valid start followed by other text yields "(none)".
            TExpTreeHolder t(p.ParseExpression(flags));
        } catch (const EDbEngineError& e) {
            // Code and table are checked here for each error text, so the tables of cases need to
            // list only the message.
            EXPECT_EQ(e.ErrorCode, DBE_INVALIDFILTER);
            EXPECT_EQ(e.ErrorTable, "Parts");
            return e.ErrorContext;
        }
        return "(none)";
    }

    // Tokens of a text as kind:text, stopping at the end.
    std::vector<std::string> Tokens(const std::string& text) {
        TExpressionParser p;
        Start(p, text);
        std::vector<std::string> out;
        while (!p.IsTokenKind(etEnd)) {
            // The kind is written as a number, so a single-character token shows its character
            // code: "+" becomes "43:+", while the name x becomes "1:x".
            out.push_back(std::to_string(p.TokenKind()) + ":" + p.GetTokenText());
            p.NextToken();
        }
        return out;
    }
};

// Compact text of a tree: kind/code(children...) for operators, names and constant texts at
// the leaves.
std::string ShowParsed(const TExpToken* t) {
    // A missing child is shown as "nil" instead of being dereferenced, so a malformed tree gives a
    // readable mismatch.
    if (t == nullptr) return "nil";
    switch (t->Kind) {
        case tkColumn:
            return t->TableName.empty() ? t->ColumnName : t->TableName + "." + t->ColumnName;
        case tkConstant:
            // Both NULL and '' produce a constant with IsNull set; only the untyped one, with data
            // type 0, is the keyword NULL. The empty string has type fldString and is shown as ''.
            return t->IsNull && t->DataType == 0 ? "NULL" : "'" + t->Text + "'";
        case tkSubSelect:
            return "SELECT";
        default:
            break;
    }
    // Operators appear by code, not by symbol: a = 1 gives "3(a,'1')", with 3 for equality.
    // Changing a code in the token header therefore changes the expected strings in these tests.
    std::string s = std::to_string(t->Code) + "(";
    std::vector<const TExpToken*> kids;
    // Unary and binary nodes keep their operands in Left and Right; the remaining kinds, such as
    // predicates and functions, keep theirs in Arguments. A unary node contributes Left alone, so
    // -a is "15(a)" and not "15(a,nil)".
    if (t->Kind == tkUnary || t->Kind == tkBinary) {
        kids.push_back(t->Left);
        if (t->Kind == tkBinary) kids.push_back(t->Right);
    } else {
        for (auto* a : t->Arguments) kids.push_back(a);
    }
    for (size_t i = 0; i < kids.size(); ++i) s += (i ? "," : "") + ShowParsed(kids[i]);
    return s + ")";
}

// Each precedence level parses its own operators and those above it, and stops at the first
// operator of a lower level; what it read is the tree the whole parse makes of that part.
TEST_F(ParserTest, EachLevelStopsAtTheFirstLowerOperator) {
    // Part is the piece of Text that the level should consume, and StopsAt is the token it should
    // leave as the current one. For "A + B * C = D" the additive level takes "A + B * C" and stops
    // at "=".
    struct Case {
        TExpToken* (TExpressionParser::*Level)(uint8_t);
        const char* Text;
        const char* Part;
        const char* StopsAt;
    } cases[] = {
        {&TExpressionParser::ParseMultiplicative, "A * B / C + D", "A * B / C", "+"},
        {&TExpressionParser::ParseAdditive, "A + B * C = D", "A + B * C", "="},
        {&TExpressionParser::ParseComparison, "A + 1 > B AND C = 1", "A + 1 > B", "AND"},
        {&TExpressionParser::ParseNot, "NOT A = 1 AND B = 2", "NOT A = 1", "AND"},
        {&TExpressionParser::ParseAnd, "A = 1 AND B = 2 OR C = 3", "A = 1 AND B = 2", "OR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TExpressionParser p;
        Start(p, c.Text);
        // The level is called through a member pointer, directly on its public entry, without
        // passing through the lower levels that ParseExpression would run first.
        TExpTreeHolder level((p.*c.Level)(AllowPredicates));
        EXPECT_EQ(p.GetTokenText(), c.StopsAt);
        // Part is parsed alone from the top, and both trees must print the same. This tests the
        // level without writing out codes: the full parse acts as the reference.
        TExpTreeHolder whole(Parse(c.Part));
        EXPECT_EQ(ShowParsed(level.get()), ShowParsed(whole.get()));
    }
}

TEST_F(ParserTest, Scanner) {
    using V = std::vector<std::string>;
    // Expected holds kind:text pairs. Some rules the rows fix: a doubled quote stands for one
    // quote, but a bracket name ends at its first "]", so "[a]]" leaves a separate "]". A sign
    // joins a number only after the exponent letter, so "1e+5" is one token and "1+5" is three.
    // "--" starts no comment, and "<>" arrives as two tokens that the grammar has to join.
    struct Case {
        const char* Text;
        V Expected;
    } cases[] = {
        {"", {}},
        {"'it''s'", {"3:it's"}},
        {"''", {"3:"}},
        {"\"say \"\"hi\"\"\"", {"4:say \"hi\""}},
        {"[My Field]", {"2:My Field"}},
        {"[a]]", {"2:a", "93:]"}},
        {"a$b!c x@y", {"1:a$b!c", "1:x@y"}},
        {"$a", {"36:$", "1:a"}},
        {"\xFF", {"255:\xFF"}},
        {"\xE9t\xE9", {"1:\xE9t\xE9"}},
        {"#65 #", {"5:#65", "5:#"}},
        {"x/**/y", {"1:x", "1:y"}},
        {"x /* a * / b */ y", {"1:x", "1:y"}},
        {"x -- y", {"1:x", "45:-", "45:-", "1:y"}},
        {"1.2.3 12. 1e", {"7:1.2.3", "7:12.", "7:1e"}},
        {".5.3", {"7:.5", "7:.3"}},  // a full stop ends a number; the next one starts another
        {"a.5", {"1:a", "7:.5"}},
        {"1+5", {"6:1", "43:+", "6:5"}},
        {"1e+5 2E-3", {"7:1e+5", "7:2E-3"}},
        {"a<>b", {"1:a", "60:<", "62:>", "1:b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Text;

    // Reading past the end is harmless: the end token was already read by Start, and further calls
    // keep returning it. Loops that wait for etEnd depend on this.
    TExpressionParser p;
    Start(p, "");
    EXPECT_EQ(p.NextToken(), etEnd);
    EXPECT_EQ(p.NextToken(), etEnd);
}

TEST_F(ParserTest, ScannerErrors) {
    // For an unclosed quote or bracket the message shows the text after the opening mark without
    // its last two characters: 'abcdef gives abcd, [col gives c, and "ab gives nothing. Shorter
    // texts must also give an empty quote rather than run below zero.
    struct Case {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"x /* open", "Missing ending comment slash and asterisk in filter expression"},
        {"'abcdef", "Missing single quote after 'abcd' in filter expression"},
        {"\"ab", "Missing double quote after '' in filter expression"},
        {"[col", "Missing right bracket after 'c' in filter expression"},
        {"'", "Missing single quote after '' in filter expression"},
        {"a = '", "Missing single quote after '' in filter expression"},
        // Found by fuzzing: a scanner error right after a character constant lost its node.
        {"#65 /*65 \r 13648", "Missing ending comment slash and asterisk in filter expression"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.Text), c.Message) << c.Text;
}

TEST_F(ParserTest, KeywordsAndMarkedText) {
    TExpressionParser p;
    // The same word in three spellings: plain, double-quoted and in brackets. Only the plain one
    // counts as a keyword, which is what lets a column be called select.
    Start(p, "select \"select\" [select]");
    EXPECT_TRUE(p.IsKeyword("SELECT"));
    p.NextToken();
    EXPECT_FALSE(p.IsKeyword("select"));
    p.NextToken();
    EXPECT_FALSE(p.IsKeyword("select"));

    // Keywords compare ASCII letters only: an accented capital is never its plain letter.
    Start(p, "like");
    EXPECT_TRUE(p.IsKeyword("LIKE"));
    Start(p, "l\xCDke l\xEDke");
    EXPECT_FALSE(p.IsKeyword("LIKE"));
    p.NextToken();
    EXPECT_FALSE(p.IsKeyword("LIKE"));

    Start(p, "a +\r\n b AS c");
    // The mark is set while "a" is still the current token, so the marked text starts with it.
    p.MarkTextStart();
    p.NextToken();
    p.NextToken();
    p.NextToken();
    EXPECT_TRUE(p.IsKeyword("AS"));
    // Three tokens have been consumed and AS is only looked at, so the text ends after b. The line
    // break is dropped but the blank that follows it stays, which gives exactly one space between
    // "+" and "b".
    EXPECT_EQ(p.GetMarkedText(), "a + b");
}

TEST_F(ParserTest, PrecedenceAndPredicates) {
    // The nesting of the expected string shows the binding: in the first row AND (10) sits inside
    // OR (11). IS NULL has no code of its own and becomes equality (3) or inequality (4) with a
    // NULL constant. In "a BETWEEN 1 AND 2 AND b" the first AND belongs to BETWEEN and only the
    // second joins conditions. "||" shares code 17 with "+", and a file path used as qualifier is
    // reduced to its bare name, PARTS.
    struct Case {
        const char* Text;
        const char* Tree;
    } cases[] = {
        {"a = 1 OR b = 2 AND c = 3", "11(3(a,'1'),10(3(b,'2'),3(c,'3')))"},
        {"NOT a = 1", "9(3(a,'1'))"},
        {"a NOT IN (1, 2)", "44(a,'1','2')"},
        {"a in (1)", "33(a,'1')"},
        {"a IS NOT NULL", "4(a,NULL)"},
        {"a is null", "3(a,NULL)"},
        {"a BETWEEN 1 AND 2 AND b", "10(41(a,'1','2'),b)"},
        {"a NOT BETWEEN 1 AND 2", "42(a,'1','2')"},
        {"x LIKE 'a%'", "32(x,'a%')"},
        {"x NOT LIKE 'a%'", "43(x,'a%')"},
        {"a < > b", "4(a,b)"},
        {"a <= b", "8(a,b)"},
        {"a >= b", "7(a,b)"},
        {"a > b", "5(a,b)"},
        {"a < b", "6(a,b)"},
        {"1 + 2 * 3 - 4 / 5", "18(17('1',19('2','3')),20('4','5'))"},
        {"-a * +b", "19(15(a),16(b))"},
        {"'a' || 'b' | | 'c'", "17(17('a','b'),'c')"},
        {"(a OR b) AND c", "10(11(a,b),c)"},
        {"t.c = 'x'.d", "3(t.c,x.d)"},
        {"[C:\\DATA\\PARTS.DAT].Name", "PARTS.Name"},
        {"[LOWER]", "LOWER"},
    };
    for (const auto& c : cases) {
        TExpTreeHolder t(Parse(c.Text));
        EXPECT_EQ(ShowParsed(t.get()), c.Tree) << c.Text;
    }

    // Both spellings of the operator must give the same stored text, "< >", whatever blanks the
    // source had between the two characters.
    TExpTreeHolder ne(Parse("a <> b"));
    TExpTreeHolder ne2(Parse("a < > b"));
    EXPECT_EQ(ne->Text, "< >");
    EXPECT_EQ(ne2->Text, "< >");
    // The text of a word operator keeps the letter case of the source, while its words are
    // recognised in any case.
    TExpTreeHolder isNot(Parse("a is Not null"));
    EXPECT_EQ(isNot->Text, "is Not null");
    EXPECT_EQ(isNot->Right->Kind, tkConstant);
    EXPECT_TRUE(isNot->Right->IsNull);
    TExpTreeHolder notIn(Parse("a not IN (1)"));
    EXPECT_EQ(notIn->Text, "not IN");
    EXPECT_EQ(notIn->Kind, tkPredicate);
    EXPECT_EQ(notIn->DataType, fldBoolean);

    // Comparisons do not chain and "!=" is no operator: the rest is left to the caller.
    TExpressionParser p;
    // The parse ends normally after "a", with "!" as the current token. Whoever calls the parser
    // has to check for the end of the text, since leftovers raise no error here.
    Start(p, "a != b");
    TExpTreeHolder a(p.ParseExpression(AllowPredicates));
    EXPECT_EQ(ShowParsed(a.get()), "a");
    EXPECT_TRUE(p.IsTokenKind('!'));
    // The parser is used again for a new text while the tree of the first one is still held;
    // SetExpression must not disturb trees already returned.
    Start(p, "a = b = c");
    TExpTreeHolder ab(p.ParseExpression(AllowPredicates));
    EXPECT_EQ(ShowParsed(ab.get()), "3(a,b)");
    EXPECT_TRUE(p.IsTokenKind('='));
}

TEST_F(ParserTest, Constants) {
    // The first three rows sit on the limits: 2147483647 is the largest 32-bit integer, one more
    // needs 64 bits, and 9223372036854775808 is one above the 64-bit range and falls back to a
    // float. String sizes include the terminating zero, so 'abc' takes 4 bytes and #65 takes 2.
    struct Case {
        const char* Text;
        uint8_t Type;
        int32_t Size;
    } cases[] = {
        {"2147483647", fldInteger, 4},
        {"2147483648", fldLargeInt, 8},
        {"9223372036854775808", fldFloat, 8},
        {"1.5", fldFloat, 8},
        {"1e+5", fldFloat, 8},
        {"'abc'", fldString, 4},
        {"#65", fldString, 2},
        {"TRUE", fldBoolean, 2},
        {"current_date", fldDate, 4},
        {"CURRENT_TIME()", fldTime, 4},
        {"CURRENT_TIMESTAMP", fldTimestamp, 8},
    };
    // 5 April 2003, 01:02:03.004 on the class library's clock.
    framework::SetClock([] { return framework::EncodeDate(2003, 4, 5) + framework::EncodeTime(1, 2, 3, 4); });
    for (const auto& c : cases) {
        // The clock is already fixed here, so the date and time keywords in the table give
        // repeatable values.
        TExpTreeHolder t(Parse(c.Text));
        EXPECT_EQ(t->Kind, tkConstant) << c.Text;
        EXPECT_EQ(t->DataType, c.Type) << c.Text;
        EXPECT_EQ(t->DataSize, c.Size) << c.Text;
    }
    TExpTreeHolder date(Parse("CURRENT_DATE"));
    int32_t day;
    // Data is a raw byte buffer, so the value is copied out with its exact width instead of being
    // read through a cast pointer.
    std::memcpy(&day, date->Data.get(), 4);
    EXPECT_EQ(day, EncodeDayNumber(2003, 4, 5));
    TExpTreeHolder time(Parse("CURRENT_TIME"));
    int32_t ms;
    std::memcpy(&ms, time->Data.get(), 4);
    // Milliseconds since midnight for 01:02:03.004: 3,600,000 + 120,000 + 3,000 + 4 = 3,723,004.
    EXPECT_EQ(ms, 3723004);
    // The fixed clock is taken out again after the last text that reads it, so it does not carry
    // over into other tests.
    framework::SetClock(nullptr);

    TExpTreeHolder big(Parse("2147483648"));
    int64_t v;
    std::memcpy(&v, big->Data.get(), 8);
    EXPECT_EQ(v, 2147483648LL);
    TExpTreeHolder a(Parse("#65"));
    // Data can be read as a C string because the character is followed by a zero, which is the
    // second byte of the size checked above.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a->Data.get())), "A");
    // Text keeps the digits as written; only Data holds the converted character.
    EXPECT_EQ(a->Text, "65");
    // Character code 0 is a real value and not null, although its data reads as an empty C string.
    // The empty literal below is null, so null cannot be derived from the data alone.
    TExpTreeHolder zero(Parse("#0"));
    EXPECT_FALSE(zero->IsNull);
    TExpTreeHolder empty(Parse("''"));
    EXPECT_TRUE(empty->IsNull);
    EXPECT_EQ(empty->DataType, fldString);
    TExpTreeHolder null(Parse("null"));
    EXPECT_TRUE(null->IsNull);
    // Type 0 marks a NULL that has no type yet; the null from '' above already has the string
    // type.
    EXPECT_EQ(null->DataType, 0);
    TExpTreeHolder f(Parse("false"));
    EXPECT_EQ(f->Data[0], 0);
}

TEST_F(ParserTest, GrammarErrors) {
    // Flags are part of the case because a missing flag raises its own error first: "SUM 1" needs
    // AllowAggregates to get as far as the complaint about the parenthesis. Messages are compared
    // literally, including the two blanks in "number  in" and the differences between "symbol 'x'
    // in" and "symbol 'x' found in". At the end of the text the quoted token is empty.
    struct Case {
        const char* Text;
        uint8_t Flags;
        std::string Message;
    } cases[] = {
        {"#256", AllowPredicates,
         "Character constants (#) must be within the range of 0 to 255 in filter expression"},
        {"#", AllowPredicates,
         "Character constants (#) must be within the range of 0 to 255 in filter expression"},
        {"1.2.3", AllowPredicates, "Constant '1.2.3' is not a valid number  in filter expression"},
        {"a = 1e", AllowPredicates, "Constant '1e' is not a valid number  in filter expression"},
        {"MAX(x) > 1", AllowPredicates, "Aggregate functions are not allowed in filter expression"},
        {"a = ?", AllowPredicates, "Parameters are not allowed in filter expression"},
        {"a IN (SELECT b FROM t)", AllowPredicates,
         "Sub-select queries are not allowed in filter expression"},
        {"x LIKE 'a'", 0,
         "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter expression"},
        {"a NOT x", AllowPredicates, "Unknown or unexpected symbol 'x' in filter expression"},
        {"a IS x", AllowPredicates, "Unknown or unexpected symbol 'x' found in filter expression"},
        {"a IS NOT 1", AllowPredicates, "Unknown or unexpected symbol '1' found in filter expression"},
        {"", AllowPredicates, "Unknown or unexpected symbol '' found in filter expression"},
        {"a = --1", AllowPredicates, "Unknown or unexpected symbol '-' found in filter expression"},
        {"'a' | 'b'", AllowPredicates,
         "Second concatenation symbol '|' expected after first concatentation symbol, instead found 'b' in "
         "filter "
         "expression"},
        {"(a = 1", AllowPredicates, "Right parentheses expected, instead found '' in filter expression"},
        {"foo(1)", AllowPredicates, "Unknown or unexpected function 'foo' found in filter expression"},
        {"a BETWEEN 1 OR 2", AllowPredicates,
         "Expected AND operator in BETWEEN operator, instead found 'OR' in filter expression"},
        {"a NOT BETWEEN 1, 2", AllowPredicates,
         "Expected AND operator in NOT BETWEEN operator, instead found ',' in filter expression"},
        {"a IN 1", AllowPredicates,
         "Expected left parentheses for IN operator, instead found '1' in filter expression"},
        {"a NOT IN (1 2)", AllowPredicates,
         "Expected right parentheses after NOT IN operator, instead found '2' in filter expression"},
        {"t.=1", AllowPredicates,
         "Symbol or string expression expected after table correlation name separator '.', instead found '=' "
         "in "
         "filter expression"},
        {"t.*", AllowPredicates, "* (all columns) symbol is not allowed in filter expression"},
        {"*", AllowPredicates, "* (all columns) symbol is not allowed in filter expression"},
        {"SUM 1", AllowAggregates,
         "Left parentheses expected after aggregate function 'SUM', instead found '1' in filter expression"},
        {"count(a b)", AllowAggregates,
         "Right parentheses expected after aggregate count function argument, instead found 'b' in filter "
         "expression"},
        {"CURRENT_DATE(1)", AllowPredicates,
         "Right parentheses expected after first CURRENT_DATE function parentheses, instead found '1' in "
         "filter "
         "expression"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.Text, c.Flags), c.Message) << c.Text;

    // Allowed with the right flags.
    TExpTreeHolder star(Parse("COUNT(*)", AllowAggregates | AllowAllColumns));
    // The star is an ordinary column node named "*" under the COUNT node (25). It needs
    // AllowAllColumns in addition to AllowAggregates.
    EXPECT_EQ(ShowParsed(star.get()), "25(*)");
    // Outside an aggregate, AllowAllColumns alone is enough, and the qualifier goes into
    // TableName.
    TExpTreeHolder qualified(Parse("t.*", AllowAllColumns));
    EXPECT_EQ(qualified->ColumnName, "*");
    EXPECT_EQ(qualified->TableName, "t");
}

TEST_F(ParserTest, OverlyDeepTextsAreRefused) {
    // The nesting limit has to stop the recursion long before the closing parentheses are reached;
    // without it, a text this deep could exhaust the stack.
    EXPECT_EQ(Error(std::string(50000, '(') + "1" + std::string(50000, ')')),
              "Expression nested too deeply in filter expression");
    // A depth of 300 lies only moderately above MaxExpNesting (200), so it tests the limit itself
    // rather than sheer size.
    EXPECT_EQ(Error(std::string(300, '(') + "1" + std::string(300, ')')),
              "Expression nested too deeply in filter expression");
    // A chain without parentheses does not nest in the grammar, but its tree does: "+" groups to
    // the left, so a+a+a becomes 17(17(a,a),a) and gains a level with each operator. That is a
    // separate limit with its own message.
    std::string chain = "a";
    for (int i = 0; i < 5000; ++i) chain += "+a";
    EXPECT_EQ(Error(chain), "Expression too complex in filter expression");
    // Function calls count towards the same nesting limit as parentheses.
    std::string upper;
    for (int i = 0; i < 1000; ++i) upper += "UPPER(";
    EXPECT_EQ(Error(upper + "a" + std::string(1000, ')')),
              "Expression nested too deeply in filter expression");
    // Within the limits.
    TExpTreeHolder nested(Parse(std::string(150, '(') + "1" + std::string(150, ')')));
    // Parentheses leave no node behind, so 150 pairs around 1 still return the plain constant.
    EXPECT_EQ(nested->Kind, tkConstant);
}

TEST_F(ParserTest, Functions) {
    // Arguments stand in source order, and keywords leave no argument: the TRIM side and the
    // EXTRACT part only choose the code (BOTH 52, LEADING 50, YEAR 55). Commas and THEN/ELSE give
    // the same IF tree. CAST puts its value first and the type arguments after it, so DECIMAL(10,
    // 2) gives 54(x,'10','2'). Type 0 means that parsing does not settle the result type, as with
    // IF, COALESCE and ABS.
    struct Case {
        const char* Text;
        const char* Tree;
        uint8_t Type;
    } cases[] = {
        {"SUBSTRING(Name FROM 2 FOR 3)", "46(Name,'2','3')", fldString},
        {"substring(Name from 2)", "46(Name,'2')", fldString},
        {"REPLACE('a' WITH 'b' IN Name)", "47('a','b',Name)", fldString},
        {"POS('a' IN Name)", "48('a',Name)", fldInteger},
        {"OCCURS('a' IN Name)", "49('a',Name)", fldInteger},
        {"TRIM(BOTH ' ' FROM Name)", "52(' ',Name)", fldString},
        {"TRIM(LEADING 'x' FROM Name)", "50('x',Name)", fldString},
        {"TRIM(trailing 'x' FROM Name)", "51('x',Name)", fldString},
        {"EXTRACT(DAYOFWEEK FROM d)", "59(d)", fldInteger},
        {"EXTRACT(year FROM d)", "55(d)", fldInteger},
        {"IF(a = 1, 'x', 'y')", "64(3(a,'1'),'x','y')", 0},
        {"IF(a = 1 THEN 'x' ELSE 'y')", "64(3(a,'1'),'x','y')", 0},
        {"IFNULL(a THEN 0 ELSE a)", "66(a,'0',a)", 0},
        {"COALESCE(a, b, c)", "65(a,b,c)", 0},
        {"LOWER(a)", "37(a)", fldString},
        {"UPPER(a || 'x')", "36(17(a,'x'))", fldString},
        {"LENGTH(a)", "53(a)", fldInteger},
        {"ABS(-a)", "67(15(a))", 0},
        {"TEXTSEARCH('w' IN Memo)", "69('w',Memo)", fldBoolean},
        {"TEXTOCCURS('w' IN Memo)", "70('w',Memo)", fldWord},
        {"LASTAUTOINC('Parts')", "71('Parts')", fldInteger},
        {"IDENT_CURRENT('Parts')", "72('Parts')", fldInteger},
        {"CAST(x AS VARCHAR(20))", "54(x,'20')", fldString},
        {"CAST(x AS DECIMAL(10, 2))", "54(x,'10','2')", fldBCD},
        {"CAST(x AS DECIMAL(10))", "54(x,'10')", fldBCD},
        {"CAST(x AS decimal)", "54(x)", fldBCD},
        {"CAST(x AS FLOAT(1, 2))", "54(x,'1','2')", fldFloat},
        {"CAST(x AS BLOB(0, 1))", "54(x,'0','1')", fldBlob},
    };
    for (const auto& c : cases) {
        TExpTreeHolder t(Parse(c.Text));
        EXPECT_EQ(ShowParsed(t.get()), c.Tree) << c.Text;
        EXPECT_EQ(t->Kind, tkFunction) << c.Text;
        EXPECT_EQ(t->DataType, c.Type) << c.Text;
    }
    // IF's condition may use predicates where the surrounding flags forbid them.
    TExpTreeHolder ifLike(Parse("IF(a LIKE 'x%', 1, 0)", AllowAggregates));
    EXPECT_EQ(ShowParsed(ifLike.get()), "64(32(a,'x%'),'1','0')");
    TExpTreeHolder upper(Parse("UPPER(a)"));
    // The argument here is a concatenation, not a bare column, so IsUpperOfColumn must refuse it
    // even though the function is UPPER.
    TExpTreeHolder upperSum(Parse("UPPER(a || 'x')"));
    TExpTreeHolder search(Parse("TEXTSEARCH('w' IN m)"));
    EXPECT_TRUE(TExpressionParser::IsUpperOfColumn(upper.get()));
    EXPECT_FALSE(TExpressionParser::IsUpperOfColumn(upperSum.get()));
    EXPECT_TRUE(TExpressionParser::IsTextSearchCall(search.get()));
    EXPECT_FALSE(TExpressionParser::IsTextSearchCall(upper.get()));
    TExpTreeHolder blob(Parse("CAST(x AS BLOB(0, 1))"));
    // With arguments, BLOB leaves the subtype at 0 and keeps the numbers as arguments; without
    // them it gets the binary subtype, as checked next.
    EXPECT_EQ(blob->SubType, 0);
    TExpTreeHolder plainBlob(Parse("CAST(x AS BLOB)"));
    EXPECT_EQ(plainBlob->SubType, fldstBinary);
    TExpTreeHolder memo(Parse("CAST(x AS MEMO)"));
    EXPECT_EQ(memo->SubType, fldstMemo);
}

TEST_F(ParserTest, FunctionErrors) {
    // Starts with the quote that closes the offending token, so a row can end in "found '3" + in.
    // Rows whose literal already contains the closing quote, as in "found ','", use in.substr(1)
    // to leave it out.
    const std::string in = "' in filter expression";
    struct Case {
        const char* Text;
        std::string Message;
    } cases[] = {
        {"SUBSTRING(Name, 2, 3)",
         "FROM keyword expected after first SUBSTRING function argument, instead found ','" + in.substr(1)},
        {"SUBSTRING(Name FROM 2 3)",
         "Right parentheses expected after SUBSTRING function arguments, instead found '3" + in},
        {"REPLACE('a', 'b')",
         "WITH keyword expected after first REPLACE function argument, instead found ','" + in.substr(1)},
        {"REPLACE('a' WITH 'b' FROM c)",
         "IN keyword expected after second REPLACE function argument, instead found 'FROM" + in},
        {"POS('a', b)",
         "IN keyword expected after first POS function argument, instead found ','" + in.substr(1)},
        {"OCCURS('a' IN b c)",
         "Right parentheses expected after OCCURS function arguments, instead found 'c" + in},
        {"TRIM(Name)",
         "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'Name" + in},
        {"TRIM(BOTH ' ' IN Name)",
         "FROM keyword expected after second TRIM function argument, instead found 'IN" + in},
        {"EXTRACT(CENTURY FROM d)",
         "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after "
         "EXTRACT "
         "keyword, instead found 'CENTURY" +
             in},
        {"EXTRACT(DAY d)",
         "FROM keyword expected after second EXTRACT function argument, instead found 'd" + in},
        {"ROUND(Price, 2)",
         "Right parentheses expected after ROUND function arguments, instead found ','" + in.substr(1)},
        {"IF(a = 1; 2, 3)",
         "THEN keyword or comma expected after first IF function argument, instead found ';" + in},
        {"IFNULL(a, 2 3)",
         "ELSE keyword or comma expected after second IFNULL function argument, instead found '3" + in},
        {"IF(a = 1, 2, 3", "Right parentheses expected after IF function arguments, instead found '" + in},
        {"COALESCE(a b)",
         "Expected right parentheses after COALESCE expression arguments, instead found 'b" + in},
        {"TEXTSEARCH('w', m)",
         "IN keyword expected after first TEXTSEARCH function argument, instead found ','" + in.substr(1)},
        {"TEXTOCCURS('w' IN m n)",
         "Right parentheses expected after TEXTOCCURS function argument, instead found 'n" + in},
        {"LASTAUTOINC('t' 'u')",
         "Right parentheses expected after LASTAUTOINC function argument, instead found 'u" + in},
        {"lower x", "Left parentheses expected after LOWER keyword, instead found 'x" + in},
        {"UPPER(x y)", "Right parentheses expected after UPPER function argument, instead found 'y" + in},
        {"CAST(x, CHAR(2))",
         "AS keyword expected after first CAST function argument, instead found ','" + in.substr(1)},
        {"CAST(x AS CHAR)", "Left parentheses expected after CHAR data type, instead found ')" + in},
        {"CAST(x AS VARCHAR(2)",
         "Right parentheses expected after CAST function arguments, instead found '" + in},
        {"CAST(x AS CHAR(2 3))",
         "Right parentheses expected after CHAR data type arguments, instead found '3" + in},
        {"CAST(x AS STRING)", "SQL data type keyword expected, instead found 'STRING" + in},
        {"CAST(x AS NUMERIC(10 2))", "Comma expected after first NUMERIC argument, instead found '2" + in},
        {"CAST(x AS DECIMAL(10, 2 3))",
         "Right parentheses expected after DECIMAL data type arguments, instead found '3" + in},
        {"CAST(x AS FLOAT(1 2))", "Comma expected after first FLOAT argument, instead found '2" + in},
        {"CAST(x AS BLOB(1))", "Comma expected after first BLOB argument, instead found ')" + in},
        {"CAST(x AS BLOB(1, 2 3))",
         "Right parentheses expected after BLOB data type arguments, instead found '3" + in},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.Text), c.Message) << c.Text;

    // [LOWER] is a column; the parenthesis is the caller's.
    TExpressionParser p;
    // A bracketed name is never taken as a function name, so no call is parsed and "(" remains the
    // current token.
    Start(p, "[LOWER](x)");
    TExpTreeHolder t(p.ParseExpression(AllowPredicates));
    EXPECT_EQ(t->Kind, tkColumn);
    EXPECT_TRUE(p.IsTokenKind('('));
}

TEST_F(ParserTest, DataTypeNames) {
    struct Case {
        const char* Name;
        uint8_t Type;
        uint8_t SubType;
        // Counts the slots of the node, including slot 0, which belongs to the value of a CAST.
        // ParseDataType writes to slots 1 and 2, so on a fresh node CHAR(3) gives 2 and
        // DECIMAL(5,2) gives 3, while a type without arguments gives 0.
        int Arguments;
    } cases[] = {
        {"SMALLINT", fldSmallInt, 0, 0},
        {"WORD", fldWord, 0, 0},
        {"INTEGER", fldInteger, 0, 0},
        {"int", fldInteger, 0, 0},
        {"LARGEINT", fldLargeInt, 0, 0},
        {"AUTOINC", fldInteger, fldstAutoInc, 0},
        {"DECIMAL(5,2)", fldBCD, 0, 3},
        {"NUMERIC", fldBCD, 0, 0},
        {"FLOAT", fldFloat, 0, 0},
        {"MONEY", fldFloat, fldstMoney, 0},
        {"CHARACTER(3)", fldString, 0, 2},
        {"CHAR(3)", fldString, 0, 2},
        {"VARCHAR(3)", fldString, 0, 2},
        {"BYTES(3)", fldBytes, 0, 2},
        {"VARBYTES(3)", fldBytes, 0, 2},
        {"BINARY(3)", fldBytes, 0, 2},
        {"VARBINARY(3)", fldBytes, 0, 2},
        {"DATE", fldDate, 0, 0},
        {"TIME", fldTime, 0, 0},
        {"TIMESTAMP", fldTimestamp, 0, 0},
        {"BOOLEAN", fldBoolean, 0, 0},
        {"BOOL", fldBoolean, 0, 0},
        {"BIT", fldBoolean, 0, 0},
        {"BLOB", fldBlob, fldstBinary, 0},
        {"BLOB(1,1)", fldBlob, 0, 3},
        {"LONGVARBINARY", fldBlob, fldstBinary, 0},
        {"LONGVARCHAR", fldBlob, fldstMemo, 0},
        {"MEMO", fldBlob, fldstMemo, 0},
        {"GRAPHIC", fldBlob, fldstGraphic, 0},
    };
    for (const auto& c : cases) {
        TExpressionParser p;
        Start(p, c.Name);
        // ParseDataType fills in a node that the caller supplies; the holder returns it to the
        // pool at the end of each round.
        TExpTreeHolder node(NewExpToken());
        p.ParseDataType(node.get(), 0, false);
        EXPECT_TRUE(p.IsTokenKind(etEnd)) << c.Name;
        EXPECT_EQ(node->DataType, c.Type) << c.Name;
        EXPECT_EQ(node->SubType, c.SubType) << c.Name;
        EXPECT_EQ(node->ArgumentCount(), c.Arguments) << c.Name;
    }
    TExpressionParser p;
    Start(p, "STRING");
    TExpTreeHolder node(NewExpToken());
    // With Optional set, an unknown type name is not an error: the node keeps type 0 and the token
    // stays current, so the caller can try to read it as something else.
    p.ParseDataType(node.get(), 0, true);
    EXPECT_EQ(node->DataType, 0);
    EXPECT_TRUE(p.IsKeyword("STRING"));  // nothing consumed
}

// A sub-select query that reads its SELECT from the statement's parser, up to the closing
// parenthesis, as the SQL layer's statement parser would.
class ReadingQuery : public testing::FakeQuery {
public:
    // Takes a reference to the statement's pointer rather than a copy, so the query sees the
    // parser that is set when it runs.
    explicit ReadingQuery(TExpressionParser*& parser) : Parser(parser) {}
    // Runs in the middle of the outer parse and moves the same scanner forward. It must leave ")"
    // as the current token, since the IN grammar goes on from there. It stops at the first ")", so
    // a sub-select used with it may not contain parentheses of its own; the check for the end
    // keeps an unclosed text from looping forever.
    void ParseStatement(bool nested, bool unionPart, TDataQuery* master) override {
        FakeQuery::ParseStatement(nested, unionPart, master);
        while (!Parser->IsTokenKind(')') && !Parser->IsTokenKind(etEnd)) Parser->NextToken();
    }
    // Refers to a member of ReadingStatement, so the statement must outlive its queries.
    TExpressionParser*& Parser;
};

class ReadingStatement : public testing::FakeStatement {
public:
    std::unique_ptr<TDataQuery> CreateQuery() override { return std::make_unique<ReadingQuery>(Parser); }
    // Must be set before a sub-select is parsed, because ReadingQuery uses it without a null
    // check.
    TExpressionParser* Parser = nullptr;
};

TEST_F(ParserTest, StatementHooksForParametersAndSubSelects) {
    // Statement and parser need each other: the parser takes the statement in its constructor, and
    // the statement gets the parser's address afterwards. Declared in this order, the tree is
    // destroyed first and the statement last, so the queries outlive the nodes that point to them.
    ReadingStatement statement;
    TExpressionParser p(nullptr, &statement);
    statement.Parser = &p;
    Start(p, "a = ? AND b IN (SELECT c FROM t) AND d NOT IN (SELECT e FROM u) AND f > ?");
    TExpTreeHolder t(p.ParseExpression(AllowPredicates | AllowParameters | AllowSubSelects));
    ASSERT_EQ(statement.Params.size(), 2u);
    EXPECT_TRUE(statement.Params[0]->IsParam);
    // AND groups to the left, so the four conditions form ((1 AND 2) AND 3) AND 4. Three steps to
    // the left reach "a = ?", and its right side is the first marker. The list must hold that very
    // node, not a copy.
    EXPECT_EQ(statement.Params[0], t->Left->Left->Left->Right);
    ASSERT_EQ(statement.Queries.size(), 2u);
    auto* query = static_cast<testing::FakeQuery*>(statement.Queries[0].get());
    EXPECT_EQ(query->SubSelect, 1);
    EXPECT_EQ(query->Calls, std::vector<std::string>{"parse nested"});
    // Two steps left and one right is the second condition, b IN (...). Argument 0 is the tested
    // value b and argument 1 the sub-select node, which points to the query held by the statement.
    TExpToken* in = t->Left->Left->Right;
    EXPECT_EQ(in->Code, ecInSelect);
    EXPECT_EQ(in->Arguments[1]->Kind, tkSubSelect);
    EXPECT_EQ(in->Arguments[1]->Query, query);
    EXPECT_EQ(t->Left->Right->Code, ecNotInSelect);
}

TEST_F(ParserTest, FailedParseLeavesNoParameterBehind) {
    testing::FakeStatement statement;
    TExpressionParser p(nullptr, &statement);
    Start(p, "a = ?");
    // This tree stays alive to the end of the test, because the statement's list points into it
    // and the last check compares with its node.
    TExpTreeHolder kept(p.ParseExpression(AllowParameters));
    // Two markers are added to the list before the open parenthesis meets the end of the text and
    // raises, so the clean-up has to remove both and stop at the entry from the earlier parse.
    Start(p, "b = ? AND c = ? AND (");
    EXPECT_THROW(p.ParseExpression(AllowParameters), EDbEngineError);
    // The parameters of the failed text were given back with their tree; only the first stays.
    ASSERT_EQ(statement.Params.size(), 1u);
    // Comparing the pointer shows that the surviving entry is the first parse's own parameter and
    // not one left over from the failed text.
    EXPECT_EQ(statement.Params[0], kept->Right);
}

}  // namespace
}  // namespace dbengine
