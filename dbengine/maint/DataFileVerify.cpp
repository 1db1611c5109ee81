// Verification and repair of the data file's header and field descriptors.

#include <algorithm>
#include <string>

#include "dbengine/data/DataFile.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

bool IsSizedType(uint8_t type) {
    return type == fldString || type == fldBytes || type == fldVarBytes;
}

bool IsBlobSubType(uint8_t subType) {
    return subType >= fldstMemo && subType <= fldstTypedBinary;
}

// Whether the offsets and value sizes as stored chain up to the stored record size: each field
// that takes room starts where the one before it ends; the auto-increment field, the one field in
// the record header, takes none. Damage to one stored number breaks the chain; when it holds, it
// is the layout the records were written with.
bool StoredLayoutAddsUp(const std::vector<TFieldDescriptor>& fields, uint16_t recordSize) {
    uint32_t end = RecordHeaderSize;
    for (const TFieldDescriptor& d : fields) {
        if (d.Offset == AutoIncFieldOffset) continue;
        if (d.Offset != end) return false;
        end += d.ValueSize + 1u;
    }
    return !fields.empty() && end == recordSize;
}

// Records read under a layout: at most this many, spread over the file.
constexpr int64_t MaxLayoutProbes = 4096;

// Whether one record, as the layout places its bytes, looks like a record: a status of live or
// deleted; a live one with a record ID, each field's NULL flag 0 or 1, the value bytes of a NULL
// field zero (BLOB references aside, whose stamp stays) and a string ended within its room.
bool LooksLikeRecord(const uint8_t* record, size_t size, const std::vector<TFieldDescriptor>& fields) {
    if (record[0] > 1) return false;
    if (record[0] == 1) return true;  // a deleted record's fields are left as they were
    const int32_t id = GetInt32(record + 5);
    if (id == 0 || id == -1) return false;
    for (const TFieldDescriptor& d : fields) {
        if (d.IsAutoInc()) continue;
        if (size_t{d.Offset} + 1 + d.ValueSize > size) return false;
        const uint8_t* value = record + d.Offset + 1;
        const uint8_t flag = record[d.Offset];
        if (flag > 1) return false;
        // A BLOB field keeps its stamp when NULL; its block number is never below 0 on disk.
        const uint32_t cleared = d.FieldType == fldBlob ? std::min<uint32_t>(d.ValueSize, 4) : d.ValueSize;
        if (flag == 0 && std::any_of(value, value + cleared, [](uint8_t b) { return b != 0; })) return false;
        if (d.FieldType == fldBlob && d.ValueSize >= 4 && GetInt32(value) < 0) return false;
        if (flag == 1 && d.FieldType == fldString &&
            std::find(value, value + d.ValueSize, 0) == value + d.ValueSize)
            return false;
    }
    return true;
}

bool NameTaken(const std::vector<TFieldDescriptor>& fields, size_t self, const std::string& upper) {
    for (size_t j = 0; j < fields.size(); ++j)
        if (j != self && SameNameText(TrimText(fields[j].Name), upper)) return true;
    return false;
}

// A name for a field that clashes with another: the current name (with "_" in front when it does
// not start as a name must) with "_" and a number behind it, cut so that the whole stays within 30
// characters, the number counting up from the field number until no other field has the name.
// At most one try per field plus one, so the search always ends.
std::string UniqueFieldName(const std::vector<TFieldDescriptor>& fields, size_t self) {
    // Names compare as far as a zero byte: what follows one could never tell two names apart.
    const std::string& name = fields[self].Name;
    std::string base = TrimText(name.substr(0, name.find('\0')));
    std::string upper = base;
    UpperCaseLocale(0, 0, upper);
    if (upper.empty() || !IsValidFieldNameStart(upper[0])) base = "_" + base;
    int32_t n = std::max<int32_t>(fields[self].FieldNo, 1);
    for (size_t tries = 0; tries <= fields.size(); ++tries, ++n) {
        std::string suffix = "_" + std::to_string(n);
        std::string candidate = base.substr(0, MaxFieldNameLength - suffix.size()) + suffix;
        std::string cu = candidate;
        UpperCaseLocale(0, 0, cu);
        if (!NameTaken(fields, self, cu)) return candidate;
    }
    return base.substr(0, MaxFieldNameLength);  // not reached: fewer names than tries
}

}  // namespace

bool TDataFile::VerifyHeader(TVerifyLog& log, bool verifyOnly) {
    // A table whose language this system lacks is not opened, nor verified or repaired: its keys
    // could not be compared.
    if (Header.LanguageId != 0 &&
        !IsLocaleInstalled(MakeLocaleId(static_cast<uint16_t>(Header.LanguageId), Header.SortId)))
        RaiseTable(DBE_CANNOTLOADLDDRV);
    // Repairs change the descriptors in place.
    TDescriptorChangeScope changing;
    bool valid = true;
    auto report = [&](const std::string& text, bool fixable) {
        valid = false;
        if (verifyOnly)
            log.DoVerifyLog(text);
        else
            log.DoVerifyLog(text + (fixable ? ", error fixed" : ", error cannot be fixed"));
        return !verifyOnly && fixable;
    };
    const std::string tail = " in table header";
    // What the file holds, for a repair that finds it cannot trust the descriptors.
    const std::vector<TFieldDescriptor> storedDescriptors = Descriptors;
    const TDataHeader storedHeader = Header;
    bool layoutKnown = true;
    // The stored layout, when its numbers agree with one another, is the one the records were
    // written with: a field whose declared size no longer gives it the room the layout keeps
    // for it (a damaged size byte) takes its size from that room, so that no field moves.
    const bool storedLayoutSound = StoredLayoutAddsUp(Descriptors, Header.RecordSize);

    uint32_t expected = RecordHeaderSize;
    int blobFields = 0;
    for (size_t i = 0; i < Descriptors.size(); ++i) {
        TFieldDescriptor& d = Descriptors[i];
        const int32_t position = static_cast<int32_t>(i + 1);
        const uint8_t storedValueSize = d.ValueSize;
        ComputeValueSize(d);
        // A field whose type or size cannot be repaired keeps the value size it was stored with:
        // nothing better is known of its place in the record, and a size computed from the damage
        // would move every later field and cut the records as misaligned.
        if (d.FieldType == fldNone || (IsSizedType(d.FieldType) && d.Size == 0)) {
            d.ValueSize = storedValueSize;
            layoutKnown = false;
        }
        // The size the field's room in a sound stored layout gives (0 when it gives none).
        int sizeFromRoom = 0;
        if (storedLayoutSound && IsSizedType(d.FieldType) && d.Size != 0 && d.ValueSize != storedValueSize) {
            const int room = d.FieldType == fldString ? storedValueSize - 1 : storedValueSize;
            if (room >= 1 && room <= MaxFieldSize) {
                sizeFromRoom = room;
                d.ValueSize = storedValueSize;
            }
        }
        std::string upper = TrimText(d.Name);
        UpperCaseLocale(0, 0, upper);
        std::string dupKey = upper;
        const std::string storedName = d.Name;
        upper = d.Name;
        UpperCaseLocale(0, 0, upper);

        if (upper.empty()) {
            if (report("Invalid field name (blank) for field # " + std::to_string(d.FieldNo) + tail, true))
                d.Name = ("Repaired_Fld" + std::to_string(d.FieldNo)).substr(0, MaxFieldNameLength);
        } else if (!IsValidFieldNameStart(upper[0])) {
            if (report("Invalid field name (first character) for field " + d.Name + tail, true))
                d.Name = ("_" + d.Name).substr(0, MaxFieldNameLength);
        }
        if (upper.size() > MaxFieldNameLength) {
            if (report("Invalid field name (too long) for field " + d.Name + tail, true))
                d.Name = d.Name.substr(0, MaxFieldNameLength);
        }
        // A name given by a repair above may be one that another field has already: it is made
        // unique at once, so that the repaired header never holds two equal names.
        if (!verifyOnly && d.Name != storedName) {
            std::string now = TrimText(d.Name);
            UpperCaseLocale(0, 0, now);
            if (NameTaken(Descriptors, i, now)) d.Name = UniqueFieldName(Descriptors, i);
        }
        if (!dupKey.empty()) {
            for (size_t j = 0; j < Descriptors.size(); ++j) {
                if (j == i || !SameNameText(TrimText(Descriptors[j].Name), dupKey)) continue;
                if (report("Invalid field name (duplicate) for field " + d.Name + tail, true)) {
                    std::string now = TrimText(d.Name);
                    UpperCaseLocale(0, 0, now);
                    if (NameTaken(Descriptors, i, now)) d.Name = UniqueFieldName(Descriptors, i);
                }
            }
        }
        if (d.FieldType == fldNone)
            report("Invalid field data type (Unknown) for field " + d.Name + tail, false);
        if (sizeFromRoom != 0) {
            if (report(
                    "Invalid field length for field " + d.Name + tail + " (" + std::to_string(d.Size) + ")",
                    true)) {
                d.Size = static_cast<uint8_t>(sizeFromRoom);
                ComputeValueSize(d);
            }
        } else if (IsSizedType(d.FieldType)) {
            if (d.Size > MaxFieldSize) {
                if (report("Invalid field length for field " + d.Name + tail + " (" + std::to_string(d.Size) +
                               ")",
                           true)) {
                    d.Size = MaxFieldSize;
                    ComputeValueSize(d);
                }
            } else if (d.Size == 0) {
                report("Invalid field length for field " + d.Name + tail + " (0)", false);
            }
        } else if (d.Size != 0) {
            if (report("Invalid field length for field " + d.Name + tail, true)) {
                d.Size = 0;
                ComputeValueSize(d);
            }
        }
        if (!IsValidValueText(d.DefaultValue, d.FieldType))
            if (report("Invalid default value for field " + d.Name + tail, true)) d.DefaultValue.clear();
        if (!IsValidValueText(d.MinValue, d.FieldType))
            if (report("Invalid minimum value for field " + d.Name + tail, true)) d.MinValue.clear();
        if (!IsValidValueText(d.MaxValue, d.FieldType))
            if (report("Invalid maximum value for field " + d.Name + tail, true)) d.MaxValue.clear();
        if (d.FieldType != fldBCD && d.Decimals != 0) {
            if (report("Invalid field decimals for field " + d.Name + tail, true)) {
                d.Decimals = 0;
                ComputeValueSize(d);
            }
        }
        uint32_t offset = d.IsAutoInc() ? AutoIncFieldOffset : expected;
        if (d.Offset != offset)
            if (report("Invalid field offset for field " + d.Name + tail, true))
                d.Offset = static_cast<uint16_t>(offset);
        if (d.FieldNo != position)
            if (report("Invalid field number for field " + d.Name + tail, true))
                d.FieldNo = static_cast<int16_t>(position);
        if (!d.IsAutoInc()) expected += d.ValueSize + 1u;
        if (d.FieldType == fldBlob) ++blobFields;
    }

    const int64_t dataStart =
        static_cast<int64_t>(DataHeaderSize) + int64_t(Header.FieldCount) * FieldDescriptorSize;
    if (!verifyOnly) {
        // Nothing has reached the file yet. A repair that cannot trust the record layout it
        // arrived at stops here and changes nothing, for a repair with descriptors that can be
        // trusted: damage outside the records never costs a record.
        std::string refusal;
        bool moved = expected != storedHeader.RecordSize;
        for (size_t i = 0; i < Descriptors.size(); ++i)
            moved = moved || Descriptors[i].Offset != storedDescriptors[i].Offset;
        if (!layoutKnown && Header.RecordSize != expected) {
            // A descriptor without type or size whose stored value size does not fill the
            // record leaves the place of every later field unknown.
            refusal = "Field descriptors damaged, the record layout is not known";
        } else if (Header.BlobFieldCount != blobFields) {
            // The header's count or a type byte is damaged. A BLOB field carries a BLOB subtype
            // and no other field does: unless the subtypes side with the types, a field would
            // become a BLOB field, or a BLOB field something else, and lose its values.
            for (const TFieldDescriptor& d : Descriptors)
                if ((d.FieldType == fldBlob) != IsBlobSubType(d.SubType))
                    refusal = "Field descriptors damaged, the BLOB fields are not known";
        }
        if (refusal.empty() && moved && storedLayoutSound) {
            // The stored layout is whole, and a type that gives a field another room would move
            // fields off it: the types are what is damaged.
            refusal = "Field descriptors damaged, the field types do not fit the record layout";
        } else if (refusal.empty() && moved) {
            // A stored offset, value size or the record size is off, or the field count: the
            // records must read as records where the repaired layout puts them, or it is not theirs.
            const int64_t size = GetFileSize();
            const int64_t records =
                expected >= RecordHeaderSize && size > dataStart ? (size - dataStart) / expected : 0;
            const int64_t probes = std::min(records, MaxLayoutProbes);
            std::vector<uint8_t> record(expected);
            int64_t broken = 0;
            for (int64_t k = 0; k < probes; ++k) {
                const int64_t recordNo = k * records / probes;
                ReadAt(dataStart + recordNo * expected, record.data(), expected);
                UnscrambleRecord(record.data(), record.size());
                if (!LooksLikeRecord(record.data(), record.size(), Descriptors)) ++broken;
            }
            if (broken * 2 > probes)
                refusal = "Field descriptors damaged, most records do not fit the field layout";
        }
        if (!refusal.empty()) {
            Descriptors = storedDescriptors;
            Header = storedHeader;
            log.DoVerifyLog(refusal + ": error cannot be fixed, table not repaired");
            RaiseTable(DBE_HEADERCORRUPT);
        }
    }
    if (Header.RecordSize != expected)
        if (report("Invalid physical record length in table header", true))
            Header.RecordSize = static_cast<uint16_t>(expected);

    // A record size of 0 (possible only when just verifying) counts every byte as surplus.
    auto surplus = [&](int64_t size) {
        if (size <= dataStart) return int64_t{0};
        return Header.RecordSize == 0 ? size - dataStart : (size - dataStart) % Header.RecordSize;
    };
    int64_t size = GetFileSize();
    if (int64_t rest = surplus(size); rest != 0) {
        if (report("Physical records not aligned on even record size boundaries", true)) {
            if (SeekFile(0, size - rest) != size - rest) RaiseTable(DBE_WRITEERR);
            TruncateFile();
            if (ForceFlush()) FlushFile();
        }
    }
    size = GetFileSize();
    int64_t records = 0;
    if (size > dataStart && Header.RecordSize != 0) records = (size - dataStart) / Header.RecordSize;
    // Whole records past the header's count are those of a writer killed between appending them
    // and writing the header: the table opens with the header's count and the next append
    // writes over them, so they are no damage, and repair does not take them in.
    if (Header.NextRecordNo < 1 || Header.NextRecordNo > records + 1)
        if (report("Physical record count not correct", true))
            Header.NextRecordNo = static_cast<int32_t>(records + 1);
    if (Header.FirstFreeRecord < 0 || Header.FirstFreeRecord >= std::max<int64_t>(Header.NextRecordNo, 1))
        if (report("Invalid next free record pointer", true)) Header.FirstFreeRecord = 0;
    if (Header.BlobFieldCount != blobFields)
        if (report("Invalid BLOB field count in table header", true))
            Header.BlobFieldCount = static_cast<int16_t>(blobFields);

    if (!verifyOnly) {
        Header.Version = DataFileVersion;
        // The record pass of the repair rebuilds the chain of deleted records.
        Header.FirstFreeRecord = 0;
        Header.HeaderModified = 1;
        DescriptorsModified = true;
    }
    return valid;
}

}  // namespace dbengine
