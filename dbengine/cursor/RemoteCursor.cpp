/*
 * Carries out a table cursor's operations by sending requests to a database server and copying the
 * answers back into the local cursor. An operation usually runs BeginRequest, a head such as
 * PutRequestHead, its own items and SendAndReceive, then takes the reply items in the order the
 * server wrote them; a skipped or extra read shifts what follows. ReadPositionReply brings the
 * cursor's numbers, its begin and end flags and PositionKey up to date together, and
 * PutRequestHead sends that position back. Fetches can be served from Kept, a copied reply that
 * may hold several records. A BLOB value opened here has a local handle and a server handle, and
 * records are translated between the two around requests.
 */
#include "dbengine/cursor/RemoteCursor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/expr/CharMaps.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ExpTreeStream.h"
#include "dbengine/index/FullTextIndex.h"
#include "dbengine/remote/RemoteClient.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/util/Coding.h"

namespace dbengine {

namespace {

[[noreturn]] void Malformed() {
    RaiseEngineError(DBE_UNCOMPRESS, {}, {}, {}, {});
}

// An item that must be exactly width bytes.
void ReadExactItem(TRemoteReply& reply, uint8_t* destination, uint32_t width) {
    // The returned length is taken as the number of bytes stored, so an item that is too short
    // shows up as a smaller result. Callers can then decode the full image without reading stale
    // bytes from a reused buffer.
    if (reply.ReadReplyParam(destination, width) != width) Malformed();
}

// The value travels as the 64-bit pattern of a double inside an integer item. Copying the bits
// keeps it, so 0x3FF0000000000000 becomes 1.0, whereas a numeric conversion of the integer would
// give a huge number.
double ReadDouble(TRemoteReply& reply) {
    int64_t bits = reply.ReadReplyInt64();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Requests that neither move the cursor nor fetch records leave the last request header alone.
bool KeepsLastRequest(uint16_t code) {
    // FetchRecord compares the last noted code with its own to decide whether Kept still continues
    // the same fetch. Asking whether a record is locked between two fetches must therefore not
    // count as the last request, or the rest of the block would be fetched again.
    switch (code) {
        case REQUEST_CLONECURSOR:
        case REQUEST_FLUSHBUFFERS:
        case REQUEST_FLUSHOSBUFFERS:
        case REQUEST_TABLEISLOCKED:
        case REQUEST_RECORDISLOCKED:
        case REQUEST_CALLBACKRESPONSE:
        case REQUEST_TEXTINDEXPARAMS:
            return true;
        default:
            break;
    }
    // These tests depend on the numeric order of the request codes. A new code placed inside one
    // of the ranges becomes exempt as well, so it must not move the cursor.
    return (code >= REQUEST_WRITEUNLOCKTABLE && code <= REQUEST_GETDATAHEADER) ||
           (code >= REQUEST_SUPPRESSAUTOINC && code <= REQUEST_ADDCALLBACKFILTER) ||
           (code >= REQUEST_BEGINBUFFERLOAD && code <= REQUEST_BEGINBUFFERSAVE);
}

}  // namespace

// Reads the state flags, the data header, the field descriptors, the index header and the BLOB
// header in that order. The headers are checked in local variables and stored at the end, so a
// malformed reply leaves the table's previous headers in place, although the read-only flags may
// already have changed.
void ReceiveTableHeaders(TRemoteReply& reply, TDataTable& table, int64_t serverVersion) {
    if (serverVersion >= RemoteVersionTableState) {
        table.ReadOnly = reply.ReadReplyBoolean();
        table.ReadOnlyByAttribute = reply.ReadReplyBoolean();
        // The attribute flag overrides the first one: a table that is read-only by attribute is
        // treated as read-only even if the server sent false for ReadOnly.
        if (table.ReadOnlyByAttribute) table.ReadOnly = true;
    }
    // One scratch buffer serves the data header, the descriptors, the index header and the BLOB
    // header in turn. It is sized by the index header, so IndexHeaderSize must be at least as
    // large as the other three sizes.
    std::vector<uint8_t> image(IndexHeaderSize);
    ReadExactItem(reply, image.data(), DataHeaderSize);
    TDataHeader header = TDataHeader::Decode(image.data());
    // The count comes from the reply, so it is bounded before it decides how much is reserved and
    // how many items are read.
    if (header.FieldCount > MaxFieldCount) Malformed();
    std::vector<TFieldDescriptor> descriptors;
    descriptors.reserve(header.FieldCount);
    for (uint16_t i = 0; i < header.FieldCount; ++i) {
        ReadExactItem(reply, image.data(), FieldDescriptorSize);
        descriptors.push_back(TFieldDescriptor::Decode(image.data()));
    }
    // Every field inside the record, every key inside a key buffer: the cursor's record and key
    // buffers are sized by what arrives here.
    if (header.RecordSize < RecordHeaderSize) Malformed();
    for (TFieldDescriptor& d : descriptors) {
        ComputeValueSize(d);
        // The extra byte is the one in front of a field's value; the BLOB code below uses it as a
        // flag and finds the value at Offset + 1. A field at offset 20 with a value of 8 bytes
        // thus needs a record of at least 29 bytes. The sum is done in 32 bits so that it cannot
        // wrap in a narrower type.
        if (uint32_t(d.Offset) + 1u + d.ValueSize > header.RecordSize) Malformed();
    }
    ReadExactItem(reply, image.data(), IndexHeaderSize);
    TIndexHeader indexHeader = DecodeIndexHeader(image.data());
    // The limit of MaxKeyFieldPart + 4 is the size of the key buffers used by FindKey, SetRange
    // and ReadPositionReply, so a larger key size would overrun them.
    for (const TIndexDescriptor& d : indexHeader.Descriptors)
        if (d.KeySize > MaxKeyFieldPart + 4 || d.FieldCount > MaxIndexFields) Malformed();
    ReadExactItem(reply, image.data(), BlobHeaderSize);
    // From here on the reply has been read and checked, and the table takes over the new headers.
    // The change of descriptors is announced after the new set is in place.
    table.DataFile->Header = header;
    table.DataFile->Descriptors = std::move(descriptors);
    TDataFile::NoteDescriptorsChanged();
    table.IndexFile->Header = indexHeader;
    // The scratch buffer still holds the BLOB header because that was the last item read into it.
    // Another read into it before this call would hand over the wrong image.
    table.BlobFile->ReceiveHeader(image.data());
}

// Takes five items that are part of a position reply. ReadPositionReply skips the same number when
// the cursor has no table, so a change in the count here must be made there too.
void ReceiveTableCounts(TRemoteReply& reply, TDataTable& table) {
    int32_t recordCount = reply.ReadReplyInt32();
    int32_t lastRecordId = reply.ReadReplyInt32();
    double lastWrite = ReadDouble(reply);
    int32_t indexChanges = reply.ReadReplyInt32();
    int32_t indexRecords = reply.ReadReplyInt32();
    // MaxRecordCount itself is refused because the next record number, one higher than the count,
    // is stored below.
    if (recordCount < 0 || recordCount >= MaxRecordCount) Malformed();
    // The header keeps the number the next new record would get, not the count: an empty table
    // gives 1, and a table of 10 records gives 11.
    table.DataFile->Header.NextRecordNo = recordCount + 1;
    table.DataFile->Header.LastRecordId = lastRecordId;
    // The server's time is shifted by RemoteDayOffset before it is stored, so a header filled from
    // a reply uses the same day numbering as the rest of the local code.
    table.DataFile->Header.LastWriteTime = lastWrite - RemoteDayOffset;
    table.IndexFile->Header.ChangeCount = indexChanges;
    table.IndexFile->Header.RecordCount = indexRecords;
}

TRemoteCursor::TRemoteCursor(TDataCursor& cursor) : Cursor(cursor) {}

TRemoteCursor::~TRemoteCursor() {
    // The expression trees built by ReadFieldDescsReply belong to this object. The field
    // descriptors handed to the cursor hold plain pointers to them, so the trees have to last as
    // long as those descriptors are in use.
    for (TExpToken*& t : ReceivedTrees) FreeExpTree(t);
}

// ---- The request cycle ----

TRemoteClient& TRemoteCursor::Client() const {
    // The client is looked up through the database and its session on each call instead of being
    // stored, so a cursor without a database, session or link gets a connection error rather than
    // a stale pointer.
    TDataSession* session = Cursor.GetDatabase() != nullptr ? Cursor.GetDatabase()->Session : nullptr;
    if (session == nullptr || session->RemoteLink == nullptr)
        RaiseEngineError(DBE_REMOTECONNECT, {}, {}, {}, {});
    // The cast is not checked at run time: the session's RemoteLink has to be a TRemoteClient.
    return static_cast<TRemoteClient&>(*session->RemoteLink);
}

int64_t TRemoteCursor::ServerVersion() const {
    return Client().GetServerVersion();
}

TRemoteReply& TRemoteCursor::Reply() {
    return Client().GetReply();
}

void TRemoteCursor::RaiseMalformed() const {
    Malformed();
}

// Must come before any request item is added. The connection is checked first, and the code is set
// before the client starts the message; RunCallback keeps the same order for its answers.
void TRemoteCursor::BeginRequest(uint16_t code) {
    TRemoteClient& client = Client();
    client.CheckConnected();
    client.SetRequestCode(code);
    client.BeginRequest();
}

// Tells the server where this side stands, which matters after a block fetch. If 10 records
// arrived and 3 were handed out, PositionKey belongs to the third, so the server continues from
// there and not from the end of the block.
void TRemoteCursor::PutRequestHead() {
    TRemoteClient& client = Client();
    client.AddRequestUInt32(ServerHandle);
    client.AddRequestParam(PositionKey.data(), static_cast<uint32_t>(PositionKey.size()));
    client.AddRequestBoolean(Cursor.IsAtBeginning());
    client.AddRequestBoolean(Cursor.IsAtEnd());
}

void TRemoteCursor::NoteRequestHeader() {
    const TRemoteRequest& request = Client().GetRequest();
    // The header is copied because the client's request object is filled again by the next
    // request. A request on the exempt list leaves the earlier header, and with it the use of
    // Kept, untouched.
    if (!KeepsLastRequest(request.GetRequestCode()))
        std::memcpy(LastRequestHeader.data(), request.Data(), RemoteHeaderSize);
}

uint16_t TRemoteCursor::GetLastRequestCode() const {
    // The request code is the 16-bit value at byte 4 of the header. CloseCursor fills the header
    // with zeros, so the code reads as 0 after closing.
    return GetUInt16(LastRequestHeader.data() + 4);
}

// Sends the request and does not return until a reply other than a callback has arrived. Errors
// reported by the server are raised at the end, so the code after this call in each operation runs
// on success alone and local state there changes only when the server agreed.
void TRemoteCursor::SendAndReceive() {
    TRemoteClient& client = Client();
    client.FinishRequest();
    client.SendAndReceive();
    // Noted before the callbacks run, because an answer to a callback reuses the client's request
    // and would replace the header of the real one.
    NoteRequestHeader();
    // RunCallback returns true when it sent an answer, and sending has already brought in the next
    // reply. For a progress notice it returns false, nothing was sent, and the next reply must be
    // received here. Mixing the two up would either lose a reply or wait for one that is not
    // coming.
    while (client.GetReplyCode() == RemoteCallbackReply)
        if (!RunCallback()) client.ReceiveReply();
    client.CheckReplyError();
}

// Handles one callback message, chosen by its leading kind byte. The kinds that want an answer
// return true and the plain notices return false, which tells SendAndReceive whether the next
// reply is already there.
bool TRemoteCursor::RunCallback() {
    TRemoteClient& client = Client();
    TRemoteReply& reply = client.GetReply();
    // The answer goes straight through the client and not through this class's SendAndReceive.
    // That avoids a nested callback loop: the outer loop looks at the reply this brings in.
    auto answer = [&](std::initializer_list<bool> flags) {
        client.SetRequestCode(REQUEST_CALLBACKRESPONSE);
        client.BeginRequest();
        for (bool flag : flags) client.AddRequestBoolean(flag);
        client.FinishRequest();
        client.SendAndReceive();
        return true;
    };
    uint8_t kind = reply.ReadReplyByte();
    switch (kind) {
        case 0:
            return answer({Cursor.AskPassword()});
        case 1: {
            // The server asks whether a record passes a callback filter. The record image must be
            // read before its number, as they arrive in that order.
            std::vector<uint8_t> record(Cursor.GetRecordSize());
            ReadRecordReply(reply, record.data());
            int32_t recordNo = reply.ReadReplyInt32();
            bool passes = false;
            // The first callback filter in the list decides, and the search stops there. Without
            // one, or if its function is empty, passes stays false and the record is rejected.
            for (auto& f : Cursor.GetFilters())
                if (f->IsCallback) {
                    if (f->Callback) passes = f->Callback(f->Owner, Cursor, record.data(), recordNo);
                    break;
                }
            return answer({passes});
        }
        case 2: {
            // The text is read into a variable first because C++ does not fix the order in which
            // arguments are evaluated. Two reads inside one call could take the number before the
            // string.
            std::string text = reply.ReadReplyString(ShortStringMax);
            Cursor.DoVerifyProgress(text, reply.ReadReplyInt32());
            return false;
        }
        case 3:
            Cursor.DoVerifyLog(reply.ReadReplyString(ShortStringMax));
            return false;
        case 4:
            Cursor.DoIndexProgress(reply.ReadReplyInt32());
            return false;
        case 7:
            Cursor.DoRestructureProgress(reply.ReadReplyInt32());
            return false;
        case 8: {
            // The two flags arrive with their starting values, go through the handler and are sent
            // back in the same order.
            int32_t cause = reply.ReadReplyInt32();
            std::string context = reply.ReadReplyString(ShortStringMax);
            bool continueWork = reply.ReadReplyBoolean();
            bool stopAsking = reply.ReadReplyBoolean();
            Cursor.DoDataLost(cause, context, continueWork, stopAsking);
            return answer({continueWork, stopAsking});
        }
        case 5:
        case 6:
        case 15:
        case 16:
            // Slots that no setter fills: the percentage is read and nothing runs.
            reply.ReadReplyInt32();
            return false;
        case 9:
            // The items of kinds 9 and 10 are taken from the reply but passed to no handler.
            reply.ReadReplyString(ShortStringMax);
            reply.ReadReplyInt32();
            return false;
        case 10:
            reply.ReadReplyString(ShortStringMax);
            return false;
        default:
            // The items of an unknown kind cannot be interpreted, and the server might be waiting
            // for an answer, so the exchange cannot go on.
            RaiseMalformed();
    }
}

// Copies the reply and decodes the copy, because the client receives the next message into its own
// reply object. A flush sent between two fetches would otherwise overwrite the records not yet
// handed out.
void TRemoteCursor::KeepReply() {
    const TRemoteReply& reply = Client().GetReply();
    Kept.SetMessage(reply.Data(), reply.TotalLength());
    Kept.DecodeReply(reply.TotalLength(), false);
}

// A cursor without a database or session counts as not pessimistic, so callers need no null checks
// of their own.
bool TRemoteCursor::Pessimistic() const {
    TDataSession* session = Cursor.GetDatabase() != nullptr ? Cursor.GetDatabase()->Session : nullptr;
    return session != nullptr && session->LockProtocol == lpPessimistic;
}

// Clears this side's notes of a lock that the server has already released. A number of zero or
// below means there is nothing to drop, so callers may pass the current or locked record number
// unchecked.
void TRemoteCursor::DropLocalLock(int32_t recNo) {
    TDataTable* table = Cursor.GetTable();
    if (table == nullptr || recNo <= 0) return;
    // A lock may be noted in the cursor, among the table's edit locks or among its locked records,
    // and one of these is enough. If none has it, nothing is called.
    if (Cursor.GetLockedRecNo() == recNo || table->EditLocks.Test(recNo) || table->LockedRecords.Test(recNo))
        Cursor.UnlockRecord(recNo, true);
}

// ---- Reply readers ----

void TRemoteCursor::ReadPositionReply(TRemoteReply& reply) {
    // The order is sequence number, physical record number, record count, the five table counts,
    // the position key, and the begin and end flags.
    int32_t seqNo = reply.ReadReplyInt32();
    int32_t physRecNo = reply.ReadReplyInt32();
    int32_t count = reply.ReadReplyInt32();
    if (Cursor.GetTable() != nullptr) {
        ReceiveTableCounts(reply, *Cursor.GetTable());
    } else {
        // Without a table the five counts still have to be taken, or the key would be read from
        // them. Eight bytes are enough for the widest of them, the time sent as a 64-bit item.
        uint8_t skip[8];
        for (int i = 0; i < 5; ++i) reply.ReadReplyParam(skip, sizeof skip);
    }
    uint8_t key[MaxKeyFieldPart + 4];
    uint32_t length = reply.ReadReplyParam(key, sizeof key);
    bool atBeginning = reply.ReadReplyBoolean();
    bool atEnd = reply.ReadReplyBoolean();
    // The cursor's position and PositionKey change after the whole reply has been read, so a reply
    // that breaks off leaves the old position. The table's counts are stored earlier, as they are
    // read.
    Cursor.TakeServerPosition(seqNo, physRecNo, atBeginning, atEnd);
    RemoteRecordCount = count;
    // An empty key item leaves PositionKey empty, and the next PutRequestHead then sends an empty
    // item in its place.
    PositionKey.assign(key, key + length);
}

void TRemoteCursor::ReadPositionReply() {
    ReadPositionReply(Reply());
}

void TRemoteCursor::ReadRecordReply(TRemoteReply& reply, uint8_t* buffer) {
    // The buffer must have room for a whole record. A shorter item is filled up with zeros: with a
    // record size of 100 and 60 bytes received, bytes 60 to 99 are cleared, so nothing of the
    // buffer's former contents remains.
    uint32_t length = reply.ReadReplyParam(buffer, Cursor.GetRecordSize());
    std::memset(buffer + length, 0, Cursor.GetRecordSize() - length);
}

// Runs on the reply to an open request, or on what is left of a clone reply. The headers have to
// be stored first, because the read-only state and the record layout that the cursor takes next
// depend on them.
void TRemoteCursor::ReadOpenReply() {
    TRemoteReply& reply = Reply();
    TDataTable& table = *Cursor.GetTable();
    int64_t version = ServerVersion();
    // This must match the server's own rule for sending headers, since the reply does not say
    // whether they are there. Servers before RemoteVersionOpenOnce send them at each open; later
    // ones send them when this is the table's sole open cursor. From RemoteVersionUserCursors on
    // they come if the two query flags differ or this is the first user cursor. With equal flags
    // and a UserCursorCount of 2, none are read and the table keeps those it has.
    bool headers = version < RemoteVersionOpenOnce ||
                   (version < RemoteVersionUserCursors && table.OpenCount == 1) ||
                   (version >= RemoteVersionUserCursors &&
                    (Cursor.GetQueryResult() != Cursor.GetQuerySource() || table.UserCursorCount == 1));
    if (headers) ReceiveTableHeaders(reply, table, version);
    Cursor.TakeReadOnlyFrom(table);
    Cursor.TakeServerTableLayout();
    ReadPositionReply(reply);
    uint8_t indexNo = reply.ReadReplyByte();
    // Index numbers run from 0 to IndexDescriptorCount - 1, and NaturalOrderIndex is accepted
    // besides them. A number outside both would later be used to pick a descriptor that does not
    // exist.
    if (indexNo != NaturalOrderIndex && indexNo >= IndexDescriptorCount) RaiseMalformed();
    Cursor.FinishServerOpen(indexNo);
}

void TRemoteCursor::ReadCursorReply(TRemoteReply& reply) {
    // The handle comes first in the reply but is stored last, so if reading or adopting the
    // options fails, the cursor keeps its old handle.
    uint32_t handle = reply.ReadReplyUInt32();
    std::string name = reply.ReadReplyString(ShortStringMax);
    const bool exclusive = reply.ReadReplyBoolean();
    const bool inMemory = reply.ReadReplyBoolean();
    const bool temporary = reply.ReadReplyBoolean();
    const bool queryResult = reply.ReadReplyBoolean();
    const bool querySource = reply.ReadReplyBoolean();
    Cursor.AdoptServerOptions(name, exclusive, inMemory, temporary, queryResult, querySource);
    ServerHandle = handle;
}

void TRemoteCursor::ReadFieldDescsReply(TRemoteReply& reply) {
    // Reads field descriptors, some followed by an expression tree, and hands them to the cursor.
    // The trees stay in a local list until the cursor has taken the fields, and move to
    // ReceivedTrees afterwards.
    uint16_t count = reply.ReadReplyWord();
    if (count > MaxFieldCount) RaiseMalformed();
    // A tree item follows a descriptor only if the field is calculated and the server is recent
    // enough. Reading one from an older server would take the next descriptor for a tree.
    bool expressions = ServerVersion() >= RemoteVersionTableState;
    std::vector<TFieldDescriptor> fields;
    std::vector<TExpToken*> trees;
    try {
        uint8_t image[FieldDescriptorSize];
        for (uint16_t i = 0; i < count; ++i) {
            ReadExactItem(reply, image, FieldDescriptorSize);
            TFieldDescriptor d = TFieldDescriptor::Decode(image);
            if (expressions && d.Calculated != 0) {
                // A copy, so the tree reader sees exactly the item's bytes.
                std::vector<uint8_t> bytes(reply.TotalLength());
                // One item cannot be longer than the whole reply, so a buffer of the reply's total
                // length takes the tree without cutting it.
                uint32_t length = reply.ReadReplyParam(bytes.data(), static_cast<uint32_t>(bytes.size()));
                TExpToken* tree = nullptr;
                // An empty item means the field has no expression, and Expression stays null. An
                // item with bytes that cannot be read as a tree makes the reply malformed.
                if (length > 0 && ReadExpTree(bytes.data(), length, tree) == 0) RaiseMalformed();
                if (tree != nullptr) trees.push_back(tree);
                d.Expression = tree;
            }
            fields.push_back(std::move(d));
        }
        Cursor.SetFieldDescs(std::move(fields));
    } catch (...) {
        // Until the list is handed over, nothing else owns these trees, so they are freed here
        // before the error goes on.
        for (TExpToken*& t : trees) FreeExpTree(t);
        throw;
    }
    // The descriptors given to the cursor point to these trees, and the destructor frees them.
    ReceivedTrees.insert(ReceivedTrees.end(), trees.begin(), trees.end());
}

// ---- Life cycle ----

void TRemoteCursor::CreateCursor() {
    // PutRequestHead cannot be used yet, since the cursor gets its handle from this very reply.
    // BeginRequest has already raised an error if there is no database, so the pointer below can
    // be used without a test.
    BeginRequest(REQUEST_CREATECURSOR);
    Client().AddRequestUInt32(Cursor.GetDatabase()->ServerHandle);
    SendAndReceive();
    ServerHandle = Client().ReadReplyUInt32();
}

// Errors are swallowed, a missing connection included, because Destroyed calls this and is
// noexcept: an exception leaving it would end the program.
void TRemoteCursor::FreeCursor() {
    try {
        BeginRequest(REQUEST_FREECURSOR);
        Client().AddRequestUInt32(ServerHandle);
        SendAndReceive();
    } catch (...) {
    }
}

void TRemoteCursor::Destroyed() noexcept {
    // The handle of a query result is not released from this side; CloseCursor leaves the server
    // alone in the same case.
    if (!Cursor.GetQueryResult()) FreeCursor();
}

void TRemoteCursor::OpenCursor() {
    // After CloneCursor the client already holds the open data, so no request is sent. Sending one
    // would replace the reply that is about to be read.
    if (!OpenReplyReady) {
        BeginRequest(REQUEST_OPENCURSOR);
        TRemoteClient& client = Client();
        client.AddRequestUInt32(ServerHandle);
        client.AddRequestParam(Cursor.GetTableName());
        client.AddRequestBoolean(Cursor.GetExclusive());
        client.AddRequestBoolean(Cursor.GetReadOnly());
        client.AddRequestBoolean(Cursor.GetInMemory());
        SendAndReceive();
    }
    // Cleared before the reply is read, so that after a failure the next open sends a real request
    // instead of reading a used reply.
    OpenReplyReady = false;
    ReadOpenReply();
}

void TRemoteCursor::CloseCursor() {
    // Closing goes on if the server cannot be reached, and the local state below is reset either
    // way.
    if (!Cursor.GetQueryResult()) {
        try {
            BeginRequest(REQUEST_CLOSECURSOR);
            Client().AddRequestUInt32(ServerHandle);
            SendAndReceive();
        } catch (...) {
        }
    }
    // Position, last header and kept records are reset together, so a later open cannot continue
    // with records of the previous one. ServerHandle is kept, because OpenCursor sends it again.
    PositionKey.clear();
    RemoteRecordCount = 0;
    LastRequestHeader.fill(0);
    Kept = TRemoteReply();
}

std::unique_ptr<TDataCursor> TRemoteCursor::CloneCursor() {
    // Made outside the session so that it asks the server for no handle of its own: the clone
    // request gives it one.
    auto clone = std::make_unique<TDataCursor>(nullptr);
    // The clone finds its client through the database, so this must come before it is opened.
    clone->AdoptDatabase(Cursor.GetDatabase());
    // The reply holds the new handle followed by the data of an open reply. The handle is taken
    // below and ReadOpenReply takes the rest, so no other request may be sent between here and
    // clone->OpenCursor.
    BeginRequest(REQUEST_CLONECURSOR);
    PutRequestHead();
    SendAndReceive();
    TRemoteCursor& remote = clone->Remote();
    remote.ServerHandle = Client().ReadReplyUInt32();
    // The options must be in place before opening, because ReadOpenReply tests the query flags to
    // decide whether table headers follow.
    clone->CopyOptionsFrom(Cursor);
    remote.RemoteReadSize = RemoteReadSize;
    remote.OpenReplyReady = true;
    clone->OpenCursor();
    return clone;
}

void TRemoteCursor::Refresh() {
    BeginRequest(REQUEST_REFRESH);
    PutRequestHead();
    SendAndReceive();
    ReadPositionReply();
}

// ---- Index selection, key search and ranges ----

void TRemoteCursor::SetIndexName(const std::string& name) {
    BeginRequest(REQUEST_SETINDEXNAME);
    PutRequestHead();
    Client().AddRequestParam(name);
    SendAndReceive();
    uint8_t indexNo = Client().ReadReplyByte();
    // The index number is checked before the position is taken, so a bad number leaves the cursor
    // where it was.
    if (indexNo != NaturalOrderIndex && indexNo >= IndexDescriptorCount) RaiseMalformed();
    ReadPositionReply();
    Cursor.TakeServerIndex(indexNo);
}

bool TRemoteCursor::FindKey(bool keyGiven, const uint8_t* key, int32_t fieldCount, bool nearest,
                            int partialLength, uint8_t* outRecord) {
    // If keyGiven is false, key points to values from which BuildKey makes the key image, in a
    // buffer that starts out zeroed. Otherwise key must already be an image of GetKeySize() bytes,
    // as that many are sent.
    std::vector<uint8_t> built(MaxKeyFieldPart + 4, 0);
    if (!keyGiven) {
        Cursor.BuildKey(key, built.data());
        key = built.data();
    }
    BeginRequest(REQUEST_FIND);
    PutRequestHead();
    TRemoteClient& client = Client();
    client.AddRequestParam(key, Cursor.GetKeySize());
    client.AddRequestInt32(fieldCount);
    client.AddRequestBoolean(nearest);
    // The length travels as one byte, so it must lie between 0 and 255 to arrive unchanged.
    client.AddRequestByte(static_cast<uint8_t>(partialLength));
    client.AddRequestBoolean(outRecord != nullptr);
    SendAndReceive();
    bool found = client.ReadReplyBoolean();
    // The position is taken whether or not the key was found. The record follows only because the
    // request asked for it, so the test below must match the flag sent above.
    ReadPositionReply();
    if (outRecord != nullptr) ReadRecordReply(Reply(), outRecord);
    return found;
}

void TRemoteCursor::SetRange(bool keysGiven, const uint8_t* startKey, int32_t startFieldCount,
                             const uint8_t* endKey, int32_t endFieldCount) {
    // Prepares both ends of the range as FindKey prepares its key. A null end stays null and is
    // sent as an empty item with its field count, so that the items after it keep their places.
    std::vector<uint8_t> builtStart(MaxKeyFieldPart + 4, 0), builtEnd(MaxKeyFieldPart + 4, 0);
    if (!keysGiven && startKey != nullptr) {
        Cursor.BuildKey(startKey, builtStart.data());
        startKey = builtStart.data();
    }
    if (!keysGiven && endKey != nullptr) {
        Cursor.BuildKey(endKey, builtEnd.data());
        endKey = builtEnd.data();
    }
    BeginRequest(REQUEST_SETRANGE);
    PutRequestHead();
    TRemoteClient& client = Client();
    client.AddRequestParam(startKey, startKey != nullptr ? Cursor.GetKeySize() : 0);
    client.AddRequestInt32(startFieldCount);
    client.AddRequestParam(endKey, endKey != nullptr ? Cursor.GetKeySize() : 0);
    client.AddRequestInt32(endFieldCount);
    SendAndReceive();
    ReadPositionReply();
    // Reached only when the server accepted the range; after an error the cursor's range flag
    // keeps its former value.
    Cursor.MarkRangeActive(true);
}

void TRemoteCursor::ResetRange() {
    BeginRequest(REQUEST_RESETRANGE);
    PutRequestHead();
    SendAndReceive();
    ReadPositionReply();
    Cursor.MarkRangeActive(false);
}

// ---- Positioning and navigation ----

void TRemoteCursor::SetToBegin() {
    // The handle is enough here, since the target does not depend on where the cursor stands.
    // SetToEnd, SetToRecNo and SetToBookmark leave out the position for the same reason.
    BeginRequest(REQUEST_SETTOBEGIN);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
    ReadPositionReply();
}

void TRemoteCursor::SetToEnd() {
    BeginRequest(REQUEST_SETTOEND);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
    ReadPositionReply();
}

bool TRemoteCursor::SetToRecNo(int32_t recNo) {
    BeginRequest(REQUEST_SETTORECNO);
    Client().AddRequestUInt32(ServerHandle);
    Client().AddRequestInt32(recNo);
    SendAndReceive();
    ReadPositionReply();
    // The reply has no result flag, so success is judged by the position reached. Asking for
    // record 50 and landing elsewhere, or on either end, gives false.
    return Cursor.GetSeqNo() == recNo && !Cursor.IsAtBeginning() && !Cursor.IsAtEnd();
}

TEngineErrorCode TRemoteCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
    BeginRequest(REQUEST_GETCURRECORD);
    PutRequestHead();
    std::vector<uint8_t> scratch(Cursor.GetRecordSize());
    // The record's present contents are sent, and the same memory then receives the answer.
    // Without a caller's buffer a zeroed scratch record takes its place, so the request and reply
    // keep their shape.
    uint8_t* record = buffer != nullptr ? buffer : scratch.data();
    if (buffer == nullptr) std::fill(scratch.begin(), scratch.end(), 0);
    Client().AddRequestParam(record, Cursor.GetRecordSize());
    Client().AddRequestBoolean(lock);
    SendAndReceive();
    TEngineErrorCode code = Client().ReadReplyWord();
    // The position must be taken before the lock is noted, because the number of the record to
    // lock comes from it. The note is made after success under the pessimistic protocol, and not
    // again if the cursor already has it.
    ReadPositionReply();
    ReadRecordReply(Reply(), record);
    // The server holds the lock; the table keeps its note of it.
    if (lock && code == DBE_NONE && Pessimistic() && Cursor.GetTable() != nullptr &&
        Cursor.GetPhysRecNo() > 0 && Cursor.GetLockedRecNo() != Cursor.GetPhysRecNo())
        Cursor.LockRecord(Cursor.GetPhysRecNo());
    return code;
}

// Reads one entry: a result code, a position and a record. The position moves with the entry
// handed out, not with the block received, which is what lets PutRequestHead report the right
// place.
TEngineErrorCode TRemoteCursor::ReadFetchEntry(TRemoteReply& reply, uint8_t* buffer) {
    TEngineErrorCode code = reply.ReadReplyWord();
    ReadPositionReply(reply);
    std::vector<uint8_t> scratch;
    // A caller may want just the move. The record still has to be read, or the next entry in the
    // reply would start in the middle of this one.
    if (buffer == nullptr) {
        scratch.resize(Cursor.GetRecordSize());
        buffer = scratch.data();
    }
    ReadRecordReply(reply, buffer);
    return code;
}

// Serves GetNextRecord and GetPriorRecord from blocks. With a RemoteReadSize of 10, the first call
// asks for 10 records and returns one, the next nine come from Kept, and the eleventh asks again.
// A change of direction fails the code test, so a new block is requested from the record last
// handed out.
TEngineErrorCode TRemoteCursor::FetchRecord(uint16_t code, uint8_t* buffer) {
    if (!GetKeptReplyRemaining() || GetLastRequestCode() != code) {
        BeginRequest(code);
        PutRequestHead();
        // A read size of zero or below still asks for one record, so the reply has an entry to
        // read.
        Client().AddRequestInt32(std::max(RemoteReadSize, 1));
        SendAndReceive();
        KeepReply();
    }
    TEngineErrorCode result = ReadFetchEntry(Kept, buffer);
    // The block ends with the first record that could not be had.
    if (result != DBE_NONE) Kept = TRemoteReply();
    return result;
}

TEngineErrorCode TRemoteCursor::GetNextRecord(uint8_t* buffer) {
    return FetchRecord(REQUEST_GETNEXTRECORD, buffer);
}

TEngineErrorCode TRemoteCursor::GetPriorRecord(uint8_t* buffer) {
    return FetchRecord(REQUEST_GETPRIORRECORD, buffer);
}

TEngineErrorCode TRemoteCursor::ReadRecordBlock(int32_t& count, uint8_t* buffers) {
    // On entry count is the number of records the buffers have room for; on return it is the
    // number read. It is set at the end, so it keeps its value if an error is raised.
    int32_t asked = count;
    BeginRequest(REQUEST_READRECORDBLOCK);
    PutRequestHead();
    Client().AddRequestInt32(asked);
    SendAndReceive();
    TRemoteReply& reply = Reply();
    TEngineErrorCode code = reply.ReadReplyWord();
    int32_t read = reply.ReadReplyInt32();
    // Checked before the first record is written, because the buffers have room for no more than
    // the number asked for.
    if (read < 0 || read > asked) RaiseMalformed();
    // Records lie one after another: with a record size of 100, record 3 starts at byte 300. The
    // index is widened first so that the product is not limited to 32 bits.
    for (int32_t i = 0; i < read; ++i)
        ReadRecordReply(reply, buffers + static_cast<size_t>(i) * Cursor.GetRecordSize());
    // The server moved its cursor: where it stands follows when it says.
    if (reply.HasReplyParam()) ReadPositionReply(reply);
    count = read;
    return code;
}

bool TRemoteCursor::SetToBookmark(const uint8_t* bookmark, bool keepCrack, bool noBracket) {
    BeginRequest(REQUEST_SETTOBOOKMARK);
    TRemoteClient& client = Client();
    client.AddRequestUInt32(ServerHandle);
    // A null bookmark is sent as an empty item, which keeps the flags after it in their places.
    client.AddRequestParam(bookmark, bookmark != nullptr ? Cursor.GetBookmarkSize() : 0);
    client.AddRequestBoolean(keepCrack);
    client.AddRequestBoolean(noBracket);
    SendAndReceive();
    bool result = client.ReadReplyBoolean();
    ReadPositionReply();
    return result;
}

TEngineErrorCode TRemoteCursor::SetToCursor(TDataCursor& other) {
    return SetToCursor(other.Remote());
}

TEngineErrorCode TRemoteCursor::SetToCursor(TRemoteCursor& other) {
    BeginRequest(REQUEST_SETTOCURSOR);
    PutRequestHead();
    TRemoteClient& client = Client();
    // Sends for the other cursor the same four items that PutRequestHead sends for this one. The
    // handle alone would not do: with kept records the server's cursor may be further on than the
    // position the other cursor shows.
    client.AddRequestUInt32(other.ServerHandle);
    client.AddRequestParam(other.PositionKey.data(), static_cast<uint32_t>(other.PositionKey.size()));
    client.AddRequestBoolean(other.Cursor.IsAtBeginning());
    client.AddRequestBoolean(other.Cursor.IsAtEnd());
    SendAndReceive();
    TEngineErrorCode code = client.ReadReplyWord();
    ReadPositionReply();
    return code;
}

int32_t TRemoteCursor::GetRecNo() const {
    return Cursor.GetSeqNo();
}

int32_t TRemoteCursor::GetPhysicalRecNo() const {
    return Cursor.GetPhysRecNo();
}

void TRemoteCursor::GetPositionKey(uint8_t* buffer) const {
    // The buffer must hold GetBookmarkSize() bytes. A shorter key is padded with zeros, so equal
    // positions give equal bytes: with a bookmark size of 40 and a key of 24, the last 16 are
    // zero. A longer key is cut.
    size_t size = Cursor.GetBookmarkSize();
    std::memset(buffer, 0, size);
    std::memcpy(buffer, PositionKey.data(), std::min(size, PositionKey.size()));
}

// ---- Record edits and locks ----

void TRemoteCursor::PutModifiedBlobs() {
    // Counted in a pass of its own because the number goes in front of the values. Both loops must
    // use the same test, or the announced count would not match what follows.
    int32_t modified = 0;
    for (const auto& b : Cursor.GetOpenBlobs())
        if (b->Modified) ++modified;
    Client().AddRequestInt32(modified);
    for (const auto& b : Cursor.GetOpenBlobs()) {
        if (!b->Modified) continue;
        // Both kinds of entry begin with the server handle and the size. An emptied value ends
        // there, while one with contents is followed by its bytes, so the size tells the two
        // apart.
        if (b->Size < 1)
            DeleteBlob(*b);
        else
            SaveBlob(*b);
    }
}

void TRemoteCursor::InsertRecord(uint8_t* buffer, bool reposition) {
    BeginRequest(REQUEST_APPENDRECORD);
    PutRequestHead();
    // The caller's buffer holds local BLOB handles, which mean nothing to the server, so a
    // translated copy is sent.
    Client().AddRequestParam(ServerRecord(buffer).data(), Cursor.GetRecordSize());
    Client().AddRequestBoolean(reposition);
    // Changed BLOB values travel inside the same request as the record. Older servers do not
    // expect these items, not even the count.
    if (ServerVersion() >= RemoteVersionLocalBlobs) PutModifiedBlobs();
    SendAndReceive();
    ReadPositionReply();
    // Not reached when the insert fails, so the BLOB values stay marked as modified and go along
    // with the next attempt.
    AfterRecordWrite();
}

void TRemoteCursor::ModifyRecord(uint8_t* buffer, bool unlock, bool reposition) {
    // Remembered before the request, because the position reply may move the cursor to another
    // record while the lock to drop belongs to this one.
    int32_t recNo = Cursor.GetPhysRecNo();
    BeginRequest(REQUEST_MODIFYRECORD);
    PutRequestHead();
    Client().AddRequestParam(ServerRecord(buffer).data(), Cursor.GetRecordSize());
    Client().AddRequestBoolean(unlock);
    Client().AddRequestBoolean(reposition);
    if (ServerVersion() >= RemoteVersionLocalBlobs) PutModifiedBlobs();
    SendAndReceive();
    ReadPositionReply();
    AfterRecordWrite();
    if (unlock && Pessimistic()) DropLocalLock(recNo);
}

void TRemoteCursor::DeleteRecord(const uint8_t* buffer, bool reposition) {
    // The position reply moves the cursor off the deleted record, so its number has to be kept for
    // the lock.
    int32_t recNo = Cursor.GetPhysRecNo();
    BeginRequest(REQUEST_DELETERECORD);
    PutRequestHead();
    Client().AddRequestParam(ServerRecord(buffer).data(), Cursor.GetRecordSize());
    Client().AddRequestBoolean(reposition);
    SendAndReceive();
    ReadPositionReply();
    // The server freed the record's values with it.
    if (ServerVersion() >= RemoteVersionLocalBlobs)
        Cursor.DropOpenBlobsIf([](const TBlobBuffer&) { return true; });
    else
        Cursor.FreeAllBlobs(false, true);
    // Unlike in ModifyRecord, this does not depend on the lock protocol; without a noted lock it
    // has no effect.
    DropLocalLock(recNo);
}

void TRemoteCursor::CancelRecord() {
    // Servers before RemoteVersionCancel do not have this request. Nothing is done for them, and a
    // noted lock stays as it is.
    if (ServerVersion() < RemoteVersionCancel) return;
    BeginRequest(REQUEST_CANCELRECORD);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
    if (Pessimistic()) DropLocalLock(Cursor.GetLockedRecNo());
}

TEngineErrorCode TRemoteCursor::CloneCurrentRecord(uint8_t* buffer) {
    BeginRequest(REQUEST_CLONECURRECORD);
    PutRequestHead();
    SendAndReceive();
    // The reply has the shape of a single fetch entry, so it is read the same way, straight from
    // the client and not through Kept.
    return ReadFetchEntry(Reply(), buffer);
}

void TRemoteCursor::UnlockRecord(int32_t recNo) {
    BeginRequest(REQUEST_WRITEUNLOCKRECORD);
    PutRequestHead();
    Client().AddRequestInt32(recNo);
    SendAndReceive();
}

void TRemoteCursor::UnlockRecord(int32_t recNo, bool localOnly) {
    // The server is asked first. If that raises an error, the local edit lock stays, and both
    // sides still agree that the record is locked.
    if (!localOnly && Cursor.IsCursorOpen()) UnlockRecord(recNo);
    Cursor.EndEditLock(recNo);
}

void TRemoteCursor::FlushBuffers(bool force, bool dropCaches, bool dataChanged, bool indexChanged,
                                 bool blobChanged) {
    BeginRequest(REQUEST_FLUSHBUFFERS);
    TRemoteClient& client = Client();
    client.AddRequestUInt32(ServerHandle);
    // The order of this list is the order of the items in the request.
    for (bool flag : {force, dropCaches, dataChanged, indexChanged, blobChanged})
        client.AddRequestBoolean(flag);
    SendAndReceive();
}

void TRemoteCursor::FlushOSBuffers() {
    BeginRequest(REQUEST_FLUSHOSBUFFERS);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
}

void TRemoteCursor::SetSuppressAutoInc(bool value) {
    BeginRequest(REQUEST_SUPPRESSAUTOINC);
    Client().AddRequestUInt32(ServerHandle);
    Client().AddRequestBoolean(value);
    SendAndReceive();
}

// ---- Filters ----

void TRemoteCursor::AddFilter(TFilter& filter, bool ownsTree) {
    // The filter is expected to be in the cursor's list by now, since a failure takes it out
    // again. The error is passed on to the caller.
    try {
        SendFilter(filter, ownsTree);
    } catch (...) {
        // The server has no such filter: neither does the cursor.
        Cursor.ForgetFilter(&filter);
        throw;
    }
}

void TRemoteCursor::SendFilter(TFilter& filter, bool ownsTree) {
    TRemoteClient& client = Client();
    bool estimates = ServerVersion() >= RemoteVersionLocalBlobs;
    // A function cannot be sent, so the server learns only that there is a callback filter and
    // asks about records through callback kind 1 in RunCallback. The reply to this form has a
    // handle but no optimization level.
    if (filter.IsCallback) {
        BeginRequest(REQUEST_ADDCALLBACKFILTER);
        client.AddRequestUInt32(ServerHandle);
        client.AddRequestBoolean(filter.EvaluateLast);
        client.AddRequestBoolean(filter.CostBased);
        if (estimates) client.AddRequestBoolean(filter.EstimateCounts);
        SendAndReceive();
        filter.ServerHandle = client.ReadReplyUInt32();
        return;
    }
    TExpTreeLayout layout = TExpTreeLayout::Arguments;
    // Older servers read expression trees in the linked layout. The conversion can fail, and it
    // runs before BeginRequest so that no half-built request is left behind.
    if (ServerVersion() < RemoteVersionLockProtocol) {
        if (!ConvertToLinkedLayout(filter.Expression))
            RaiseEngineError(DBE_INVALIDFILTER, {}, {}, Cursor.GetDatabaseName(), Cursor.GetTableName(), {},
                             {}, "filter expression is invalid");
        layout = TExpTreeLayout::Linked;
    }
    std::vector<uint8_t> tree;
    WriteExpTree(filter.Expression, tree, layout);
    BeginRequest(REQUEST_ADDEXPRFILTER);
    client.AddRequestUInt32(ServerHandle);
    client.AddRequestParam(tree.data(), static_cast<uint32_t>(tree.size()));
    client.AddRequestBoolean(ownsTree);
    client.AddRequestBoolean(filter.EvaluateLast);
    client.AddRequestBoolean(filter.CostBased);
    // Sent only to servers that expect the flag, and last, so the items before it are the same for
    // both.
    if (estimates) client.AddRequestBoolean(filter.EstimateCounts);
    SendAndReceive();
    filter.ServerHandle = client.ReadReplyUInt32();
    filter.OptimizeLevel = client.ReadReplyByte();
}

uint32_t TRemoteCursor::HandleOf(const TFilter* filter) const {
    for (const auto& f : Cursor.GetFilters())
        if (f.get() == filter) return f->ServerHandle;
    // A filter that is not in the cursor's list has the handle 0.
    return 0;
}

void TRemoteCursor::DropFilter(TFilter* filter) {
    // The handle has to be looked up first, since HandleOf searches the cursor's list and the
    // filter is gone from it after RemoveFilter.
    uint32_t handle = HandleOf(filter);
    Cursor.RemoveFilter(filter);
    if (Cursor.IsCursorOpen()) FilterRequest(REQUEST_DROPFILTER, handle);
}

void TRemoteCursor::ActivateFilter(TFilter* filter) {
    // The mark is set even when the cursor is closed; the server is told only when it is open.
    Cursor.MarkFilterActive(filter, true);
    if (Cursor.IsCursorOpen()) FilterRequest(REQUEST_ACTIVATEFILTER, HandleOf(filter));
}

void TRemoteCursor::DeactivateFilter(TFilter* filter) {
    Cursor.MarkFilterActive(filter, false);
    if (Cursor.IsCursorOpen()) FilterRequest(REQUEST_DEACTIVATEFILTER, HandleOf(filter));
}

void TRemoteCursor::FilterRequest(uint16_t code, uint32_t filterHandle) {
    BeginRequest(code);
    PutRequestHead();
    Client().AddRequestUInt32(filterHandle);
    SendAndReceive();
    // Changing filters can alter the record count and the place where the cursor stands, so the
    // position is taken anew.
    ReadPositionReply();
}

// ---- Table definitions and full-text parameters ----

void TRemoteCursor::PutTableHead(uint16_t code) {
    // Head for requests that work on a table by name and not on a position in it. It carries no
    // position key or flags, so those requests do not need an open cursor.
    BeginRequest(code);
    TRemoteClient& client = Client();
    client.AddRequestUInt32(ServerHandle);
    client.AddRequestParam(Cursor.GetTableName());
    client.AddRequestBoolean(Cursor.GetInMemory());
}

void TRemoteCursor::PutDefinition(const TTableDefinition& definition) {
    TRemoteClient& client = Client();
    client.AddRequestWord(static_cast<uint16_t>(definition.LanguageId));
    client.AddRequestWord(definition.SortId);
    client.AddRequestWord(static_cast<uint16_t>(definition.UserMajorVersion));
    client.AddRequestWord(static_cast<uint16_t>(definition.UserMinorVersion));
    client.AddRequestBoolean(definition.Encrypted);
    client.AddRequestParam(definition.Password);
    client.AddRequestParam(definition.Description);
    client.AddRequestWord(definition.BlobBlockSize);
    // The number of fields goes first and is followed by one encoded item for each field.
    client.AddRequestWord(static_cast<uint16_t>(definition.Fields.size()));
    for (const TFieldDescriptor& f : definition.Fields) {
        auto bytes = f.Encode();
        client.AddRequestParam(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The count covers the secondary indexes alone, and the primary index is sent before them.
    // With two secondary indexes the byte is 2 and three descriptors follow.
    client.AddRequestByte(static_cast<uint8_t>(definition.SecondaryIndexes.size()));
    uint8_t desc[IndexDescriptorSize];
    EncodeIndexDescriptor(definition.PrimaryIndex, desc);
    client.AddRequestParam(desc, IndexDescriptorSize);
    for (const TIndexDescriptor& d : definition.SecondaryIndexes) {
        EncodeIndexDescriptor(d, desc);
        client.AddRequestParam(desc, IndexDescriptorSize);
    }
    // The text index and its parameters come last and only for servers that know them, so older
    // ones receive the part they can read.
    if (ServerVersion() >= RemoteVersionLockProtocol) {
        EncodeIndexDescriptor(definition.TextIndex, desc);
        client.AddRequestParam(desc, IndexDescriptorSize);
        PutTextIndexParams(definition.StopWords ? &*definition.StopWords : nullptr, definition.SpaceChars,
                           definition.IncludeChars);
    }
}

void TRemoteCursor::CreateTable(const TTableDefinition& definition, bool allowAutoPrimary, bool overwrite) {
    PutTableHead(REQUEST_CREATETABLE);
    TRemoteClient& client = Client();
    // The cursor's open option that shapes the files: temporary files.
    client.AddRequestBoolean(Cursor.GetTemporary());
    // The flag for temporary files lies between the head and the definition in this request, while
    // RestructureTable sends no such flag.
    PutDefinition(definition);
    client.AddRequestBoolean(allowAutoPrimary);
    client.AddRequestBoolean(overwrite);
    SendAndReceive();
}

void TRemoteCursor::RestructureTable(const TTableDefinition& definition, bool allowAutoPrimary,
                                     int32_t lastAutoInc, bool suppressBackup) {
    PutTableHead(REQUEST_RESTRUCTURETABLE);
    TRemoteClient& client = Client();
    PutDefinition(definition);
    client.AddRequestBoolean(allowAutoPrimary);
    client.AddRequestInt32(lastAutoInc);
    client.AddRequestBoolean(suppressBackup);
    // Tells the server which callbacks have a handler here. They arrive as kinds 7 and 8 while
    // SendAndReceive waits.
    client.AddRequestBoolean(Cursor.HasRestructureProgressCallback());
    client.AddRequestBoolean(Cursor.HasDataLostCallback());
    SendAndReceive();
}

bool TRemoteCursor::VerifyRepairTable(bool verifyOnly, bool tolerant, bool hasProgress, bool hasLog,
                                      bool forceIndexRebuild) {
    PutTableHead(REQUEST_REPAIRTABLE);
    TRemoteClient& client = Client();
    client.AddRequestBoolean(verifyOnly);
    client.AddRequestBoolean(tolerant);
    client.AddRequestBoolean(hasProgress);
    client.AddRequestBoolean(hasLog);
    // On older servers forceIndexRebuild has no effect, because the flag is not sent.
    if (ServerVersion() >= RemoteVersionTableState) client.AddRequestBoolean(forceIndexRebuild);
    SendAndReceive();
    return client.ReadReplyBoolean();
}

void TRemoteCursor::DeleteTable() {
    PutTableHead(REQUEST_DELETETABLE);
    SendAndReceive();
}

void TRemoteCursor::RenameTable(const std::string& newName) {
    PutTableHead(REQUEST_RENAMETABLE);
    Client().AddRequestParam(newName);
    SendAndReceive();
}

void TRemoteCursor::EmptyTable() {
    BeginRequest(REQUEST_EMPTYTABLE);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
    ReadPositionReply();
}

// Asks by table name and returns a decoded copy; the cursor's own table headers are not touched.
TDataHeader TRemoteCursor::ReadTableHeader() {
    PutTableHead(REQUEST_GETDATAHEADER);
    SendAndReceive();
    uint8_t image[DataHeaderSize];
    ReadExactItem(Reply(), image, DataHeaderSize);
    return TDataHeader::Decode(image);
}

void TRemoteCursor::AddIndex(TIndexDescriptor desc, bool flag) {
    BeginRequest(REQUEST_ADDSECONDARYINDEX);
    PutRequestHead();
    uint8_t bytes[IndexDescriptorSize];
    EncodeIndexDescriptor(desc, bytes);
    Client().AddRequestParam(bytes, IndexDescriptorSize);
    Client().AddRequestBoolean(flag);
    SendAndReceive();
    ReadPositionReply();
    // The header image follows the server's index file, so that the new index can be chosen.
    Cursor.GetIndexFile()->AddIndexDesc(desc);
}

void TRemoteCursor::DeleteIndex(const std::string& name, bool flag) {
    BeginRequest(REQUEST_DELETEINDEX);
    PutRequestHead();
    Client().AddRequestParam(name);
    Client().AddRequestBoolean(flag);
    SendAndReceive();
    // The index number describes the numbering after the deletion, and it comes before the
    // position in the reply.
    uint8_t indexNo = Client().ReadReplyByte();
    if (indexNo != NaturalOrderIndex && indexNo >= IndexDescriptorCount) RaiseMalformed();
    ReadPositionReply();
    // The header image loses the index as the server's file did; those after it move down.
    Cursor.GetIndexFile()->RemoveIndexDesc(Cursor.FindIndexByName(name), flag);
    Cursor.MarkRangeActive(false);
    // Must follow the removal above, because the number refers to the shortened list: with indexes
    // 0, 1 and 2, deleting 1 turns 2 into 1. Natural order has no index state to load.
    Cursor.SetCurrentIndex(indexNo);
    if (indexNo != NaturalOrderIndex) Cursor.LoadIndexState();
}

void TRemoteCursor::LoadTextIndexParams() {
    // Older servers do not send these parameters, so the cursor keeps the ones it has.
    if (ServerVersion() < RemoteVersionLockProtocol) return;
    BeginRequest(REQUEST_TEXTINDEXPARAMS);
    Client().AddRequestUInt32(ServerHandle);
    SendAndReceive();
    ReadTextIndexParamsReply(Reply());
}

void TRemoteCursor::PutTextIndexParams(const std::vector<std::string>* words, const TCharSet& spaceChars,
                                       const TCharSet& includeChars) {
    TRemoteClient& client = Client();
    // A missing list is sent as -1, which keeps it apart from an empty list sent as 0. This holds
    // for requests alone: ReadTextIndexParamsReply refuses a negative count.
    client.AddRequestInt32(words != nullptr ? static_cast<int32_t>(words->size()) : -1);
    if (words != nullptr)
        for (const std::string& w : *words) client.AddRequestParam(w);
    client.AddRequestParam(CharSetToString(spaceChars));
    client.AddRequestParam(CharSetToString(includeChars));
}

void TRemoteCursor::ReadTextIndexParamsReply(TRemoteReply& reply) {
    std::vector<std::string> words;
    int32_t count = reply.ReadReplyInt32();
    if (count < 0) RaiseMalformed();
    for (int32_t i = 0; i < count; ++i) words.push_back(reply.ReadReplyString(ShortStringMax));
    TCharSet spaceChars = CharsToSet(reply.ReadReplyString(255));
    TCharSet includeChars = CharsToSet(reply.ReadReplyString(255));
    Cursor.TakeServerTextIndexParams(words, spaceChars, includeChars);
}

// ---- BLOBs ----

void TRemoteCursor::PutBlobHead(uint16_t code, uint16_t fieldNo, const uint8_t* record) {
    // Begins the requests about one BLOB field. An open value must appear in the record under the
    // server's handle, so callers translate it first, as OnServerValue does.
    BeginRequest(code);
    TRemoteClient& client = Client();
    client.AddRequestUInt32(ServerHandle);
    client.AddRequestWord(fieldNo);
    client.AddRequestParam(record, Cursor.GetRecordSize());
}

// The record comes back because the server may have changed the BLOB field in it. It is copied
// over the caller's whatever the code says, so callers have to put the local handle back after a
// failure too.
TEngineErrorCode TRemoteCursor::ReadBlobResult(uint8_t* record) {
    TEngineErrorCode code = Client().ReadReplyWord();
    if (record != nullptr) ReadRecordReply(Reply(), record);
    return code;
}

TEngineErrorCode TRemoteCursor::RequestOpenBlob(uint16_t fieldNo, uint8_t* record, uint8_t mode,
                                                bool byTableDesc, bool recordBound, TBlobBuffer* loadInto) {
    PutBlobHead(REQUEST_OPENBLOB, fieldNo, record);
    TRemoteClient& client = Client();
    client.AddRequestByte(mode);
    client.AddRequestBoolean(byTableDesc);
    client.AddRequestBoolean(recordBound);
    SendAndReceive();
    TEngineErrorCode code = ReadBlobResult(record);
    // Newer servers put the value's bytes behind a successful answer. After a failure there is no
    // value to load, and the buffer stays as it was.
    if (code == DBE_NONE && ServerVersion() >= RemoteVersionLocalBlobs && loadInto != nullptr)
        LoadBlob(Reply(), *loadInto);
    return code;
}

TEngineErrorCode TRemoteCursor::RequestFreeBlob(uint16_t fieldNo, uint8_t* record, bool byTableDesc,
                                                bool flag) {
    PutBlobHead(REQUEST_FREEBLOB, fieldNo, record);
    Client().AddRequestBoolean(byTableDesc);
    Client().AddRequestBoolean(flag);
    SendAndReceive();
    return ReadBlobResult(record);
}

TEngineErrorCode TRemoteCursor::RequestGetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset,
                                               int32_t count, void* dest, int32_t& bytesRead,
                                               bool byTableDesc) {
    PutBlobHead(REQUEST_GETBLOB, fieldNo, record);
    TRemoteClient& client = Client();
    client.AddRequestInt32(offset);
    client.AddRequestInt32(count);
    client.AddRequestBoolean(byTableDesc);
    SendAndReceive();
    TEngineErrorCode code = client.ReadReplyWord();
    int32_t announced = client.ReadReplyInt32();
    // Checked before the copy, because dest has room for count bytes. If 100 are asked for and 30
    // are left, 30 is announced and returned in bytesRead; a negative count allows 0 alone.
    if (announced < 0 || announced > std::max(count, 0)) RaiseMalformed();
    uint32_t got = client.ReadReplyParam(dest, static_cast<uint32_t>(announced));
    if (got != static_cast<uint32_t>(announced)) RaiseMalformed();
    bytesRead = announced;
    return code;
}

TEngineErrorCode TRemoteCursor::RequestPutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset,
                                               int32_t count, const void* source, bool byTableDesc) {
    PutBlobHead(REQUEST_PUTBLOB, fieldNo, record);
    TRemoteClient& client = Client();
    client.AddRequestInt32(offset);
    client.AddRequestInt32(count);
    // A negative count sends no data, which also keeps the conversion to an unsigned length from
    // turning it into a huge one.
    client.AddRequestParam(source, static_cast<uint32_t>(std::max(count, 0)));
    client.AddRequestBoolean(byTableDesc);
    SendAndReceive();
    return ReadBlobResult(record);
}

TEngineErrorCode TRemoteCursor::RequestTruncateBlob(uint16_t fieldNo, uint8_t* record, int32_t newLength,
                                                    bool byTableDesc) {
    PutBlobHead(REQUEST_TRUNCATEBLOB, fieldNo, record);
    Client().AddRequestInt32(newLength);
    Client().AddRequestBoolean(byTableDesc);
    SendAndReceive();
    return ReadBlobResult(record);
}

TEngineErrorCode TRemoteCursor::RequestGetBlobSize(uint16_t fieldNo, const uint8_t* record, int32_t& size,
                                                   bool byTableDesc) {
    PutBlobHead(REQUEST_GETBLOBSIZE, fieldNo, record);
    Client().AddRequestBoolean(byTableDesc);
    SendAndReceive();
    TEngineErrorCode code = Client().ReadReplyWord();
    size = Client().ReadReplyInt32();
    return code;
}

void TRemoteCursor::FreeingAllBlobs(bool all) {
    if (Cursor.IsCursorOpen()) RequestFreeAllBlobs(all);
}

void TRemoteCursor::RequestFreeAllBlobs(bool all) {
    BeginRequest(REQUEST_FREEALLBLOBS);
    Client().AddRequestUInt32(ServerHandle);
    Client().AddRequestBoolean(all);
    SendAndReceive();
}

namespace {

// Handles of values opened through a server, apart from those of local cursors in practice.
std::atomic<uint32_t> RemoteHandleCounter{0};

// Marks a field as open. The byte at 0 says whether the value has contents, and the four bytes
// after it hold the local handle negated, which sets it apart from a stored block number. Handle
// 0x40000000 with 5 bytes of data gives flag 1 and the value -0x40000000.
void WriteOpenValue(uint8_t* at, const TBlobBuffer& buffer) {
    PutInt32(at + 1, -buffer.Handle);
    at[0] = buffer.Size != 0 ? 1 : 0;
}

}  // namespace

bool TRemoteCursor::FindBlobField(uint16_t fieldNo, bool byTableDesc, TFieldDescriptor& desc) const {
    // An engine error from the lookup, such as for an unknown field number, becomes false, so
    // callers can return an error code. When the result is true, desc is filled in and its offset
    // can be used.
    try {
        if (byTableDesc)
            Cursor.GetTableFieldDesc(fieldNo, desc);
        else
            Cursor.GetFieldDesc(fieldNo, desc);
    } catch (const EDbEngineError&) {
        return false;
    }
    return desc.FieldType == fldBlob;
}

TEngineErrorCode TRemoteCursor::OpenBlob(uint16_t fieldNo, uint8_t* record, uint8_t mode, bool byTableDesc,
                                         bool recordBound, int32_t& size, bool keepRemoteHandle) {
    size = 0;
    TFieldDescriptor d;
    if (!FindBlobField(fieldNo, byTableDesc, d)) return DBE_NOTABLOB;
    uint8_t* at = record + d.Offset;
    // Read before the request, which replaces the field's contents. A value of zero or above is a
    // stored block number; a negative one is the negated handle of an open value.
    int32_t value = GetInt32(at + 1);
    if (value < 0) {
        TBlobBuffer* open = Cursor.FindOpenBlob(value);
        if (open != nullptr) {
            // Opening an open value again shares its buffer: the count goes up and no request is
            // sent. Whether the value is bound to the record changes only when it is opened for
            // writing.
            if (mode == BlobOpenWrite) open->RecordBound = recordBound;
            open->AddRef();
            size = open->Size;
            return 0;
        }
        // A negative value without a buffer is acceptable only if the caller says that it is the
        // server's handle.
        if (!keepRemoteHandle) return DBE_INVALIDBLOBOFFSET;
    }
    // The limit applies to new buffers, so a value that is already open can still be shared when
    // it has been reached.
    if (Cursor.GetOpenBlobs().size() >= TDataCursor::MaxOpenBlobs) return DBE_OPENBLOBLIMIT;
    auto buffer = std::make_unique<TBlobBuffer>(nullptr, Cursor.GetTable()->BlobFile.get());
    if (keepRemoteHandle) {
        // The field holds the server's handle already.
        buffer->ServerHandle = -value;
    } else {
        // The server writes its own negated handle into the field. A buffer is passed for loading
        // only when values are kept on this side.
        TEngineErrorCode code = RequestOpenBlob(fieldNo, record, mode, byTableDesc, recordBound,
                                                BlobsOnServer() ? nullptr : buffer.get());
        if (code != DBE_NONE) return code;
        buffer->ServerHandle = -GetInt32(at + 1);
        // Keeps the stored block number that the request has just overwritten, so that FreeBlob
        // can put it back.
        buffer->FirstBlock = value;
    }
    buffer->FieldNo = fieldNo;
    buffer->OpenMode = mode;
    buffer->RecordBound = recordBound;
    buffer->Stamp = GetInt32(at + 5);
    buffer->RecordNo = GetInt32(record + 1);
    buffer->Modified = false;
    buffer->AddRef();
    do {
        // The remainder is at most 0x3FFFFFFE, so handles run from 0x40000000 to 0x7FFFFFFE. They
        // stay positive in 32 bits and can be negated. The loop tries the next number if this
        // cursor still has a value open under the same handle, which can happen once the counter
        // comes round again.
        buffer->Handle = static_cast<int32_t>(RemoteHandleCounter.fetch_add(1) % 0x3FFFFFFF + 0x40000000);
    } while (Cursor.FindOpenBlob(-buffer->Handle) != nullptr);
    size = buffer->Size;
    // An old server keeps the value: its flag in the field stays as the server set it.
    if (BlobsOnServer())
        PutInt32(at + 1, -buffer->Handle);
    else
        WriteOpenValue(at, *buffer);
    Cursor.AddOpenBlob(std::move(buffer));
    return 0;
}

TEngineErrorCode TRemoteCursor::FreeBlob(uint16_t fieldNo, uint8_t* record, bool byTableDesc, bool flag) {
    TFieldDescriptor d;
    if (!FindBlobField(fieldNo, byTableDesc, d)) return DBE_NOTABLOB;
    uint8_t* at = record + d.Offset;
    TBlobBuffer* buffer = Cursor.FindOpenBlob(GetInt32(at + 1));
    if (buffer == nullptr) return DBE_INVALIDBLOBHANDLE;
    buffer->Release();
    // Other users still have the value open, so the server is not told. The field is written
    // again, since its contents may have become empty or not empty meanwhile.
    if (buffer->OpenCount > 0) {
        WriteOpenValue(at, *buffer);
        return 0;
    }
    // The last user is gone, so the server is asked to free the value, under the handle it knows.
    PutInt32(at + 1, -buffer->ServerHandle);
    TEngineErrorCode code = RequestFreeBlob(fieldNo, record, byTableDesc, flag);
    if (code != DBE_NONE) {
        // Undoes the release and puts the local handle back, so after a failure the value is open
        // exactly as before and can be freed again.
        buffer->AddRef();
        WriteOpenValue(at, *buffer);
        return code;
    }
    // Copied out first, because dropping the buffer from the cursor's list ends its life.
    int32_t firstBlock = buffer->FirstBlock;
    Cursor.DropOpenBlobsIf([buffer](const TBlobBuffer& b) { return &b == buffer; });
    // Gives the field its stored form again: block 12 yields flag 1 and value 12, and no block
    // yields 0 for both.
    PutInt32(at + 1, firstBlock);
    at[0] = firstBlock != 0 ? 1 : 0;
    return 0;
}

TEngineErrorCode TRemoteCursor::OnServerValue(uint16_t fieldNo, uint8_t* record, bool byTableDesc,
                                              const std::function<TEngineErrorCode(uint8_t* copy)>& request) {
    TFieldDescriptor d;
    if (!FindBlobField(fieldNo, byTableDesc, d)) return DBE_NOTABLOB;
    TBlobBuffer* buffer = Cursor.FindOpenBlob(GetInt32(record + d.Offset + 1));
    if (buffer == nullptr) return DBE_INVALIDBLOBHANDLE;
    // The request works on a copy. If it raises an error, the caller's record is untouched and
    // still holds the local handle.
    std::vector<uint8_t> copy(record, record + Cursor.GetRecordSize());
    PutInt32(copy.data() + d.Offset + 1, -buffer->ServerHandle);
    TEngineErrorCode code = request(copy.data());
    // Needed after an error code as well, since the copy has been through the server under the
    // server's handle. The whole record is then copied back, so other changes the server made to
    // it reach the caller.
    PutInt32(copy.data() + d.Offset + 1, -buffer->Handle);
    std::memcpy(record, copy.data(), Cursor.GetRecordSize());
    return code;
}

TEngineErrorCode TRemoteCursor::GetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset,
                                        uint8_t* dest, int32_t count, int32_t& bytesRead, bool byTableDesc) {
    if (!BlobsOnServer())
        return Cursor.GetOpenBlob(fieldNo, record, offset, dest, count, bytesRead, byTableDesc);
    bytesRead = 0;
    // The record is const here while OnServerValue writes its result back, so a throwaway copy
    // takes the changes. GetBlobSize does the same.
    std::vector<uint8_t> copy(record, record + Cursor.GetRecordSize());
    return OnServerValue(fieldNo, copy.data(), byTableDesc, [&](uint8_t* sent) {
        return RequestGetBlob(fieldNo, sent, offset, count, dest, bytesRead, byTableDesc);
    });
}

TEngineErrorCode TRemoteCursor::PutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset,
                                        const uint8_t* source, int32_t count, bool byTableDesc) {
    // When values are kept on this side no request is sent here; PutModifiedBlobs sends the
    // changed buffers along with the record.
    if (!BlobsOnServer()) return Cursor.PutOpenBlob(fieldNo, record, offset, source, count, byTableDesc);
    return OnServerValue(fieldNo, record, byTableDesc, [&](uint8_t* sent) {
        return RequestPutBlob(fieldNo, sent, offset, count, source, byTableDesc);
    });
}

TEngineErrorCode TRemoteCursor::TruncateBlob(uint16_t fieldNo, uint8_t* record, int32_t newLength,
                                             bool byTableDesc) {
    if (!BlobsOnServer()) return Cursor.TruncateOpenBlob(fieldNo, record, newLength, byTableDesc);
    return OnServerValue(fieldNo, record, byTableDesc, [&](uint8_t* sent) {
        return RequestTruncateBlob(fieldNo, sent, newLength, byTableDesc);
    });
}

TEngineErrorCode TRemoteCursor::GetBlobSize(uint16_t fieldNo, const uint8_t* record, int32_t& size,
                                            bool byTableDesc) {
    if (!BlobsOnServer()) return Cursor.GetOpenBlobSize(fieldNo, record, size, byTableDesc);
    size = 0;
    std::vector<uint8_t> copy(record, record + Cursor.GetRecordSize());
    return OnServerValue(fieldNo, copy.data(), byTableDesc,
                         [&](uint8_t* sent) { return RequestGetBlobSize(fieldNo, sent, size, byTableDesc); });
}

std::vector<uint8_t> TRemoteCursor::ServerRecord(const uint8_t* record) const {
    std::vector<uint8_t> copy(record, record + Cursor.GetRecordSize());
    for (const auto& b : Cursor.GetOpenBlobs()) {
        TFieldDescriptor d;
        if (!FindBlobField(b->FieldNo, false, d)) continue;
        uint8_t* at = copy.data() + d.Offset;
        // Replaced only if the field really holds this buffer's handle. A buffer opened for the
        // same field of another record stays open beside it and must not overwrite this record's
        // value.
        if (GetInt32(at + 1) == -b->Handle) PutInt32(at + 1, -b->ServerHandle);
    }
    return copy;
}

void TRemoteCursor::AfterRecordWrite() {
    // The changes have reached the server. Values that outlive the call below would otherwise be
    // sent again with the next record.
    for (auto& b : Cursor.GetOpenBlobs()) b->Modified = false;
    // The server freed its values bound to the record; the cursor's go the same way.
    Cursor.FreeAllBlobs(false, true);
}

void TRemoteCursor::LoadBlob(TRemoteReply& reply, TBlobBuffer& buffer) {
    int32_t size = reply.ReadReplyInt32();
    // Checked before the buffer grows: a reply cannot hold more bytes than its own length.
    if (size < 0 || static_cast<uint32_t>(size) > reply.TotalLength()) RaiseMalformed();
    buffer.SetSize(size);
    if (reply.ReadReplyParam(buffer.GetData(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        RaiseMalformed();
    // Filling the buffer is not an edit; left marked as modified, the value would be sent back
    // with the next record write.
    buffer.Modified = false;
}

void TRemoteCursor::SaveBlob(const TBlobBuffer& buffer) {
    TRemoteClient& client = Client();
    client.AddRequestInt32(buffer.ServerHandle);
    client.AddRequestInt32(buffer.Size);
    // The cast is there because GetData is not const; the bytes are only read.
    client.AddRequestParam(const_cast<TBlobBuffer&>(buffer).GetData(), static_cast<uint32_t>(buffer.Size));
}

void TRemoteCursor::DeleteBlob(const TBlobBuffer& buffer) {
    Client().AddRequestInt32(buffer.ServerHandle);
    // The size, zero or below here, tells the server that no data item follows.
    Client().AddRequestInt32(buffer.Size);
}

}  // namespace dbengine
