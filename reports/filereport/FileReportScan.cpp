#include "reports/filereport/FileReportScan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/FieldDescriptor.h"
#include "framework/core/SysUtils.h"
#include "reports/filereport/FileReportScreenForm.h"

namespace reports {

namespace {

// The field of that name (ignoring case): its number, 0 when the cursor has none.
uint16_t FieldNumberOf(dbengine::TTableCursor& Cursor, const char* Name, dbengine::TFieldDescriptor& Desc) {
    const uint16_t count = Cursor.GetFieldCount();
    for (uint16_t f = 1; f <= count; ++f) {
        Cursor.GetFieldDesc(f, Desc);
        if (Desc.Name.size() == std::strlen(Name) &&
            std::equal(Desc.Name.begin(), Desc.Name.end(), Name, [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return f;
    }
    return 0;
}

}  // namespace

bool FindStoredField(dbengine::TTableCursor& Cursor, const char* Name, uint8_t FieldType, TStoredText& Out) {
    dbengine::TFieldDescriptor desc;
    if (FieldNumberOf(Cursor, Name, desc) == 0 || desc.FieldType != FieldType || desc.Calculated != 0 ||
        desc.IsAutoInc())
        return false;
    Out = {desc.Offset, desc.Size};
    return true;
}

std::string_view StoredText(const uint8_t* Record, uint16_t Offset, uint16_t Size) {
    const uint8_t* at = Record + Offset;
    if (at[0] == 0) return {};
    const char* text = reinterpret_cast<const char*>(at + 1);
    return {text, strnlen(text, Size)};
}

std::string_view NameWithoutMemberPath(std::string_view Name) {
    if (Name.empty() || Name.back() != '>') return Name;
    const size_t at = Name.find(" <");
    return at == std::string_view::npos ? Name : Name.substr(0, at);
}

TStoredEntryTest::TStoredEntryTest(dbengine::TTableCursor& Cursor, const uint8_t* Op, size_t Items,
                                   const std::array<std::optional<framework::TMask>, 4>& Masks,
                                   const std::array<std::string, 4>& Specs, const std::string& CategoryCode) {
    for (int c = 0; c < 256; ++c)
        FUpper[size_t(c)] = static_cast<uint8_t>(framework::AnsiUpperChar(static_cast<char>(c)));
    // A stored string field of the name: where its text lies.
    auto text = [&](const char* Name, TText& Out) {
        if (FindStoredField(Cursor, Name, dbengine::fldString, Out)) return true;
        FUsable = false;
        return false;
    };
    static constexpr const char* kMaskFields[4] = {"FileName", "VolumeLabel", "FolderName", "ArchiveID"};
    for (size_t item = 1; item <= Items; ++item) {
        const uint8_t op = Op[item - 1];
        if (op == rcNone || op > rcNameOrComment || (op > rcGreaterEqual && op < rcBlankComment)) continue;
        // The comment's operators read the comment, whichever item holds them.
        if (op >= rcBlankComment) {
            FDecides = false;
            continue;
        }
        const bool equality = op == rcMatches || op == rcNotMatches;
        if (item <= 4) {
            const std::optional<framework::TMask>& mask = Masks[item - 1];
            if (!mask) continue;
            TMaskTest test;
            if (!text(kMaskFields[item - 1], test.Field)) continue;
            test.Mask = &*mask;
            test.Wanted = op == rcMatches;
            test.MemberName = item == 1;
            const std::string& spec = Specs[item - 1];
            if (spec.size() > 1 && spec[0] == '*' && spec.find_first_of("*?[", 1) == std::string::npos) {
                test.Suffix = true;
                for (size_t k = 1; k < spec.size(); ++k)
                    test.Ending += static_cast<char>(FUpper[static_cast<unsigned char>(spec[k])]);
            }
            FMasks.push_back(test);
        } else if (item == 9) {
            if (!equality) continue;
            if (!text("CategoryCode", FCategory)) continue;
            FTestCategory = true;
            FCategoryWanted = op == rcMatches;
            FCategoryCode = CategoryCode;
        } else if (item == 5 || item == 6 || (item == 11 && equality)) {
            // Sizes, dates and the comment's phrase are the filter's to test.
            FDecides = false;
        }
    }
    if (!FUsable) FDecides = false;
}

bool TStoredEntryTest::MayPass(const uint8_t* Record) const {
    for (const TMaskTest& test : FMasks) {
        std::string_view value = StoredText(Record, test.Field.Offset, test.Field.Size);
        if (test.MemberName) value = NameWithoutMemberPath(value);
        bool matches = false;
        if (test.Suffix) {
            const size_t length = test.Ending.size();
            if (value.size() >= length) {
                const char* end = value.data() + value.size() - length;
                matches = true;
                for (size_t k = 0; k < length && matches; ++k)
                    matches = FUpper[static_cast<unsigned char>(end[k])] ==
                              static_cast<unsigned char>(test.Ending[k]);
            }
        } else {
            matches = test.Mask->Matches(value);
        }
        if (matches != test.Wanted) return false;
    }
    if (FTestCategory &&
        (StoredText(Record, FCategory.Offset, FCategory.Size) == FCategoryCode) != FCategoryWanted)
        return false;
    return true;
}

size_t TTextsByBytes::SlotOf(uint64_t Bytes) const {
    const size_t mask = FKeys.size() - 1;
    size_t slot = static_cast<size_t>((Bytes * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (FKeys[slot] != 0 && FKeys[slot] != Bytes + 1) slot = (slot + 1) & mask;
    return slot;
}

const std::string* TTextsByBytes::Find(uint64_t Bytes) const {
    if (FKeys.empty()) return nullptr;
    const size_t slot = SlotOf(Bytes);
    return FKeys[slot] == 0 ? nullptr : &FTexts[FIndex[slot]];
}

const std::string& TTextsByBytes::Add(uint64_t Bytes, std::string Text) {
    if (FTexts.size() >= kMost) {
        FKeys.clear();
        FIndex.clear();
        FTexts.clear();
    }
    // At most half full: the slots twice as many as the texts, and more.
    if ((FTexts.size() + 1) * 2 > FKeys.size()) {
        const std::vector<uint64_t> keys = std::move(FKeys);
        const std::vector<uint32_t> index = std::move(FIndex);
        const size_t size = std::max<size_t>(1024, keys.size() * 2);
        FKeys.assign(size, 0);
        FIndex.assign(size, 0);
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == 0) continue;
            const size_t slot = SlotOf(keys[k] - 1);
            FKeys[slot] = keys[k];
            FIndex[slot] = index[k];
        }
    }
    const size_t slot = SlotOf(Bytes);
    FKeys[slot] = Bytes + 1;
    FIndex[slot] = static_cast<uint32_t>(FTexts.size());
    FTexts.push_back(std::move(Text));
    return FTexts.back();
}

void TMatchKeys::Clear() {
    FKeys.clear();
    FBytes.clear();
}

void TMatchKeys::Add(const uint8_t* Key, size_t Size) {
    // The trailing zeros, eight at a time while they last.
    size_t length = Size;
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, Key + length - 8, 8);
        if (word != 0) break;
        length -= 8;
    }
    while (length > 0 && Key[length - 1] == 0) --length;
    TKey key{{0, 0},
             static_cast<uint32_t>(FBytes.size()),
             static_cast<uint32_t>(length),
             static_cast<uint32_t>(FKeys.size())};
    for (size_t b = 0; b < 16; ++b) key.Head[b / 8] = key.Head[b / 8] << 8 | (b < length ? Key[b] : 0);
    if (length > 16) FBytes.insert(FBytes.end(), Key + 16, Key + length);
    FKeys.push_back(key);
}

void TMatchKeys::Sort(bool Descending, std::vector<uint32_t>& Order) {
    // Past the heads, the shorter key goes on in zeros: the longer one, whose last byte is not
    // zero, is then the greater.
    auto compare = [this](const TKey& a, const TKey& b) {
        if (a.Head[0] != b.Head[0]) return a.Head[0] < b.Head[0] ? -1 : 1;
        if (a.Head[1] != b.Head[1]) return a.Head[1] < b.Head[1] ? -1 : 1;
        const uint32_t common = std::min(a.Length, b.Length);
        if (common > 16) {
            const int c = std::memcmp(FBytes.data() + a.Offset, FBytes.data() + b.Offset, common - 16);
            if (c != 0) return c;
        }
        return a.Length < b.Length ? -1 : a.Length > b.Length ? 1 : 0;
    };
    // Sorted as pairs of the first head and the key's place: the rest is looked at on a tie.
    std::vector<std::pair<uint64_t, uint32_t>>& heads = FHeads;
    heads.resize(FKeys.size());
    for (uint32_t i = 0; i < FKeys.size(); ++i)
        heads[i] = {Descending ? ~FKeys[i].Head[0] : FKeys[i].Head[0], i};
    std::sort(heads.begin(), heads.end(),
              [&](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) {
                  if (a.first != b.first) return a.first < b.first;
                  const int c = compare(FKeys[a.second], FKeys[b.second]);
                  if (c != 0) return Descending ? c > 0 : c < 0;
                  return a.second < b.second;
              });
    Order.resize(heads.size());
    for (size_t i = 0; i < heads.size(); ++i) Order[i] = FKeys[heads[i].second].Index;
}

void TMatchKeys::Release() {
    // About a hundred thousand matches' keys.
    constexpr size_t kKeptBytes = 8u << 20;
    Clear();
    if (FKeys.capacity() * sizeof(TKey) + FBytes.capacity() + FHeads.capacity() * sizeof(FHeads[0]) >
        kKeptBytes) {
        std::vector<TKey>().swap(FKeys);
        std::vector<uint8_t>().swap(FBytes);
        std::vector<std::pair<uint64_t, uint32_t>>().swap(FHeads);
    }
}

bool AppendResultRecords(dbengine::TTableCursor& Cursor, const std::vector<TResultRecord>& Rows) {
    auto* cursor = dynamic_cast<dbengine::TDataCursor*>(&Cursor);
    dbengine::TFieldDescriptor tag, arc, ext;
    const uint16_t tagNo = FieldNumberOf(Cursor, "FTag", tag);
    const uint16_t arcNo = FieldNumberOf(Cursor, "FromArc", arc);
    const uint16_t extNo = FieldNumberOf(Cursor, "FileExt", ext);
    if (cursor == nullptr || tagNo == 0 || arcNo == 0 || extNo == 0) return false;
    if (Rows.empty()) return true;
    const size_t size = cursor->GetRecordSize();
    std::vector<uint8_t> record(size);
    std::vector<uint8_t> value(std::max<size_t>({size_t(ext.ValueSize), size_t(arc.ValueSize), 8}) + 1);
    auto putText = [&](uint16_t FieldNo, const dbengine::TFieldDescriptor& Desc, std::string_view Text) {
        std::fill(value.begin(), value.end(), uint8_t{0});
        std::memcpy(value.data(), Text.data(), std::min<size_t>(Text.size(), Desc.Size));
        cursor->PutField(FieldNo, record.data(), value.data(), false, false);
    };
    // The records of each archive flag and extension are alike but for the tag: each such record
    // is made once, then copied with the tag put in.
    std::unordered_map<std::string, std::vector<uint8_t>> alike;
    std::string kind;
    cursor->AppendRecords(Rows.size(), [&](size_t k) {
        const TResultRecord& row = Rows[k];
        kind.assign(1, row.InArchive ? 'Y' : 'N');
        kind += row.Ext;
        auto [made, fresh] = alike.try_emplace(kind);
        if (fresh) {
            cursor->InitRecord(record.data());
            putText(arcNo, arc, row.InArchive ? "Y" : "N");
            putText(extNo, ext, row.Ext);
            made->second = record;
        } else {
            std::memcpy(record.data(), made->second.data(), size);
        }
        const int32_t t = row.Tag;
        std::fill(value.begin(), value.end(), uint8_t{0});
        std::memcpy(value.data(), &t, sizeof t);
        cursor->PutField(tagNo, record.data(), value.data(), false, false);
        return record.data();
    });
    return true;
}

}  // namespace reports
