/*
 * Turns record fields into index keys and compares such keys for the cursor. EncodeKeyPart picks
 * the bytes of one field and hands them to EncodeKeyValue, which goes by the field type; BuildKey
 * strings the parts together for one index, while TKeyPairBuilder does so for two forms of a
 * record and reuses parts across indexes. Building and comparing must agree on direction: under
 * language 0 a descending field is inverted in the key and compared as plain bytes, whereas under
 * another language the key stays uninverted and CompareKeys reverses the result.
 */
#include "dbengine/index/IndexKeys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dbengine/index/IndexCursor.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

// The first byte written is the most significant one, so byte order follows numeric order:
// 0x80000001 in 4 bytes gives 80 00 00 01.
void PutBE(uint64_t v, size_t bytes, uint8_t* dest) {
    for (size_t i = 0; i < bytes; ++i) dest[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

uint64_t GetLE(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

double GetDoubleLE(const uint8_t* p) {
    return std::bit_cast<double>(GetLE(p, 8));
}

// A BCD value as a 64-bit count of 1/10,000 (0 when its precision byte is 0).
int64_t BcdValueToCurrency(const uint8_t* p) {
    TBcd bcd;
    bcd.Precision = p[0];
    bcd.SignSpecialPlaces = p[1];
    std::memcpy(bcd.Fraction, p + 2, sizeof bcd.Fraction);
    if (bcd.Precision == 0) return 0;
    return BcdToCurrency(bcd);
}

}  // namespace

// Flipping the sign bit moves negative numbers below the others in unsigned byte order: -1 is
// FFFFFFFF and becomes 7FFFFFFF, while 0 becomes 80000000.
void EncodeKeyInteger(int32_t value, uint8_t* dest) {
    PutBE(static_cast<uint32_t>(value) ^ 0x80000000u, 4, dest);
}

void EncodeKeySmallInt(int16_t value, uint8_t* dest) {
    PutBE(static_cast<uint16_t>(value) ^ 0x8000u, 2, dest);
}

void EncodeKeyWord(uint16_t value, uint8_t* dest) {
    PutBE(value, 2, dest);
}

void EncodeKeyLargeInt(int64_t value, uint8_t* dest) {
    PutBE(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, dest);
}

void EncodeKeyCurrency(int64_t value, uint8_t* dest) {
    EncodeKeyLargeInt(value, dest);
}

// Positive doubles already sort by their bits, so the top bit only lifts them above the negatives.
// Negative ones sort backwards, and complementing all bits reverses that: -2.5 (C004...) becomes
// 3FFB..., below -1.0 (BFF0...), which becomes 400F....
void EncodeKeyDouble(double value, uint8_t* dest) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    // -0.0 counts as >= 0.0 and gets the top bit set like 0.0; NaN takes the negative branch.
    if (value >= 0.0)
        bits |= 0x8000000000000000ull;
    else
        bits = ~bits;
    PutBE(bits, 8, dest);
}

void InvertKeyBytes(uint8_t* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
}

void EncodeKeyValue(const TFieldDescriptor& field, const uint8_t* value, uint8_t* dest, bool caseInsensitive,
                    bool descending, uint16_t languageId, uint16_t sortId) {
    uint8_t* out = dest + 1;
    uint8_t part = KeyPartSize(field);
    switch (field.FieldType) {
        case fldString: {
            // Only the text before the first zero byte counts. The rest of the part is cleared so
            // that leftovers in the record cannot give equal strings different keys.
            const void* end = std::memchr(value, 0, part);
            const size_t length = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - value) : part;
            std::memcpy(out, value, length);
            std::memset(out + length, 0, part - length);
            if (caseInsensitive && length > 0)
                UpperCaseLocale(languageId, sortId, reinterpret_cast<char*>(out), length);
            break;
        }
        case fldDate:
        case fldInteger:
        case fldTime:
            EncodeKeyInteger(static_cast<int32_t>(GetLE(value, 4)), out);
            break;
        case fldSmallInt:
            EncodeKeySmallInt(static_cast<int16_t>(GetLE(value, 2)), out);
            break;
        case fldBoolean:
        case fldWord:
            EncodeKeyWord(static_cast<uint16_t>(GetLE(value, 2)), out);
            break;
        case fldFloat:
        case fldTimestamp:
            EncodeKeyDouble(GetDoubleLE(value), out);
            break;
        case fldBCD:
            // The stored bytes begin with the precision and would not sort by value; the 64-bit
            // currency form does.
            EncodeKeyCurrency(BcdValueToCurrency(value), out);
            break;
        case fldLargeInt:
            EncodeKeyLargeInt(static_cast<int64_t>(GetLE(value, 8)), out);
            break;
        default:
            std::memcpy(out, value, part);
            break;
    }
    // The count starts at the flag byte, so NULL (0) becomes 255 and sorts after a value (254).
    // Passing part rather than part + 1 for a string leaves out its last byte. Keys for other
    // languages are not inverted, since CompareKeys applies the direction itself.
    if (descending && languageId == 0) InvertKeyBytes(dest, field.FieldType == fldString ? part : part + 1u);
}

namespace {

// The descriptor of index `index` of the file, raising for an index that cannot have one.
const TIndexDescriptor& KeyDescriptor(TIndexFile& file, uint8_t index) {
    // The natural order's number 255 has no entry in Descriptors, so this test must come before
    // the lookup.
    if (index >= IndexDescriptorCount) file.RaiseError(DBE_INDEXCORRUPT);
    return file.Header.Descriptors[index];
}

// The field of the i-th key part of index d, checked to fit at key offset p.
const TFieldDescriptor& KeyField(TIndexFile& file, const TIndexDescriptor& d, int i, size_t p) {
    const TFieldDescriptor* field = file.Owner->FindField(d.FieldNumbers[i]);
    if (field == nullptr) file.RaiseError(DBE_INVALIDIDXDESC, std::to_string(d.FieldNumbers[i]), d.Name);
    // Callers size their key buffers by KeySize. Checking before each part is written keeps a
    // descriptor whose fields outgrow its key size from overrunning them.
    if (p + 1 + KeyPartSize(*field) > d.KeySize) file.RaiseError(DBE_INVALIDKEY, {}, d.Name);
    return *field;
}

bool IsAutoIncField(const TFieldDescriptor& field) {
    return field.FieldType == fldInteger && field.SubType == fldstAutoInc;
}

// Writes the i-th key part of index d (flag byte and value) of record at dest.
void EncodeKeyPart(const TIndexDescriptor& d, int i, const TFieldDescriptor& field, uint16_t languageId,
                   uint16_t sortId, const uint8_t* record, uint8_t* dest) {
    const uint8_t part = KeyPartSize(field);
    bool hasValue;
    // A string is encoded from the record itself when the part read lies within the value as
    // a copy would hold it; anything else goes through a zero-filled copy.
    const uint8_t* source = record + field.Offset + 1;
    uint8_t value[KeyValueBufferSize];
    // An autoincrement field takes its value from the record ID and counts as filled whatever its
    // own flag byte says.
    if (IsAutoIncField(field)) {
        hasValue = true;
        std::memset(value, 0, sizeof value);
        std::memcpy(value, record + RecordIdOffset, 4);
        source = value;
    } else {
        hasValue = record[field.Offset] != 0;
        if (field.FieldType != fldString || part > std::min<size_t>(field.ValueSize, sizeof value)) {
            std::memset(value, 0, sizeof value);
            std::memcpy(value, source, std::min<size_t>(field.ValueSize, sizeof value));
            source = value;
        }
    }
    dest[0] = hasValue ? 1 : 0;
    // The comparison reverses the whole key of a descending index, so inverting a part here as
    // well would cancel that for the field.
    const bool descending = d.Descending ? false : d.FieldDescending[i] != 0;
    EncodeKeyValue(field, source, dest, d.CaseInsensitive != 0, descending, languageId, sortId);
}

// The record-ID suffix of a key of index d whose parts end at p.
void EncodeKeySuffix(const TIndexDescriptor& d, size_t p, const uint8_t* idRecord, uint8_t* key) {
    // The suffix separates records with equal fields. If the key size leaves fewer than 4 bytes it
    // is left out, and those bytes stay zero from the caller's memset.
    if (d.Unique == 0 && p + 4 <= d.KeySize)
        EncodeKeyInteger(static_cast<int32_t>(GetLE(idRecord + RecordIdOffset, 4)), key + p);
}

}  // namespace

void BuildKey(TIndexFile& file, uint8_t index, uint16_t languageId, uint16_t sortId, const uint8_t* record,
              uint8_t* key, const uint8_t* idRecord) {
    const TIndexDescriptor& d = KeyDescriptor(file, index);
    std::memset(key, 0, d.KeySize);
    size_t p = 0;
    const int count = std::min<int>(d.FieldCount, MaxIndexFields);
    for (int i = 0; i < count; ++i) {
        const TFieldDescriptor& field = KeyField(file, d, i, p);
        EncodeKeyPart(d, i, field, languageId, sortId, record, key + p);
        // For one float field in a non-unique index, p becomes 9 and the record ID fills bytes 9
        // to 12 of a 13-byte key.
        p += KeyPartSize(field) + 1u;
    }
    EncodeKeySuffix(d, p, idRecord, key);
}

// Keeps only pointers to the two records, so both must stay in place and unchanged while Build is
// used.
TKeyPairBuilder::TKeyPairBuilder(TIndexFile& file, uint16_t languageId, uint16_t sortId,
                                 const uint8_t* oldRecord, const uint8_t* newRecord)
    : File(file),
      LanguageId(languageId),
      SortId(sortId),
      OldRecord(oldRecord),
      NewRecord(newRecord),
      SameId(std::memcmp(oldRecord + RecordIdOffset, newRecord + RecordIdOffset, 4) == 0) {}

bool TKeyPairBuilder::Build(uint8_t index, uint8_t* oldKey, uint8_t* newKey) {
    const TIndexDescriptor& d = KeyDescriptor(File, index);
    std::memset(oldKey, 0, d.KeySize);
    std::memset(newKey, 0, d.KeySize);
    size_t p = 0;
    const int count = std::min<int>(d.FieldCount, MaxIndexFields);
    for (int i = 0; i < count; ++i) {
        const TFieldDescriptor& field = KeyField(File, d, i, p);
        const size_t width = KeyPartSize(field) + 1u;
        const bool caseInsensitive = d.CaseInsensitive != 0;
        const bool descending = d.Descending ? false : d.FieldDescending[i] != 0;
        // A part is made from the field's descriptor, the index's case and order flags, and the
        // field's blank mark and value (the record ID for an autoincrement field): a part made
        // the same way before is copied.
        const TPart* made = nullptr;
        // Fields are matched by descriptor address. Language and sort order need no test, as they
        // are fixed for the builder's lifetime.
        for (size_t m = 0; m < PartCount && made == nullptr; ++m)
            if (Parts[m].Field == &field && Parts[m].CaseInsensitive == caseInsensitive &&
                Parts[m].Descending == descending)
                made = &Parts[m];
        if (made != nullptr) {
            std::memcpy(oldKey + p, made->Old, width);
            std::memcpy(newKey + p, made->New, width);
        } else {
            EncodeKeyPart(d, i, field, LanguageId, SortId, OldRecord, oldKey + p);
            // The flag byte and raw value are compared before encoding. Equal bytes give equal
            // parts, but different bytes may do so too, such as abc and ABC when case is ignored,
            // so a difference here does not yet mean different keys.
            const bool same = IsAutoIncField(field)
                                  ? SameId
                                  : std::memcmp(OldRecord + field.Offset, NewRecord + field.Offset,
                                                1u + field.ValueSize) == 0;
            if (same)
                std::memcpy(newKey + p, oldKey + p, width);
            else
                EncodeKeyPart(d, i, field, LanguageId, SortId, NewRecord, newKey + p);
            // Once all 32 slots are taken, a new part is still encoded but not remembered, so a
            // later index encodes it again.
            if (PartCount < Parts.size())
                Parts[PartCount++] = {&field, caseInsensitive, descending, oldKey + p, newKey + p};
        }
        p += width;
    }
    EncodeKeySuffix(d, p, OldRecord, oldKey);
    EncodeKeySuffix(d, p, NewRecord, newKey);
    // The finished keys decide, suffix included, so a change of record ID alone counts as a
    // difference in a non-unique index.
    return std::memcmp(oldKey, newKey, d.KeySize) != 0;
}

// With the status byte first, keys are grouped by status and ordered by record ID within a group.
void BuildRecordIdKey(const uint8_t* record, uint8_t* key, const uint8_t* idRecord) {
    std::memset(key, 0, SysDeletedKeySize);
    key[0] = record[RecordStatusOffset];
    EncodeKeyInteger(static_cast<int32_t>(GetLE(idRecord + RecordIdOffset, 4)), key + 1);
}

// ---- Cursor path and key order ----

void TIndexCursor::ClearPath() {
    Level = 1;
    PathPage.fill(0);
    PathPos.fill(0);
}

void TIndexCursor::PushLevel() {
    // Testing before the increment keeps Level from passing MaxTreeLevels; a deeper descent is
    // reported as a corrupt index.
    if (Level >= MaxTreeLevels) IndexFile->RaiseError(DBE_INDEXCORRUPT);
    ++Level;
}

// Tells whether CompareKeys for this length amounts to one plain byte comparison, and whether that
// is reversed. The branches mirror those of CompareKeys, so a change to either belongs in both, or
// the two would order keys differently.
bool TIndexCursor::KeysOrderAsBytes(size_t length, bool& descending) const {
    descending = false;
    if (CurrentIndex == SysTextIndex && length >= SysTextKeySize) return false;
    if (CurrentIndex == SysDeletedIndex || CurrentIndex == SysTextIndex) return true;
    if (LanguageId != 0) return false;
    descending =
        IndexFile->Header.Descriptors[CurrentIndex < IndexDescriptorCount ? CurrentIndex : 0].Descending != 0;
    return true;
}

int TIndexCursor::CompareKeys(const uint8_t* key1, const uint8_t* key2, size_t length) const {
    // An index number without a descriptor, such as 255, falls back to descriptor 0 instead of
    // reading past the array.
    const TIndexDescriptor& d =
        IndexFile->Header.Descriptors[CurrentIndex < IndexDescriptorCount ? CurrentIndex : 0];
    // A "Sys Text" key is 68 bytes; a damaged descriptor with a shorter key size gets byte order.
    if (CurrentIndex == SysTextIndex && length >= SysTextKeySize) {
        // The 68 bytes are 3 of flag and field number, 61 of word and 4 of record ID; only the
        // word is compared by locale.
        int r = CompareBytes(key1, key2, 3, false);
        if (r == 0)
            r = CompareLocaleText(LanguageId, SortId, reinterpret_cast<const char*>(key1 + 3),
                                  reinterpret_cast<const char*>(key2 + 3), 61, false);
        if (r == 0) r = CompareBytes(key1 + 64, key2 + 64, 4, false);
        return r;
    }
    if (CurrentIndex == SysDeletedIndex || CurrentIndex == SysTextIndex)
        return CompareBytes(key1, key2, length, false);
    if (LanguageId == 0) return CompareBytes(key1, key2, length, d.Descending != 0);
    size_t p = 0;
    int count = std::min<int>(d.FieldCount, MaxIndexFields);
    for (int i = 0; i < count && p < length; ++i) {
        const TFieldDescriptor* field = IndexFile->Owner->FindField(d.FieldNumbers[i]);
        if (field == nullptr) IndexFile->RaiseError(DBE_INDEXCORRUPT);
        // Keys built for a language carry no inversion, so either flag reverses the result here;
        // both together still reverse it once.
        bool desc = d.Descending != 0 || d.FieldDescending[i] != 0;
        uint8_t part = KeyPartSize(*field);
        int r;
        if (field->FieldType == fldString) {
            r = CompareBytes(key1 + p, key2 + p, 1, desc);
            if (r != 0) return r;
            // A length that ends inside the text cuts the comparison there: length 4 at p = 0
            // leaves 3 bytes of text after the flag byte, even if the part is 11 wide.
            size_t n = std::min<size_t>(part, length - p - 1);
            r = CompareLocaleText(LanguageId, SortId, reinterpret_cast<const char*>(key1 + p + 1),
                                  reinterpret_cast<const char*>(key2 + p + 1), n, false);
            if (desc) r = -r;
            p += n + 1;
        } else {
            size_t n = std::min<size_t>(part + 1u, length - p);
            r = CompareBytes(key1 + p, key2 + p, n, desc);
            p += n;
        }
        if (r != 0) return r;
    }
    // Bytes behind the last field, such as the record ID, ignore the field flags and follow only
    // the direction of the whole index.
    if (p < length) return CompareBytes(key1 + p, key2 + p, length - p, d.Descending != 0);
    return 0;
}

}  // namespace dbengine
