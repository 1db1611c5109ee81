// The run's update of the catalog after the walk: the longest names after selective tagging, the
// field-size check, the volume's record, the merge of New into the volume's entries, the catalog's
// last label and the activity log.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "catalog/CatalogOperations.h"
#include "catalog/CatalogSizeForms.h"
#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/MessageWindow.h"
#include "catalog/ProgressForm.h"
#include "cataloging/run/CatalogProgressForm.h"
#include "cataloging/run/RunDialogs.h"
#include "controls/entry/CtlMeter.h"
#include "controls/kit/CoolGauge.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/TableCursor.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/EngineError.h"
#include "dbsql/components/DbSession.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/DateTime.h"
#include "framework/core/Seams.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/ExtCtrls.h"
#include "platform/Beep.h"

#include "cataloging/editors/EditDiskCommentForm.h"
#include "cataloging/editors/EditFileCommentForm.h"

namespace cataloging {

using namespace framework;

// The editors open on the volume just read: the disk's row, the disk's file entries.
TRunCommentEditors RunCommentEditors{
    [](const std::string& CatalogVolumeLabel) { ShowDiskCommentEditor(CatalogVolumeLabel); },
    [](const TCatalogRunSpec& Spec) { ShowFileCommentEditor(VolumeEntriesView(Spec.CatalogLabel), true); }};

namespace {

std::string Count(int64_t Value) {
    return FormatFloat("#,###,###,##0", double(Value));
}

// An entry's place in the merge: its file name, folder and archive ID, each folded to capitals as
// the catalog's case-insensitive primary index folds them, compared byte by byte field by field
// (the order in which both tables deliver their entries).
using TMergeKey = std::array<std::string, 3>;

// The fields the merge reads and writes of one table, looked up once while it is open.
struct TMergeFields {
    TField *FileName, *FolderName, *ArchiveID, *FileSize, *DateModified, *TimeModified, *Attribute, *Comment;
    TField* CategoryCode = nullptr;  // the catalog's only
    TField* VolumeLabel = nullptr;   // the catalog's only
    TField* Tagged = nullptr;        // New's only

    TMergeFields(TDataSet& Table, bool CatalogSide)
        : FileName(Table.FieldByName("FileName")),
          FolderName(Table.FieldByName("FolderName")),
          ArchiveID(Table.FieldByName("ArchiveID")),
          FileSize(Table.FieldByName("FileSize")),
          DateModified(Table.FieldByName("DateModified")),
          TimeModified(Table.FieldByName("TimeModified")),
          Attribute(Table.FieldByName("Attribute")),
          Comment(Table.FieldByName("Comment")) {
        if (CatalogSide) {
            CategoryCode = Table.FieldByName("CategoryCode");
            VolumeLabel = Table.FieldByName("VolumeLabel");
        } else {
            Tagged = Table.FieldByName("Tagged");
        }
    }
};

// Reads the entry's key into Key, in place: a string field's value into the room the part has
// already, any other field's as its text.
void ReadMergeKey(const TMergeFields& Fields, TMergeKey& Key) {
    const TField* parts[] = {Fields.FileName, Fields.FolderName, Fields.ArchiveID};
    for (size_t i = 0; i < Key.size(); ++i) {
        if (typeid(*parts[i]) == typeid(TStringField)) {
            if (!static_cast<const TStringField*>(parts[i])->GetValue(Key[i])) Key[i].clear();
        } else {
            Key[i] = parts[i]->AsString();
        }
        dbengine::UpperCaseLocale(0, 0, Key[i]);
    }
}

// Reads the entry's names (file, folder, archive member) into Names, in place, as stored.
void ReadMergeNames(const TMergeFields& Fields, TMergeKey& Names) {
    const TField* parts[] = {Fields.FileName, Fields.FolderName, Fields.ArchiveID};
    for (size_t i = 0; i < Names.size(); ++i) {
        if (typeid(*parts[i]) == typeid(TStringField)) {
            if (!static_cast<const TStringField*>(parts[i])->GetValue(Names[i])) Names[i].clear();
        } else {
            Names[i] = parts[i]->AsString();
        }
    }
}

// A memo's text; a blank one is not opened (each open of a value costs more than the rest of a
// matched entry's reading).
std::string MemoText(const TField& Memo) {
    return Memo.IsNull() ? std::string() : Memo.AsString();
}

bool IsTagged(const TField& Tagged) {
    return UpperCase(Tagged.AsString()) == "TRUE";
}

// IsTagged for one field, read for every entry of New: a Boolean field's two texts are looked at
// once, and each entry's value then picks one.
class TTaggedTest {
public:
    explicit TTaggedTest(const TField& Tagged) : Field(Tagged) {
        if (typeid(Tagged) != typeid(TBooleanField)) return;
        const std::string values = static_cast<const TBooleanField&>(Tagged).DisplayValues();
        const size_t semi = values.find(';');
        TrueTagged = UpperCase(values.substr(0, semi)) == "TRUE";
        FalseTagged = semi != std::string::npos && UpperCase(values.substr(semi + 1)) == "TRUE";
        Boolean = true;
    }
    bool operator()() const {
        if (!Boolean) return IsTagged(Field);
        int16_t value = 0;
        if (!Field.GetData(&value)) return false;  // blank: an empty text
        return Of(value);
    }
    // A Boolean field's stored value (not blank), as operator() takes it.
    bool Of(int16_t Value) const { return Value != 0 ? TrueTagged : FalseTagged; }
    bool IsBoolean() const { return Boolean; }

private:
    const TField& Field;
    bool Boolean = false, TrueTagged = false, FalseTagged = false;
};

// The fields of New that an added entry takes, in the order the merge copies them.
constexpr TField* TMergeFields::*kAddedFields[] = {&TMergeFields::FileName,     &TMergeFields::FolderName,
                                                   &TMergeFields::ArchiveID,    &TMergeFields::FileSize,
                                                   &TMergeFields::DateModified, &TMergeFields::TimeModified,
                                                   &TMergeFields::Attribute,    &TMergeFields::Comment};

// The kinds of field whose values the merge reads and writes without a Variant (each class exactly,
// as a class derived from one may convert differently).
enum class TPlainKind : uint8_t { Other, String, BCD, Integer, DateTime, Blob };

TPlainKind PlainKindOf(const TField* Field) {
    if (Field == nullptr) return TPlainKind::Other;
    const std::type_info& type = typeid(*Field);
    if (type == typeid(TStringField)) return TPlainKind::String;
    if (type == typeid(TBCDField)) return TPlainKind::BCD;
    if (type == typeid(TIntegerField)) return TPlainKind::Integer;
    if (type == typeid(TDateTimeField) || type == typeid(TDateField) || type == typeid(TTimeField))
        return TPlainKind::DateTime;
    if (type == typeid(TMemoField) || type == typeid(TBlobField)) return TPlainKind::Blob;
    return TPlainKind::Other;
}

// New's entries for a volume that has none in the catalog yet, where every entry is added: read in
// the order of New's file (one pass, instead of a record read for each entry of its index, which
// on disk is a read of the file for nearly every entry) and put in the order of New's primary
// index. Each entry keeps the values the merge copies and its key as the case-insensitive primary
// index orders it: per field the index's flag of a value (a field without one first), the value
// folded to capitals, and a 0 byte ending it (shorter first), compared byte by byte.
class TGatheredNew {
public:
    // Past this many bytes of values and keys New is read through its index after all.
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    // Adds a name to the key being kept: its null flag, the name upper-cased (in place) and a zero.
    void AddKeyPart(std::string& Part, bool Null) {
        dbengine::UpperCaseLocale(0, 0, Part);
        Bytes += Null ? char(0) : char(1);
        Bytes += Part;
        Bytes += char(0);
    }
    // Ends the key begun at Entry.At (where Bytes ends, or End when given): its length and its
    // first bytes for the sort.
    template <typename TKeyed>
    void EndKey(TKeyed& Entry, size_t End = std::string::npos) {
        Entry.KeyLength = uint32_t((End == std::string::npos ? Bytes.size() : End) - Entry.At);
        for (size_t i = 0; i < sizeof Entry.Front; ++i)
            Entry.Front = Entry.Front << 8 | (i < Entry.KeyLength ? uint8_t(Bytes[Entry.At + i]) : 0);
    }

    // Runs Read over New in its natural order (it fills Entries and Bytes and says whether all of
    // New was kept), then sorts what was kept into key order, or drops it and puts New back on its
    // primary index. New kept whole stays in its natural order: nothing reads it in key order
    // afterwards, and its index, built after the walk only when read, is never built then.
    template <typename TRead>
    bool ReadNew(dbsql::TDbTable& Fresh, TRead Read) {
        Fresh.CheckBrowseMode();
        Fresh.Cursor()->SetIndexNumber(dbengine::NaturalOrderIndex);
        bool kept = false;
        try {
            kept = Read();
        } catch (...) {
            Fresh.SetIndexName("");
            throw;
        }
        if (!kept) {
            Entries = {};
            Bytes = {};
            Fresh.SetIndexName("");
            return false;
        }
        std::sort(Entries.begin(), Entries.end(), [this](const TEntry& A, const TEntry& B) {
            return A.Front != B.Front ? A.Front < B.Front : Key(A) < Key(B);
        });
        PutValuesInOrder();
        return true;
    }

    // Moves the values kept into the entries' order, without the keys (no longer needed): the
    // merge then reads them one after the other. Read here in one pass, a few entries ahead,
    // rather than one entry at a time between the merge's inserts, where each is far from the
    // one before.
    void PutValuesInOrder() {
        size_t total = 0;
        for (const TEntry& entry : Entries) total += entry.ValueLength;
        std::string values;
        values.resize(total);
        char* out = values.data();
        for (size_t i = 0; i < Entries.size(); ++i) {
            if (i + kReadAhead < Entries.size()) {
                const TEntry& ahead = Entries[i + kReadAhead];
                __builtin_prefetch(Bytes.data() + ahead.At + ahead.KeyLength);
            }
            TEntry& entry = Entries[i];
            std::memcpy(out, Bytes.data() + entry.At + entry.KeyLength, entry.ValueLength);
            entry.At = uint32_t(out - values.data());
            entry.KeyLength = 0;
            out += entry.ValueLength;
        }
        Bytes.swap(values);
    }

    // Reads New; false (and nothing kept) when its entries do not fit or a value is of a kind
    // not kept. New is left on its primary index.
    bool Gather(dbsql::TDbTable& Fresh, const TMergeFields& Fields, TField* CategoryCode) {
        dbengine::TTableCursor* cursor = Fresh.Cursor();
        if (cursor == nullptr) return false;
        bool kept = true;
        ValueCount = std::size(kAddedFields) + (CategoryCode != nullptr ? 1 : 0);
        std::array<TPlainKind, std::size(kAddedFields)> kinds;
        for (size_t i = 0; i < kinds.size(); ++i) kinds[i] = PlainKindOf(Fields.*kAddedFields[i]);
        return ReadNew(Fresh, [&] {
            const size_t records = size_t(std::max(0, Fresh.RecordCount()));
            // Room enough at once for short names: growing would copy what is kept and touch fresh
            // memory again (room never written to costs nothing).
            Bytes.reserve(std::min(kMaxBytes, records * 192));
            Entries.reserve(records);
            const TTaggedTest tagged(*Fields.Tagged);
            std::array<std::string, 3> names;
            std::array<Variant, 3> others;
            std::array<bool, 3> nullNames{};
            std::string part;
            for (Fresh.First(); kept && !Fresh.Eof(); Fresh.Next()) {
                TEntry entry;
                entry.At = uint32_t(Bytes.size());
                // The names are read once, for the key and for the values kept (a string field's
                // as its text, any other's as a Variant).
                for (size_t i = 0; i < names.size(); ++i) {
                    const TField& field = *(Fields.*kAddedFields[i]);
                    bool null = false;
                    if (kinds[i] == TPlainKind::String) {
                        null = !static_cast<const TStringField&>(field).GetValue(names[i]);
                        if (null) names[i].clear();
                    } else {
                        others[i] = field.AsVariant();
                        null = others[i].IsNull();
                        names[i] = null ? std::string() : others[i].AsString();
                    }
                    nullNames[i] = null;
                    part.assign(names[i]);
                    AddKeyPart(part, null);
                }
                EndKey(entry);
                entry.Tagged = tagged();
                if (entry.Tagged) {
                    for (size_t i = 0; i < names.size(); ++i)
                        kept = kept && (kinds[i] != TPlainKind::String ? Put(others[i])
                                        : nullNames[i]                 ? PutNull()
                                                                       : PutString(names[i]));
                    for (size_t i = names.size(); i < std::size(kAddedFields); ++i)
                        kept = kept && PutField(*(Fields.*kAddedFields[i]), kinds[i]);
                    if (CategoryCode != nullptr) kept = kept && Put(Variant(CategoryCode->AsString()));
                }
                kept = kept && Bytes.size() <= kMaxBytes;
                entry.ValueLength = uint32_t(Bytes.size() - entry.At - entry.KeyLength);
                Entries.push_back(entry);
            }
            return kept;
        });
    }

    // As Gather, for a run that is not a listing's, reading New's stored records (a walk of its
    // file) and keeping each tagged entry's values as New stores them, for PutRecord to write into
    // the catalog's record as they are (a name cut to the catalog's field, as SetAsString cuts
    // it): one copy of each value, no value of the dataset layer in between. False (nothing kept,
    // New where Gather leaves it) when a copied field is not of the same kind and size in both
    // tables (names: strings of any size), the catalog's cursor would store a value otherwise (a
    // field computed from others, a name's case changed), Tagged is not Boolean, a tagged entry
    // has a comment, or New's file cannot be walked so.
    bool GatherRecords(dbsql::TDbTable& Fresh, dbsql::TDbTable& Catalog, const TMergeFields& Fields,
                       const TMergeFields& Into) {
        dbengine::TTableCursor* cursor = Fresh.Cursor();
        dbengine::TTableCursor* into = Catalog.Cursor();
        const TTaggedTest tagged(*Fields.Tagged);
        if (cursor == nullptr || into == nullptr || !tagged.IsBoolean() ||
            !PlanRecordMove(*cursor, *into, Fields, Into))
            return false;
        bool kept = true;
        return ReadNew(Fresh, [&] {
            const size_t records = size_t(std::max(0, Fresh.RecordCount()));
            Bytes.reserve(std::min(kMaxBytes, records * 128));
            Entries.reserve(records);
            // Keeps one record of New (of its cursor's size); false once New is not kept whole.
            // Each value is read where the record holds it (a flag byte, then the value), as
            // GetField would copy it out, and written once, into the room made for the entry.
            const auto take = [&](const uint8_t* record) {
                TEntry entry;
                entry.At = uint32_t(Bytes.size());
                std::array<std::pair<uint16_t, bool>, 3> names{};  // length, blank
                size_t keyBytes = 0, valueBytes = 0;
                for (size_t i = 0; i < names.size(); ++i) {
                    const TMovedValue& moved = Moved[i];
                    const uint8_t* stored = record + moved.FromOffset;
                    const bool blank = stored[0] == 0;
                    const size_t length =
                        blank ? 0 : strnlen(reinterpret_cast<const char*>(stored + 1), moved.FromLength);
                    names[i] = {uint16_t(length), blank};
                    keyBytes += length + 2;
                    valueBytes += length + 1 + sizeof(uint16_t);
                }
                int16_t flag = 0;
                std::memcpy(&flag, record + TaggedOffset + 1, sizeof flag);
                entry.Tagged = record[TaggedOffset] != 0 && tagged.Of(flag);
                const bool whole = !entry.Tagged || record[CommentOffset] == 0;
                if (entry.Tagged && whole)
                    for (size_t i = names.size(); i < Moved.size(); ++i) valueBytes += 1 + Moved[i].Size;
                const size_t at = Bytes.size();
                Bytes.resize(at + keyBytes + (entry.Tagged && whole ? valueBytes : 0));
                char* out = Bytes.data() + at;
                // The key: per name its flag, the name upper-cased and a zero.
                for (size_t i = 0; i < names.size(); ++i) {
                    const auto [length, blank] = names[i];
                    *out++ = blank ? char(0) : char(1);
                    std::memcpy(out, record + Moved[i].FromOffset + 1, length);
                    dbengine::UpperCaseLocale(0, 0, out, length);
                    out += length;
                    *out++ = char(0);
                }
                EndKey(entry, size_t(out - Bytes.data()));
                if (entry.Tagged && whole) {
                    for (size_t i = 0; i < Moved.size(); ++i) {
                        const TMovedValue& moved = Moved[i];
                        const uint8_t* stored = record + moved.FromOffset;
                        if (i < names.size()) {
                            const auto [length, blank] = names[i];
                            *out++ = blank ? char(0) : char(1);
                            std::memcpy(out, &length, sizeof length);
                            out += sizeof length;
                            std::memcpy(out, stored + 1, length);
                            out += length;
                        } else {
                            *out++ = stored[0] == 0 ? char(0) : char(1);
                            std::memcpy(out, stored + 1, moved.Size);
                            out += moved.Size;
                        }
                    }
                }
                entry.ValueLength = uint32_t(Bytes.size() - entry.At - entry.KeyLength);
                Entries.push_back(entry);
                kept = whole && Bytes.size() <= kMaxBytes;
                return kept;
            };
            // New's file is read in large stretches, past its record cache, the next stretch
            // read ahead while the one before is kept (the keeping touches no table). Where that
            // walk does not apply, or another process changed New on the way, nothing is kept
            // and New is read the dataset's way.
            auto* scanned = dynamic_cast<dbengine::TDataCursor*>(cursor);
            if (scanned == nullptr || !scanned->ScanVisibleRecords(
                                          [&](int32_t, const uint8_t* record) { return take(record); }, true))
                kept = false;
            return kept;
        });
    }

    // Where the values kept of entry At begin.
    const char* ValuesOf(size_t At) const { return Bytes.data() + Entries[At].At; }

    // Writes the values GatherRecords kept of the tagged entry At into Record, the catalog's record
    // buffer of an insert, with the volume's label and a blank category, as the catalog's cursor
    // would put them: the stored bytes in their places, a name cut to its field and without
    // trailing blanks (blank when nothing is left), a blank value all zeros.
    void PutRecord(size_t At, dbengine::TTableCursor& Into, uint8_t* Record, const std::string& VolumeLabel) {
        const char* p = ValuesOf(At);
        if (StoredLabel.empty() || VolumeLabel != LabelText) SetLabel(Into, VolumeLabel);
        for (size_t i = 0; i < Moved.size(); ++i) {
            const TMovedValue& moved = Moved[i];
            const bool blank = *p++ == 0;
            uint8_t* at = Record + moved.IntoOffset;
            if (i < 3) {
                uint16_t length = 0;
                std::memcpy(&length, p, sizeof length);
                p += sizeof length;
                size_t kept = blank ? 0 : std::min<size_t>(length, moved.KeptLength);
                while (kept > 0 && p[kept - 1] == ' ') --kept;
                std::memcpy(at + 1, p, kept);
                std::memset(at + 1 + kept, 0, moved.IntoSize - kept);
                at[0] = kept == 0 ? 0 : 1;
                p += length;
            } else {
                at[0] = blank ? 0 : 1;
                if (blank)
                    std::memset(at + 1, 0, moved.Size);
                else
                    std::memcpy(at + 1, p, moved.Size);
                p += moved.Size;
            }
        }
        std::memcpy(Record + LabelOffset, StoredLabel.data(), StoredLabel.size());
        std::memcpy(Record + CategoryOffset, StoredCategory.data(), StoredCategory.size());
    }

    size_t Count() const { return Entries.size(); }
    const std::string& LastText() const { return Text; }
    bool Tagged(size_t At) const { return Entries[At].Tagged; }

    // Sets Into (one field for each value kept, in their order) to the values of the tagged entry
    // At, as SetAsVariant would; a value whose field is not of its own kind goes through a Variant.
    // A string value without a field (a null Into) is left in LastText.
    void SetFields(size_t At, TField* const* Into, const TPlainKind* Kinds) const {
        const char* p = ValuesOf(At);
        const auto take = [&p](void* To, size_t Size) {
            std::memcpy(To, p, Size);
            p += Size;
        };
        for (size_t i = 0; i < ValueCount; ++i) {
            const auto kind = TVarType(uint8_t(*p++));
            if (Into[i] == nullptr) {
                uint32_t length = 0;
                if (kind == TVarType::varString) take(&length, sizeof length);
                Text.assign(p, length);
                p += length;
                continue;
            }
            TField& field = *Into[i];
            const TPlainKind into = Kinds[i];
            switch (kind) {
                case TVarType::varNull:
                    field.Clear();
                    break;
                case TVarType::varBoolean:
                    field.SetAsVariant(Variant(*p++ != 0));
                    break;
                case TVarType::varInteger:
                case TVarType::varCurrency: {
                    int64_t v = 0;
                    take(&v, sizeof v);
                    if (kind == TVarType::varCurrency && into == TPlainKind::BCD)
                        field.SetAsCurrency(v);
                    else if (kind == TVarType::varInteger && into == TPlainKind::Integer && v >= INT32_MIN &&
                             v <= INT32_MAX)
                        field.SetAsInteger(int32_t(v));
                    else
                        field.SetAsVariant(kind == TVarType::varInteger ? Variant(v)
                                                                        : Variant::FromCurrency(v));
                    break;
                }
                case TVarType::varDouble:
                case TVarType::varDate: {
                    double v = 0;
                    take(&v, sizeof v);
                    if (kind == TVarType::varDate && into == TPlainKind::DateTime)
                        field.SetAsDateTime(v);
                    else
                        field.SetAsVariant(kind == TVarType::varDouble ? Variant(v)
                                                                       : Variant::FromDateTime(v));
                    break;
                }
                case TVarType::varString: {
                    uint32_t length = 0;
                    take(&length, sizeof length);
                    Text.assign(p, length);
                    p += length;
                    if (into == TPlainKind::String || into == TPlainKind::Blob)
                        field.SetAsString(Text);
                    else
                        field.SetAsVariant(Variant(Text));
                    break;
                }
                default:
                    field.SetAsVariant(Variant());
                    break;
            }
        }
    }

private:
    struct TEntry {
        uint64_t Front = 0;        // the key's first eight bytes (0 past its end), the first byte highest
        uint32_t At = 0;           // its key, then its values (a tagged entry's), in Bytes
        uint32_t KeyLength = 0;    // 0 once the values are in order
        uint32_t ValueLength = 0;  // of its values, after the key
        bool Tagged = false;
    };
    static constexpr size_t kReadAhead = 8;    // entries
    static constexpr size_t kValueRoom = 256;  // more than any stored value of a field

    // A value GatherRecords keeps: its field in New and in the catalog, and its stored size (a
    // name: the field sizes, in characters, that GetValue reads and SetAsString writes).
    struct TMovedValue {
        uint16_t From = 0, Into = 0;
        size_t Size = 0;        // of the stored value, in both tables (not a name)
        size_t FromLength = 0;  // a name's characters in New
        size_t KeptLength = 0;  // of those, the most the catalog's cursor stores
        size_t IntoSize = 0;    // a name's stored value in the catalog
        size_t FromOffset = 0;  // of the value's flag byte in New's record
        size_t IntoOffset = 0;  // of the value's flag byte in the catalog's record
    };
    std::array<TMovedValue, std::size(kAddedFields) - 1> Moved;  // the comment is not moved
    size_t TaggedOffset = 0, CommentOffset = 0;                  // of their flag bytes in New's record
    uint16_t LabelNo = 0, CategoryNo = 0;
    size_t LabelLength = 0;
    std::array<uint8_t, kValueRoom> Label{};
    std::string LabelText;
    // Where the label and category lie in the catalog's record, and their stored bytes (the flag
    // and the value).
    size_t LabelOffset = 0, LabelBytes = 0, CategoryOffset = 0, CategoryBytes = 0;
    std::vector<uint8_t> StoredLabel, StoredCategory;

    // Whether New's entries can go into the catalog's records as they are stored; the fields'
    // numbers and sizes when they can.
    bool PlanRecordMove(dbengine::TTableCursor& From, dbengine::TTableCursor& Into,
                        const TMergeFields& Fields, const TMergeFields& Catalog) {
        static_assert(std::size(kAddedFields) == 8, "three names, four values, the comment");
        const auto desc = [](dbengine::TTableCursor& Cursor, const TField& Field) {
            dbengine::TFieldDescriptor d;
            Cursor.GetFieldDesc(uint16_t(Field.FieldNo()), d);
            return d;
        };
        const auto plainString = [](const TField* Field) {
            return Field != nullptr && Field->FieldNo() > 0 && PlainKindOf(Field) == TPlainKind::String;
        };
        for (size_t i = 0; i < Moved.size(); ++i) {
            const TField* from = Fields.*kAddedFields[i];
            const TField* into = Catalog.*kAddedFields[i];
            if (from == nullptr || into == nullptr || from->FieldNo() < 1 || into->FieldNo() < 1)
                return false;
            const dbengine::TFieldDescriptor a = desc(From, *from), b = desc(Into, *into);
            if (a.Calculated != 0 || b.Calculated != 0) return false;
            TMovedValue& moved = Moved[i];
            moved.From = uint16_t(from->FieldNo());
            moved.Into = uint16_t(into->FieldNo());
            if (i < 3) {
                if (!plainString(from) || !plainString(into) || a.FieldType != dbengine::fldString ||
                    b.FieldType != dbengine::fldString)
                    return false;
                moved.FromLength = size_t(std::max(0, from->Size()));
                moved.IntoSize = b.ValueSize;
                // What SetAsString keeps of a name, and of that what the cursor stores.
                moved.KeptLength = std::min<size_t>({size_t(std::max(0, into->Size())), b.ValueSize,
                                                     b.ValueSize > 0 ? b.ValueSize - 1u : 0u});
                moved.FromOffset = a.Offset;
                if (moved.FromLength > a.ValueSize ||
                    size_t(a.Offset) + 1 + a.ValueSize > From.GetRecordSize())
                    return false;
            } else {
                if (typeid(*from) != typeid(*into) || a.FieldType != b.FieldType || a.SubType != b.SubType ||
                    a.Size != b.Size || a.Decimals != b.Decimals || a.ValueSize != b.ValueSize ||
                    a.FieldType == dbengine::fldBlob || a.FieldType == dbengine::fldString || a.IsAutoInc() ||
                    size_t(a.Offset) + 1 + a.ValueSize > From.GetRecordSize())
                    return false;
                moved.Size = a.ValueSize;
                moved.FromOffset = a.Offset;
            }
            moved.IntoOffset = b.Offset;
        }
        if (!plainString(Catalog.VolumeLabel) || !plainString(Catalog.CategoryCode)) return false;
        const dbengine::TFieldDescriptor label = desc(Into, *Catalog.VolumeLabel);
        const dbengine::TFieldDescriptor category = desc(Into, *Catalog.CategoryCode);
        LabelNo = uint16_t(Catalog.VolumeLabel->FieldNo());
        CategoryNo = uint16_t(Catalog.CategoryCode->FieldNo());
        LabelLength = std::min<size_t>(size_t(std::max(0, Catalog.VolumeLabel->Size())), label.ValueSize);
        LabelText.clear();
        Label.fill(0);
        StoredLabel.clear();
        LabelOffset = label.Offset;
        LabelBytes = size_t(label.ValueSize) + 1;
        CategoryOffset = category.Offset;
        CategoryBytes = size_t(category.ValueSize) + 1;
        // New's Tagged (a Boolean's stored value) and Comment (only whether it is blank) are read
        // where its records hold them.
        if (Fields.Tagged->FieldNo() < 1 || Fields.Comment->FieldNo() < 1) return false;
        const dbengine::TFieldDescriptor tagged = desc(From, *Fields.Tagged);
        const dbengine::TFieldDescriptor comment = desc(From, *Fields.Comment);
        TaggedOffset = tagged.Offset;
        CommentOffset = comment.Offset;
        return StoredAsPut(Into) && tagged.FieldType == dbengine::fldBoolean &&
               tagged.ValueSize == sizeof(int16_t) && !tagged.IsAutoInc() &&
               TaggedOffset + 1 + sizeof(int16_t) <= From.GetRecordSize() &&
               comment.FieldType == dbengine::fldBlob && CommentOffset < From.GetRecordSize();
    }

    // Whether the stored bytes PutRecord writes are those the catalog's cursor would put: no field
    // of the catalog is computed from the others, no name's case is changed, no value is a Boolean
    // (whose stored value the cursor makes 0 or 1), and every value lies within the record.
    bool StoredAsPut(dbengine::TTableCursor& Into) const {
        const size_t recordSize = Into.GetRecordSize();
        for (uint16_t no = 1; no <= Into.GetFieldCount(); ++no) {
            dbengine::TFieldDescriptor d;
            Into.GetFieldDesc(no, d);
            if (d.Calculated != 0) return false;
        }
        for (size_t i = 0; i < Moved.size(); ++i) {
            dbengine::TFieldDescriptor d;
            Into.GetFieldDesc(Moved[i].Into, d);
            if (d.CharCase != 0 || d.FieldType == dbengine::fldBoolean || d.IsAutoInc() ||
                size_t(d.Offset) + 1 + d.ValueSize > recordSize)
                return false;
        }
        return LabelOffset + LabelBytes <= recordSize && CategoryOffset + CategoryBytes <= recordSize;
    }

    // Takes the volume's label (cut to its field), and the label's and the blank category's
    // stored bytes as the catalog's cursor puts them.
    void SetLabel(dbengine::TTableCursor& Into, const std::string& VolumeLabel) {
        LabelText = VolumeLabel;
        std::memset(Label.data(), 0, Label.size());
        std::memcpy(Label.data(), VolumeLabel.data(), std::min<size_t>(VolumeLabel.size(), LabelLength));
        std::vector<uint8_t> record(Into.GetRecordSize());
        Into.InitRecord(record.data());
        const std::array<uint8_t, kValueRoom> blank{};
        Into.PutField(LabelNo, record.data(), Label.data(), false, false);
        Into.PutField(CategoryNo, record.data(), blank.data(), false, false);
        StoredLabel.assign(record.begin() + LabelOffset, record.begin() + LabelOffset + LabelBytes);
        StoredCategory.assign(record.begin() + CategoryOffset,
                              record.begin() + CategoryOffset + CategoryBytes);
    }

    std::vector<TEntry> Entries;
    std::string Bytes;
    size_t ValueCount = 0;     // of each tagged entry
    mutable std::string Text;  // a string value on its way in or out, its room kept

    std::string_view Key(const TEntry& Entry) const { return {Bytes.data() + Entry.At, Entry.KeyLength}; }

    bool Put(const Variant& Value) {
        const TVarType kind = Value.VarType();
        Bytes += char(uint8_t(kind));
        const auto add = [this](const void* From, size_t Size) {
            Bytes.append(static_cast<const char*>(From), Size);
        };
        switch (kind) {
            case TVarType::varNull:
                return true;
            case TVarType::varBoolean:
                Bytes += char(Value.AsBoolean() ? 1 : 0);
                return true;
            case TVarType::varInteger:
            case TVarType::varCurrency: {
                const int64_t v = kind == TVarType::varInteger ? Value.AsInteger() : Value.AsCurrency();
                add(&v, sizeof v);
                return true;
            }
            case TVarType::varDouble:
            case TVarType::varDate: {
                const double v = kind == TVarType::varDouble ? Value.AsFloat() : Value.AsDateTime();
                add(&v, sizeof v);
                return true;
            }
            case TVarType::varString: {
                const std::string text = Value.AsString();
                const auto length = uint32_t(text.size());
                add(&length, sizeof length);
                Bytes += text;
                return true;
            }
            default:
                return false;
        }
    }

    // Keeps Field's value as Put(Field.AsVariant()) would, read by the field's own kind (Kind) where
    // it is one of the plain kinds.
    bool PutField(const TField& Field, TPlainKind Kind) {
        bool known = true;
        switch (Kind) {
            case TPlainKind::String:
                known = static_cast<const TStringField&>(Field).GetValue(Text);
                if (known) PutString(Text);
                break;
            case TPlainKind::BCD: {
                TBcd bcd;
                known = Field.GetData(&bcd);
                if (known) PutNumber(TVarType::varCurrency, BCDToCurr(bcd));
                break;
            }
            case TPlainKind::Integer: {
                int32_t v = 0;
                known = static_cast<const TIntegerField&>(Field).GetValue(v);
                if (known) PutNumber(TVarType::varInteger, int64_t(v));
                break;
            }
            case TPlainKind::DateTime: {
                double v = 0;
                known = static_cast<const TDateTimeField&>(Field).GetValue(v);
                if (known) PutNumber(TVarType::varDate, v);
                break;
            }
            case TPlainKind::Blob:
                known = !Field.IsNull();
                if (known) PutString(Field.AsString());
                break;
            case TPlainKind::Other:
                return Put(Field.AsVariant());
        }
        return known || PutNull();
    }

    bool PutNull() {
        Bytes += char(uint8_t(TVarType::varNull));
        return true;
    }

    template <class T>
    void PutNumber(TVarType Kind, T Value) {
        Bytes += char(uint8_t(Kind));
        Bytes.append(reinterpret_cast<const char*>(&Value), sizeof Value);
    }

    bool PutString(const std::string& Value) {
        Bytes += char(uint8_t(TVarType::varString));
        const auto length = uint32_t(Value.size());
        Bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        Bytes += Value;
        return true;
    }
};

// True when an entry's folder is one the walk could not read, or lies below one.
bool UnderUnreadableFolder(const std::vector<std::string>& Folders, const std::string& FolderName) {
    for (const std::string& folder : Folders) {
        if (AnsiSameText(FolderName, folder)) return true;
        const std::string prefix = folder == "\\" ? folder : folder + "\\";
        if (FolderName.size() > prefix.size() && AnsiSameText(FolderName.substr(0, prefix.size()), prefix))
            return true;
    }
    return false;
}

}  // namespace

// ---- Longest names after selective tagging ----

void TCatalogProgressForm::RedetermineLongestNames() {
    Spec.LongestFileName = Spec.LongestFolderName = Spec.LongestArchiveID = 0;
    LongestFileNameMeter->SetPercent(0);
    LongestFolderNameMeter->SetPercent(0);
    LongestArchiveNameMeter->SetPercent(0);
    NewDataTable->Refresh();
    const int total = NewDataTable->RecordCount();
    if (total <= 0) return;
    Screen->SetCursor(crHourGlass);
    catalog::TProgressForm* progress = catalog::ProgressForm;
    if (progress) progress->ShowForm("Re-Determining Longest Filname, Foldername and Archive ID", false);
    SetEnabled(false);
    try {
        int count = 0, shown = 0;
        NewDataTable->First();
        while (!NewDataTable->Eof()) {
            ++count;
            if (int64_t(count) * 100 / total > shown) {
                shown = int(int64_t(count) * 100 / total);
                if (progress) progress->ProgressBar->SetProgress(shown);
                ProcessMessages();
            }
            if (IsTagged(*NewDataTable->FieldByName("Tagged"))) {
                struct Name {
                    const char* Field;
                    int16_t& Longest;
                    entry::TCtlMeter* Meter;
                    int Limit;
                } names[] = {{"FileName", Spec.LongestFileName, LongestFileNameMeter, NameLimits[0]},
                             {"FolderName", Spec.LongestFolderName, LongestFolderNameMeter, NameLimits[1]},
                             {"ArchiveID", Spec.LongestArchiveID, LongestArchiveNameMeter, NameLimits[2]}};
                for (Name& n : names) {
                    const int length = int(NewDataTable->FieldByName(n.Field)->AsString().size());
                    if (length <= n.Longest) continue;
                    n.Longest = int16_t(length);
                    SetMeter(n.Meter, length, n.Limit);
                }
            }
            NewDataTable->Next();
        }
    } catch (const std::exception& e) {
        ErrorBox(
            catalog::WithReason("An Error Occurred While Performing Re-Determination - Operation Aborted", e,
                                catalog::ProgramFolder));
        catalog::StopRequested = true;
    }
    SetEnabled(true);
    if (progress) progress->HideForm();
    Screen->SetCursor(crDefault);
}

// ---- Field sizes ----

bool TCatalogProgressForm::CheckFieldSizes() {
    const int fileName = ConfigTable->FieldByName("FileNameFieldLength")->AsInteger();
    const int folderName = ConfigTable->FieldByName("FolderNameFieldLength")->AsInteger();
    const int archiveID = ConfigTable->FieldByName("ArchiveIDFieldLength")->AsInteger();
    if (fileName >= Spec.LongestFileName && folderName >= Spec.LongestFolderName &&
        archiveID >= Spec.LongestArchiveID)
        return true;
    auto* form = TCustomForm::Create<catalog::TResizeWarningForm>(Application);
    form->Table->SetDatabaseName(catalog::CatalogDataFolder);
    form->Table->SetTableName(catalog::CurrentCatalogName + "_CAT");
    form->CatalogFileNameLengthPanel->SetCaption(IntToStr(fileName));
    form->CatalogFolderNameLengthPanel->SetCaption(IntToStr(folderName));
    form->CatalogArchiveIDLengthPanel->SetCaption(IntToStr(archiveID));
    form->FoundFileNameLengthPanel->SetCaption(IntToStr(int32_t(Spec.LongestFileName)));
    form->FoundFolderNameLengthPanel->SetCaption(IntToStr(int32_t(Spec.LongestFolderName)));
    form->FoundArchiveIDLengthPanel->SetCaption(IntToStr(int32_t(Spec.LongestArchiveID)));
    const bool adjusted = form->ShowModal() == mrOk;
    form->Release();
    // The form may have enlarged the sizes in the catalog's record.
    ConfigTable->Close();
    ConfigTable->Open();
    ConfigTable->FindKey({Variant(catalog::CurrentCatalogName)});
    return adjusted;
}

// ---- The update ----

void TCatalogProgressForm::UpdateCatalog() {
    UpdateSummaryTable();
    MergeIntoCatalogTable();
    RecordCatalogedVolume();
}

void TCatalogProgressForm::UpdateCatalogWhole() {
    // Without the catalog's volume table the update fails at its first step, as it always did.
    if (!SummaryTable->Active()) {
        UpdateCatalog();
        return RunAutomaticEditors();
    }
    const std::string catalogName = catalog::CurrentCatalogName;
    const std::string label = Trim(Spec.CatalogLabel);
    std::optional<catalog::TCatalogOperation> operation;
    try {
        operation.emplace(catalog::kOpCatalog, catalogName, label);
        operation->KeepVolume();
        operation->SetPhase(catalog::kPhaseWrite);
    } catch (const std::exception& e) {
        // Nothing of the catalog has changed yet.
        const bool settled = !operation || operation->Settle();
        ErrorBox(catalog::FailureText(e, operation ? catalog::CatalogDataFolder : catalog::ProgramFolder) +
                 "\r\n\r\nThe Catalog Was Not Changed." +
                 (settled ? "" : "  Korvane Checks It When The Catalog Is Next Opened."));
        catalog::StopRequested = true;
        return;
    }
    CatalogPostFailure = nullptr;
    try {
        try {
            UpdateCatalog();
        } catch (const EAbort&) {
            // A failed post of an entry ends the update with an abort: the user is told why it
            // failed, not that it was aborted.
            if (CatalogPostFailure) std::rethrow_exception(std::exchange(CatalogPostFailure, nullptr));
            throw;
        }
        operation->Finish();
    } catch (const std::exception& e) {
        DiskEditorPending = FileEditorPending = false;
        for (dbsql::TDbTable* table : {CatalogTable, SummaryTable, LogTable, ConfigTable}) {
            try {
                if (table->Active()) table->Cancel();
                table->CancelRange();
                table->Close();
                table->SetIndexName("");
            } catch (const std::exception&) {
            }
        }
        const bool settled = operation->Settle();
        const std::string volume = "Volume \"" + label + "\"";
        ErrorBox(
            (catalog::IsDiskFull(e) || catalog::IsLockConflict(e)
                 ? catalog::FailureText(e, catalog::CatalogDataFolder)
                 : "An Error Occurred While Updating The Catalog: " +
                       (catalog::OperationFailureReason(e, catalog::CatalogDataFolder).empty()
                            ? std::string(e.what())
                            : catalog::OperationFailureReason(e, catalog::CatalogDataFolder))) +
            "\r\n\r\n" +
            (settled
                 ? volume + " Was Put Back As It Was Before This Run."
                 : volume + " Is Incomplete: Korvane Offers To Undo It When The Catalog Is Next Opened."));
        catalog::StopRequested = true;
        return;
    }
    // The volume is whole and no longer undoable: comments typed now are never thrown away by an
    // undo of the run.
    RunAutomaticEditors();
}

void TCatalogProgressForm::RunAutomaticEditors() {
    if (std::exchange(DiskEditorPending, false)) {
        try {
            RunCommentEditors.EditDiskComment(EditedVolumeLabel);
        } catch (const std::exception& e) {
            ErrorBox(catalog::WithReason(
                "An Error Occurred While Trying To Set Up To Edit The Disk Comment - Continuing", e,
                catalog::CatalogDataFolder));
        }
    }
    if (std::exchange(FileEditorPending, false)) RunCommentEditors.EditFileComments(Spec);
}

void TCatalogProgressForm::UpdateSummaryTable() {
    MainOperationLabel->SetCaption("Updating Summary File");
    ProcessMessages();
    dbsql::TDbTable& sum = *SummaryTable;
    // A table that could not be opened fails here with the reason it did not open, not the closed
    // table's complaint.
    if (!sum.Active() && SummaryOpenFailure) std::rethrow_exception(SummaryOpenFailure);
    if (sum.FindKey({Variant(Trim(Spec.CatalogLabel))})) {
        Spec.Recataloged = true;
        sum.Edit();
    } else {
        Spec.Recataloged = false;
        sum.Append();
        sum.FieldByName("CatalogVolumeLabel")->SetAsString(Spec.CatalogLabel);
        sum.FieldByName("DateFirstCataloged")->SetAsDateTime(Date());
    }
    sum.FieldByName("ActualVolumeLabel")
        ->SetAsString(Trim(Spec.ActualLabel).empty() ? "<None>" : Spec.ActualLabel);
    // The field is a signed 32-bit integer: it keeps the serial's bit pattern, which readers take
    // back as unsigned.
    sum.FieldByName("SerialNumber")->SetAsInteger(static_cast<int32_t>(Spec.VolumeSerial));
    sum.FieldByName("DateLastCataloged")->SetAsDateTime(Date());
    sum.FieldByName("DiskSize")->SetAsString(std::to_string(Spec.DiskSizeBytes));
    sum.FieldByName("DiskClusterSize")->SetAsString(std::to_string(Spec.ClusterBytes));
    sum.FieldByName("DiskUsed")->SetAsString(std::to_string(Spec.BytesInFilesOnDisk));
    sum.FieldByName("DiskFree")->SetAsString(std::to_string(Spec.DiskFreeBytes));
    sum.FieldByName("FilesOnDisk")->SetAsString(std::to_string(Spec.FilesOnDiskScanned));
    sum.FieldByName("FilesInArchives")->SetAsString(std::to_string(ArchiveFileCount));
    sum.FieldByName("CatalogedFrom")->SetAsString(std::string(1, Spec.DriveLetter));
    // Another process writing the catalog at the same moment is waited for.
    catalog::RetryWhileLocked([&] { sum.Post(); });
    MainOperationLabel->SetCaption("");
    ProcessMessages();
    // The editor opens once the update is whole (RunAutomaticEditors).
    if (!Spec.FromCleanupTool && Spec.AutoEditDiskComments && RunCommentEditors.EditDiskComment) {
        DiskEditorPending = true;
        EditedVolumeLabel = sum.FieldByName("CatalogVolumeLabel")->AsString();
    }
}

void TCatalogProgressForm::MergeIntoCatalogTable() {
    const auto& pair = catalog::GaugeColorPairs[size_t(Random(14))];
    const bool swapped = Random(2) == 1;
    ProgressBar->SetForeColor1(swapped ? pair.second : pair.first);
    ProgressBar->SetForeColor2(swapped ? pair.first : pair.second);
    ProgressBar->SetMaxValue(100);
    ProgressBar->SetProgress(0);
    MainOperationLabel->SetCaption("Updating Catalog File");
    ProgressBar->SetVisible(true);
    CatalogUpdateStatPanel->SetVisible(true);
    ProcessMessages();

    dbsql::TDbTable& cat = *CatalogTable;
    dbsql::TDbTable& fresh = *NewDataTable;
    // The volume's entries: a range of the label index, in the primary key's order within the
    // volume; the label is a key value, never part of an expression.
    cat.SetIndexName("ByVolumeLabel");
    Screen->SetCursor(crHourGlass);
    const bool showMessage = catalog::Msg && !Spec.FromTextImport;
    if (showMessage) catalog::Msg->show_msg("Preparing For Catalog Update");
    int64_t total = 0;
    try {
        cat.Open();
        cat.SetRange({Variant(Spec.CatalogLabel)}, {Variant(Spec.CatalogLabel)});
        total = int64_t(cat.RecordCount()) + fresh.RecordCount();
    } catch (...) {
        if (showMessage) catalog::Msg->remove_msg();
        Screen->SetCursor(crDefault);
        throw;
    }
    if (showMessage) catalog::Msg->remove_msg();
    Screen->SetCursor(crDefault);
    int64_t processed = 0;
    int lastShown = 0;
    Added = Updated = Removed = 0;

    const TMergeFields catFields(cat, true), newFields(fresh, false);
    TMergeKey catKey, newKey;
    cat.First();
    bool catLive = !cat.Eof();
    if (catLive) {
        ++processed;
        ReadMergeKey(catFields, catKey);
    }
    // A volume with no entries in the catalog takes every tagged entry of New, in New's key order:
    // they are read in one pass over New's file and put in that order here.
    // Outside a listing's run the entries go into the catalog's records as New stores them.
    TGatheredNew gathered;
    const bool movedRecords =
        !catLive && !Spec.FromTextImport && gathered.GatherRecords(fresh, cat, newFields, catFields);
    const bool fromGathered =
        movedRecords ||
        (!catLive && gathered.Gather(fresh, newFields,
                                     Spec.FromTextImport ? fresh.FieldByName("CategoryCode") : nullptr));
    dbengine::TTableCursor* const catCursor = cat.Cursor();
    size_t gatheredAt = 0;
    const TTaggedTest newTagged(*newFields.Tagged);
    // Past the volume's last entry New's keys are compared with nothing: every step adds.
    const auto seekTagged = [&] {
        if (fromGathered) {
            for (; gatheredAt < gathered.Count(); ++gatheredAt) {
                ++processed;
                if (gathered.Tagged(gatheredAt)) return true;
            }
            return false;
        }
        for (; !fresh.Eof(); fresh.Next()) {
            ++processed;
            if (newTagged()) {
                if (catLive) ReadMergeKey(newFields, newKey);
                return true;
            }
        }
        return false;
    };
    if (!fromGathered) fresh.First();
    bool newLive = seekTagged();
    const auto nextNew = [&] {
        if (fromGathered)
            ++gatheredAt;
        else
            fresh.Next();
        newLive = seekTagged();
    };
    const auto nextCat = [&] {
        cat.Next();
        catLive = !cat.Eof();
        if (catLive) {
            ++processed;
            ReadMergeKey(catFields, catKey);
        }
    };
    bool ranged = true;
    // The catalog's fields a gathered entry's values go to, in the order they were kept.
    std::array<TField*, std::size(kAddedFields) + 1> into{};
    for (size_t i = 0; i < std::size(kAddedFields); ++i) into[i] = catFields.*kAddedFields[i];
    into.back() = nullptr;  // the category code (of a listing) is read from LastText
    std::array<TPlainKind, std::size(into)> intoKinds{};
    for (size_t i = 0; i < into.size(); ++i) intoKinds[i] = PlainKindOf(into[i]);
    // A moved entry (all of them go past the volume's last entry, as it has none) goes into the
    // catalog through its cursor, without the dataset's insert and post around it: the record is
    // made as the insert would make it (the cursor's blank record, the moved values) and put in
    // where the cursor stands. One that lacks a required value goes the dataset's way, which
    // names the field; so do all when the dataset has handlers of its inserts and posts. A failing
    // insert is handed to the dataset's handler of post errors, as its post hands it.
    std::vector<uint8_t> movedRecord;
    std::vector<uint16_t> requiredNos;
    const bool insertsWatched = cat.BeforeInsert || cat.AfterInsert || cat.OnNewRecord || cat.BeforePost ||
                                cat.AfterPost || cat.BeforeScroll || cat.AfterScroll;
    if (movedRecords && !insertsWatched) {
        movedRecord.resize(catCursor->GetRecordSize());
        for (int i = 0; i < cat.FieldCount(); ++i) {
            const TField* field = cat.Fields[i];
            if (field->Required && !field->ReadOnly && field->FieldKind == fkData && field->FieldNo() > 0)
                requiredNos.push_back(uint16_t(field->FieldNo()));
        }
    }
    const auto movedDirect = [&] {
        bool whole = true;
        catalog::RetryWhileLocked([&] {
            uint8_t* record = movedRecord.data();
            catCursor->InitRecord(record);
            gathered.PutRecord(gatheredAt, *catCursor, record, Spec.CatalogLabel);
            for (uint16_t no : requiredNos) {
                bool blank = false;
                catCursor->GetField(no, record, nullptr, blank);
                whole = whole && !blank;
            }
            while (whole) {
                try {
                    catCursor->InsertRecord(record, false);
                    break;
                } catch (EDatabaseError& e) {
                    TDataAction action = daFail;
                    if (cat.OnPostError) cat.OnPostError(&cat, e, action);
                    if (action == daFail) throw;
                    if (action == daAbort) Abort();
                }
            }
        });
        return whole;
    };
    const auto append = [&] {
        if (!catLive && ranged) {
            // Past the volume's last entry every step adds one (all of them for a volume new to
            // the catalog): they go in without the range, whose bounds each insert would
            // otherwise look up again.
            cat.SetIndexName("");
            ranged = false;
            // Nothing reads the catalog's place again: its inserts need not stand on their records.
            cat.SetRepositionOnPost(false);
        }
        if (movedRecords && !movedRecord.empty() && movedDirect()) {
            ++Added;
            nextNew();
            return;
        }
        TBookmark mark;
        if (catLive) mark = cat.GetBookmark();
        cat.Insert();
        if (movedRecords) {
            gathered.PutRecord(gatheredAt, *catCursor, cat.GetActiveRecBuf(), Spec.CatalogLabel);
        } else if (fromGathered) {
            gathered.SetFields(gatheredAt, into.data(), intoKinds.data());
            catFields.VolumeLabel->SetAsString(Spec.CatalogLabel);
            catFields.CategoryCode->SetAsString(Spec.FromTextImport ? gathered.LastText() : std::string());
        } else {
            for (TField* TMergeFields::*field : kAddedFields)
                (catFields.*field)->SetAsVariant((newFields.*field)->AsVariant());
            catFields.VolumeLabel->SetAsString(Spec.CatalogLabel);
            catFields.CategoryCode->SetAsString(
                Spec.FromTextImport ? fresh.FieldByName("CategoryCode")->AsString() : "");
        }
        catalog::RetryWhileLocked([&] { cat.Post(); });
        if (catLive) {
            cat.GotoBookmark(mark);
            cat.FreeBookmark(mark);
        }
        ++Added;
        nextNew();
    };
    const auto remove = [&] {
        // An entry under a folder the walk could not read is not known to be gone: it stays.
        if (!Spec.UnreadableFolderNames.empty() &&
            UnderUnreadableFolder(Spec.UnreadableFolderNames, catFields.FolderName->AsString())) {
            nextCat();
            return;
        }
        const TMergeKey removedKey = catKey;
        catalog::RetryWhileLocked([&] { cat.Delete(); });
        catLive = !cat.Eof();
        if (catLive) {
            ReadMergeKey(catFields, catKey);
            if (catKey < removedKey)
                catLive = false;
            else
                ++processed;
        }
        ++Removed;
    };
    constexpr TField* TMergeFields::*kUpdatedFields[] = {&TMergeFields::FileSize, &TMergeFields::DateModified,
                                                         &TMergeFields::TimeModified,
                                                         &TMergeFields::Attribute};
    TField* const newCategory = Spec.FromTextImport ? fresh.FieldByName("CategoryCode") : nullptr;
    constexpr TField* TMergeFields::*kNameFields[] = {&TMergeFields::FileName, &TMergeFields::FolderName,
                                                      &TMergeFields::ArchiveID};
    TMergeKey catNames, newNames;
    const auto update = [&] {
        std::array<Variant, std::size(kUpdatedFields)> values;
        // An entry whose values and comment would stay as they are is not written again: a disk
        // catalogued again unchanged costs a read of each entry, not a write.
        bool changed = false;
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = (newFields.*kUpdatedFields[i])->AsVariant();
            changed = changed || !(values[i] == (catFields.*kUpdatedFields[i])->AsVariant());
        }
        const std::string category = newCategory != nullptr ? newCategory->AsString() : std::string();
        changed = changed || (newCategory != nullptr && category != catFields.CategoryCode->AsString());
        const std::string comment = MemoText(*newFields.Comment);
        const std::string catComment = MemoText(*catFields.Comment);
        // A listing's comment column is taken as it stands, even blank.
        const bool takesComment = (Trim(catComment).empty() || Spec.CommentOverrideFromDisk) &&
                                  (Spec.FromTextImport || !Trim(comment).empty());
        changed = changed || (takesComment && comment != catComment);
        // The entry matched by its names without regard to letter case: a name the disk spells
        // otherwise now (a file renamed in case only, one copied to a disk that keeps capitals)
        // takes the disk's spelling, so that the catalog names the file as the disk does. The
        // entry stays the same one: its comment, category and tag go with it.
        ReadMergeNames(catFields, catNames);
        ReadMergeNames(newFields, newNames);
        const bool renamed = catNames != newNames;
        changed = changed || renamed;
        if (changed) {
            cat.Edit();
            if (renamed)
                for (size_t i = 0; i < std::size(kNameFields); ++i)
                    if (catNames[i] != newNames[i]) (catFields.*kNameFields[i])->SetAsString(newNames[i]);
            for (size_t i = 0; i < values.size(); ++i)
                (catFields.*kUpdatedFields[i])->SetAsVariant(values[i]);
            if (newCategory != nullptr) catFields.CategoryCode->SetAsString(category);
            if (takesComment) catFields.Comment->SetAsString(comment);
            catalog::RetryWhileLocked([&] { cat.Post(); });
        }
        ++Updated;
        nextNew();
        nextCat();
    };
    // The counters go into their panels whenever the window is drawn (messages let through) and at
    // the end, however the merge ends: nothing shows them in between.
    int64_t shownAdded = 0, shownUpdated = 0, shownRemoved = 0;
    const auto showCounts = [&] {
        if (Added != shownAdded) AddedPanel->SetCaption(Count(shownAdded = Added));
        if (Updated != shownUpdated) UpdatedPanel->SetCaption(Count(shownUpdated = Updated));
        if (Removed != shownRemoved) RemovedPanel->SetCaption(Count(shownRemoved = Removed));
    };
    const auto mergeStep = [&] {
        if (!catLive)
            append();
        else if (!newLive)
            remove();
        else if (newKey < catKey)
            append();
        else if (catKey < newKey)
            remove();
        else
            update();
        const int percent = total > 0 ? int(std::min<int64_t>(100, processed * 100 / total)) : 100;
        if (percent != lastShown) {
            ProgressBar->SetProgress(percent);
            lastShown = percent;
            showCounts();
            ProcessMessages();
        }
    };
    // The steps are written in batches, each under one lock of the catalog and one write of its
    // files: other users see the catalog as it was before a batch or after it, and wait at most
    // one batch to change it. A merge inside the caller's own transaction is left to it.
    dbsql::TDbDatabase* db = cat.Database();
    const bool batching = db != nullptr && !db->InTransaction() && MergeBatch > 1;
    if (batching) db->StartTransaction();
    try {
        int batched = 0;
        while (catLive || newLive) {
            if (batching && ++batched > MergeBatch) {
                db->Commit(false);
                db->StartTransaction();
                batched = 1;
            }
            mergeStep();
        }
    } catch (...) {
        cat.SetRepositionOnPost(true);
        showCounts();
        // What was merged before the failure is kept; a failing write of it is the error then.
        if (batching && db->InTransaction()) db->Commit(false);
        throw;
    }
    cat.SetRepositionOnPost(true);
    showCounts();
    if (batching) db->Commit(false);
    cat.CancelRange();
    cat.Close();
    cat.SetIndexName("");
    MainOperationLabel->SetCaption("");
    ProcessMessages();
    if (!Spec.FromCleanupTool && Spec.AutoEditFileComments &&
        (Spec.ToBeCataloged > 0 || Spec.FromTextImport) && RunCommentEditors.EditFileComments)
        FileEditorPending = true;
}

void TCatalogProgressForm::RecordCatalogedVolume() {
    const std::string volume = SummaryTable->FieldByName("CatalogVolumeLabel")->AsString();
    // Another run (another process) may have changed the catalog's record since this run read
    // it: the record is read again and the change made once more.
    constexpr int kTries = 20;
    for (int attempt = 1;; ++attempt) {
        try {
            // Read now, so that what another run wrote meanwhile is kept.
            ConfigTable->Close();
            ConfigTable->Open();
            if (!ConfigTable->FindKey({Variant(catalog::CurrentCatalogName)}))
                throw EDatabaseError("Cannot Find A Configuration Record For This Catalog On File");
            ConfigTable->Edit();
            ConfigTable->FieldByName("LastVolumeLabel")->SetAsString(volume);
            ConfigTable->Post();
            break;
        } catch (const std::exception&) {
            if (ConfigTable->Active()) ConfigTable->Cancel();
            if (attempt == kTries) throw;
            Sleep(10 * attempt);
        }
    }
    catalog::LastCatalogedLabel = volume;
    if (!Spec.KeepActivityLog) return;
    std::string operation = Spec.Recataloged ? "RECATALOGED: Volume ID = " : "CATALOGED: Volume ID = ";
    operation +=
        "\"" + volume + "\" From Drive " + SummaryTable->FieldByName("CatalogedFrom")->AsString() + ":";
    AppendActivityLog(operation);
    LogWalkNotes();
}

void TCatalogProgressForm::LogWalkNotes() {
    // What the walk's notice said, kept with the volume's record: each folder that could not be
    // read, the count of converted names, and each entry left out for a name another took (the end
    // of a path when long).
    const auto logPath = [this](const std::string& Prefix, const std::string& Path) {
        const size_t room = 50 - Prefix.size();
        AppendActivityLog(Prefix +
                          (Path.size() <= room ? Path : "..." + Path.substr(Path.size() - room + 3)));
    };
    for (const std::string& folder : Spec.UnreadableFolderNames) logPath("UNREADABLE: ", folder);
    if (Spec.ConvertedNameCount > 0)
        AppendActivityLog("NAMES CONVERTED: " + std::to_string(Spec.ConvertedNameCount) +
                          " (Not Openable By Name)");
    for (const std::string& path : Spec.LeftOutNames) logPath("LEFT OUT: ", path);
    for (const std::string& path : Spec.UnreadableArchives) logPath("ARCHIVE NOT READ: ", path);
}

void TCatalogProgressForm::AppendActivityLog(const std::string& Operation) {
    catalog::AppendActivityLog(*LogTable, Operation);
}

}  // namespace cataloging
