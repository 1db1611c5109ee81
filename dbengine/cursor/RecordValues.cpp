// Reading and writing one field of a record buffer, default values of a new record, the
// required/minimum/maximum checks and the descriptor lookups behind them.
//
// A field in a record: a flag byte (1 value, 0 NULL) at its offset, then its value bytes. An
// auto-increment field has no flag: its four bytes are the record ID in the record header.

#include <cmath>
#include <cstring>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/TextForms.h"
#include "dbengine/expr/ValueTypes.h"
#include "dbengine/os/OSLayer.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineUtils.h"
#include "framework/core/DateTime.h"
#include "framework/core/SysUtils.h"

namespace dbengine {

namespace {

// Every value passes through a zero-filled buffer of this size (a string's 250 characters and
// its terminating zero).
constexpr size_t ValueBufferSize = 251;
constexpr int32_t MillisecondsPerDay = 86'400'000;

// The whole text has to parse as a 64-bit integer, otherwise a convert error quoting the text is
// raised. Defaults and limits of all the integer types pass through here, and the callers narrow
// the result to the field's own width.
int64_t TextToInteger(const std::string& text) {
    int64_t value = 0;
    if (!TextToInt64(text, value)) RaiseConvertError("'%s' is not a valid integer value", text);
    return value;
}

// Takes a BCD value apart byte by byte: precision at 0, sign and places at 1, the packed digits
// from 2 on. WriteBcd stores the same order, so the two must change together.
TBcd ReadBcd(const uint8_t* p) {
    TBcd bcd;
    bcd.Precision = p[0];
    bcd.SignSpecialPlaces = p[1];
    std::memcpy(bcd.Fraction, p + 2, sizeof bcd.Fraction);
    return bcd;
}

void WriteBcd(uint8_t* p, const TBcd& bcd) {
    p[0] = bcd.Precision;
    p[1] = bcd.SignSpecialPlaces;
    std::memcpy(p + 2, bcd.Fraction, sizeof bcd.Fraction);
}

// Today's day number and the milliseconds of the current time of day, from the clock seam.
int32_t TodayDayNumber() {
    // The clock counts days with the time of day as the fraction, so floor drops the time;
    // DateDelta then shifts the count to the day numbers that date fields store.
    return static_cast<int32_t>(std::floor(framework::Now())) + DateDelta;
}
int32_t TimeOfDayMs() {
    double now = framework::Now();
    double fraction = now - std::floor(now);
    // Rounding can reach a full day: a fraction of 0.999999999 gives 86,399,999.9136, which rounds
    // to 86,400,000. The remainder turns that into 0, so the result stays within 0 to 86,399,999.
    // A fraction of 0.75 gives 64,800,000, which is 18:00.
    return static_cast<int32_t>(std::llround(fraction * MillisecondsPerDay)) % MillisecondsPerDay;
}

// Limits are inclusive: 5 against a maximum of 5 passes, because 5 > 5 is false. An unordered
// value makes both comparisons false and so passes either way, which is why the float case of
// CheckFieldLimit sorts out NaN before it calls this.
template <typename T>
bool PassesLimit(T value, T limit, bool isMax) {
    return isMax ? !(value > limit) : !(value < limit);
}

}  // namespace

// ---- Buffers and values ----

void TDataCursor::ClearRecordBuffer(uint8_t* buffer) const {
    // All zeros means flag byte 0 for each flagged field, so the whole record starts as NULL, with
    // the same bytes that PutFieldValue leaves when it stores a NULL.
    std::memset(buffer, 0, RecordSize);
}

// Copies the value bytes whether or not the field is NULL, so a NULL reads as the zeros
// PutFieldValue left there. Nothing past the copied bytes is touched; a caller that needs a clean
// tail must clear its buffer first. Passing a null value pointer asks for the NULL state alone.
void TDataCursor::GetFieldValue(const TFieldDescriptor& desc, const uint8_t* record, uint8_t* value,
                                bool& isBlank) const {
    const uint8_t* at = record + desc.Offset;
    isBlank = desc.IsAutoInc() ? false : at[0] == 0;
    if (value == nullptr) return;
    if (desc.IsAutoInc()) {
        // No flag byte precedes an auto-increment value, so the copy starts at the offset itself,
        // not one byte later.
        std::memcpy(value, at, desc.ValueSize);
    } else if (desc.FieldType == fldBlob) {
        // For a blob only the 4-byte handle moves, whatever ValueSize says.
        std::memcpy(value, at + 1, 4);
    } else {
        std::memcpy(value, at + 1, desc.ValueSize);
    }
}

// A null value pointer stores NULL. Otherwise the value is normalized by type and the flag byte is
// derived from it, so the flag and the value bytes change together.
void TDataCursor::PutFieldValue(const TFieldDescriptor& desc, uint8_t* record, const uint8_t* value,
                                bool force, bool blobBlank) {
    // Ordinary writes to a calculated field are silently dropped; only a forced write gets
    // through.
    if (desc.Calculated != 0 && !force) return;
    uint8_t* at = record + desc.Offset;
    if (value == nullptr) {
        // An auto-increment field cannot be NULL, so a NULL written to it leaves the record ID as
        // it was.
        if (!desc.IsAutoInc()) {
            at[0] = 0;
            std::memset(at + 1, 0, desc.FieldType == fldBlob ? 4 : desc.ValueSize);
        }
    } else {
        switch (desc.FieldType) {
            case fldString: {
                // The text up to its first zero (at most size - 1 bytes) without its trailing
                // blanks, in the field's case, then zeros; the value may lie in the record itself.
                const size_t size = desc.ValueSize;
                const char* text = reinterpret_cast<const char*>(value);
                // One byte of the size is kept for the terminating zero: a string field of 10
                // characters has 11 value bytes, so "abcdefghijKL" is cut to "abcdefghij". The
                // blanks are trimmed after the cut.
                size_t length = size > 0 ? strnlen(text, size - 1) : 0;
                while (length > 0 && text[length - 1] == ' ') --length;
                char* stored = reinterpret_cast<char*>(at + 1);
                // The source may overlap the target, so this must be memmove, and the tail may be
                // zeroed only after the text has been moved.
                std::memmove(stored, text, length);
                std::memset(stored + length, 0, size - length);
                // Casing works on the stored copy, after the zero fill has terminated it, and
                // leaves the caller's value alone.
                if (desc.CharCase == 1) LowerCaseLocale(GetKeyLanguageId(), GetKeySortId(), stored);
                if (desc.CharCase == 2) UpperCaseLocale(GetKeyLanguageId(), GetKeySortId(), stored, length);
                // An empty or all-blank string is the same as NULL: "   " trims to length 0 and
                // gets flag 0.
                at[0] = length == 0 ? 0 : 1;
                break;
            }
            case fldBlob: {
                int32_t handle = GetInt32(value);
                PutInt32(at + 1, handle);
                // Zero means no blob and is NULL, and a positive handle counts as a value. A
                // negative handle does not tell by itself, so blobBlank decides: -3 with blobBlank
                // set is stored as -3 but flagged NULL.
                at[0] = handle < 0 ? (blobBlank ? 0 : 1) : (handle != 0 ? 1 : 0);
                break;
            }
            case fldBoolean: {
                int16_t b = GetInt16(value);
                // Anything other than 0 becomes 1, so 5 and -1 are both stored as 1 and later
                // comparisons see just two values.
                PutInt16(at + 1, b == 0 || b == 1 ? b : 1);
                at[0] = 1;
                break;
            }
            default:
                if (desc.IsAutoInc()) {
                    std::memcpy(at, value, desc.ValueSize);
                } else {
                    at[0] = 1;
                    std::memcpy(at + 1, value, desc.ValueSize);
                }
                break;
        }
    }
    // A stored value can change the calculated fields that depend on it, so they are computed
    // again after each ordinary write. Writing a calculated field skips this, so such a write does
    // not start another round.
    if (desc.Calculated == 0) ComputeCalculatedFields(record);
}

// The meaning of fieldNo depends on the mode: normally it is the 1-based position in FieldDescs,
// while in restructure mode it is matched against each descriptor's FieldNo. The offset comes from
// the cursor's descriptors, not from the data file's as in GetTableField.
void TDataCursor::GetField(uint16_t fieldNo, const uint8_t* record, uint8_t* value, bool& isBlank) {
    if (!RestructureMode) {
        // Read in place: a descriptor holds strings, and nothing here changes the cursor's fields.
        if (fieldNo == 0 || fieldNo > FieldDescs.size()) RaiseField(DBE_OUTOFRANGE, std::to_string(fieldNo));
        GetFieldValue(FieldDescs[fieldNo - 1], record, value, isBlank);
        return;
    }
    TFieldDescriptor d;
    GetFieldDesc(fieldNo, d);
    GetFieldValue(d, record, value, isBlank);
}

void TDataCursor::GetTableField(uint16_t fieldNo, const uint8_t* record, uint8_t* value, bool& isBlank) {
    TFieldDescriptor d;
    GetTableFieldDesc(fieldNo, d);
    GetFieldValue(d, record, value, isBlank);
}

// Takes fieldNo the same way as GetField. A number outside the descriptors raises before the
// record is touched.
void TDataCursor::PutField(uint16_t fieldNo, uint8_t* record, const uint8_t* value, bool force,
                           bool blobBlank) {
    if (!RestructureMode) {
        // Read in place, as in GetField; the calculated fields computed after the value leave
        // the descriptors alone.
        if (fieldNo == 0 || fieldNo > FieldDescs.size()) RaiseField(DBE_OUTOFRANGE, std::to_string(fieldNo));
        PutFieldValue(FieldDescs[fieldNo - 1], record, value, force, blobBlank);
        return;
    }
    TFieldDescriptor d;
    GetFieldDesc(fieldNo, d);
    PutFieldValue(d, record, value, force, blobBlank);
}

// Writes with the table's own descriptors and never forces, so a field marked calculated there is
// left alone.
void TDataCursor::PutTableField(uint16_t fieldNo, uint8_t* record, const uint8_t* value, bool blobBlank) {
    // The data file's own descriptor, uncopied, in the common case (a record is filled field by
    // field before every insert).
    if (!RestructureMode) {
        static const TFieldDescriptor noField{};
        const TFieldDescriptor* d = Table->DataFile->FieldDescriptorAt(fieldNo);
        PutFieldValue(d != nullptr ? *d : noField, record, value, false, blobBlank);
        return;
    }
    TFieldDescriptor d;
    GetTableFieldDesc(fieldNo, d);
    PutFieldValue(d, record, value, false, blobBlank);
}

// Clears the record first, so a field without a default stays NULL. Each default is kept as text
// and is converted here, on every call, to the binary form of its field; PutTableField then
// applies the usual trimming, casing and flag rules.
void TDataCursor::InitRecord(uint8_t* buffer) {
    ClearRecordBuffer(buffer);
    if (!HasDefaults) return;
    for (uint16_t f = 1; f <= GetTableFieldCount(); ++f) {
        TFieldDescriptor d;
        GetDataFileFieldDesc(f, d);
        const std::string& text = d.DefaultValue;
        if (text.empty()) continue;
        uint8_t v[ValueBufferSize] = {};
        switch (d.FieldType) {
            case fldString:
                // The copy stops at 250 bytes so that the last byte of the zero-filled buffer
                // still ends the text; PutTableField then cuts it to the field's own size.
                std::memcpy(v, text.data(), std::min(text.size(), ValueBufferSize - 1));
                break;
            case fldDate:
                PutInt32(v, framework::SameText(text, "CURRENT_DATE") ? TodayDayNumber() : TextToDate(text));
                break;
            case fldTime:
                PutInt32(v, framework::SameText(text, "CURRENT_TIME") ? TimeOfDayMs() : TextToTime(text));
                break;
            // A timestamp is a double counting milliseconds: day number times 86,400,000 plus the
            // time of day. A date alone means its midnight, and a time alone is placed on the day
            // numbered DateDelta. The cast to double comes before the multiplication because in 32
            // bits it would overflow from day 25 on.
            case fldTimestamp: {
                double ms;
                if (framework::SameText(text, "CURRENT_TIMESTAMP"))
                    ms = static_cast<double>(TodayDayNumber()) * MillisecondsPerDay + TimeOfDayMs();
                else if (framework::SameText(text, "CURRENT_DATE"))
                    ms = static_cast<double>(TodayDayNumber()) * MillisecondsPerDay;
                else if (framework::SameText(text, "CURRENT_TIME"))
                    ms = static_cast<double>(DateDelta) * MillisecondsPerDay + TimeOfDayMs();
                else
                    ms = TextToDateTime(text);
                PutDouble(v, ms);
                break;
            }
            case fldBoolean:
                PutInt16(v, TextToBoolean(text) != 0 ? 1 : 0);
                break;
            case fldSmallInt:
            case fldWord:
                PutInt16(v, static_cast<int16_t>(TextToInteger(text)));
                break;
            case fldInteger:
                PutInt32(v, static_cast<int32_t>(TextToInteger(text)));
                break;
            case fldLargeInt:
                PutUInt64(v, static_cast<uint64_t>(TextToInteger(text)));
                break;
            case fldFloat:
                PutDouble(v, TextToFloat(text));
                break;
            case fldBCD: {
                TBcd bcd;
                CurrencyToBcd(d.Decimals, bcd, TextToCurrency(text));
                // The stored precision byte is 32 whatever digits the default text has.
                bcd.Precision = 32;
                WriteBcd(v, bcd);
                break;
            }
            default:
                // A blob's default text is not used: the buffer stays zero, and handle 0 is stored
                // as NULL.
                break;
        }
        PutTableField(f, buffer, v, false);
    }
}

// ---- Validity ----

bool TDataCursor::CheckFieldLimit(const std::string& limitText, bool isMax, const TFieldDescriptor& desc,
                                  const uint8_t* value) const {
    // The limit is kept as text, so it is parsed to the field's type on each call, and a limit
    // that does not parse shows up here, not when the table is opened. Integer types widen to 64
    // bits so that they share one comparison.
    switch (desc.FieldType) {
        case fldString: {
            // Uses the cursor's key language and sort order, so letters rank by locale and not by
            // byte value.
            int c = CompareLocaleText(GetKeyLanguageId(), GetKeySortId(),
                                      reinterpret_cast<const char*>(value), limitText.c_str(), 0, false);
            return isMax ? c <= 0 : c >= 0;
        }
        case fldDate:
            return PassesLimit<int64_t>(GetInt32(value), TextToDate(limitText), isMax);
        case fldTime:
            return PassesLimit<int64_t>(GetInt32(value), TextToTime(limitText), isMax);
        case fldTimestamp:
            return PassesLimit<double>(GetDouble(value), TextToDateTime(limitText), isMax);
        case fldSmallInt:
            return PassesLimit<int64_t>(GetInt16(value), static_cast<int16_t>(TextToInteger(limitText)),
                                        isMax);
        case fldInteger:
            return PassesLimit<int64_t>(GetInt32(value), static_cast<int32_t>(TextToInteger(limitText)),
                                        isMax);
        case fldWord:
            // Must be read unsigned: the bytes of 40000 taken as a signed 16-bit number give
            // -25536, which would fail a minimum of 1.
            return PassesLimit<int64_t>(GetUInt16(value), static_cast<uint16_t>(TextToInteger(limitText)),
                                        isMax);
        case fldLargeInt:
            return PassesLimit<int64_t>(static_cast<int64_t>(GetUInt64(value)), TextToInteger(limitText),
                                        isMax);
        case fldFloat: {
            double v = GetDouble(value);
            double limit = TextToFloat(limitText);
            // An unordered value fails a minimum and passes a maximum.
            if (std::isnan(v) || std::isnan(limit)) return isMax;
            return PassesLimit(v, limit, isMax);
        }
        case fldBCD:
            // Both sides are compared as currency integers, so differences in how the digits are
            // packed do not matter.
            return PassesLimit<int64_t>(BcdToCurrency(ReadBcd(value)), TextToCurrency(limitText), isMax);
        default:
            return true;
    }
}

// Goes through the table's fields in position order and raises at the first broken rule, so the
// caller learns of one field at a time. Within a field the order is required, minimum, maximum.
void TDataCursor::CheckRecordValidity(const uint8_t* record) {
    if (!HasValidityChecks) return;
    static const TFieldDescriptor noField{};
    for (uint16_t f = 1; f <= GetTableFieldCount(); ++f) {
        const TFieldDescriptor* at = Table->DataFile->FieldDescriptorAt(f);
        const TFieldDescriptor& d = at != nullptr ? *at : noField;
        const bool limited = !d.MinValue.empty() || !d.MaxValue.empty();
        if (d.Required == 0 && !limited) continue;
        bool blank = false;
        if (!limited) {
            // Whether it is blank is all a required field's check reads.
            GetFieldValue(d, record, nullptr, blank);
            if (blank) RaiseField(DBE_REQDERR, d.Name);
            continue;
        }
        uint8_t value[ValueBufferSize] = {};
        // A NULL is not exempt from the limits: its value bytes are zeros and are compared as
        // such. A NULL integer with a minimum of 1 therefore raises the minimum error even though
        // the field is not required.
        GetFieldValue(d, record, value, blank);
        if (d.Required != 0 && blank) RaiseField(DBE_REQDERR, d.Name);
        if (!d.MinValue.empty() && !CheckFieldLimit(d.MinValue, false, d, value))
            RaiseField(DBE_MINVALERR, d.Name);
        if (!d.MaxValue.empty() && !CheckFieldLimit(d.MaxValue, true, d, value))
            RaiseField(DBE_MAXVALERR, d.Name);
    }
}

// ---- Descriptors ----

void TDataCursor::GetFieldDesc(uint16_t fieldNo, TFieldDescriptor& desc) const {
    if (!RestructureMode)
        GetFieldDescAt(fieldNo, desc);
    else
        GetFieldDescByNumber(static_cast<int16_t>(fieldNo), desc);
}

void TDataCursor::GetFieldDescAt(uint16_t position, TFieldDescriptor& desc) const {
    if (position == 0 || position > FieldDescs.size()) RaiseField(DBE_OUTOFRANGE, std::to_string(position));
    desc = FieldDescs[position - 1];
}

// Gives the number by which GetField, PutField and GetFieldDesc find this descriptor in the
// current mode. For the third descriptor with FieldNo 7 that is 3 normally and 7 in restructure
// mode.
uint16_t TDataCursor::FieldAddress(uint16_t position, const TFieldDescriptor& desc) const {
    return !RestructureMode ? position : static_cast<uint16_t>(desc.FieldNo);
}

// FieldNo is a field's own number and need not match its position, so the descriptors are searched
// one by one. On a miss the error carries the number and desc stays unchanged.
void TDataCursor::GetFieldDescByNumber(int16_t fieldNo, TFieldDescriptor& desc) const {
    for (const TFieldDescriptor& d : FieldDescs) {
        if (d.FieldNo == fieldNo) {
            desc = d;
            return;
        }
    }
    RaiseField(DBE_OUTOFRANGE, std::to_string(fieldNo));
}

// Names match without regard to case. An unknown name raises, unlike GetTableFieldDescByName and
// GetTableFieldNumber, which report it by their result.
void TDataCursor::FindFieldDescByName(const std::string& name, TFieldDescriptor& desc) const {
    for (const TFieldDescriptor& d : FieldDescs) {
        if (framework::SameText(d.Name, name)) {
            desc = d;
            return;
        }
    }
    RaiseField(DBE_OUTOFRANGE, name);
}

// Follows a cursor field back to the table field it comes from. OriginFieldNo 0 marks a field with
// no such source, and desc is then left alone; an unknown name raises instead of returning false.
bool TDataCursor::GetSourceFieldDesc(const std::string& name, TFieldDescriptor& desc) const {
    TFieldDescriptor field;
    FindFieldDescByName(name, field);
    if (field.OriginFieldNo == 0) return false;
    GetMappedTableFieldDesc(field.OriginFieldNo, desc);
    return true;
}

void TDataCursor::GetTableFieldDesc(uint16_t fieldNo, TFieldDescriptor& desc) const {
    if (!RestructureMode)
        GetDataFileFieldDesc(fieldNo, desc);
    else
        GetMappedTableFieldDesc(static_cast<int16_t>(fieldNo), desc);
}

// A position the data file does not know gives a default descriptor and no error, and it
// overwrites whatever desc held.
void TDataCursor::GetDataFileFieldDesc(uint16_t position, TFieldDescriptor& desc) const {
    const TFieldDescriptor* d = Table->DataFile->FieldDescriptorAt(position);
    if (d != nullptr)
        desc = *d;
    else
        desc = TFieldDescriptor{};
}

void TDataCursor::GetMappedTableFieldDesc(int16_t fieldNo, TFieldDescriptor& desc) const {
    // The search fills a local, so desc changes only when the number is found and otherwise keeps
    // what the caller passed in.
    TFieldDescriptor found;
    if (Table->DataFile->FindFieldByNumber(fieldNo, found)) desc = found;
}

bool TDataCursor::GetTableFieldDescByName(const std::string& name, TFieldDescriptor& desc) const {
    return Table->DataFile->FindFieldByName(name, desc);
}

// Positions start at 1, so 0 is free to mean that no field has this name.
uint16_t TDataCursor::GetTableFieldNumber(const std::string& name) const {
    return Table->DataFile->GetFieldPosition(name);
}

// Changes the descriptor in the data file itself. InitRecord and CheckRecordValidity read
// descriptors from there each time, so a new default or limit counts from the next record on.
void TDataCursor::PutTableFieldDesc(uint16_t fieldNo, const TFieldDescriptor& desc) {
    Table->DataFile->UpdateDescriptor(fieldNo, desc);
}

uint16_t TDataCursor::GetTableRecordSize() const {
    return Table->DataFile->RecordSize();
}
uint16_t TDataCursor::GetTableFieldCount() const {
    return Table->DataFile->FieldCount();
}
int16_t TDataCursor::GetTableBlobFieldCount() const {
    return Table->DataFile->BlobFieldCount();
}

// Code 0 means success and returns at once, so a result can be passed in without testing it first.
// Any other code is raised with the database and table names added.
void TDataCursor::CheckError(TEngineErrorCode code, const std::string& message) const {
    if (code == 0) return;
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName, {}, {}, message);
}

// As CheckError, but goes through RaiseField so that the error also names the field.
void TDataCursor::CheckFieldError(TEngineErrorCode code, const std::string& fieldName) const {
    if (code == 0) return;
    RaiseField(code, fieldName);
}

}  // namespace dbengine
