/*
 * Turns the text of an SQL expression into a tree of TExpToken nodes by recursive descent.
 * SetExpression loads the text, and NextToken must then run once, because the grammar methods work
 * on the current token. Precedence comes from the call chain OR, AND, NOT, comparison, additive,
 * multiplicative, unary, primary: the deeper the level, the tighter it binds. The Parse* wrappers
 * enter that chain through Guarded, which limits the tree depth and undoes parameter registration
 * on failure, while the DoParse* methods call one another directly. Flags travel down the chain
 * and tell which constructs the context permits.
 */
#include "dbengine/expr/ExpressionParser.h"

#include <cmath>
#include <cstring>

#include "dbengine/expr/ExpFunctions.h"
#include "dbengine/expr/TextForms.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/util/EngineUtils.h"
#include "dbengine/util/QueryHooks.h"
#include "framework/core/DateTime.h"
#include "framework/core/Exception.h"
#include "framework/core/SysUtils.h"

namespace dbengine {

namespace {

// Bytes 128 to 254 count as letters, so accented and multi-byte characters can be part of a name.
// The parameter is unsigned on purpose of this test: as signed chars those bytes would be negative
// and fail it.
bool IsNameStart(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// Digits and the signs !, $ and @ may continue a name but not start one, so 1a scans as the
// integer 1 followed by the name a.
bool IsNameChar(uint8_t c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '!' || c == '$' || c == '@';
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool AsciiSame(std::string_view a, std::string_view b) {
    return framework::SameText(a, b);
}

// Halves doubled quote characters, scanning from the end of the text towards its start.
void UndoublePairs(std::string& s, char quote) {
    // A text of one character holds no pair, and for an empty text size() - 1 would wrap around.
    if (s.size() < 2) return;
    size_t i = s.size() - 1;
    while (i > 0) {
        // One pair becomes one character and the scan steps past both halves, so a quote that was
        // kept is not paired again. Four quotes in a row: i = 3 erases one, i = 1 erases another,
        // and two remain.
        if (s[i] == quote && s[i - 1] == quote) {
            s.erase(i, 1);
            // With i at 1 the pair was at the very start of the text; subtracting 2 from the
            // unsigned index would wrap.
            if (i < 2) break;
            i -= 2;
        } else {
            --i;
        }
    }
}

// Stores the low byte first. Data must already have room for two bytes, so SetDataSize comes
// before this call.
void PutInt16(TExpToken* t, uint16_t v) {
    t->Data[0] = static_cast<uint8_t>(v);
    t->Data[1] = static_cast<uint8_t>(v >> 8);
}

// Writes the low n bytes of v with the lowest first, whatever the byte order of the machine. For
// example, 258 with n = 4 is stored as 2, 1, 0, 0. Data must already hold n bytes.
void PutLE(TExpToken* t, uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) t->Data[size_t(i)] = static_cast<uint8_t>(v);
}

// Goes through an integer with the same bits, so that a double gets the same low-byte-first layout
// as the whole numbers.
void PutDouble(TExpToken* t, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    PutLE(t, bits, 8);
}

// Cuts silently at ShortStringMax bytes. Column names, table names and error messages pass through
// here, while a node's Text keeps its full length.
std::string ShortString(std::string s) {
    if (s.size() > ShortStringMax) s.resize(ShortStringMax);
    return s;
}

// The caller owns the returned node and has to put it into a holder or a parent node before
// calling something that can raise. A dataType of 0 is what columns and NULL get, since their type
// is not known while parsing.
TExpToken* NewNode(uint8_t kind, uint8_t code, const std::string& text, uint8_t dataType = 0) {
    TExpToken* t = NewExpToken();
    t->Kind = kind;
    t->Code = code;
    t->Text = text;
    t->DataType = dataType;
    return t;
}

}  // namespace

// Gives the current moment as a count of milliseconds, with the day number shifted by DateDelta.
// Dividing the result by MSecsPerDay gives the day and the remainder gives the time of day, which
// is how ParseKeywordConstant takes it apart.
double ExpressionClockNow() {
    framework::TDateTime now = framework::Now();
    // Rounding down rather than towards zero keeps the fraction of the day from being negative.
    double day = std::floor(now);
    int64_t ms = std::llround((now - day) * MSecsPerDay);
    // Rounding can reach a full day: a moment 0.3 ms before midnight rounds to 86,400,000 ms. It
    // is carried over as 0 ms of the next day, so that the time part stays below one day.
    if (ms >= MSecsPerDay) {
        day += 1;
        ms -= MSecsPerDay;
    }
    return (day + DateDelta) * MSecsPerDay + static_cast<double>(ms);
}

// Statement may be null. Sub-selects are then refused, and parameters are still parsed but not
// registered anywhere.
TExpressionParser::TExpressionParser(void* Owner, TQueryStatement* Statement)
    : Owner(Owner), Statement(Statement) {}

TExpressionParser::~TExpressionParser() {
    ClearExpression();
}

// ---- Scanner ----

void TExpressionParser::SetExpression(std::string_view Text) {
    // Resets the scanner without reading a token: the kind stays etEnd until the first NextToken
    // call.
    ClearExpression();
    // The extra zero byte is the end mark that the scanner loops stop at, so they need no length
    // checks. It also means that a zero byte inside the text ends the expression there.
    Buffer.assign(Text.size() + 1, '\0');
    std::memcpy(Buffer.data(), Text.data(), Text.size());
    // The size includes the end mark, so an empty text gives 1. A BufferSize of 0 is kept for the
    // state in which no expression is loaded.
    BufferSize = Buffer.size();
    ScanPos = TokenStart = TokenEnd = 0;
    FTokenKind = etEnd;
    MarkStart = PrevTokenEnd = NoPos;
}

// Leaves the parser in a state where NextToken reports etEnd and GetTokenText returns an empty
// text, without touching the released buffer.
void TExpressionParser::ClearExpression() {
    if (BufferSize == 0) return;
    Buffer.clear();
    Buffer.shrink_to_fit();
    BufferSize = 0;
    ScanPos = TokenStart = TokenEnd = 0;
    MarkStart = PrevTokenEnd = NoPos;
    FTokenKind = etEnd;
}

// Callers count on this not returning: several have no code for going on after an error, and
// DoParsePrimary has no return value behind its last call.
void TExpressionParser::RaiseParseError(const std::string& Message) const {
    RaiseEngineError(ErrorCode, {}, {}, DatabaseName, TableName, {}, {}, ShortString(Message));
}

// Skips blanks and comments, reads one token from ScanPos and returns its kind. At the end mark
// ScanPos does not move, so further calls keep returning etEnd. Symbols are returned one character
// at a time with the character itself as kind, which leaves pairs such as <= and || to the
// grammar.
uint8_t TExpressionParser::NextToken() {
    if (BufferSize == 0) {
        FTokenKind = etEnd;
        return FTokenKind;
    }
    // The cast to unsigned lets bytes from 128 up compare as positive numbers in the range tests
    // below.
    auto at = [&](size_t p) { return static_cast<uint8_t>(Buffer[p]); };
    // Taken before the blanks are skipped, so it is the exact end of the token being left behind.
    // GetMarkedText uses it to cut the text without trailing blanks.
    PrevTokenEnd = ScanPos;
    // Blanks and comments.
    for (;;) {
        while (at(ScanPos) >= 1 && at(ScanPos) <= 32) ++ScanPos;
        if (at(ScanPos) == '/' && at(ScanPos + 1) == '*') {
            size_t p = ScanPos + 2;
            while (at(p) != 0 && !(at(p) == '*' && at(p + 1) == '/')) ++p;
            if (at(p) == 0) RaiseParseError("Missing ending comment slash and asterisk in " + ContextText);
            ScanPos = p + 2;
            // Goes round again, since blanks or another comment may follow directly.
            continue;
        }
        break;
    }
    TokenStart = ScanPos;
    size_t p = ScanPos;
    uint8_t c = at(p);
    uint8_t kind;
    if (c == 0) {
        kind = etEnd;
    } else if (IsNameStart(c)) {
        while (IsNameChar(at(p))) ++p;
        kind = etName;
    } else if (c == '#') {
        // Takes digits only, and possibly none. The range check is left to ParseCharConstant.
        ++p;
        while (IsDigit(at(p))) ++p;
        kind = etCharConstant;
    } else if (c == '\'' || c == '"' || c == '[') {
        kind = c == '\'' ? etSingleQuoted : c == '"' ? etDoubleQuoted : etBracketName;
        // A quote closes itself, while a left bracket is closed by a right one.
        uint8_t close = c == '[' ? ']' : c;
        ++p;
        for (;;) {
            if (at(p) == 0) {
                // Unterminated: the token ends on the character before the terminating zero.
                ScanPos = TokenEnd = p > 0 ? p - 1 : 0;
                // GetTokenText chooses how to cut the text by the kind, so it has to be stored
                // before the message is built.
                FTokenKind = kind;
                const char* what = kind == etSingleQuoted   ? "Missing single quote after '"
                                   : kind == etDoubleQuoted ? "Missing double quote after '"
                                                            : "Missing right bracket after '";
                RaiseParseError(what + GetTokenText() + "'" + " in " + ContextText);
            }
            if (at(p) == close) {
                // A doubled quote is part of the text: 'it''s' is one token, and GetTokenText
                // later halves the pair. In a bracketed name the first right bracket ends the
                // token.
                if (kind != etBracketName && at(p + 1) == close) {
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
        // One past the closing delimiter. This field is set for delimited tokens; the others are
        // measured by ScanPos.
        TokenEnd = p;
    } else if (IsDigit(c)) {
        while (IsDigit(at(p))) ++p;
        // The form of the number is checked loosely here: a second full stop or E stays in the
        // same token, and ParseNumber leaves it to TextToFloat to refuse the whole.
        kind = etInteger;
        for (;;) {
            uint8_t d = at(p);
            if (IsDigit(d)) {
                ++p;
            } else if (d == '.' || d == 'E' || d == 'e') {
                ++p;
                kind = etFloat;
            } else if ((d == '+' || d == '-') && (at(p - 1) == 'E' || at(p - 1) == 'e')) {
                // A sign belongs to the number just behind an E. So 1.5E-3 is one token, while 1-2
                // gives 1, a minus sign and 2.
                ++p;
                kind = etFloat;
            } else {
                break;
            }
        }
    } else if (c == '.' && IsDigit(at(p + 1))) {
        // A full stop starts a number when a digit follows it; otherwise it falls to the last
        // branch and becomes the separator between table and column.
        ++p;
        kind = etFloat;
        for (;;) {
            uint8_t d = at(p);
            if (IsDigit(d) || d == 'E' || d == 'e')
                ++p;
            else if ((d == '+' || d == '-') && (at(p - 1) == 'E' || at(p - 1) == 'e'))
                ++p;
            else
                break;
        }
    } else {
        ++p;
        kind = c;
    }
    ScanPos = p;
    FTokenKind = kind;
    return kind;
}

// Returns the current token without its delimiters and with doubled quotes halved, and does not
// advance. Names come back in the case in which they were written.
std::string TExpressionParser::GetTokenText() const {
    if (BufferSize == 0) return {};
    std::string s;
    if (FTokenKind == etBracketName || FTokenKind == etSingleQuoted || FTokenKind == etDoubleQuoted) {
        // Between the delimiters; an unterminated token may leave nothing between them.
        size_t from = TokenStart + 1;
        // TokenEnd lies one past the closing delimiter, so this is the index of that delimiter.
        // For 'abc' at position 0, TokenEnd is 5 and the text is cut from 1 up to, but not
        // including, 4.
        size_t to = TokenEnd > 0 ? TokenEnd - 1 : 0;
        if (to > from) s = Buffer.substr(from, to - from);
    } else if (ScanPos > TokenStart) {
        s = Buffer.substr(TokenStart, ScanPos - TokenStart);
    }
    if (FTokenKind == etSingleQuoted) {
        UndoublePairs(s, '\'');
    } else if (FTokenKind == etDoubleQuoted) {
        UndoublePairs(s, '"');
    } else {
        // Bracketed names come here too, so pairs of either quote character inside the brackets
        // are halved: [a''b] gives a'b.
        UndoublePairs(s, '\'');
        UndoublePairs(s, '"');
    }
    return s;
}

// Compares without regard to case, and matches plain names alone. A bracketed or quoted word is
// therefore not taken as a keyword, which is how a column called [OR] can be written.
bool TExpressionParser::IsKeyword(std::string_view Word) const {
    return FTokenKind == etName &&
           AsciiSame(std::string_view(Buffer).substr(TokenStart, ScanPos - TokenStart), Word);
}

// Remembers where the current token starts. Call it while the first token of the wanted text is
// current, and GetMarkedText after parsing has moved past the last one.
void TExpressionParser::MarkTextStart() {
    MarkStart = TokenStart;
}

std::string TExpressionParser::GetMarkedText() const {
    // The result ends with the token before the current one, which is merely looked at. With the
    // mark on a in "a + b , c" and the comma current, PrevTokenEnd is 5 and the result is "a + b".
    // If no token was consumed since the mark, it is empty.
    if (MarkStart == NoPos || PrevTokenEnd == NoPos || PrevTokenEnd <= MarkStart) return {};
    std::string s;
    // Line breaks are dropped, not replaced by a blank; other blanks and comments stay in the
    // text.
    for (size_t i = MarkStart; i < PrevTokenEnd; ++i)
        if (Buffer[i] != '\r' && Buffer[i] != '\n') s += Buffer[i];
    return s;
}

// ---- Grammar helpers ----

void TExpressionParser::RaiseFound(const std::string& Prefix) const {
    // Prefix must end with an opening quote character, as the token text and the closing quote are
    // added here.
    RaiseParseError(Prefix + GetTokenText() + "'" + " in " + ContextText);
}

// Checks the current token and steps over it. Kind is either one of the et constants or the
// character of a single symbol.
void TExpressionParser::Expect(int Kind, const std::string& Prefix) {
    if (!IsTokenKind(Kind)) RaiseFound(Prefix);
    NextToken();
}

void TExpressionParser::ExpectKeyword(std::string_view Word, const std::string& Prefix) {
    if (!IsKeyword(Word)) RaiseFound(Prefix);
    NextToken();
}

// The text has to be fetched first, because NextToken overwrites the positions it is cut from.
// When used as an argument of NewNode it runs before the node exists, so a scanner error here
// leaves no node behind.
std::string TExpressionParser::ConsumeText() {
    std::string text = GetTokenText();
    NextToken();
    return text;
}

// Runs one grammar level as an entry into the parser. GuardDepth counts the entries that are still
// open, so the depth check and the parameter clean-up are done once, by the outermost entry, also
// when parsing re-enters through a wrapper.
TExpToken* TExpressionParser::Guarded(Level level, uint8_t Flags) {
    // The number of parameters registered before this parse. On failure the list is cut back to
    // it, which keeps parameters from earlier expressions of the same statement.
    size_t params = Statement != nullptr ? Statement->ParamTokens().size() : 0;
    ++GuardDepth;
    try {
        TExpTreeHolder t((this->*level)(Flags));
        // Long operator chains build deep trees without deep parsing; refuse them here, before
        // any recursive walk over the tree can run out of stack.
        if (GuardDepth == 1 && ExpTreeDepth(t.get()) > MaxExpTreeDepth)
            RaiseParseError("Expression too complex in " + ContextText);
        --GuardDepth;
        return t.release();
    } catch (...) {
        --GuardDepth;
        // The nodes were given back to the pool; the statement must not keep pointers to them.
        if (GuardDepth == 0 && Statement != nullptr && Statement->ParamTokens().size() > params)
            Statement->ParamTokens().resize(params);
        throw;
    }
}

// This wrapper and the ones below are entries at different precedence levels. A caller that wants
// a value without AND, OR or a comparison enters at ParseAdditive, for instance. The returned tree
// belongs to the caller.
TExpToken* TExpressionParser::ParseExpression(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseExpression, Flags);
}
TExpToken* TExpressionParser::ParseAnd(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseAnd, Flags);
}
TExpToken* TExpressionParser::ParseNot(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseNot, Flags);
}
TExpToken* TExpressionParser::ParseComparison(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseComparison, Flags);
}
TExpToken* TExpressionParser::ParseAdditive(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseAdditive, Flags);
}
TExpToken* TExpressionParser::ParseMultiplicative(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseMultiplicative, Flags);
}
TExpToken* TExpressionParser::ParseUnary(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParseUnary, Flags);
}
TExpToken* TExpressionParser::ParsePrimary(uint8_t Flags) {
    return Guarded(&TExpressionParser::DoParsePrimary, Flags);
}

// ---- Grammar ----

TExpToken* TExpressionParser::DoParseExpression(uint8_t Flags) {
    // The loop makes the operator group to the left: a OR b OR c becomes (a OR b) OR c. The
    // finished left side moves into the new node before the right side is parsed, so an error
    // there frees both through the node's holder.
    TExpTreeHolder left(DoParseAnd(Flags));
    while (IsKeyword("OR")) {
        TExpTreeHolder node(NewNode(tkBinary, ecOr, ConsumeText(), fldBoolean));
        node->Left = left.release();
        node->Right = DoParseAnd(Flags);
        left.reset(node.release());
    }
    return left.release();
}

TExpToken* TExpressionParser::DoParseAnd(uint8_t Flags) {
    // Built like the OR level. Since both operands come from here down, a OR b AND c becomes a OR
    // (b AND c).
    TExpTreeHolder left(DoParseNot(Flags));
    while (IsKeyword("AND")) {
        TExpTreeHolder node(NewNode(tkBinary, ecAnd, ConsumeText(), fldBoolean));
        node->Left = left.release();
        node->Right = DoParseNot(Flags);
        left.reset(node.release());
    }
    return left.release();
}

TExpToken* TExpressionParser::DoParseNot(uint8_t Flags) {
    // NOT takes a whole comparison as its operand, so NOT a = b means NOT (a = b).
    if (!IsKeyword("NOT")) return DoParseComparison(Flags);
    TExpTreeHolder node(NewNode(tkUnary, ecNot, ConsumeText(), fldBoolean));
    node->Left = DoParseComparison(Flags);
    return node.release();
}

// Reads what follows the keyword IN, with the opening parenthesis as current token. Code is ecIn
// or ecNotIn. Argument 0 of the result is the tested value; behind it come a sub-select, one
// packed list node or one node for each value.
TExpToken* TExpressionParser::ParseInPredicate(TExpToken* LeftOperand, uint8_t Code, const std::string& Text,
                                               uint8_t Flags) {
    // Takes over the operand at once, as the caller has released it and an error below would
    // otherwise lose it.
    TExpTreeHolder left(LeftOperand);
    const bool negated = Code == ecNotIn;
    const std::string op = negated ? "NOT IN" : "IN";
    Expect('(', "Expected left parentheses for " + op + " operator, instead found '");
    if (IsKeyword("SELECT")) {
        // A sub-select needs the flag and a statement, since the statement creates and keeps the
        // nested query.
        if ((Flags & AllowSubSelects) == 0 || Statement == nullptr)
            RaiseParseError("Sub-select queries are not allowed in " + ContextText);
        TExpTreeHolder node(NewNode(tkPredicate, negated ? ecNotInSelect : ecInSelect, Text, fldBoolean));
        node->SetArgument(0, left.release());
        // SELECT is read but not consumed, so it is still the current token when the nested query
        // starts parsing.
        TExpToken* sub = NewNode(tkSubSelect, 0, GetTokenText());
        node->SetArgument(1, sub);
        std::unique_ptr<TDataQuery> query = Statement->CreateQuery();
        TDataQuery* raw = query.get();
        // The statement takes over the query before it is parsed, and the node keeps a plain
        // pointer to it.
        Statement->AddQuery(std::move(query));
        raw->SubSelect = 1;
        sub->Query = raw;
        // The nested parse has to stop with the closing parenthesis as current token, which the
        // next line checks.
        raw->ParseStatement(true, false, nullptr);
        Expect(')', "Expected right parentheses for " + op + " operator, instead found '");
        return node.release();
    }
    TExpTreeHolder node(NewNode(tkPredicate, Code, Text, fldBoolean));
    node->SetArgument(0, left.release());
    // A long list of whole numbers and NULLs goes into one list node as it is read: a node per
    // value would cost hundreds of bytes each. Until the list is known to be long, and again
    // from its first other value on, the values are nodes of their own.
    std::string entries;
    // Also the state of the packing: 0 means undecided, with the values so far as nodes; a
    // positive number counts the packed entries; -1 means that packing is off for the rest of this
    // list.
    int entryCount = 0;
    // Turns the packed entries back into nodes in their old order, so a list ends up entirely
    // packed or entirely as nodes.
    auto unpack = [&] {
        for (int i = 0; i < entryCount; ++i) {
            uint8_t type;
            int64_t value;
            ConstantListEntry(reinterpret_cast<const uint8_t*>(entries.data()), i, type, value);
            // The empty slot is added before the node is made. If growing the vector failed
            // afterwards, the new node would have no owner.
            node->Arguments.push_back(nullptr);
            node->Arguments.back() = NewExpToken();
            SetConstantListLiteral(node->Arguments.back(), type, value);
        }
        entries.clear();
        entryCount = -1;  // packing is over for this list
    };
    // Takes over one parsed value and either packs it or appends it as a node. When it is packed,
    // held gives the node back on return.
    auto add = [&](TExpToken* value) {
        TExpTreeHolder held(value);
        uint8_t type;
        int64_t whole;
        const bool plain = entryCount >= 0 && ConstantListEntryOf(value, type, whole);
        // The argument count includes the tested value, so packing starts with the value that
        // brings the list to ConstantListMinimum. If that were 4, the count would be 4 once three
        // values are stored, and 4 + 1 > 4 holds for the fourth value.
        if (plain && (entryCount > 0 || node->ArgumentCount() + 1 > ConstantListMinimum)) {
            // Index 0 is the tested value and stays. The others are known to be packable, since a
            // value that was not would have set entryCount to -1.
            if (entryCount == 0) {
                // The list just became long: its values so far move into the entries.
                for (size_t i = 1; i < node->Arguments.size(); ++i) {
                    uint8_t t;
                    int64_t v;
                    ConstantListEntryOf(node->Arguments[i], t, v);
                    AppendConstantListEntry(entries, t, v);
                    FreeExpTree(node->Arguments[i]);
                }
                entryCount = static_cast<int>(node->Arguments.size()) - 1;
                // Drops the pointers to the nodes freed above, which leaves the tested value alone
                // in the list.
                node->Arguments.resize(1);
            }
            AppendConstantListEntry(entries, type, whole);
            ++entryCount;
            return;
        }
        if (!plain && entryCount > 0) unpack();
        // One unsuitable value in a list that is still short rules out packing, even if many whole
        // numbers follow.
        if (!plain && entryCount == 0) entryCount = -1;
        // The slot is made while held still owns the value, so a failure to grow the vector does
        // not lose the node.
        node->Arguments.push_back(nullptr);
        node->Arguments.back() = held.release();
    };
    add(DoParseAdditive(Flags));
    while (IsTokenKind(',')) {
        NextToken();
        add(DoParseAdditive(Flags));
    }
    Expect(')', "Expected right parentheses after " + op + " operator, instead found '");
    // Here the list stayed packed to its end, so the predicate has exactly two arguments: the
    // tested value and the list node with a copy of the entries.
    if (entryCount > 0) {
        TExpToken* list = NewNode(tkConstantList, 0, std::string());
        node->Arguments.push_back(list);
        list->SetDataSize(static_cast<int32_t>(entries.size()));
        std::memcpy(list->Data.get(), entries.data(), entries.size());
    }
    return node.release();
}

// Reads one value and at most one comparison or predicate behind it. There is no loop, so
// comparisons do not chain. Without an operator the value itself is returned, which is how plain
// arithmetic passes through this level.
TExpToken* TExpressionParser::DoParseComparison(uint8_t Flags) {
    TExpTreeHolder left(DoParseAdditive(Flags));
    // Moves the left side into the new node before the right side is parsed, as the other helpers
    // here do, so that an error frees both.
    auto binary = [&](uint8_t code, const std::string& text) {
        TExpTreeHolder node(NewNode(tkBinary, code, text, fldBoolean));
        node->Left = left.release();
        node->Right = DoParseAdditive(Flags);
        return node.release();
    };
    // Plain comparisons are accepted without this flag; the check comes before the predicate
    // keyword is consumed.
    auto requirePredicates = [&] {
        if ((Flags & AllowPredicates) == 0)
            RaiseParseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in " +
                            ContextText);
    };
    auto between = [&](uint8_t code, const std::string& text) {
        const bool negated = code == ecNotBetween;
        TExpTreeHolder node(NewNode(tkPredicate, code, text, fldBoolean));
        node->SetArgument(0, left.release());
        node->SetArgument(1, DoParseAdditive(Flags));
        // The bounds are parsed at the additive level, which stops at AND. In x BETWEEN 1 AND 5
        // AND y = 2 the first AND is taken here, and the second is left for DoParseAnd.
        ExpectKeyword("AND", std::string("Expected AND operator in ") +
                                 (negated ? "NOT BETWEEN" : "BETWEEN") + " operator, instead found '");
        node->SetArgument(2, DoParseAdditive(Flags));
        return node.release();
    };
    auto like = [&](uint8_t code, const std::string& text) {
        TExpTreeHolder node(NewNode(tkPredicate, code, text, fldBoolean));
        node->SetArgument(0, left.release());
        node->SetArgument(1, DoParseAdditive(Flags));
        return node.release();
    };

    if (IsTokenKind('=')) {
        NextToken();
        return binary(ecEqual, "=");
    }
    if (IsTokenKind('<')) {
        NextToken();
        // The scanner delivers < and > as separate tokens, so blanks between them are accepted.
        // The node's Text gets one fixed spelling, whichever way it was written.
        if (IsTokenKind('>')) {
            NextToken();
            return binary(ecNotEqual, "< >");
        }
        if (IsTokenKind('=')) {
            NextToken();
            return binary(ecLessOrEqual, "< =");
        }
        return binary(ecLess, "<");
    }
    if (IsTokenKind('>')) {
        NextToken();
        if (IsTokenKind('=')) {
            NextToken();
            return binary(ecGreaterOrEqual, "> =");
        }
        return binary(ecGreater, ">");
    }
    // A NOT behind a value belongs to the predicate, unlike the one that DoParseNot handles in
    // front of a comparison.
    if (IsKeyword("NOT")) {
        requirePredicates();
        std::string notText = ConsumeText();
        if (IsKeyword("BETWEEN")) return between(ecNotBetween, notText + " " + ConsumeText());
        if (IsKeyword("LIKE")) return like(ecNotLike, notText + " " + ConsumeText());
        if (IsKeyword("IN")) {
            std::string text = notText + " " + ConsumeText();
            return ParseInPredicate(left.release(), ecNotIn, text, Flags);
        }
        RaiseFound("Unknown or unexpected symbol '");
    }
    if (IsKeyword("LIKE")) {
        requirePredicates();
        return like(ecLike, ConsumeText());
    }
    if (IsKeyword("BETWEEN")) {
        requirePredicates();
        return between(ecBetween, ConsumeText());
    }
    if (IsKeyword("IN")) {
        requirePredicates();
        std::string text = ConsumeText();
        return ParseInPredicate(left.release(), ecIn, text, Flags);
    }
    if (IsKeyword("IS")) {
        requirePredicates();
        std::string text = ConsumeText();
        // IS NULL becomes an ordinary equality node, and IS NOT NULL an inequality node, with a
        // NULL constant on the right. The tree for a = NULL has the same shape, and the node's
        // Text is what tells them apart.
        uint8_t code = ecEqual;
        if (IsKeyword("NOT")) {
            text += " " + ConsumeText();
            code = ecNotEqual;
        }
        if (!IsKeyword("NULL"))
            RaiseParseError("Unknown or unexpected symbol '" + GetTokenText() + "'" + " found in " +
                            ContextText);
        std::string nullText = ConsumeText();
        TExpTreeHolder node(NewNode(tkBinary, code, text + " " + nullText, fldBoolean));
        node->Left = left.release();
        TExpToken* nullConstant = NewNode(tkConstant, 0, "NULL");
        nullConstant->IsNull = true;
        node->Right = nullConstant;
        return node.release();
    }
    return left.release();
}

TExpToken* TExpressionParser::DoParseAdditive(uint8_t Flags) {
    // The loop groups to the left, so 9 - 4 - 3 becomes (9 - 4) - 3, which gives 2 and not 8.
    TExpTreeHolder left(DoParseMultiplicative(Flags));
    for (;;) {
        uint8_t code;
        std::string text;
        if (IsTokenKind('+')) {
            code = ecAdd;
            text = ConsumeText();
        } else if (IsTokenKind('-')) {
            code = ecSubtract;
            text = ConsumeText();
        } else if (IsTokenKind('|')) {
            // The scanner returns single bars, so the second one is checked here.
            NextToken();
            if (!IsTokenKind('|'))
                RaiseFound(
                    "Second concatenation symbol '|' expected after first concatentation symbol, instead "
                    "found '");
            NextToken();
            // Concatenation shares its code with addition; the Text "||" records how it was
            // written.
            code = ecAdd;
            text = "||";
        } else {
            break;
        }
        // The left operand's type serves as a first value for the result type. It is 0 when that
        // operand is a column.
        TExpTreeHolder node(NewNode(tkBinary, code, text, left->DataType));
        node->Left = left.release();
        node->Right = DoParseMultiplicative(Flags);
        left.reset(node.release());
    }
    return left.release();
}

TExpToken* TExpressionParser::DoParseMultiplicative(uint8_t Flags) {
    // Operands come from the unary level, so a + b * c becomes a + (b * c), and a / b * c becomes
    // (a / b) * c.
    TExpTreeHolder left(DoParseUnary(Flags));
    while (IsTokenKind('*') || IsTokenKind('/')) {
        uint8_t code = IsTokenKind('*') ? ecMultiply : ecDivide;
        TExpTreeHolder node(NewNode(tkBinary, code, ConsumeText(), left->DataType));
        node->Left = left.release();
        node->Right = DoParseUnary(Flags);
        left.reset(node.release());
    }
    return left.release();
}

TExpToken* TExpressionParser::DoParseUnary(uint8_t Flags) {
    // One sign is accepted in front of a primary. A second sign directly behind it reaches
    // DoParsePrimary and raises an error there.
    if (!IsTokenKind('+') && !IsTokenKind('-')) return DoParsePrimary(Flags);
    uint8_t code = IsTokenKind('-') ? ecNegate : ecPlusSign;
    TExpTreeHolder node(NewNode(tkUnary, code, ConsumeText()));
    node->Left = DoParsePrimary(Flags);
    // The type is copied after the operand is parsed, because it is not known when the node is
    // made.
    node->DataType = node->Left->DataType;
    return node.release();
}

// Called with the full stop as current token and the part before it already consumed. Text keeps
// the whole qualified name, while ColumnName and TableName hold the separate parts.
TExpToken* TExpressionParser::ParseQualifiedColumn(const std::string& Qualifier, uint8_t Flags) {
    NextToken();  // the full stop
    bool star = IsTokenKind('*');
    if (!IsNameToken() && !star)
        RaiseFound(
            "Symbol or string expression expected after table correlation name separator '.', instead "
            "found '");
    // Checked before a node is made. Table.* needs the same flag as a lone star.
    if (star && (Flags & AllowAllColumns) == 0)
        RaiseParseError("* (all columns) symbol is not allowed in " + ContextText);
    std::string column = ConsumeText();
    TExpToken* node = NewNode(tkColumn, 0, Qualifier + "." + column);
    node->ColumnName = ShortString(column);
    node->TableName = ShortString(ExtractTableName(Qualifier, ".DAT"));
    return node;
}

// Stores a number in the smallest of three forms that fits: a 4-byte integer, an 8-byte integer or
// a double. The token has no sign, so -5 arrives here as 5 and DoParseUnary adds the negation.
TExpToken* TExpressionParser::ParseNumber() {
    std::string text = GetTokenText();
    TExpTreeHolder node(NewNode(tkConstant, 0, text));
    int64_t v;
    bool done = false;
    if (IsTokenKind(etInteger) && TextToInt64(text, v)) {
        // As the sign is applied later, -2147483648 is parsed as 2147483648, which is one above
        // INT32_MAX and so becomes an fldLargeInt under a negation.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            node->DataType = fldInteger;
            node->SetDataSize(4);
            PutLE(node.get(), static_cast<uint64_t>(v), 4);
        } else {
            node->DataType = fldLargeInt;
            node->SetDataSize(8);
            PutLE(node.get(), static_cast<uint64_t>(v), 8);
        }
        done = true;
    }
    // Reached by numbers with a full stop or an exponent, and by whole numbers that TextToInt64
    // refuses.
    if (!done) {
        try {
            double d = TextToFloat(text);
            node->DataType = fldFloat;
            node->SetDataSize(8);
            PutDouble(node.get(), d);
        } catch (const framework::EConvertError&) {
            RaiseParseError("Constant '" + text + "'" + " is not a valid number " + " in " + ContextText);
        }
    }
    // This can raise a scanner error for the next token; the holder still owns the node at that
    // point.
    NextToken();
    return node.release();
}

// Turns a character code into a string constant of one character: #65 gives the bytes 65 and 0.
TExpToken* TExpressionParser::ParseCharConstant() {
    std::string text = GetTokenText();
    if (text.empty() || text[0] != '#')
        RaiseParseError("Internal character constant parse error in " + ContextText);
    std::string digits = text.substr(1);
    int64_t v = -1;
    // A number that cannot be converted is set to -1, so it ends in the same range error as 256
    // does.
    if (!TextToInt64(digits, v)) v = -1;
    if (v < 0 || v > 255)
        RaiseParseError(std::string("Character constants (#) must be within the range of ") + "0" + " to " +
                        "255" + " in " + ContextText);
    // The next token is read first: a scanner error there must not strand the new node.
    NextToken();
    TExpToken* node = NewNode(tkConstant, 0, digits, fldString);
    // One character and its terminating zero, the same layout as for quoted strings.
    node->SetDataSize(2);
    node->Data[0] = static_cast<uint8_t>(v);
    node->Data[1] = 0;
    return node;
}

// Returns null and leaves the token alone if the word is no constant; DoParsePrimary then goes on
// to treat it as a name.
TExpToken* TExpressionParser::ParseKeywordConstant() {
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        bool value = IsKeyword("TRUE");
        TExpToken* node = NewNode(tkConstant, 0, ConsumeText(), fldBoolean);
        // Booleans are stored as a 16-bit 1 or 0.
        node->SetDataSize(2);
        PutInt16(node, value ? 1 : 0);
        return node;
    }
    if (IsKeyword("NULL")) {
        TExpToken* node = NewNode(tkConstant, 0, ConsumeText());
        // NULL is marked by the flag and carries neither data nor a type.
        node->IsNull = true;
        return node;
    }
    const char* names[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"};
    for (int which = 0; which < 3; ++which) {
        if (!IsKeyword(names[which])) continue;
        std::string text = ConsumeText();
        // The parentheses are optional, but an opening one must be closed at once.
        if (IsTokenKind('(')) {
            NextToken();
            Expect(')', std::string("Right parentheses expected after first ") + names[which] +
                            " function parentheses, instead found '");
        }
        // The clock is read while parsing and the result stored as a constant, so evaluating the
        // tree repeatedly gives the same moment until the text is parsed again.
        double now = ExpressionClockNow();
        int64_t ms = static_cast<int64_t>(now);
        TExpToken* node = NewNode(tkConstant, 0, text);
        if (which == 0) {
            node->DataType = fldDate;
            node->SetDataSize(4);
            // The date is the whole number of days and the time the milliseconds left over. With
            // 86,400,000 ms in a day, 435,600,000 gives day 5 and 3,600,000 ms, which is one
            // o'clock.
            PutLE(node, static_cast<uint64_t>(ms / MSecsPerDay), 4);
        } else if (which == 1) {
            node->DataType = fldTime;
            node->SetDataSize(4);
            PutLE(node, static_cast<uint64_t>(ms % MSecsPerDay), 4);
        } else {
            node->DataType = fldTimestamp;
            node->SetDataSize(8);
            PutDouble(node, now);
        }
        return node;
    }
    return nullptr;
}

// Expects the aggregate keyword as current token; DoParsePrimary has already matched it. The flag
// is checked first, so a forbidden aggregate is reported whatever follows it.
TExpToken* TExpressionParser::ParseAggregate(uint8_t Flags) {
    std::string name = GetTokenText();
    if ((Flags & AllowAggregates) == 0)
        RaiseParseError("Aggregate functions are not allowed in " + ContextText);
    NextToken();
    Expect('(',
           "Left parentheses expected after aggregate function '" + name + "'" + ", instead found " + "'");
    TExpTreeHolder node(NewNode(tkFunction, AggregateCode(name), name));
    // Flags are passed on unchanged, so a star as argument is accepted by DoParsePrimary just when
    // AllowAllColumns is set.
    node->SetArgument(0, DoParseAdditive(Flags));
    Expect(')',
           "Right parentheses expected after aggregate " + name + " function argument, instead found " + "'");
    return node.release();
}

// Looks the current word up in the function table and parses the arguments in the form given by
// the entry's Syntax. It returns null without consuming a token if the word is no function; after
// a match, each deviation raises an error.
TExpToken* TExpressionParser::ParseFunction(uint8_t Flags) {
    const TExpFunction* f = nullptr;
    for (const TExpFunction& candidate : ExpFunctions())
        if (candidate.Syntax != TExpArgumentSyntax::Aggregate && f == nullptr && IsKeyword(candidate.Keyword))
            f = &candidate;
    if (f == nullptr) return nullptr;

    const std::string name = f->Keyword;
    const std::string text = ConsumeText();
    // A function keyword must be followed by a parenthesis, so a column of the same name has to be
    // written in brackets or behind a table name.
    Expect('(', "Left parentheses expected after " + name + " keyword, instead found '");
    uint8_t code = f->Code;
    if (f->Variant != nullptr) {
        // The keyword after the parenthesis picks the entry of the same function.
        code = 0;
        // Entries with the same Syntax are variants of one function. Code 0 stands for no match
        // here, so an entry with a Variant needs another code.
        for (const TExpFunction& variant : ExpFunctions())
            if (variant.Syntax == f->Syntax && IsKeyword(variant.Variant)) code = variant.Code;
        if (code == 0 && f->Syntax == TExpArgumentSyntax::Trim)
            RaiseFound("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
        if (code == 0)
            RaiseFound(
                "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected "
                "after EXTRACT keyword, instead found '");
        NextToken();
        // EXTRACT(YEAR FROM d) has FROM right behind the variant word, so it is consumed here.
        // TRIM(LEADING 'x' FROM s) has an argument in between, and its FROM is handled in the
        // switch.
        if (f->Syntax == TExpArgumentSyntax::Extract)
            ExpectKeyword("FROM",
                          "FROM keyword expected after second EXTRACT function argument, instead found '");
    }
    // Text keeps the spelling of the source, while the error messages use the keyword from the
    // table.
    TExpTreeHolder node(NewNode(tkFunction, code, text, f->DataType));
    auto arg = [&](TExpToken* t) { node->Arguments.push_back(t); };
    auto close = [&](const std::string& message) { Expect(')', message); };
    // Each separator is checked by itself, so IF(a THEN b, c) is accepted as well as the two
    // uniform forms.
    auto thenOrComma = [&](const char* word, const char* ordinal) {
        if (IsKeyword(word) || IsTokenKind(',')) {
            NextToken();
            return;
        }
        RaiseFound(std::string(word) + " keyword or comma expected after " + ordinal + " " + name +
                   " function argument, instead found '");
    };

    switch (f->Syntax) {
        case TExpArgumentSyntax::Single:
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after " + name + " function argument, instead found '");
            break;
        case TExpArgumentSyntax::Substring:
            // Arguments are stored in the order of writing, here as in the other forms. The third
            // is present only if FOR was written, so readers of the node must check the argument
            // count.
            arg(DoParseAdditive(Flags));
            ExpectKeyword("FROM",
                          "FROM keyword expected after first SUBSTRING function argument, instead found '");
            arg(DoParseAdditive(Flags));
            if (IsKeyword("FOR")) {
                NextToken();
                arg(DoParseAdditive(Flags));
            }
            close("Right parentheses expected after SUBSTRING function arguments, instead found '");
            break;
        case TExpArgumentSyntax::Replace:
            arg(DoParseAdditive(Flags));
            ExpectKeyword("WITH",
                          "WITH keyword expected after first REPLACE function argument, instead found '");
            arg(DoParseAdditive(Flags));
            ExpectKeyword("IN",
                          "IN keyword expected after second REPLACE function argument, instead found '");
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after REPLACE function arguments, instead found '");
            break;
        case TExpArgumentSyntax::SearchIn:
            arg(DoParseAdditive(Flags));
            ExpectKeyword("IN",
                          "IN keyword expected after first " + name + " function argument, instead found '");
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after " + name + " function arguments, instead found '");
            break;
        case TExpArgumentSyntax::Cast:
            arg(DoParseAdditive(Flags));
            ExpectKeyword("AS", "AS keyword expected after first CAST function argument, instead found '");
            // Overwrites the type from the function table with the target type and puts its length
            // or precision and scale behind the value: CAST(x AS DECIMAL(10,2)) ends with the
            // arguments x, 10 and 2.
            ParseDataType(node.get(), Flags, false);
            close("Right parentheses expected after CAST function arguments, instead found '");
            break;
        case TExpArgumentSyntax::Trim:
            // Parsed at the primary level, so a compound expression needs parentheses here.
            arg(DoParsePrimary(Flags));
            ExpectKeyword("FROM",
                          "FROM keyword expected after second TRIM function argument, instead found '");
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after TRIM function arguments, instead found '");
            break;
        case TExpArgumentSyntax::Extract:
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after EXTRACT function arguments, instead found '");
            break;
        case TExpArgumentSyntax::RoundTo:
            arg(DoParseAdditive(Flags));
            // The result takes its type, size and scale from the rounded value, replacing the type
            // from the function table.
            node->DataType = node->Arguments[0]->DataType;
            node->DataSize = node->Arguments[0]->DataSize;
            node->Scale = node->Arguments[0]->Scale;
            if (IsKeyword("TO")) {
                NextToken();
                arg(DoParsePrimary(Flags));
            }
            close("Right parentheses expected after ROUND function arguments, instead found '");
            break;
        case TExpArgumentSyntax::ThenElse:
            // The condition of IF may be a predicate; the tested value of IFNULL may not.
            arg(DoParseExpression(f->Code == ecIf ? uint8_t(Flags | AllowPredicates) : Flags));
            thenOrComma("THEN", "first");
            arg(DoParseAdditive(Flags));
            thenOrComma("ELSE", "second");
            arg(DoParseAdditive(Flags));
            close("Right parentheses expected after " + name + " function arguments, instead found '");
            break;
        case TExpArgumentSyntax::List:
            // Read outside the loop, so an empty argument list is an error.
            arg(DoParseAdditive(Flags));
            while (IsTokenKind(',')) {
                NextToken();
                arg(DoParseAdditive(Flags));
            }
            close("Expected right parentheses after COALESCE expression arguments, instead found '");
            break;
        case TExpArgumentSyntax::TextIn:
            arg(DoParseAdditive(Flags));
            ExpectKeyword("IN",
                          "IN keyword expected after first " + name + " function argument, instead found '");
            arg(DoParsePrimary(Flags));
            close("Right parentheses expected after " + name + " function argument, instead found '");
            break;
        case TExpArgumentSyntax::TableName:
            arg(DoParsePrimary(Flags));
            close("Right parentheses expected after " + name + " function argument, instead found '");
            break;
        case TExpArgumentSyntax::Aggregate:
            break;
    }
    return node.release();
}

// Parses one operand: a constant, column, function call, parameter or parenthesised expression. A
// name is tried as aggregate, function and keyword constant in turn, and becomes a column if none
// of them matches.
TExpToken* TExpressionParser::DoParsePrimary(uint8_t Flags) {
    // Counts the open calls of this method. As the destructor counts down, the depth is also right
    // after an exception, and the parser can be used again.
    struct Nesting {
        int& Depth;
        explicit Nesting(int& depth) : Depth(depth) { ++Depth; }
        ~Nesting() { --Depth; }
    } nesting(PrimaryDepth);
    // Parentheses and function arguments come back to this method, so the limit stops text such as
    // a long run of opening parentheses before the call stack runs out.
    if (PrimaryDepth > MaxExpNesting) RaiseParseError("Expression nested too deeply in " + ContextText);
    switch (FTokenKind) {
        case etName: {
            for (const TExpFunction& f : ExpFunctions())
                if (f.Syntax == TExpArgumentSyntax::Aggregate && IsKeyword(f.Keyword))
                    return ParseAggregate(Flags);
            if (TExpToken* f = ParseFunction(Flags)) return f;
            if (TExpToken* c = ParseKeywordConstant()) return c;
            std::string name = ConsumeText();
            // The known functions were tried above, so a name followed by a parenthesis is an
            // unknown one and not a column.
            if (IsTokenKind('('))
                RaiseParseError("Unknown or unexpected function '" + name + "'" + " found in " + ContextText);
            if (IsTokenKind('.')) return ParseQualifiedColumn(name, Flags);
            TExpToken* node = NewNode(tkColumn, 0, name);
            node->ColumnName = ShortString(name);
            return node;
        }
        case etBracketName: {
            std::string name = ConsumeText();
            if (IsTokenKind('.')) return ParseQualifiedColumn(name, Flags);
            TExpToken* node = NewNode(tkColumn, 0, name);
            node->ColumnName = ShortString(name);
            return node;
        }
        case etSingleQuoted:
        case etDoubleQuoted: {
            std::string text = ConsumeText();
            // Quoted text in front of a full stop is a table name; otherwise it is a string
            // constant, with double quotes as well as single ones.
            if (IsTokenKind('.')) return ParseQualifiedColumn(text, Flags);
            TExpToken* node = NewNode(tkConstant, 0, text, fldString);
            // The size includes the terminating zero, so 'abc' takes 4 bytes.
            node->SetDataSize(static_cast<int32_t>(text.size()) + 1);
            std::memcpy(node->Data.get(), text.data(), text.size());
            node->Data[text.size()] = 0;
            // An empty string literal counts as NULL, although its data holds the terminating
            // zero.
            node->IsNull = text.empty();
            return node;
        }
        case etCharConstant:
            return ParseCharConstant();
        case etInteger:
        case etFloat:
            return ParseNumber();
        case '(': {
            NextToken();
            // Starts again at the lowest precedence. The parentheses leave no node of their own,
            // as the shape of the tree carries the grouping.
            TExpTreeHolder node(DoParseExpression(Flags));
            Expect(')', "Right parentheses expected, instead found '");
            return node.release();
        }
        case '*': {
            // A star counts as all columns where an operand is expected; behind an operand
            // DoParseMultiplicative takes it as multiplication.
            if ((Flags & AllowAllColumns) == 0)
                RaiseParseError("* (all columns) symbol is not allowed in " + ContextText);
            NextToken();
            TExpToken* node = NewNode(tkColumn, 0, "*");
            node->ColumnName = "*";
            return node;
        }
        case '?': {
            if ((Flags & AllowParameters) == 0)
                RaiseParseError("Parameters are not allowed in " + ContextText);
            NextToken();
            TExpToken* node = NewNode(tkConstant, 0, "?");
            node->IsParam = true;
            // The statement gets a plain pointer in the order in which the question marks are
            // read, while the tree owns the node. Guarded removes the pointer again if the parse
            // fails.
            if (Statement != nullptr) Statement->ParamTokens().push_back(node);
            return node;
        }
        default:
            RaiseParseError("Unknown or unexpected symbol '" + GetTokenText() + "'" + " found in " +
                            ContextText);
    }
}

// Reads a type name and its arguments into Node. Slot 0 is left alone, because for CAST it holds
// the value; length or precision goes to slot 1 and a second argument to slot 2.
void TExpressionParser::ParseDataType(TExpToken* Node, uint8_t Flags, bool Optional) {
    enum Shape { NoArgs, NumberArgs, LengthArg, BlobArgs };
    struct TypeName {
        const char* Name;
        uint8_t DataType;
        int SubType;  // -1: left as it is
        Shape Args;
    };
    // Several names share one type and differ in SubType or in the arguments they take. A new name
    // needs just a row here, provided it fits one of the four shapes.
    static const TypeName types[] = {
        {"SMALLINT", fldSmallInt, -1, NoArgs},
        {"WORD", fldWord, -1, NoArgs},
        {"INTEGER", fldInteger, -1, NoArgs},
        {"INT", fldInteger, -1, NoArgs},
        {"LARGEINT", fldLargeInt, -1, NoArgs},
        {"AUTOINC", fldInteger, fldstAutoInc, NoArgs},
        {"DECIMAL", fldBCD, -1, NumberArgs},
        {"NUMERIC", fldBCD, -1, NumberArgs},
        {"FLOAT", fldFloat, -1, NumberArgs},
        {"MONEY", fldFloat, fldstMoney, NoArgs},
        {"CHARACTER", fldString, -1, LengthArg},
        {"CHAR", fldString, -1, LengthArg},
        {"VARCHAR", fldString, -1, LengthArg},
        {"BYTES", fldBytes, -1, LengthArg},
        {"VARBYTES", fldBytes, -1, LengthArg},
        {"BINARY", fldBytes, -1, LengthArg},
        {"VARBINARY", fldBytes, -1, LengthArg},
        {"DATE", fldDate, -1, NoArgs},
        {"TIME", fldTime, -1, NoArgs},
        {"TIMESTAMP", fldTimestamp, -1, NoArgs},
        {"BOOLEAN", fldBoolean, -1, NoArgs},
        {"BOOL", fldBoolean, -1, NoArgs},
        {"BIT", fldBoolean, -1, NoArgs},
        {"BLOB", fldBlob, fldstBinary, BlobArgs},
        {"LONGVARBINARY", fldBlob, fldstBinary, NoArgs},
        {"LONGVARCHAR", fldBlob, fldstMemo, NoArgs},
        {"MEMO", fldBlob, fldstMemo, NoArgs},
        {"GRAPHIC", fldBlob, fldstGraphic, NoArgs},
    };
    const TypeName* type = nullptr;
    for (const auto& candidate : types) {
        if (IsKeyword(candidate.Name)) {
            type = &candidate;
            break;
        }
    }
    if (type == nullptr) {
        // Node and the current token are unchanged here, so the caller can go on with the same
        // token.
        if (Optional) return;
        RaiseFound("SQL data type keyword expected, instead found '");
    }
    NextToken();
    const std::string name = type->Name;
    int subType = type->SubType;
    switch (type->Args) {
        case NoArgs:
            break;
        case NumberArgs:
            if (IsTokenKind('(')) {
                NextToken();
                Node->SetArgument(1, DoParsePrimary(Flags));
                if (IsTokenKind(')')) {
                    NextToken();
                    // Leaves the switch with one argument: DECIMAL(10) fills slot 1 and not slot
                    // 2.
                    break;
                }
                Expect(',', "Comma expected after first " + name + " argument, instead found '");
                Node->SetArgument(2, DoParsePrimary(Flags));
                Expect(')',
                       "Right parentheses expected after " + name + " data type arguments, instead found '");
            }
            break;
        case LengthArg:
            // These types require a length, whereas the parentheses of the number types and of
            // BLOB may be left out.
            Expect('(', "Left parentheses expected after " + name + " data type, instead found '");
            Node->SetArgument(1, DoParsePrimary(Flags));
            Expect(')', "Right parentheses expected after " + name + " data type arguments, instead found '");
            break;
        case BlobArgs:
            if (IsTokenKind('(')) {
                NextToken();
                Node->SetArgument(1, DoParsePrimary(Flags));
                Expect(',', "Comma expected after first BLOB argument, instead found '");
                Node->SetArgument(2, DoParsePrimary(Flags));
                Expect(')', "Right parentheses expected after BLOB data type arguments, instead found '");
                // With arguments, the subtype is stored as 0 instead of fldstBinary; the written
                // arguments stay in slots 1 and 2.
                subType = 0;
            }
            break;
    }
    // The type is set after the arguments have been parsed, so an error in them leaves the type of
    // Node as it was.
    Node->DataType = type->DataType;
    if (subType >= 0) Node->SubType = static_cast<uint8_t>(subType);
}

// True for UPPER applied directly to a column, as in UPPER(Name), and false for UPPER(a || b),
// whose argument is a binary node. A null Node gives false.
bool TExpressionParser::IsUpperOfColumn(const TExpToken* Node) {
    return Node != nullptr && Node->Kind == tkFunction && Node->Code == ecUpper &&
           Node->ArgumentCount() == 1 && Node->Arguments[0] != nullptr &&
           Node->Arguments[0]->Kind == tkColumn;
}

// Looks at the function code alone and not at the arguments. A null Node gives false.
bool TExpressionParser::IsTextSearchCall(const TExpToken* Node) {
    return Node != nullptr && Node->Kind == tkFunction && Node->Code == ecTextSearch;
}

}  // namespace dbengine
