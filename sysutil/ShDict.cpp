/*
 * Keeps named data pointers in a hash table whose buckets are singly linked chains of nodes.
 * Adding and finding share one lookup, which hashes the name and compares names along a single
 * chain; new and found nodes go to the front of their chain. Copying and loading from a stream add
 * entry by entry, so the duplicate check applies to them too. These operations hold the
 * container's re-entrant lock, which is what lets them call one another.
 */
#include "sysutil/ShDict.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "framework/core/Strings.h"
#include "framework/core/SysUtils.h"
#include "sysutil/ShConst.h"

namespace sysutil {
namespace {

constexpr int32_t kShBadSize = 53;
constexpr int32_t kDuplicate = 54;
constexpr int32_t kContainerUnregistered = 57;
constexpr int32_t kNodeUnregistered = 58;
constexpr int32_t kContainerClassDiffers = 61;
constexpr int32_t kNodeClassDiffers = 62;

}  // namespace

// Names are upper-cased first because UtEqualText ignores case: names it calls equal must share a
// bucket, or they would not be compared at all. Character i is rotated left by i modulo 32 bits
// and combined by exclusive or. For AB that is 65 with 66 rotated to 132, giving 197, and a size
// of 10 makes it bucket 7.
uint32_t UtHashText(const std::string& text, uint32_t size) {
    const std::string upper = framework::AnsiUpperCase(text);
    uint32_t h = 0;
    for (size_t i = 0; i < upper.size(); ++i)
        h ^= std::rotl(static_cast<uint32_t>(static_cast<unsigned char>(upper[i])), static_cast<int>(i % 32));
    return size == 0 ? 0 : h % size;
}

int32_t UtEqualText(const std::string& first, const std::string& second) {
    return framework::AnsiCompareText(first, second);
}

TUtDictionary::TUtDictionary(int32_t hashSize) : TUtContainer(framework::ClassOf<TUtDictNode>()) {
    // Applies the size check here too: a size below 1 raises code 53 and the construction fails.
    SetHashSize(hashSize);
}

TUtDictionary::~TUtDictionary() {
    // A NodeGuard above 0 means that a descendant's destructor has already cleared the nodes.
    if (NodeGuard == 0) Clear();
    FBuckets.clear();
    ++NodeGuard;
}

// Zero means equal, as in a three-way comparison. With neither hook set all names count as equal,
// so a second name in the same bucket is taken for a duplicate.
int32_t TUtDictionary::DoEqual(const std::string& first, const std::string& second) {
    if (OnEqual) return OnEqual(this, first, second);
    if (EqualFunc != nullptr) return EqualFunc(first, second);
    return 0;
}

uint32_t TUtDictionary::BucketOf(const std::string& name) {
    // Taken modulo once more, so that a hash function of the caller's cannot point outside.
    return HashFunc(name, static_cast<uint32_t>(FHashSize)) % static_cast<uint32_t>(FHashSize);
}

// Also gives the node before the match, which Find needs to unlink it. A null previous can mean
// that the match heads its chain or that there is none; only the returned node tells which. The
// bucket is set either way, and Add links its new node there.
TUtDictNode* TUtDictionary::Lookup(const std::string& name, uint32_t& bucket, TUtDictNode*& previous) {
    bucket = BucketOf(name);
    previous = nullptr;
    for (TUtDictNode* node = FBuckets[bucket]; node != nullptr; previous = node, node = node->Next)
        if (DoEqual(node->Name, name) == 0) return node;
    previous = nullptr;
    return nullptr;
}

void TUtDictionary::Add(const std::string& name, void* data) {
    TUtContainerLock guard(this);
    uint32_t bucket = 0;
    TUtDictNode* previous = nullptr;
    // Comes before a node is made, so a duplicate name changes nothing and the data stays with the
    // caller.
    if (Lookup(name, bucket, previous) != nullptr) RaiseContainerError(kDuplicate);
    // Owns the node until it is linked, so that a failed cast or name copy frees it; the release
    // comes after the last step that can throw.
    std::unique_ptr<TUtNode> made(NewNode(data));
    auto* node = dynamic_cast<TUtDictNode*>(made.get());
    if (node == nullptr) RaiseContainerError(52);
    node->Name = name;
    node->Next = FBuckets[bucket];
    FBuckets[bucket] = node;
    made.release();
    ++FCount;
}

bool TUtDictionary::Find(const std::string& name, void*& data) {
    TUtContainerLock guard(this);
    uint32_t bucket = 0;
    TUtDictNode* previous = nullptr;
    TUtDictNode* node = Lookup(name, bucket, previous);
    if (node == nullptr) return false;
    // Moves a match to the front of its chain: in a chain A, B, C, finding C leaves C, A, B. A
    // search therefore changes the table and the order of iteration.
    if (previous != nullptr) {
        previous->Next = node->Next;
        node->Next = FBuckets[bucket];
        FBuckets[bucket] = node;
    }
    data = node->Data;
    return true;
}

void TUtDictionary::Clear() {
    TUtContainerLock guard(this);
    if (FCount == 0) return;
    // Unlinked first, so that a disposal routine that calls back finds the dictionary consistent.
    std::vector<TUtDictNode*> chains;
    chains.swap(FBuckets);
    // The new table has the old length, so FHashSize stays true for it.
    FBuckets.assign(chains.size(), nullptr);
    FCount = 0;
    for (TUtDictNode* node : chains)
        while (node != nullptr) {
            // Frees the node at the end of this pass; the step to the next node must come before
            // that.
            std::unique_ptr<TUtDictNode> owned(node);
            node = node->Next;
            DoDisposeData(owned->Data);
        }
}

void TUtDictionary::SetHashSize(int32_t n) {
    TUtContainerLock guard(this);
    // The size is the divisor in BucketOf, so it must stay at least 1.
    if (n < 1) RaiseContainerError(kShBadSize);
    if (n == FHashSize) return;
    // Every entry's new bucket is found first (hash, equality and allocation may fail); nothing
    // of the dictionary changes until every entry has its place. Entries go in the order of the
    // old table, each at the head of its new chain, as adding them one by one would put them.
    std::vector<std::pair<uint32_t, TUtDictNode*>> placed;
    placed.reserve(static_cast<size_t>(FCount));
    std::vector<TUtDictNode*> buckets(static_cast<size_t>(n), nullptr);
    const int32_t oldSize = FHashSize;
    // BucketOf reads FHashSize, so the new size must be in place while the new buckets are worked
    // out. The catch below restores the old one.
    FHashSize = n;
    try {
        for (TUtDictNode* head : FBuckets)
            for (TUtDictNode* node = head; node != nullptr; node = node->Next)
                placed.emplace_back(BucketOf(node->Name), node);
        // Brings the entries of one new bucket together. The sort is stable, so each group keeps
        // the old table's order, on which the linking below depends.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        // Entries from different old buckets can meet in a new one and prove equal there, which
        // raises code 54. Each entry is compared backwards with the earlier ones of its own bucket
        // only.
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t k = i; k > 0 && placed[k - 1].first == placed[i].first; --k)
                if (DoEqual(placed[k - 1].second->Name, placed[i].second->Name) == 0)
                    RaiseContainerError(kDuplicate);
    } catch (...) {
        FHashSize = oldSize;
        throw;
    }
    // Nothing can throw from here on. Linking at the head reverses each group: entries placed as
    // A, B form the chain B, A.
    for (const auto& [bucket, node] : placed) {
        node->Next = buckets[bucket];
        buckets[bucket] = node;
    }
    FBuckets.swap(buckets);
}

TUtDictNode* TUtDictionary::IterateNodes(const TUtNodeIterator& callback, void* userValue) {
    TUtContainerLock guard(this);
    if (FCount == 0) return nullptr;
    // The next node is read after the callback returns, so a callback must not delete the node it
    // is given. The node at which it returned false is the result.
    for (TUtDictNode* head : FBuckets)
        for (TUtDictNode* node = head; node != nullptr; node = node->Next)
            if (!callback(this, node, userValue)) return node;
    return nullptr;
}

void TUtDictionary::Assign(framework::TPersistent* source) {
    if (auto* other = dynamic_cast<TUtDictionary*>(source)) {
        TUtContainerLock guard(this);
        // Must come before Clear, which would dispose the very entries to be copied.
        if (other == this) return;
        Clear();
        // Copies names and data pointers only, so both dictionaries then refer to the same data.
        other->IterateNodes(
            [this](TUtContainer*, TUtNode* node, void*) {
                auto* d = static_cast<TUtDictNode*>(node);
                Add(d->Name, d->Data);
                return true;
            },
            nullptr);
        return;
    }
    if (auto* strings = dynamic_cast<framework::TStrings*>(source)) {
        TUtContainerLock guard(this);
        Clear();
        // Each string becomes a name and its object the data. A string equal to an earlier one
        // raises code 54 and leaves the entries added so far.
        for (int i = 0; i < strings->Count(); ++i) Add(strings->Strings(i), strings->Objects(i));
        return;
    }
    TUtContainer::Assign(source);
}

// Reads what StoreToStream writes: container class name, node class name, hash size, then a list
// of names each followed by its data. The old entries go before the first read and a failure
// clears again, so the dictionary ends up fully loaded or empty.
void TUtDictionary::LoadFromStream(framework::TStream* stream) {
    TUtContainerLock guard(this);
    Clear();
    try {
        framework::TReader reader(stream, 1024);
        const framework::TPersistentClass dictClass = ReadStreamClass(reader, kContainerUnregistered);
        // The types must match exactly; a parent or descendant class named on the stream is
        // refused.
        if (dictClass->Type() != typeid(*this)) RaiseContainerError(kContainerClassDiffers);
        const framework::TPersistentClass nodeClass = ReadStreamClass(reader, kNodeUnregistered);
        if (nodeClass != FNodeClass) RaiseContainerError(kNodeClassDiffers);
        const int32_t hashSize = reader.ReadInteger();
        // Bounds the size before a table of that many buckets is allocated. SetHashSize refuses
        // sizes below 1 with the same code.
        if (hashSize > kUtMaxStreamedHashSize) RaiseContainerError(kShBadSize);
        SetHashSize(hashSize);
        reader.ReadListBegin();
        while (!reader.EndOfList()) {
            const std::string name = reader.ReadString();
            void* data = DoLoadData(&reader);
            // Until Add succeeds no node holds the data and the Clear below cannot reach it, so it
            // is disposed here.
            try {
                Add(name, data);
            } catch (...) {
                DoDisposeData(data);
                throw;
            }
        }
        reader.ReadListEnd();
    } catch (...) {
        Clear();
        throw;
    }
}

void TUtDictionary::StoreToStream(framework::TStream* stream) {
    TUtContainerLock guard(this);
    framework::TWriter writer(stream, 1024);
    writer.WriteString(ClassName());
    writer.WriteString(FNodeClass->ClassName());
    writer.WriteInteger(FHashSize);
    writer.WriteListBegin();
    // Entries go out in chain order and loading puts each at the head of its chain, so with the
    // same hash function a chain A, B comes back as B, A.
    for (TUtDictNode* head : FBuckets)
        for (TUtDictNode* node = head; node != nullptr; node = node->Next) {
            writer.WriteString(node->Name);
            DoStoreData(&writer, node->Data);
        }
    writer.WriteListEnd();
    // Writes out what is still buffered while an error can still reach the caller.
    writer.FlushBuffer();
}

}  // namespace sysutil
