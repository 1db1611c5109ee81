/*
 * Turns an engine failure into an exception with a readable message. A raise records the code, the
 * OS and socket errors and seven strings in one context shared by the whole process, then builds
 * EDbEngineError, which copies that context and the text made from it. The text comes from a table
 * pairing a code with a format and with letters that say which context items fill it.
 * RaiseEngineError holds the recursive context lock from its first write until the exception is
 * complete; the functions that build the text or read, set and clear the items take no lock
 * themselves.
 */
#include "dbengine/util/EngineError.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "dbengine/os/OSLayer.h"

namespace dbengine {

namespace {

// One row of the code table. The letters of Args are matched to the "%s" marks by position, so a
// sentence can name its items in its own order: 10023 has "FIT", which puts the field first, the
// index second and the table third. When a format is reworded, its letters have to move along with
// the marks.
struct CodeEntry {
    // FindCode stops at the first row with this value, so a second row for the same code would
    // never be reached.
    TEngineErrorCode Code;
    const char* Name;
    // Only the pair "%s" is a mark; a '%' followed by something else goes into the message as it
    // stands.
    const char* Format;  // empty: the code has no text of its own
    // The context item of each "%s", in order: S server, U user, D database, T table, F field,
    // I index, M message, O the OS error number in decimal.
    const char* Args;
};

// clang-format off
const CodeEntry CodeTable[] = {
    {0, "DBE_NONE", "", ""},
    {8705, "DBE_BOF", "Beginning of table '%s' unexpectedly encountered", "T"},
    {8706, "DBE_EOF", "End of table '%s' unexpectedly encountered", "T"},
    {8708, "DBE_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", "T"},
    {8709, "DBE_NOCURRREC", "No current record in the table '%s'", "T"},
    {8710, "DBE_RECNOTFOUND", "Record not found in the table '%s'", "T"},
    {8711, "DBE_ENDOFBLOB", "End of blob data in the table '%s' reached prematurely", "T"},
    {8961, "DBE_HEADERCORRUPT", "Header information corrupt in the table '%s'", "T"},
    {8962, "DBE_FILECORRUPT", "Data record buffers corrupt in the table '%s'", "T"},
    {8963, "DBE_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", "T"},
    {8964, "DBE_JOURNALCORRUPT", "The journal '%s' of the table '%s' fails its checks and is not applied; the table can be repaired as it stands", "MT"},
    {8965, "DBE_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", "T"},
    {9217, "DBE_READERR", "Error reading from the table '%s'", "T"},
    {9218, "DBE_WRITEERR", "Error writing to the table '%s'", "T"},
    {9220, "DBE_FILEDELETEFAIL", "Cannot delete the table '%s'", "T"},
    {9221, "DBE_FILENOACCESS", "Error accessing header information for the table '%s'", "T"},
    {9222, "DBE_DISKFULL", "Error writing to the table '%s': the disk is full", "T"},
    {9477, "DBE_RECTOOBIG", "Maximum record size exceeded in the table '%s'", "T"},
    {9479, "DBE_TABLEFULL", "The table '%s' is full and cannot contain any more data", "T"},
    {9482, "DBE_INTERNALLIMIT", "Too many filters defined for the table '%s'", "T"},
    {9487, "DBE_INDEXLIMIT", "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table '%s'", "T"},
    {9492, "DBE_FLDLIMIT", "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table '%s'", "T"},
    {9494, "DBE_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", "T"},
    {9498, "DBE_BLOBLIMIT", "Too many blob fields or invalid blob block size specified for the table '%s'", "T"},
    {9729, "DBE_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", "IT"},
    {9730, "DBE_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", "FT"},
    {9731, "DBE_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", "FT"},
    {9732, "DBE_REQDERR", "A value must be provided for the field '%s' in the table '%s'", "FT"},
    {9985, "DBE_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", "FT"},
    {9993, "DBE_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", "T"},
    {9998, "DBE_INVALIDBLOBOFFSET", "Invalid blob offset into the table '%s' specified", "T"},
    {10000, "DBE_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", "FT"},
    {10006, "DBE_INVALIDVCHKSTRUCT", "Invalid default, min or max validity check, or expression specified for the field '%s' in the table '%s'", "FT"},
    {10010, "DBE_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", "T"},
    {10015, "DBE_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", "T"},
    {10022, "DBE_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", "IT"},
    {10023, "DBE_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", "FIT"},
    {10026, "DBE_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", "IT"},
    {10027, "DBE_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", "IT"},
    {10029, "DBE_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", "T"},
    {10030, "DBE_INVALIDBLOBHANDLE", "Invalid blob handle for the table '%s' specified", "T"},
    {10031, "DBE_TABLEOPEN", "The table '%s' is already in use", "T"},
    {10038, "DBE_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", "FT"},
    {10050, "DBE_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", "T"},
    {10051, "DBE_INVALIDFILTER", "Filter error for the table '%s' - %s", "TM"},
    {10055, "DBE_INVALIDINDEXDELETE", "The primary index cannot be removed from the table '%s'", "T"},
    {10241, "DBE_LOCKED", "The table '%s' is already locked by another user", "T"},
    {10242, "DBE_UNLOCKFAILED", "Cannot unlock table or record in the table '%s'", "T"},
    {10249, "DBE_LOCKTIMEOUT", "General lock failure with the table '%s'", "T"},
    {10253, "DBE_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", "T"},
    {10258, "DBE_RECLOCKFAILED", "Record in the table '%s' is in use by another user", "T"},
    {10260, "DBE_LOCKRING", "Another process's transaction holds the table '%s' and waits for a table this transaction held: this transaction was rolled back", "T"},
    {10261, "DBE_TABLEBEINGREAD", "Another process is reading the table '%s', which cannot be changed until it has finished (%s)", "TM"},
    {10262, "DBE_TABLEINTRANSACTION", "Another process's transaction held the table '%s' throughout the wait (%s)", "TM"},
    {10263, "DBE_TABLEBEINGCHANGED", "Another process was changing the table '%s' throughout the wait (%s)", "TM"},
    {10498, "DBE_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", "T"},
    {10499, "DBE_JOURNALPENDING", "The table '%s' holds a change that was cut short, which is put right when the table is next opened with the right to change it", "T"},
    {10753, "DBE_NOTABLOB", "Invalid blob field '%s' specified for the table '%s'", "FT"},
    {10758, "DBE_NOTINITIALIZED", "The database engine is not initialized", ""},
    {11010, "DBE_OSENOENT", "Table '%s' does not exist", "T"},
    {11012, "DBE_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", "T"},
    {11013, "DBE_OSEACCES", "Access denied to table '%s'", "T"},
    {11014, "DBE_OSEBADF", "Invalid operating system file handle for the table '%s'", "T"},
    {11016, "DBE_OSENOMEM", "There is insufficient operating system memory available for the current operation", ""},
    {11017, "DBE_OSEINVMEM", "Invalid length for the in-memory table '%s'", "T"},
    {11023, "DBE_OSENODEV", "Access denied to logical operating system device for the table '%s'", "T"},
    {11025, "DBE_OSENOTSAM", "The table '%s' has been moved", "T"},
    {11047, "DBE_OSUNKNOWN", "An unknown operating system error %s occurred with the table '%s'", "OT"},
    {11276, "DBE_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", "S"},
    {11279, "DBE_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", "MS"},
    {11280, "DBE_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", "S"},
    {11281, "DBE_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", "S"},
    {11282, "DBE_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of connections has been reached", "S"},
    {11283, "DBE_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", "S"},
    {11284, "DBE_REMOTECALLBACK", "", ""},
    {11285, "DBE_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", "S"},
    {11286, "DBE_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", "S"},
    {11287, "DBE_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", "S"},
    {11288, "DBE_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", "UDS"},
    {11289, "DBE_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", "US"},
    {11290, "DBE_REMOTEINVUSER", "The user name is either invalid or blank", ""},
    {11291, "DBE_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", "US"},
    {11292, "DBE_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", "US"},
    {11293, "DBE_REMOTEINVDB", "The database name or directory is either invalid or blank", ""},
    {11294, "DBE_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", "DS"},
    {11295, "DBE_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", "DS"},
    {11296, "DBE_REMOTEINVDBUSER", "The database user name is either invalid or blank", ""},
    {11297, "DBE_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", "UDS"},
    {11298, "DBE_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", "UDS"},
    {11299, "DBE_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", "S"},
    {11300, "DBE_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", "TM"},
    {11301, "DBE_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", "TM"},
    {11949, "DBE_SQLPARSE", "SQL error - %s", "M"},
    {12035, "DBE_OLDVERSION", "The table '%s' is not the correct version", "T"},
    {12292, "DBE_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", "FIT"},
    {13060, "DBE_TABLEEXISTS", "The table '%s' already exists", "T"},
    {15001, "DBE_COMPRESS", "Error compressing data", ""},
    {15002, "DBE_UNCOMPRESS", "Error uncompressing data", ""},
    {15878, "DBE_CANNOTLOADLDDRV", "The language driver for the table '%s' is not available or installed", "T"},
    {15879, "DBE_NOLANGUAGEDRIVER", "The language driver for the language '%s' is not available or installed", "M"},
};
// clang-format on

int ItemOfArg(char c) {
    // The result is used directly as an index into ErrorContextRecord::Items. 'O' must be dealt
    // with before the call, as GetEngineErrorMessage does: here it would fall to the default and
    // give the message string, just like 'M'.
    switch (c) {
        case 'S':
            return eiServer;
        case 'U':
            return eiUser;
        case 'D':
            return eiDatabase;
        case 'T':
            return eiTable;
        case 'F':
            return eiField;
        case 'I':
            return eiIndex;
        default:
            return eiMessage;
    }
}

// Scans the table from its start, so the rows need no particular order. Code 0 has a row of its
// own and is found; a null result means the code is not listed, and callers test for it before
// they use the row.
const CodeEntry* FindCode(TEngineErrorCode code) {
    for (const CodeEntry& e : CodeTable)
        if (e.Code == code) return &e;
    return nullptr;
}

// What one failure leaves behind. The initial values make a fresh record a cleared one, which
// ClearEngineErrorContext relies on.
struct ErrorContextRecord {
    TEngineErrorCode Code = 0;
    int32_t OSError = 0;
    int32_t SocketError = 0;
    std::string Items[7];  // server, user, database, table, field, index, message
};

// The lock sits beside the record, not in it, so that the record can be replaced as a whole while
// the lock is held. It is recursive because a thread that has entered through
// EnterErrorContextLock may raise an error itself, and RaiseEngineError locks again.
struct ErrorContextState {
    std::recursive_mutex Lock;  // ErrorContextLock
    ErrorContextRecord Context;
};

// Created on first use, so that it exists before any engine code can raise.
ErrorContextState& State() {
    // One instance for all threads. C++ guarantees that a local static is constructed once, even
    // when two threads make the first call together.
    static ErrorContextState state;
    return state;
}

// The mark of a text shortened in its middle.
constexpr std::string_view ShortenedMark = "...";

// Text of at most `size` characters: a longer one keeps its start and its end with the mark between
// them, so that a name keeps its extension and a message its closing words.
std::string ShortenedInMiddle(std::string_view s, size_t size) {
    if (s.size() <= size) return std::string(s);
    // With no room for the mark and some text around it, the text is simply cut. This also keeps
    // the subtraction below from wrapping round, as size_t has no negative values.
    if (size <= ShortenedMark.size()) return std::string(s.substr(0, size));
    const size_t kept = size - ShortenedMark.size();
    // The odd character goes to the start. For a size of 255, 252 characters are kept, 126 at each
    // end; for 254, 251 are kept, 126 at the start and 125 at the end.
    const size_t head = (kept + 1) / 2;
    return std::string(s.substr(0, head)) + std::string(ShortenedMark) +
           std::string(s.substr(s.size() - (kept - head)));
}

// The limit put on each context string before it is stored.
std::string Short(std::string_view s) {
    return ShortenedInMiddle(s, ShortStringMax);
}

const char UnknownErrorText[] = "An unknown error occurred";

}  // namespace

// Copies the context as it stands, so later errors do not alter this object. The caller has to
// keep other threads from changing the context meanwhile, which RaiseEngineError does by holding
// the lock. The base class starts with an empty message, and the real one is set at the end.
EDbEngineError::EDbEngineError(TEngineErrorCode code) : framework::EDatabaseError(""), ErrorCode(code) {
    std::string text = GetEngineErrorMessage(code);
    ErrorServer = GetEngineErrorContext(eiServer);
    ErrorUser = GetEngineErrorContext(eiUser);
    ErrorDatabase = GetEngineErrorContext(eiDatabase);
    ErrorTable = GetEngineErrorContext(eiTable);
    ErrorField = GetEngineErrorContext(eiField);
    ErrorIndex = GetEngineErrorContext(eiIndex);
    ErrorContext = GetEngineErrorContext(eiMessage);
    // The stored number comes back as decimal text, "0" when there was no error, so the conversion
    // always has digits to read.
    OSErrorCode = std::stoi(GetEngineErrorContext(eiOSError));
    SocketErrorCode = std::stoi(GetEngineErrorContext(eiSocketError));
    // The prefix is added outside the 254-character limit, which covers only the text after it.
    Message = "Engine Error # " + std::to_string(code) + " " + text;
}

// Leaves the context untouched: the exception carries this code, but GetLastEngineErrorCode still
// gives the one stored before.
void RaiseEngineErrorCode(TEngineErrorCode code) {
    throw EDbEngineError(code);
}

void RaiseEngineError(TEngineErrorCode code, std::string_view server, std::string_view user,
                      std::string_view database, std::string_view table, std::string_view field,
                      std::string_view index, std::string_view message) {
    // Read the last errors before anything else can overwrite them.
    int32_t osError = static_cast<int32_t>(LastOSErrorCode());
    // Both errors are in local variables before the lock is taken, since waiting for a mutex may
    // itself change the thread's last error.
    int32_t socketError = static_cast<int32_t>(LastSocketErrorCode());
    // Held over the clearing, the storing and the building of the exception, so that one thread's
    // message cannot pick up another's table name. The throw completes the exception object first;
    // the guard lets go only as the stack unwinds.
    std::lock_guard<std::recursive_mutex> guard(State().Lock);
    ClearEngineErrorContext();
    SetEngineErrorContext(code, osError, socketError, server, user, database, table, field, index, message);
    RaiseEngineErrorCode(code);
}

// The items passed as {} are stored as empty strings, so nothing of an earlier error shows through
// in the message.
void RaiseTableError(TEngineErrorCode code, std::string_view table) {
    RaiseEngineError(code, {}, {}, {}, table);
}

void RaiseFieldError(TEngineErrorCode code, std::string_view table, std::string_view field) {
    RaiseEngineError(code, {}, {}, {}, table, field);
}

// The field stays empty here. A code whose format also names a field, such as 10023 with "FIT",
// would show '' in that place and needs RaiseEngineError with all its items.
void RaiseIndexError(TEngineErrorCode code, std::string_view table, std::string_view index) {
    RaiseEngineError(code, {}, {}, {}, table, {}, index);
}

// Fits codes with the letter M. For one without T, such as DBE_SQLPARSE, the table can be left
// empty without a gap in the text.
void RaiseMessageError(TEngineErrorCode code, std::string_view table, std::string_view message) {
    RaiseEngineError(code, {}, {}, {}, table, {}, {}, message);
}

// Works in three steps: the format is split into its own words and the filled items, the items are
// shortened until the sum fits, and the pieces are joined. Keeping the items apart lets the
// format's words survive while a long name gives way. The context is read without locking.
std::string GetEngineErrorMessage(TEngineErrorCode code) {
    constexpr size_t MessageMax = 254;
    const CodeEntry* entry = FindCode(code);
    // Covers both a code that is not listed and a listed one with no text of its own, such as 0
    // and 11284.
    if (entry == nullptr || entry->Format[0] == '\0') return UnknownErrorText;
    // The format's own words and its filled items, in turn (items at the odd places).
    std::vector<std::string> parts(1);
    const ErrorContextRecord& ctx = State().Context;
    const char* arg = entry->Args;
    for (const char* p = entry->Format; *p != '\0'; ++p) {
        // Looking one character ahead is within bounds: after a '%' at the very end, p[1] is the
        // closing zero.
        if (p[0] == '%' && p[1] == 's') {
            // A mark with no letter left for it is filled with an empty string. The OS error is a
            // number outside Items, so it is turned into text here instead of going through
            // ItemOfArg.
            parts.push_back(*arg == '\0'  ? std::string()
                            : *arg == 'O' ? std::to_string(ctx.OSError)
                                          : ctx.Items[ItemOfArg(*arg)]);
            if (*arg != '\0') ++arg;
            // Opens the next stretch of the format's own words, even if it stays empty. Without
            // it, two marks side by side would break the rule that items are at the odd places.
            parts.emplace_back();
            ++p;
        } else {
            parts.back() += *p;
        }
    }
    size_t total = 0;
    for (const std::string& part : parts) total += part.size();
    // Too long: the longest item is shortened in its middle, so that the message keeps its end.
    while (total > MessageMax) {
        // Place 0 holds the format's opening words and never an item, so 0 can stand for "none
        // found".
        size_t longest = 0;
        for (size_t i = 1; i < parts.size(); i += 2)
            if (longest == 0 || parts[i].size() > parts[longest].size()) longest = i;
        // An item of 5 characters or fewer is left alone: the mark and one character at each end
        // already take 5. If the longest is that short, or there are no items, another pass would
        // gain nothing and the loop would never end.
        if (longest == 0 || parts[longest].size() <= ShortenedMark.size() + 2) break;
        const size_t over = total - MessageMax;
        // One item takes the whole excess if it can, otherwise it drops to 5 and the next pass
        // turns to another. For 9729 with two names of 255, the format's own 51 characters make
        // 561, which is 307 over. The index, first of two equals, drops to 5 and the sum to 311;
        // the table then loses the remaining 57 and ends at 198, which makes 254.
        const size_t to = parts[longest].size() > over + ShortenedMark.size() + 2
                              ? parts[longest].size() - over
                              : ShortenedMark.size() + 2;
        total -= parts[longest].size() - to;
        parts[longest] = ShortenedInMiddle(parts[longest], to);
    }
    std::string text;
    for (const std::string& part : parts) text += part;
    // Applies only when the loop gave up with the text still too long; then the end of the
    // sentence is lost.
    if (text.size() > MessageMax) text.resize(MessageMax);
    return text;
}

std::string GetEngineErrorContext(int item) {
    const ErrorContextRecord& ctx = State().Context;
    // The item numbers 0 to 6 double as indexes into Items, so the enum and the array have to keep
    // the same order.
    if (item >= eiServer && item <= eiMessage) return ctx.Items[item];
    if (item == eiOSError) return std::to_string(ctx.OSError);
    if (item == eiSocketError) return std::to_string(ctx.SocketError);
    return {};
}

// The lock is recursive, so a thread that already holds it can call this too. After
// ClearEngineErrorContext the result is 0.
TEngineErrorCode GetLastEngineErrorCode() {
    std::lock_guard<std::recursive_mutex> guard(State().Lock);
    return State().Context.Code;
}

// Takes the code from the exception and not from the context, which a later error may have
// overwritten. The pointer form of dynamic_cast gives null for a foreign exception instead of
// throwing.
TEngineErrorCode GetEngineErrorCode(const std::exception& e) {
    if (auto* engineError = dynamic_cast<const EDbEngineError*>(&e)) return engineError->ErrorCode;
    return DBE_OSUNKNOWN;
}

// A listed code has a name even when it has no text: 11284 gives "DBE_REMOTECALLBACK" here and the
// generic sentence in GetEngineErrorMessage.
std::string GetEngineErrorName(TEngineErrorCode code) {
    const CodeEntry* entry = FindCode(code);
    return entry != nullptr ? entry->Name : "";
}

TEngineErrorCode OSErrorToEngineError(uint32_t osError) {
    switch (osError) {
        case 2:  // file not found
        case 3:  // path not found
            return DBE_OSENOENT;
        case 4:  // too many open files
            return DBE_OSEMFILE;
        case 5:   // access denied
        // A file that someone else holds open is reported in the same way as one the user has no
        // rights to; the OS number in the context still tells them apart.
        case 32:  // sharing violation
        case 65:  // network access denied
            return DBE_OSEACCES;
        case 6:  // invalid handle
            return DBE_OSEBADF;
        case 8:  // not enough memory
            return DBE_OSENOMEM;
        case 15:  // invalid drive
            return DBE_OSENODEV;
        case 17:  // not the same device
            return DBE_OSENOTSAM;
        // 0, which means no error, ends here as well, so call this only after a call has failed.
        default:
            return DBE_OSUNKNOWN;
    }
}

// Call it straight after the failed call, before another one can replace the thread's last error.
TEngineErrorCode OSErrorToEngineError() {
    return OSErrorToEngineError(LastOSErrorCode());
}

// Only stores and does not raise. It takes no lock, so a caller other than RaiseEngineError should
// be between EnterErrorContextLock and LeaveErrorContextLock if other threads may raise.
void SetEngineErrorContext(TEngineErrorCode code, int32_t osError, int32_t socketError,
                           std::string_view server, std::string_view user, std::string_view database,
                           std::string_view table, std::string_view field, std::string_view index,
                           std::string_view message) {
    ErrorContextRecord& ctx = State().Context;
    ctx.Code = code;
    ctx.OSError = osError;
    ctx.SocketError = socketError;
    // The order has to match TEngineErrorItem, because the position in this list becomes the item
    // number.
    const std::string_view items[7] = {server, user, database, table, field, index, message};
    for (int i = 0; i < 7; ++i) ctx.Items[i] = Short(items[i]);
}

// Resets the code and both error numbers to 0 and empties the strings; the lock is not part of the
// record and keeps its state.
void ClearEngineErrorContext() {
    State().Context = ErrorContextRecord{};
}

// Each call needs its own LeaveErrorContextLock on the same thread, nested calls included. An
// exception does not release it, so code in between has to catch and leave. Other threads that
// raise wait until then, so hold it briefly.
void EnterErrorContextLock() {
    State().Lock.lock();
}

void LeaveErrorContextLock() {
    State().Lock.unlock();
}

}  // namespace dbengine
