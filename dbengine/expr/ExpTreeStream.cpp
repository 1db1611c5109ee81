/*
 * Turns expression trees into flat bytes and back, and rewires trees for the linked layout.
 * Writing reserves a node's record, writes its children behind it and then fills the record in,
 * since only then are the child offsets known. Reading consumes the records in that same order and
 * builds new tokens, giving up on the first item that does not fit. Conversion first checks the
 * whole tree and only then moves links, so a refusal never leaves it half rewired. A tree meant
 * for the linked layout is converted before it is written, because that layout does not write
 * argument lists.
 */
#include "dbengine/expr/ExpTreeStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbengine/expr/ExpFunctions.h"

namespace dbengine {

namespace {

// Stores the low n bytes of v, lowest first: 300 in two bytes becomes 2C 01. Shifting makes the
// result independent of the machine's byte order.
void PutLE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t GetLE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

class TRecordWriter {
public:
    // The buffer is held by reference and addressed by index, because a resize may move its
    // storage and would invalidate a raw pointer.
    TRecordWriter(std::vector<uint8_t>& buffer, size_t pos) : Buffer(buffer), Pos(pos) {}
    void Item(const void* bytes, size_t n) {
        if (Buffer.size() < Pos + 4 + n) Buffer.resize(Pos + 4 + n);
        PutLE(Buffer.data() + Pos, n, 4);
        if (n > 0) std::memcpy(Buffer.data() + Pos + 4, bytes, n);
        Pos += 4 + n;
    }
    // n may be at most 8, the size of the local array.
    void Number(uint64_t v, int n) {
        uint8_t b[8];
        PutLE(b, v, n);
        Item(b, static_cast<size_t>(n));
    }
    std::vector<uint8_t>& Buffer;
    size_t Pos;
};

int32_t WriteNode(TExpToken* t, std::vector<uint8_t>& buffer, int32_t p, TExpTreeLayout layout) {
    // The children start right behind this record, so SerializedSize must count exactly the bytes
    // written below. With a one-byte Text, no column name and no value, a root in the argument
    // layout takes 107 bytes and its first child lies at offset 107.
    int32_t next = p + SerializedSize(t, layout);
    if (buffer.size() < static_cast<size_t>(next)) buffer.resize(static_cast<size_t>(next));
    // Offsets left from an earlier write are cleared first, since 0 is what marks a link as
    // absent.
    t->LeftOffset = t->RightOffset = t->ThirdOffset = t->ArgumentsOffset = 0;
    if (t->Left != nullptr) {
        t->LeftOffset = next;
        next = WriteNode(t->Left, buffer, next, layout);
    }
    if (t->Right != nullptr) {
        t->RightOffset = next;
        next = WriteNode(t->Right, buffer, next, layout);
    }
    if (layout == TExpTreeLayout::Arguments && !t->Arguments.empty()) {
        // One offset serves the whole list: it names the first argument's record, and the others
        // follow it, each behind the subtree of the one before.
        t->ArgumentsOffset = next;
        for (TExpToken* a : t->Arguments) {
            // A hole in the list travels as an empty record of kind 0 and comes back as a hole.
            TExpTreeHolder hole;
            if (a == nullptr) {
                hole.reset(NewExpToken());
                hole->SetCapacity(0);
                a = hole.get();
            }
            next = WriteNode(a, buffer, next, layout);
        }
    }
    if (layout == TExpTreeLayout::Linked && t->Third != nullptr) {
        t->ThirdOffset = next;
        next = WriteNode(t->Third, buffer, next, layout);
    }
    // The record is filled in only now, when the recursive calls have set all offsets. The order
    // of items here must match the order in TTreeReader::Node.
    TRecordWriter w(buffer, static_cast<size_t>(p));
    w.Item(t->Text.data(), t->Text.size());
    w.Number(t->Kind, 1);
    w.Number(t->Code, 1);
    w.Number(t->OptimizeLevel, 1);
    w.Item(t->ColumnName.data(), t->ColumnName.size());
    w.Number(t->FieldNo, 2);
    // A negative DataSize is written as 0, as SerializedSize counts it. When DataSize exceeds the
    // buffer, the rest is zeros: size 10 with capacity 4 gives four bytes of data and six zeros.
    const int32_t size = std::max(0, t->DataSize);
    w.Number(static_cast<uint32_t>(size), 4);
    std::vector<uint8_t> value(static_cast<size_t>(size), 0);
    if (size > 0 && t->Capacity > 0)
        std::memcpy(value.data(), t->Data.get(), static_cast<size_t>(std::min(size, t->Capacity)));
    w.Item(value.data(), value.size());
    w.Number(t->IsNull ? 1 : 0, 1);
    w.Number(static_cast<uint32_t>(t->CompareLength), 4);
    w.Number(t->CaseInsensitive ? 1 : 0, 1);
    w.Number(t->DataType, 1);
    w.Number(t->SubType, 1);
    w.Number(t->Scale, 1);
    w.Number(static_cast<uint32_t>(t->LeftOffset), 4);
    w.Number(static_cast<uint32_t>(t->RightOffset), 4);
    if (layout == TExpTreeLayout::Arguments) {
        w.Number(static_cast<uint32_t>(t->Arguments.size()), 4);
        w.Number(static_cast<uint32_t>(t->ArgumentsOffset), 4);
    } else {
        w.Number(static_cast<uint32_t>(t->ThirdOffset), 4);
    }
    return next;
}

class TTreeReader {
public:
    const uint8_t* Buffer;
    size_t Size;
    size_t Pos = 0;

    // Reads one item; false when its length or bytes run past the buffer.
    bool Item(const uint8_t*& bytes, uint32_t& n) {
        // Pos never passes Size, so the subtraction cannot wrap. Comparing n with what remains,
        // instead of adding it to Pos, keeps a huge length from overflowing the check.
        if (Size - Pos < 4) return false;
        n = static_cast<uint32_t>(GetLE(Buffer + Pos, 4));
        if (Size - Pos - 4 < n) return false;
        bytes = Buffer + Pos + 4;
        Pos += 4 + n;
        return true;
    }
    bool Number(int width, uint64_t& v) {
        const uint8_t* b;
        uint32_t n;
        // The stored length must equal the expected width exactly; a number in a shorter or longer
        // item is refused.
        if (!Item(b, n) || n != static_cast<uint32_t>(width)) return false;
        v = GetLE(b, width);
        return true;
    }
    bool Text(std::string& s, size_t limit) {
        const uint8_t* b;
        uint32_t n;
        if (!Item(b, n) || n > limit) return false;
        s.assign(reinterpret_cast<const char*>(b), n);
        return true;
    }

    TExpToken* Node(int depth, bool& ok);
};

TExpToken* TTreeReader::Node(int depth, bool& ok) {
    // ok stays false until the node is complete, so every early return reports failure, and holder
    // gives back whatever has been built so far.
    ok = false;
    // The limit bounds the recursion, which otherwise would go as deep as the input asks.
    if (depth > MaxExpTreeDepth) return nullptr;
    TExpTreeHolder holder(NewExpToken());
    TExpToken* t = holder.get();
    uint64_t kind, code, level, fieldNo, dataSize, isNull, compareLength, caseInsensitive, type, subType,
        scale, left, right, count, arguments;
    const uint8_t* value;
    uint32_t valueLength;
    if (!Text(t->Text, Size) || !Number(1, kind) || !Number(1, code) || !Number(1, level) ||
        !Text(t->ColumnName, 255) || !Number(2, fieldNo) || !Number(4, dataSize) ||
        !Item(value, valueLength) || valueLength != dataSize || !Number(1, isNull) ||
        !Number(4, compareLength) || !Number(1, caseInsensitive) || !Number(1, type) || !Number(1, subType) ||
        !Number(1, scale) || !Number(4, left) || !Number(4, right) || !Number(4, count) ||
        !Number(4, arguments))
        return nullptr;
    // Every record takes at least the fixed bytes, so a count larger than that allows is false.
    if (count > (Size - Pos) / ExpRecordFixedSize) return nullptr;
    // The writer sets ArgumentsOffset exactly when the list has entries, so a record where only
    // one of the two is zero contradicts itself.
    if ((count == 0) != (arguments == 0)) return nullptr;
    // The byte form holds a list of values as a node per value (WriteExpTree): a record of a
    // list held in one node is no server's.
    if (kind == tkConstantList) return nullptr;
    t->Kind = static_cast<uint8_t>(kind);
    t->Code = static_cast<uint8_t>(code);
    t->OptimizeLevel = static_cast<uint8_t>(level);
    t->FieldNo = static_cast<uint16_t>(fieldNo);
    // An empty value leaves the new token's own buffer as it is. The cast cannot overflow, because
    // ReadExpTree limits the size to INT32_MAX.
    if (valueLength > 0) t->SetCapacity(static_cast<int32_t>(valueLength));
    if (valueLength > 0) std::memcpy(t->Data.get(), value, valueLength);
    t->DataSize = static_cast<int32_t>(valueLength);
    t->IsNull = isNull != 0;
    // Going through uint32_t brings negative lengths back: -1 is written as FFFFFFFF and read as
    // -1.
    t->CompareLength = static_cast<int32_t>(static_cast<uint32_t>(compareLength));
    t->CaseInsensitive = caseInsensitive != 0;
    t->DataType = static_cast<uint8_t>(type);
    t->SubType = static_cast<uint8_t>(subType);
    t->Scale = static_cast<uint8_t>(scale);
    t->LeftOffset = static_cast<int32_t>(left);
    t->RightOffset = static_cast<int32_t>(right);
    t->ArgumentsOffset = static_cast<int32_t>(arguments);
    bool childOk;
    // Offsets only tell whether a child exists; they are never used to jump. The child's record is
    // taken from the current position, which the writer's order guarantees to be the right one.
    if (left != 0) {
        t->Left = Node(depth + 1, childOk);
        if (!childOk) return nullptr;
        t->Left->Parent = t;
    }
    if (right != 0) {
        t->Right = Node(depth + 1, childOk);
        if (!childOk) return nullptr;
        t->Right->Parent = t;
    }
    // The slots start as null, so a hole needs no store later and the arguments keep their
    // positions.
    t->Arguments.assign(static_cast<size_t>(count), nullptr);
    for (size_t i = 0; i < t->Arguments.size(); ++i) {
        TExpToken* a = Node(depth + 1, childOk);
        if (!childOk) return nullptr;
        // A record with nothing in it is how WriteNode sends a hole; its token is returned and the
        // slot stays null.
        if (a->Kind == 0 && a->DataSize == 0 && a->Text.empty() && a->ColumnName.empty() &&
            a->Left == nullptr && a->Right == nullptr && a->Arguments.empty()) {
            ReleaseExpToken(a);
        } else {
            a->Parent = t;
            t->Arguments[i] = a;
        }
    }
    ok = true;
    return holder.release();
}

// Nodes that a conversion chains through Right, for the pre-check.
void ChainTargets(const TExpToken* t, std::vector<const TExpToken*>& targets) {
    // Only function and predicate nodes have their arguments moved into links.
    if (t->Kind != tkFunction && t->Kind != tkPredicate) return;
    const auto& a = t->Arguments;
    auto arg = [&](size_t i) -> const TExpToken* { return i < a.size() ? a[i] : nullptr; };
    switch (t->Code) {
        case ecSubstring:
        case ecBetween:
        case ecNotBetween:
        case ecCast:
            // With both present, argument 2 will hang on argument 1's Right, so that link must be
            // free. If argument 1 is missing, argument 2 goes directly to the node and nothing is
            // chained.
            if (arg(1) != nullptr && arg(2) != nullptr) targets.push_back(arg(1));
            break;
        case ecReplace:
            if (arg(0) != nullptr && arg(1) != nullptr) targets.push_back(arg(0));
            break;
        case ecIn:
        case ecNotIn:
            // Each value carries the next one on its Right, so the last is left out: for x IN (1,
            // 2, 3) the targets are 1 and 2.
            for (size_t i = 1; i + 1 < a.size(); ++i)
                if (a[i] != nullptr) targets.push_back(a[i]);
            break;
        default:
            break;
    }
}

// Most arguments a converted node may have: the links it moves to can hold no more.
size_t LinkedArgumentLimit(uint8_t c) {
    if (const TExpFunction* f = ExpFunctionOf(c)) return f->LinkedArguments;
    if (c == ecLike || c == ecNotLike || c == ecInSelect || c == ecNotInSelect) return 2;
    if (c == ecBetween || c == ecNotBetween) return 3;
    if (c == ecIn || c == ecNotIn) return SIZE_MAX;
    return 0;  // not converted
}

bool CanConvert(const TExpToken* t, int depth) {
    if (t == nullptr) return true;
    if (depth > MaxExpTreeDepth) return false;
    // Third belongs to the linked layout, so a tree that already uses it is not accepted as input.
    if (t->Third != nullptr) return false;
    if (t->Kind == tkFunction || t->Kind == tkPredicate) {
        size_t limit = LinkedArgumentLimit(t->Code);
        if (limit > 0) {
            // The node's own links are taken by its arguments.
            if (t->Arguments.size() > limit || t->Left != nullptr || t->Right != nullptr) return false;
        }
    }
    std::vector<const TExpToken*> targets;
    ChainTargets(t, targets);
    for (const TExpToken* x : targets)
        if (x->Right != nullptr) return false;
    // The whole tree is checked before Convert changes a link, which is what lets
    // ConvertToLinkedLayout refuse without damage.
    if (!CanConvert(t->Left, depth + 1) || !CanConvert(t->Right, depth + 1)) return false;
    for (const TExpToken* a : t->Arguments)
        if (!CanConvert(a, depth + 1)) return false;
    return true;
}

void Convert(TExpToken* t) {
    if (t == nullptr) return;
    if (t->Kind != tkFunction && t->Kind != tkPredicate) {
        Convert(t->Left);
        Convert(t->Right);
        return;
    }
    // Works on a copy of the list, because take empties the node's own list before the links are
    // set; from then on only the copy still knows the arguments. Parent is not written here, so a
    // chained argument does not get the node it hangs on as its parent.
    std::vector<TExpToken*> a = t->Arguments;
    auto arg = [&](size_t i) -> TExpToken* { return i < a.size() ? a[i] : nullptr; };
    auto take = [&] { t->Arguments.clear(); };
    const uint8_t c = t->Code;
    if ((c >= ecSum && c <= ecAvg) || c == ecUpper || c == ecLower || c == ecLength ||
        (c >= ecExtractYear && c <= ecExtractSecond) || c == ecAbs) {
        take();
        t->Left = arg(0);
        Convert(t->Left);
    } else if (c == ecSubstring || c == ecBetween || c == ecNotBetween || c == ecCast) {
        // SUBSTRING with arguments s, 2, 3 becomes Left = s, Right = 2, and 3 on the Right of 2.
        take();
        t->Left = arg(0);
        t->Right = arg(1);
        if (t->Right == nullptr)
            t->Right = arg(2);
        else if (arg(2) != nullptr)
            t->Right->Right = arg(2);
        Convert(t->Left);
    } else if (c == ecReplace) {
        take();
        // The order changes here: argument 2 becomes Left, argument 0 becomes Right, and argument
        // 1 hangs on argument 0's Right.
        t->Left = arg(2);
        t->Right = arg(0);
        if (t->Right == nullptr)
            t->Right = arg(1);
        else if (arg(1) != nullptr)
            t->Right->Right = arg(1);
        Convert(t->Left);
    } else if (c == ecPos || c == ecOccurs || c == ecTrimLeading || c == ecTrimTrailing || c == ecTrimBoth) {
        take();
        // The two arguments trade places: the second becomes Left and the first Right.
        t->Left = arg(1);
        t->Right = arg(0);
        Convert(t->Left);
    } else if (c == ecIf) {
        take();
        t->Left = arg(0);
        t->Right = arg(1);
        // Each of the three arguments gets a link of its own, so nothing is chained and
        // ChainTargets has no case for this code.
        t->Third = arg(2);
        Convert(t->Left);
        Convert(t->Right);
        Convert(t->Third);
    } else if (c == ecRound || c == ecLike || c == ecNotLike || c == ecInSelect || c == ecNotInSelect) {
        take();
        t->Left = arg(0);
        t->Right = arg(1);
        Convert(t->Left);
    } else if (c == ecIn || c == ecNotIn) {
        take();
        t->Left = arg(0);
        TExpToken* last = nullptr;
        for (size_t i = 1; i < a.size(); ++i) {
            // Holes are skipped and the chain closes over them: x, 1, hole, 3 gives Left = x,
            // Right = 1, and 3 on the Right of 1.
            if (a[i] == nullptr) continue;
            if (last == nullptr)
                t->Right = a[i];
            else
                last->Right = a[i];
            last = a[i];
        }
        Convert(t->Left);
    }
}

}  // namespace

int32_t SerializedSize(const TExpToken* t, TExpTreeLayout Layout) {
    int32_t fixed = Layout == TExpTreeLayout::Arguments ? ExpRecordFixedSize : ExpLinkedRecordFixedSize;
    return fixed + static_cast<int32_t>(t->Text.size()) + static_cast<int32_t>(t->ColumnName.size()) +
           std::max(0, t->DataSize);
}

int32_t WriteExpTree(TExpToken* t, std::vector<uint8_t>& Buffer, TExpTreeLayout Layout) {
    if (t == nullptr) return 0;
    // Expansion must come first, since it changes the nodes whose sizes and offsets are about to
    // be computed.
    ExpandConstantLists(t);
    // The bytes are built in a separate vector starting at 0, so offsets count from the root's
    // record; Buffer's previous content is replaced at the end. For a null tree Buffer is not
    // touched.
    std::vector<uint8_t> bytes;
    int32_t total = WriteNode(t, bytes, 0, Layout);
    bytes.resize(static_cast<size_t>(total));
    Buffer = std::move(bytes);
    return total;
}

int32_t ReadExpTree(const uint8_t* Buffer, size_t Size, TExpToken*& t) {
    t = nullptr;
    if (Buffer == nullptr || Size == 0) return 0;
    // The cap keeps every position and length within int32_t, as the return value and the token's
    // fields need.
    TTreeReader reader{Buffer, std::min<size_t>(Size, INT32_MAX)};
    bool ok;
    TExpToken* tree = reader.Node(1, ok);
    if (!ok) return 0;
    t = tree;
    // Bytes behind the tree are not an error; the result tells the caller where the tree ended.
    return static_cast<int32_t>(reader.Pos);
}

bool ConvertToLinkedLayout(TExpToken* t) {
    // Lists are expanded before the check, so that CanConvert sees each value as the separate
    // argument that Convert will chain.
    ExpandConstantLists(t);
    if (!CanConvert(t, 1)) return false;
    Convert(t);
    return true;
}

}  // namespace dbengine
