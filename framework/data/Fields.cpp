/*
 * Converts field values between the raw bytes a dataset exchanges and the types a program asks
 * for. A read fetches bytes through TField::GetData and decodes them; a write checks the range,
 * encodes a buffer and hands it to SetData, so storage stays with the dataset. BLOB kinds use the
 * dataset's streams instead. Base accessors raise, and each kind overrides the conversions it
 * supports. False from GetData means null, which a kind turns into zero, false or empty text for
 * its own type and into an empty Variant for GetAsVariant. CreateFieldOfType picks the class for a
 * type, and TFields searches the resulting objects.
 */
#include "framework/data/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/core/DateTime.h"
#include "framework/core/Stream.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"
#include "framework/data/DataText.h"

namespace framework {

using namespace datatext;

namespace {
// Values of string fields up to this size are passed through a buffer on the stack.
constexpr size_t kStackValueSize = 512;
}  // namespace

// ---- data form conversions -------------------------------------------------------------------------

int32_t DateTimeToDateData(double dateTime) {
    // trunc cuts toward zero, which suits date-times before the base date: -1.25 is day -1 at
    // 06:00, so the day is -1 and not -2.
    return int32_t(std::trunc(dateTime)) + DateDelta;
}
double DateDataToDateTime(int32_t days) {
    return double(days - DateDelta);
}

// The time of day is the size of the fraction whatever the sign, so 2.75 and -2.75 both give
// 64800000 milliseconds. The remainder is needed because a fraction just below 1 can round up to a
// full day, which would lie outside the range; it wraps to 0.
int32_t DateTimeToTimeData(double dateTime) {
    double frac = std::fabs(dateTime - std::trunc(dateTime));
    return int32_t(std::llround(frac * MSecsPerDay)) % int32_t(MSecsPerDay);
}
double TimeDataToDateTime(int32_t msecs) {
    return double(msecs) / MSecsPerDay;
}

// Day number and time are joined into one count of milliseconds. For -1.25 the day is DateDelta -
// 1 and the time 21600000, so the time is added even when the date-time is negative.
double DateTimeToTimeStampData(double dateTime) {
    double days = std::trunc(dateTime) + DateDelta;
    double ms = std::llround(std::fabs(dateTime - std::trunc(dateTime)) * MSecsPerDay);
    return days * MSecsPerDay + ms;
}

// Splits the count with floor, so the remainder is a time of day from 0 up to one day. The count
// made from -1.25 gives date -1 and 21600000 ms, and subtracting the quarter day restores -1.25;
// adding it would give -0.75.
double TimeStampDataToDateTime(double msecs) {
    double days = std::floor(msecs / MSecsPerDay);
    double ms = msecs - days * MSecsPerDay;
    double date = days - DateDelta;
    // Dates before 30 December 1899 carry their time as a positive fraction below the negative day.
    return date < 0 ? date - ms / MSecsPerDay : date + ms / MSecsPerDay;
}

// Packs a currency scaled by 10,000 into decimal digits, two to a byte with the first in the high
// half. With places 2, -15000 (-1.5) becomes the digits 150, Precision 3, a SignSpecialPlaces of
// 0x82 and the bytes 0x15 0x00. More than four places are cut to four, since the source holds no
// more.
TBcd CurrToBCD(int64_t scaled, int places) {
    TBcd bcd;
    places = std::clamp(places, 0, 4);
    bool neg = scaled < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t mag = neg ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    for (int i = places; i < 4; ++i) mag = (mag + 5) / 10;  // rounds half away from zero
    std::string digits = std::to_string(mag);
    while (int(digits.size()) <= places) digits = "0" + digits;
    // The digits were padded to at least one before the decimal point, so 0.05 with two places is
    // stored as 005 with Precision 3.
    bcd.Precision = uint8_t(digits.size());
    // The top bit is the sign and the low bits the number of places. A value that rounded to zero
    // loses its sign, so there is no negative zero.
    bcd.SignSpecialPlaces = uint8_t((neg && mag != 0 ? 0x80 : 0) | places);
    for (size_t i = 0; i < digits.size(); ++i) {
        uint8_t d = uint8_t(digits[i] - '0');
        // The OR relies on Fraction being all zeros in a fresh TBcd.
        bcd.Fraction[i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
    }
    return bcd;
}

// The reverse of CurrToBCD, and able to read more than four places. The digits 150 with two places
// are gathered as 150 and padded twice to 15000; 1.23456 is gathered as 12345 and rounded up to
// 12346 by its fifth decimal.
int64_t BCDToCurr(const TBcd& bcd) {
    int places = bcd.SignSpecialPlaces & 0x3F;
    int precision = std::min<int>(bcd.Precision, 64);
    if (places > precision) DatabaseError("BCD overflow");
    // Integer digits and the first four decimals make the currency; further decimals round.
    __int128 value = 0;
    int intDigits = precision - places;
    auto digitAt = [&](int i) {
        return (i % 2 == 0) ? (bcd.Fraction[i / 2] >> 4) : (bcd.Fraction[i / 2] & 0x0F);
    };
    // Checks each digit before the sum is built, including decimals beyond the fifth that the sum
    // never looks at. A half byte above 9 is not a decimal digit.
    for (int i = 0; i < precision; ++i) {
        int d = digitAt(i);
        if (d > 9) DatabaseError("BCD overflow");
    }
    for (int i = 0; i < intDigits + std::min(places, 4); ++i) {
        value = value * 10 + digitAt(i);
        // Stopping as soon as the sum passes 2^63 keeps the 128-bit value from overflowing on a
        // long run of digits; the exact limit is tested after rounding.
        if (value > (__int128(1) << 63)) DatabaseError("BCD overflow");
    }
    for (int i = places; i < 4; ++i) value *= 10;
    // Rounding happens on the magnitude, before the sign is applied, so halves go away from zero
    // for negative amounts too.
    if (places > 4 && digitAt(intDigits + 4) >= 5) value += 1;
    bool neg = (bcd.SignSpecialPlaces & 0x80) != 0;
    if (value > std::numeric_limits<int64_t>::max()) DatabaseError("BCD overflow");
    return neg ? -int64_t(value) : int64_t(value);
}

// The table is indexed by the enum value, so its order must follow TFieldType exactly; a type
// inserted in the enum needs its name at the same place here. Values outside the table answer
// "Unknown".
std::string FieldTypeName(TFieldType type) {
    static const char* const names[] = {
        "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
        "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
        "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
        "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
        "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
        "Guid",        "TimeStamp", "FMTBcd"};
    int i = int(type);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "Unknown";
}

// ---- TField --------------------------------------------------------------------------------------------

TField::TField(TFieldType dataType) : TComponent(nullptr), FDataType(dataType) {
    // Any character may be typed by default; the numeric kinds narrow the set in their
    // constructors.
    ValidChars.set();
}

TField::~TField() = default;

int TField::Index() const {
    // A field without a dataset has no position and answers -1.
    return FDataSet ? FDataSet->Fields.IndexOf(this) : -1;
}

int TField::DataSize() const {
    return 0;
}

void TField::CheckSizeValue(int size) const {
    // Most kinds have a fixed width, so the base class accepts no size but 0. Kinds with a
    // variable size override this.
    if (size != 0) DatabaseError(dbmsg::SInvalidFieldSize);
}

// The checks come before the assignment, so a refused size leaves FSize as it was. CheckSizeValue
// is virtual in effect: a string field accepts 1 to 8192 where the base takes 0 alone.
void TField::SetSize(int size) {
    if (FDataSet && FDataSet->Active()) FDataSet->CheckInactive();
    CheckSizeValue(size);
    FSize = size;
}

void TField::CheckTypeSize(int size) const {
    CheckSizeValue(size);
}

bool TField::IsBlob() const {
    switch (FDataType) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            return true;
        default:
            return false;
    }
}

void TField::SetDisplayLabel(std::string label) {
    // A label equal to the field name is stored as empty, which marks it as not set separately.
    FDisplayLabel = label == FieldName ? std::string() : std::move(label);
    if (FDataSet) FDataSet->DataEvent(deLayoutChange, 0);
}

void TField::SetDisplayWidth(int width) {
    FDisplayWidth = width;
    if (FDataSet) FDataSet->DataEvent(deLayoutChange, 0);
}

// With a null buffer the call only asks whether there is a value, which is how IsNull works.
// Otherwise the buffer must have room for DataSize() bytes. While RunValidate is active the
// pending bytes answer in place of the record, and a null FValueBuffer then reads as a null value.
bool TField::GetData(void* buffer) const {
    if (FValidating) {
        if (!FValueBuffer) return false;
        if (buffer) std::memcpy(buffer, FValueBuffer, size_t(DataSize()));
        return true;
    }
    if (!FDataSet) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (!FDataSet) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
    FDataSet->SetFieldData(this, buffer);
}

// The free notification is moved along with the pointer, so that Notification hears when the
// lookup dataset is destroyed. The old dataset is released first; otherwise it would keep
// notifying a field that no longer uses it.
void TField::SetLookupDataSet(TDataSet* dataSet) {
    if (FLookupDataSet == dataSet) return;
    if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
    FLookupDataSet = dataSet;
    if (FLookupDataSet) FLookupDataSet->FreeNotification(this);
}

void TField::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Drops the pointer to a lookup dataset that is going away, so it does not dangle.
    if (operation == opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

bool TField::IsNull() const {
    return !GetData(nullptr);
}

// Lets OnValidate inspect a value before it is stored. The buffer is borrowed for the length of
// the call, and a null buffer stands for writing null. The handler is called without a test, so
// the caller must make sure one is assigned.
void TField::RunValidate(const void* buffer) {
    // While the handler runs, reading the field answers the value being written.
    FValueBuffer = buffer;
    FValidating = true;
    try {
        OnValidate(this);
    } catch (...) {
        // The state must be reset on this path too, or later reads would still be answered from a
        // buffer that may be gone. The exception then goes on and rejects the value.
        FValidating = false;
        FValueBuffer = nullptr;
        throw;
    }
    FValidating = false;
    FValueBuffer = nullptr;
}

void TField::FocusControl() {
    if (FDataSet) FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

// While a search key is being entered (dsSetKey), just the fields of the index can be filled in.
// In other states data and internally calculated fields follow the dataset, while the remaining
// kinds are not stored by it and do not ask it.
bool TField::CanModify() const {
    if (ReadOnly || !FDataSet) return false;
    if (FDataSet->State() == dsSetKey) return IsIndexField();
    return (FieldKind == fkData || FieldKind == fkInternalCalc) ? FDataSet->CanModify() : true;
}

// A calculated or lookup field is never part of an index, so the dataset is asked about data
// fields alone.
bool TField::IsIndexField() const {
    return FDataSet && FieldKind == fkData && FDataSet->GetIsIndexField(const_cast<TField*>(this));
}

// Must not return: the base getters below call it in place of a return statement.
void TField::AccessError(const std::string& typeName) const {
    DatabaseErrorFmt(dbmsg::SFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(double value, double min, double max) const {
    DatabaseErrorFmt(dbmsg::SFieldRangeError,
                     {FloatText(value), DisplayName(), FloatText(min), FloatText(max)});
}

// This and the following accessors are the defaults for conversions a kind does not support. A
// derived class overrides those that make sense for it, and the rest raise with the field's name
// and the type asked for.
std::string TField::GetAsString() const {
    AccessError("String");
}
void TField::SetAsStringImpl(const std::string&) {
    AccessError("String");
}
int32_t TField::GetAsInteger() const {
    AccessError("Integer");
}
void TField::SetAsIntegerImpl(int32_t) {
    AccessError("Integer");
}
double TField::GetAsFloat() const {
    AccessError("Float");
}
void TField::SetAsFloatImpl(double) {
    AccessError("Float");
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
void TField::SetAsBooleanImpl(bool) {
    AccessError("Boolean");
}
double TField::GetAsDateTime() const {
    AccessError("DateTime");
}
void TField::SetAsDateTimeImpl(double) {
    AccessError("DateTime");
}
// Lets a kind that supports floats serve currency as well: 12.34 becomes 123400. The detour
// through a double costs exactness for large amounts, which TBCDField avoids with its own
// override.
int64_t TField::GetAsCurrency() const {
    return std::llround(GetAsFloat() * 10000.0);
}
void TField::SetAsCurrencyImpl(int64_t v) {
    SetAsFloatImpl(double(v) / 10000.0);
}
Variant TField::GetAsVariant() const {
    AccessError("Variant");
}
void TField::SetVariantValue(const Variant&) {
    AccessError("Variant");
}

Variant TField::AsVariant() const {
    return GetAsVariant();
}

void TField::SetAsVariant(const Variant& v) {
    // A null Variant clears the field here, so the SetVariantValue overrides convert without
    // handling null themselves.
    if (v.IsNull())
        Clear();
    else
        SetVariantValue(v);
}

void TField::GetText(std::string& text, bool) const {
    text = GetAsString();
}
void TField::SetTextValue(const std::string& text) {
    SetAsStringImpl(text);
}

std::string TField::DisplayText() const {
    std::string text;
    // A handler replaces the built-in formatting entirely and starts from an empty text. The last
    // argument tells display text (true) from the text for editing (false), which Text() asks for.
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, true);
    else
        GetText(text, true);
    return text;
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, false);
    else
        GetText(text, false);
    return text;
}

void TField::SetText(const std::string& text) {
    // OnSetText likewise takes over completely: the field stores nothing itself unless the handler
    // does so.
    if (OnSetText)
        OnSetText(this, text);
    else
        SetTextValue(text);
}

// ---- TStringField ----------------------------------------------------------------------------------

TStringField::TStringField() : TField(ftString) {
    FSize = 20;
}

void TStringField::CheckSizeValue(int size) const {
    if (size < 1 || size > 8192) DatabaseError(dbmsg::SInvalidFieldSize);
}

// Answers false for null and leaves the output alone, so that callers can tell null from an empty
// string: GetAsString returns empty text for both, GetAsVariant keeps them apart.
bool TStringField::GetValue(std::string& value) const {
    // The value of a string of the usual sizes is read on the stack, without a heap buffer.
    const size_t size = size_t(DataSize()) + 1;
    char stack[kStackValueSize];
    std::vector<char> heap;
    char* buf = stack;
    if (size > sizeof stack) {
        heap.resize(size);
        buf = heap.data();
    }
    // The buffer is one byte longer than the data and cleared first, so a value that fills the
    // whole field still ends in a zero.
    std::memset(buf, 0, size);
    if (!GetData(buf)) return false;
    // The text ends at the first zero byte or after FSize bytes, whichever comes first.
    value.assign(buf, strnlen(buf, size_t(FSize)));
    return true;
}

std::string TStringField::GetAsString() const {
    std::string s;
    return GetValue(s) ? s : std::string();
}

// Text longer than FSize bytes is cut without an error; the limit counts bytes, not characters.
// What follows a shorter text stays zero, which is how GetValue finds its end. Empty text is
// stored as an empty string, not as null.
void TStringField::SetAsStringImpl(const std::string& v) {
    const size_t size = size_t(DataSize());
    if (size == 0 || size > kStackValueSize) {
        std::vector<char> buf(size, '\0');
        std::memcpy(buf.data(), v.data(), std::min(v.size(), size_t(FSize)));
        SetData(buf.data());
        return;
    }
    char buf[kStackValueSize];
    std::memset(buf, 0, size);
    std::memcpy(buf, v.data(), std::min(v.size(), size_t(FSize)));
    SetData(buf);
}

int32_t TStringField::GetAsInteger() const {
    int64_t v = ParseInteger(GetAsString());
    // The parser works in 64 bits, so a text such as "2147483648" gets through it and has to be
    // refused here before the cast.
    if (v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + GetAsString() + "' is not a valid integer value");
    return int32_t(v);
}
void TStringField::SetAsIntegerImpl(int32_t v) {
    SetAsStringImpl(std::to_string(v));
}
double TStringField::GetAsFloat() const {
    return ParseFloat(GetAsString());
}
void TStringField::SetAsFloatImpl(double v) {
    SetAsStringImpl(FloatText(v));
}

// Only the first letter counts, in either case: "Yes" and "t" are true, "no" is false. Null and
// empty text read as false, and any other first letter raises.
bool TStringField::GetAsBoolean() const {
    std::string s = GetAsString();
    if (s.empty()) return false;
    char c = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (c == 'T' || c == 'Y') return true;
    if (c == 'F' || c == 'N') return false;
    DatabaseErrorFmt(dbmsg::SNotBoolean, {s, DisplayName()});
}
void TStringField::SetAsBooleanImpl(bool v) {
    SetAsStringImpl(v ? "T" : "F");
}
double TStringField::GetAsDateTime() const {
    return ParseDateTime(GetAsString());
}
void TStringField::SetAsDateTimeImpl(double v) {
    SetAsStringImpl(DateTimeText(v));
}
int64_t TStringField::GetAsCurrency() const {
    return ParseCurrency(GetAsString());
}
void TStringField::SetAsCurrencyImpl(int64_t v) {
    SetAsStringImpl(CurrencyText(v));
}

Variant TStringField::GetAsVariant() const {
    std::string s;
    return GetValue(s) ? Variant(s) : Variant();
}
void TStringField::SetVariantValue(const Variant& v) {
    SetAsStringImpl(v.AsString());
}

// ---- number kinds -------------------------------------------------------------------------------------

TNumericField::TNumericField(TFieldType dataType) : TField(dataType) {
    Alignment = taRightJustify;
    // The base constructor allowed all characters, so the set is emptied before the digits and
    // signs are put in. Kinds with decimals add to it afterwards.
    ValidChars.reset();
    for (const char* p = "+-0123456789"; *p; ++p) ValidChars.set(static_cast<unsigned char>(*p));
}

std::string TNumericField::FormatNumber(double value, bool displayText) const {
    // Without an EditFormat, editing falls back to DisplayFormat; the GetText methods of the
    // numeric kinds choose in the same way.
    const std::string& fmt = (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
    return FormatFloat(fmt, value);
}

TIntegerField::TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}

// The range given here is that of the stored type. MinValue and MaxValue are separate limits that
// SetAsIntegerImpl applies when they are set.
TIntegerField::TIntegerField(TFieldType dataType, int32_t minRange, int32_t maxRange)
    : TNumericField(dataType), FMinRange(minRange), FMaxRange(maxRange) {}

TSmallintField::TSmallintField() : TIntegerField(ftSmallint, -32768, 32767) {}
TWordField::TWordField() : TIntegerField(ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}

// The stored width and sign depend on the type: the two bytes FF FF are -1 in a ftSmallint field
// and 65535 in a ftWord field. The rest use four bytes.
bool TIntegerField::GetValue(int32_t& value) const {
    uint8_t buf[4] = {};
    if (!GetData(buf)) return false;
    if (DataType() == ftSmallint) {
        int16_t v;
        std::memcpy(&v, buf, 2);
        value = v;
    } else if (DataType() == ftWord) {
        uint16_t v;
        std::memcpy(&v, buf, 2);
        value = v;
    } else {
        std::memcpy(&value, buf, 4);
    }
    return true;
}

std::string TIntegerField::GetAsString() const {
    int32_t v;
    return GetValue(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsStringImpl(const std::string& v) {
    if (v.empty()) {
        Clear();
        return;
    }
    int64_t n = ParseInteger(v);
    // The type's range is checked on the 64-bit number, because the cast below would drop its high
    // bits. The message quotes the field's own limits when it has them, and SetAsIntegerImpl goes
    // on to enforce those.
    if (n < FMinRange || n > FMaxRange) {
        bool own = MinValue != 0 || MaxValue != 0;
        RangeError(double(n), own ? MinValue : FMinRange, own ? MaxValue : FMaxRange);
    }
    SetAsIntegerImpl(int32_t(n));
}

int32_t TIntegerField::GetAsInteger() const {
    int32_t v;
    return GetValue(v) ? v : 0;
}

// Both limits at 0 mean that none are set. As soon as one differs, the pair replaces the type's
// range, so a MaxValue of 100 alone also forbids negative numbers. The limits must themselves fit
// the stored type, as they are the sole check before the bytes are written.
void TIntegerField::SetAsIntegerImpl(int32_t v) {
    int32_t lo = FMinRange, hi = FMaxRange;
    if (MinValue != 0 || MaxValue != 0) {
        lo = MinValue;
        hi = MaxValue;
    }
    if (v < lo || v > hi) RangeError(v, lo, hi);
    uint8_t buf[4] = {};
    if (DataSize() == 2) {
        // Keeps the low 16 bits, which serves both two-byte types: -1 is stored as FFFF and
        // GetValue reads it back as -1 for ftSmallint.
        uint16_t w = uint16_t(v);
        std::memcpy(buf, &w, 2);
    } else {
        std::memcpy(buf, &v, 4);
    }
    SetData(buf);
}

double TIntegerField::GetAsFloat() const {
    return GetAsInteger();
}

void TIntegerField::SetAsFloatImpl(double v) {
    // Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    double r = std::round(v);
    // Written as a negated test so that NaN, which fails each comparison, is refused too; casting
    // it to an integer would be undefined.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) RangeError(v, FMinRange, FMaxRange);
    SetAsIntegerImpl(int32_t(r));
}

int64_t TIntegerField::GetAsCurrency() const {
    // Widening before the multiplication is needed, as 214749 times 10000 already exceeds 32 bits.
    return int64_t(GetAsInteger()) * 10000;
}
void TIntegerField::SetAsCurrencyImpl(int64_t v) {
    SetAsFloatImpl(double(v) / 10000.0);
}

Variant TIntegerField::GetAsVariant() const {
    int32_t v;
    return GetValue(v) ? Variant(int64_t(v)) : Variant();
}

void TIntegerField::SetVariantValue(const Variant& v) {
    int64_t n = v.AsInteger();
    // Only guards the cast to 32 bits; the narrower limits of the field are left to
    // SetAsIntegerImpl.
    if (n < INT32_MIN || n > INT32_MAX) RangeError(double(n), FMinRange, FMaxRange);
    SetAsIntegerImpl(int32_t(n));
}

void TIntegerField::GetText(std::string& text, bool displayText) const {
    int32_t v;
    // Null shows as empty text, never as a formatted 0.
    if (!GetValue(v)) {
        text.clear();
        return;
    }
    const std::string& fmt = (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
    text = fmt.empty() ? std::to_string(v) : FormatFloat(fmt, v);
}

TLargeintField::TLargeintField() : TNumericField(ftLargeint) {}

bool TLargeintField::GetValue(int64_t& value) const {
    uint8_t buf[8];
    if (!GetData(buf)) return false;
    std::memcpy(&value, buf, 8);
    return true;
}

int64_t TLargeintField::AsLargeInt() const {
    int64_t v;
    return GetValue(v) ? v : 0;
}

// Stores any 64-bit value as it is: this kind applies no MinValue or MaxValue.
void TLargeintField::SetAsLargeInt(int64_t v) {
    uint8_t buf[8];
    std::memcpy(buf, &v, 8);
    SetData(buf);
}

std::string TLargeintField::GetAsString() const {
    int64_t v;
    return GetValue(v) ? std::to_string(v) : std::string();
}
void TLargeintField::SetAsStringImpl(const std::string& v) {
    if (v.empty())
        Clear();
    else
        SetAsLargeInt(ParseInteger(v));
}
int32_t TLargeintField::GetAsInteger() const {
    int64_t v = AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) RangeError(double(v), INT32_MIN, INT32_MAX);
    return int32_t(v);
}
void TLargeintField::SetAsIntegerImpl(int32_t v) {
    SetAsLargeInt(v);
}
double TLargeintField::GetAsFloat() const {
    return double(AsLargeInt());
}
void TLargeintField::SetAsFloatImpl(double v) {
    double r = std::round(v);
    // The bounds lie just inside the int64_t range of about 9.22e18, so the cast is defined for
    // whatever passes. NaN fails the negated test and is refused as well.
    if (!(r >= -9.2e18 && r <= 9.2e18)) RangeError(v, -9.2e18, 9.2e18);
    SetAsLargeInt(int64_t(r));
}
Variant TLargeintField::GetAsVariant() const {
    int64_t v;
    return GetValue(v) ? Variant(v) : Variant();
}
void TLargeintField::SetVariantValue(const Variant& v) {
    SetAsLargeInt(v.AsInteger());
}
void TLargeintField::GetText(std::string& text, bool displayText) const {
    int64_t v;
    if (!GetValue(v)) {
        text.clear();
        return;
    }
    const std::string& fmt = (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
    // Without a format the integer is printed exactly; with one it goes through a double, which is
    // exact only up to 2^53.
    text = fmt.empty() ? std::to_string(v) : FormatFloat(fmt, double(v));
}

TFloatField::TFloatField() : TFloatField(ftFloat) {}

TFloatField::TFloatField(TFieldType dataType) : TNumericField(dataType) {
    // Adds the decimal point and the exponent letters to the digits and signs that TNumericField
    // allows.
    for (const char* p = ".Ee"; *p; ++p) ValidChars.set(static_cast<unsigned char>(*p));
}

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {
    Currency = true;
}

double TFloatField::GetAsFloat() const {
    double v = 0;
    return GetData(&v) ? v : 0.0;
}

void TFloatField::SetAsFloatImpl(double v) {
    // As with integers, two zero limits mean that there is no limit, and one non-zero limit puts
    // both into force.
    if ((MinValue != 0 || MaxValue != 0) && (v < MinValue || v > MaxValue)) RangeError(v, MinValue, MaxValue);
    SetData(&v);
}

std::string TFloatField::GetAsString() const {
    double v;
    return GetData(&v) ? FloatText(v) : std::string();
}

void TFloatField::SetAsStringImpl(const std::string& v) {
    // Blank text means null, not 0; text that consists of spaces counts as blank.
    if (Trim(v).empty())
        Clear();
    else
        SetAsFloatImpl(ParseFloat(v));
}

int32_t TFloatField::GetAsInteger() const {
    double v = std::round(GetAsFloat());
    // The test comes after rounding, so 2147483647.4 is accepted and 2147483647.5 is refused.
    if (!(v >= INT32_MIN && v <= INT32_MAX)) RangeError(v, INT32_MIN, INT32_MAX);
    return int32_t(v);
}
void TFloatField::SetAsIntegerImpl(int32_t v) {
    SetAsFloatImpl(v);
}
int64_t TFloatField::GetAsCurrency() const {
    return std::llround(GetAsFloat() * 10000.0);
}
void TFloatField::SetAsCurrencyImpl(int64_t v) {
    SetAsFloatImpl(double(v) / 10000.0);
}

Variant TFloatField::GetAsVariant() const {
    double v;
    if (!GetData(&v)) return Variant();
    return Variant(v);
}
void TFloatField::SetVariantValue(const Variant& v) {
    SetAsFloatImpl(v.AsFloat());
}

void TFloatField::GetText(std::string& text, bool displayText) const {
    double v;
    if (!GetData(&v)) {
        text.clear();
        return;
    }
    const std::string& fmt = (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
    // An explicit format wins over the Currency flag. A currency without one is shown with the
    // currency settings but edited as a plain number with two decimals, since symbols and
    // separators would get in the way of reading the text back.
    if (!fmt.empty())
        text = FormatFloat(fmt, v);
    else if (Currency && displayText)
        text = CurrencyDisplayText(v);
    else if (Currency)
        text = FormatFloat("0.00", v);
    else
        text = FloatText(v);
}

TBCDField::TBCDField() : TNumericField(ftBCD) {
    // The size of this kind is its number of decimals, and four is what a currency can hold.
    FSize = 4;
    ValidChars.set(static_cast<unsigned char>('.'));
}

void TBCDField::CheckSizeValue(int size) const {
    // Size is the number of decimal places; a currency keeps four of them, more are rounded away.
    if (size < 0 || size > 32) DatabaseError(dbmsg::SInvalidFieldSize);
}

int64_t TBCDField::GetAsCurrency() const {
    TBcd bcd;
    return GetData(&bcd) ? BCDToCurr(bcd) : 0;
}
// Values of this kind pass through the scaled currency form, so they carry four decimals at most.
// CurrToBCD rounds to FSize places before the digits are counted.
void TBCDField::SetAsCurrencyImpl(int64_t v) {
    TBcd bcd = CurrToBCD(v, FSize);
    // Precision 0 means that the number of digits is not limited. With Precision 5 and FSize 2,
    // 1234.56 needs six digits and is refused, and the message gives -1000 and 1000 as the limits.
    if (Precision > 0 && bcd.Precision > Precision) {
        double lim = std::pow(10.0, Precision - FSize);
        RangeError(double(v) / 10000.0, -lim, lim);
    }
    SetData(&bcd);
}
double TBCDField::GetAsFloat() const {
    return double(GetAsCurrency()) / 10000.0;
}
void TBCDField::SetAsFloatImpl(double v) {
    // The bound is the largest whole amount that still fits int64_t once multiplied by 10,000. The
    // negated comparison refuses NaN too.
    if (!(std::fabs(v) < 922337203685477.0)) RangeError(v, -922337203685477.0, 922337203685477.0);
    SetAsCurrencyImpl(std::llround(v * 10000.0));
}
int32_t TBCDField::GetAsInteger() const {
    return int32_t(std::llround(GetAsFloat()));
}
void TBCDField::SetAsIntegerImpl(int32_t v) {
    // Widened first, because the scaled amount of a large integer does not fit 32 bits.
    SetAsCurrencyImpl(int64_t(v) * 10000);
}
std::string TBCDField::GetAsString() const {
    TBcd bcd;
    return GetData(&bcd) ? CurrencyText(BCDToCurr(bcd)) : std::string();
}
void TBCDField::SetAsStringImpl(const std::string& v) {
    if (Trim(v).empty())
        Clear();
    else
        SetAsCurrencyImpl(ParseCurrency(v));
}
Variant TBCDField::GetAsVariant() const {
    TBcd bcd;
    return GetData(&bcd) ? Variant::FromCurrency(BCDToCurr(bcd)) : Variant();
}
void TBCDField::SetVariantValue(const Variant& v) {
    SetAsCurrencyImpl(v.AsCurrency());
}
void TBCDField::GetText(std::string& text, bool displayText) const {
    TBcd bcd;
    if (!GetData(&bcd)) {
        text.clear();
        return;
    }
    // The double is for the format routines; without a format the exact currency text is used
    // instead.
    double v = double(BCDToCurr(bcd)) / 10000.0;
    const std::string& fmt = (displayText || EditFormat.empty()) ? DisplayFormat : EditFormat;
    if (!fmt.empty())
        text = FormatFloat(fmt, v);
    else if (Currency && displayText)
        text = CurrencyDisplayText(v);
    else
        text = CurrencyText(BCDToCurr(bcd));
}

// ---- TBooleanField ---------------------------------------------------------------------------------

TBooleanField::TBooleanField() : TField(ftBoolean) {}

// "Yes;No" gives the texts for true and false, split at the first semicolon. Without a semicolon
// the whole string is the true text and false shows as empty. Views are told because the default
// width depends on both texts.
void TBooleanField::SetDisplayValues(const std::string& values) {
    FDisplayValues = values;
    auto semi = values.find(';');
    if (semi == std::string::npos) {
        FTrueText = values;
        FFalseText.clear();
    } else {
        FTrueText = values.substr(0, semi);
        FFalseText = values.substr(semi + 1);
    }
    if (DataSet()) DataSet()->DataEvent(deLayoutChange, 0);
}

int TBooleanField::DefaultDisplayWidth() const {
    // Wide enough for the longer of the two texts.
    return int(std::max(FTrueText.size(), FFalseText.size()));
}

bool TBooleanField::GetAsBoolean() const {
    // The value is stored as 16 bits, and any bit set counts as true; writing always produces 0 or
    // 1.
    int16_t v = 0;
    return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanImpl(bool v) {
    int16_t w = v ? 1 : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    int16_t v = 0;
    if (!GetData(&v)) return std::string();
    return v != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringImpl(const std::string& v) {
    // Empty text has to be caught first: it is a leading part of every word and would otherwise
    // match the true text below. For the same reason the true text wins when both words begin
    // alike.
    if (v.empty()) {
        Clear();
        return;
    }
    // A leading part of either word is enough ("T", "tr", "F").
    if (AnsiSameText(FTrueText.substr(0, v.size()), v))
        SetAsBooleanImpl(true);
    else if (AnsiSameText(FFalseText.substr(0, v.size()), v))
        SetAsBooleanImpl(false);
    else
        DatabaseErrorFmt(dbmsg::SNotBoolean, {v, DisplayName()});
}

int32_t TBooleanField::GetAsInteger() const {
    return GetAsBoolean() ? 1 : 0;
}
void TBooleanField::SetAsIntegerImpl(int32_t v) {
    SetAsBooleanImpl(v != 0);
}

Variant TBooleanField::GetAsVariant() const {
    int16_t v = 0;
    return GetData(&v) ? Variant(v != 0) : Variant();
}
void TBooleanField::SetVariantValue(const Variant& v) {
    SetAsBooleanImpl(v.AsBoolean());
}

// ---- date and time kinds -------------------------------------------------------------------------

TDateTimeField::TDateTimeField() : TDateTimeField(ftDateTime) {}
TDateTimeField::TDateTimeField(TFieldType dataType) : TField(dataType) {}
TDateField::TDateField() : TDateTimeField(ftDate) {}
TTimeField::TTimeField() : TDateTimeField(ftTime) {}

// Each kind has its own stored form: a 4-byte day number for ftDate, 4 bytes of milliseconds since
// midnight for ftTime, and an 8-byte double counting milliseconds for the full date and time.
// SetAsDateTimeImpl writes the same three layouts, so the two must change together.
bool TDateTimeField::GetValue(double& value) const {
    uint8_t buf[8] = {};
    if (!GetData(buf)) return false;
    if (DataType() == ftDate) {
        int32_t d;
        std::memcpy(&d, buf, 4);
        value = DateDataToDateTime(d);
    } else if (DataType() == ftTime) {
        int32_t t;
        std::memcpy(&t, buf, 4);
        value = TimeDataToDateTime(t);
    } else {
        double ms;
        std::memcpy(&ms, buf, 8);
        value = TimeStampDataToDateTime(ms);
    }
    return true;
}

double TDateTimeField::GetAsDateTime() const {
    double v;
    return GetValue(v) ? v : 0.0;
}

// Only the part that the kind can hold is kept. Writing 2.75 to a ftDate field reads back as 2,
// and to a ftTime field as 0.75.
void TDateTimeField::SetAsDateTimeImpl(double v) {
    uint8_t buf[8] = {};
    if (DataType() == ftDate) {
        int32_t d = DateTimeToDateData(v);
        std::memcpy(buf, &d, 4);
    } else if (DataType() == ftTime) {
        int32_t t = DateTimeToTimeData(v);
        std::memcpy(buf, &t, 4);
    } else {
        double ms = DateTimeToTimeStampData(v);
        std::memcpy(buf, &ms, 8);
    }
    SetData(buf);
}

double TDateTimeField::GetAsFloat() const {
    return GetAsDateTime();
}
void TDateTimeField::SetAsFloatImpl(double v) {
    SetAsDateTimeImpl(v);
}

std::string TDateTimeField::GetAsString() const {
    std::string text;
    // Asks for the editing text, which ignores DisplayFormat, so that the result has the form
    // SetAsStringImpl parses.
    GetText(text, false);
    return text;
}

void TDateTimeField::SetAsStringImpl(const std::string& v) {
    if (Trim(v).empty()) {
        Clear();
        return;
    }
    // The parser must match the kind, as GetText writes a date, a time or both in the same way.
    double dt = DataType() == ftDate ? ParseDate(v) : DataType() == ftTime ? ParseTime(v) : ParseDateTime(v);
    SetAsDateTimeImpl(dt);
}

Variant TDateTimeField::GetAsVariant() const {
    double v;
    return GetValue(v) ? Variant::FromDateTime(v) : Variant();
}
void TDateTimeField::SetVariantValue(const Variant& v) {
    SetAsDateTimeImpl(v.AsDateTime());
}

void TDateTimeField::GetText(std::string& text, bool displayText) const {
    double v;
    if (!GetValue(v)) {
        text.clear();
        return;
    }
    // The custom format affects display alone; editing keeps the standard form for the kind.
    if (displayText && !DisplayFormat.empty())
        text = FormatDateTime(DisplayFormat, v);
    else if (DataType() == ftDate)
        text = DateText(v);
    else if (DataType() == ftTime)
        text = TimeText(v);
    else
        text = DateTimeText(v);
}

// ---- binary and BLOB kinds -----------------------------------------------------------------------

TBinaryField::TBinaryField(TFieldType dataType) : TField(dataType) {
    FSize = 16;
}
TBytesField::TBytesField() : TBinaryField(ftBytes) {}
TVarBytesField::TVarBytesField() : TBinaryField(ftVarBytes) {}

void TBinaryField::CheckSizeValue(int size) const {
    // At most 65535 bytes, the largest count that the two-byte length of a ftVarBytes value can
    // express.
    if (size < 1 || size > 65535) DatabaseError(dbmsg::SInvalidFieldSize);
}

// A ftVarBytes value starts with a two-byte length, and just that many bytes are returned. A
// ftBytes value has no length of its own, so the whole buffer comes back, with the zeros that
// filled up a shorter write.
std::string TBinaryField::GetAsString() const {
    std::vector<uint8_t> buf(size_t(DataSize()), 0);
    if (!GetData(buf.data())) return std::string();
    if (DataType() == ftVarBytes) {
        uint16_t len;
        std::memcpy(&len, buf.data(), 2);
        // A stored length above FSize is cut to FSize.
        len = std::min<uint16_t>(len, uint16_t(FSize));
        return std::string(reinterpret_cast<const char*>(buf.data()) + 2, len);
    }
    return std::string(buf.begin(), buf.end());
}

// Input beyond FSize bytes is cut without an error and unused bytes are zero. For ftVarBytes,
// "abc" is written as the count 3 followed by its three bytes.
void TBinaryField::SetAsStringImpl(const std::string& v) {
    std::vector<uint8_t> buf(size_t(DataSize()), 0);
    size_t n = std::min(v.size(), size_t(FSize));
    if (DataType() == ftVarBytes) {
        uint16_t len = uint16_t(n);
        std::memcpy(buf.data(), &len, 2);
        std::memcpy(buf.data() + 2, v.data(), n);
    } else {
        std::memcpy(buf.data(), v.data(), n);
    }
    SetData(buf.data());
}

Variant TBinaryField::GetAsVariant() const {
    return IsNull() ? Variant() : Variant(GetAsString());
}
void TBinaryField::SetVariantValue(const Variant& v) {
    SetAsStringImpl(v.AsString());
}
// Shows a fixed tag instead of the bytes, which need not be printable, and does so for null too.
void TBinaryField::GetText(std::string& text, bool) const {
    text = DataType() == ftVarBytes ? "(VarBytes)" : "(Bytes)";
}

TBlobField::TBlobField() : TBlobField(ftBlob) {}
TBlobField::TBlobField(TFieldType dataType) : TField(dataType) {}
TMemoField::TMemoField() : TBlobField(ftMemo) {}
TGraphicField::TGraphicField() : TBlobField(ftGraphic) {}

// The value goes through the dataset's BLOB stream both ways, so a dataset that keeps its BLOBs
// elsewhere (an engine) serves fields through its own stream.
std::string TBlobField::GetAsString() const {
    // Reading without a dataset gives empty text, whereas SetAsStringImpl raises, because a write
    // would be lost.
    if (!DataSet()) return std::string();
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    std::string value;
    char chunk[65536];
    for (;;) {
        int32_t n = stream->Read(chunk, int32_t(sizeof chunk));
        // A short read is no sign of the end; the loop goes on until the stream delivers nothing.
        if (n <= 0) break;
        value.append(chunk, size_t(n));
    }
    return value;
}

void TBlobField::SetAsStringImpl(const std::string& v) {
    if (!DataSet()) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    // For empty text the stream is opened for writing but nothing is put in it.
    if (!v.empty()) stream->WriteBuffer(v.data(), int32_t(v.size()));
    // Reached only when the write did not raise.
    Modified = true;
}

Variant TBlobField::GetAsVariant() const {
    // The null test comes first, since GetAsString returns empty text for a null BLOB as well.
    return IsNull() ? Variant() : Variant(GetAsString());
}
void TBlobField::SetVariantValue(const Variant& v) {
    SetAsStringImpl(v.AsString());
}

void TBlobField::GetText(std::string& text, bool) const {
    // Upper case when the BLOB holds data, lower case when it is empty.
    bool empty = IsNull();
    if (DataType() == ftGraphic)
        text = empty ? "(graphic)" : "(GRAPHIC)";
    else if (DataType() == ftMemo)
        text = empty ? "(memo)" : "(MEMO)";
    else
        text = empty ? "(blob)" : "(BLOB)";
}

void TMemoField::GetText(std::string& text, bool displayText) const {
    // A grid shows the tag, but an editor gets the memo's real content.
    if (displayText)
        TBlobField::GetText(text, true);
    else
        text = GetAsString();
}

int TBlobField::BlobSize() const {
    if (!DataSet()) return 0;
    // Opens a read stream just for its size; the temporary lives until the end of the statement,
    // so Size() is read in time.
    return int(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)->Size());
}

void TBlobField::LoadFromStream(TStream* stream) {
    // Loads the whole stream, wherever its position was before the call, and leaves it at the end.
    stream->SetPosition(0);
    std::string data(size_t(std::max<int64_t>(stream->Size(), 0)), '\0');
    if (!data.empty()) stream->ReadBuffer(data.data(), int32_t(data.size()));
    SetAsStringImpl(data);
}

void TBlobField::SaveToStream(TStream* stream) const {
    // Writes at the stream's current position without rewinding, so several values can follow one
    // another in one stream.
    std::string data = GetAsString();
    if (!data.empty()) stream->WriteBuffer(data.data(), int32_t(data.size()));
}

Variant TField::OldValue() const {
    // The dataset answers from the record as it was before the edit; a field without a dataset
    // gives an empty Variant.
    return DataSet() ? DataSet()->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)) : Variant();
}

Variant TField::NewValue() const {
    return DataSet() ? DataSet()->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)) : Variant();
}

void TField::SetNewValue(const Variant& value) {
    // Without a dataset the call does nothing.
    if (DataSet()) DataSet()->SetStateFieldValue(dsNewValue, this, value);
}

// The caller owns the result. Types with no field class of their own here give nullptr, which
// TFieldDef::CreateField passes on, so such columns get no field.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type) {
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid: {
            auto f = std::make_unique<TStringField>();
            // The four string types share one class whose DataType is ftString; this flag is what
            // remains of ftFixedChar.
            f->FixedChar = type == ftFixedChar;
            return f;
        }
        case ftSmallint:
            return std::make_unique<TSmallintField>();
        case ftInteger:
            return std::make_unique<TIntegerField>();
        case ftWord:
            return std::make_unique<TWordField>();
        case ftAutoInc:
            return std::make_unique<TAutoIncField>();
        case ftLargeint:
            return std::make_unique<TLargeintField>();
        case ftFloat:
            return std::make_unique<TFloatField>();
        case ftCurrency:
            return std::make_unique<TCurrencyField>();
        case ftBCD:
            return std::make_unique<TBCDField>();
        case ftBoolean:
            return std::make_unique<TBooleanField>();
        case ftDate:
            return std::make_unique<TDateField>();
        case ftTime:
            return std::make_unique<TTimeField>();
        case ftDateTime:
            return std::make_unique<TDateTimeField>();
        case ftBytes:
            return std::make_unique<TBytesField>();
        case ftVarBytes:
            return std::make_unique<TVarBytesField>();
        case ftBlob:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            // These variants become plain BLOB fields, and their DataType is then ftBlob.
            return std::make_unique<TBlobField>();
        case ftMemo:
            return std::make_unique<TMemoField>();
        case ftGraphic:
            return std::make_unique<TGraphicField>();
        default:
            return nullptr;
    }
}

// ---- TFields -----------------------------------------------------------------------------------------

TField* TFields::operator[](int index) const {
    if (index < 0 || index >= Count()) DatabaseError(dbmsg::SFieldIndexError);
    return FItems[size_t(index)];
}

int TFields::IndexOf(const TField* field) const {
    // Compares pointers, so another field with the same name does not match.
    auto it = std::find(FItems.begin(), FItems.end(), field);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TField* TFields::FindField(const std::string& name) const {
    // The same name byte for byte is the common case: it needs no case folding.
    for (TField* f : FItems) {
        const std::string& n = f->FieldName;
        // Comparing lengths first rejects most names cheaply. It also means that two names of
        // different byte length never match.
        if (n.size() == name.size() && (n == name || AnsiSameText(n, name))) return f;
    }
    return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
    // For callers that need the field to exist; FindField is the form that answers nullptr
    // instead.
    TField* f = FindField(name);
    if (!f) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name});
    return f;
}

// A linear search that returns the first match, or nullptr when no field has the number.
TField* TFields::FieldByNumber(int fieldNo) const {
    for (TField* f : FItems)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

void TFields::Remove(TField* field) {
    // Takes the pointer out of the list without deleting the field; a field that is not listed
    // changes nothing.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), field), FItems.end());
}

}  // namespace framework
