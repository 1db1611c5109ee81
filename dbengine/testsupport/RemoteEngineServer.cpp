/*
 * Carries out the requests of a remote client on real cursors over one local database. Install
 * registers the handlers: a request's parameters are read in order through TArgs, the cursor is
 * found by its handle, the work is done on it and the reply is pushed in a fixed order, often
 * ending with the cursor's new position. Handles of created cursors, lent cursors and filters come
 * from the one counter NextHandle. Engine errors become error replies in Serve, and Version
 * decides which optional parts a request or reply has.
 */
#include "dbengine/testsupport/RemoteEngineServer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/cursor/RemoteCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/expr/ExpTreeStream.h"
#include "dbengine/index/FullTextIndex.h"
#include "dbengine/remote/RemoteMessage.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"

namespace dbengine::testing {

namespace {

std::string Bytes(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

// The parameters of a request, read in order.
struct TRemoteEngineServer::TArgs {
    const TServerRequest& Request;
    size_t Next = 0;

    // Hands out the next parameter and moves on, so the order of calls must match the order in the
    // request. Running past the end throws a runtime_error, which Serve does not turn into an
    // error reply.
    const std::string& Item() {
        if (Next >= Request.Params.size()) throw std::runtime_error("test server: parameter missing");
        return Request.Params[Next++];
    }
    int64_t Number() { return ParamNumber(Item()); }
    int32_t Int() { return static_cast<int32_t>(Number()); }
    bool Bool() { return Number() != 0; }
    bool More() const { return Next < Request.Params.size(); }
    std::vector<uint8_t> Data() {
        const std::string& s = Item();
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};

TRemoteEngineServer::TRemoteEngineServer(TDataDirectory* database, int64_t serverVersion)
    : Database(database), Version(serverVersion) {
    Server.Configure([&](TRemoteTestServer::TScript& s) { s.ServerVersion = serverVersion; });
    Install();
}

// The handlers hold this and reach the cursor and filter maps, so they are cleared while those
// members still exist.
TRemoteEngineServer::~TRemoteEngineServer() {
    // The listening thread goes first (the destructor of Server runs last otherwise).
    Server.Configure([](TRemoteTestServer::TScript& s) { s.Handlers.clear(); });
}

// Looks among the owned cursors, then among the lent ones. One counter numbers both, so a handle
// is in at most one map; null means it is in neither.
TDataCursor* TRemoteEngineServer::CursorOf(uint32_t handle) {
    auto it = Cursors.find(handle);
    if (it != Cursors.end()) return it->second.get();
    auto lent = Lent.find(handle);
    return lent != Lent.end() ? lent->second : nullptr;
}

// Gives a cursor of the test a handle without taking ownership. Only its address is kept, so it
// must be withdrawn before the cursor is destroyed if requests can still name it.
uint32_t TRemoteEngineServer::Lend(TDataCursor& cursor) {
    uint32_t handle = NextHandle++;
    Lent[handle] = &cursor;
    return handle;
}

void TRemoteEngineServer::Withdraw(uint32_t handle) {
    Lent.erase(handle);
}

// Registers work for a code behind a catch for engine errors, whose code and details go back as an
// error reply. Other exceptions pass on to Server.
void TRemoteEngineServer::Serve(uint16_t code, std::function<TServerReply(const TServerRequest&)> work) {
    Server.On(code, [work = std::move(work)](const TServerRequest& request) {
        try {
            return work(request);
        } catch (const EDbEngineError& e) {
            return TServerReply::Error(e.ErrorCode, {e.ErrorUser, e.ErrorDatabase, e.ErrorTable, e.ErrorField,
                                                     e.ErrorIndex, e.ErrorContext});
        }
    });
}

// Appends eleven parameters that tell where the cursor stands and how large the table is. The last
// three, bookmark, beginning and end, have the order in which Head reads a position at the start
// of a request.
void TRemoteEngineServer::Position(TDataCursor& c, std::vector<std::string>& out) const {
    out.push_back(Int32Param(c.GetRecNo()));
    out.push_back(Int32Param(c.GetPhysicalRecNo()));
    out.push_back(Int32Param(c.GetRecordCount()));
    TDataTable& t = *c.GetTable();
    out.push_back(Int32Param(t.DataFile->RecordCount()));
    out.push_back(Int32Param(t.DataFile->LastRecordId()));
    // The header's time is shifted by RemoteDayOffset for the wire, so a reader must take the same
    // offset off again.
    out.push_back(DoubleParam(t.DataFile->Header.LastWriteTime + RemoteDayOffset));
    out.push_back(Int32Param(t.IndexFile->GetChangeCount()));
    out.push_back(Int32Param(t.IndexFile->GetRecordCount()));
    std::vector<uint8_t> bookmark = c.GetBookmark();
    out.push_back(Bytes(bookmark.data(), bookmark.size()));
    out.push_back(BoolParam(c.IsAtBeginning()));
    out.push_back(BoolParam(c.IsAtEnd()));
}

// Appends the table's structure as images of its file headers: data header, one parameter for each
// field, index header, BLOB header. No field count goes ahead as a parameter of its own.
void TRemoteEngineServer::Headers(TDataCursor& c, std::vector<std::string>& out) const {
    TDataTable& t = *c.GetTable();
    // Below this version the reply starts with the data header, so the two flags must stay out of
    // it.
    if (Version >= RemoteVersionTableState) {
        out.push_back(BoolParam(t.ReadOnly));
        out.push_back(BoolParam(t.ReadOnlyByAttribute));
    }
    auto data = t.DataFile->HeaderImage();
    out.push_back(Bytes(data.data(), data.size()));
    for (const TFieldDescriptor& d : t.DataFile->Descriptors) {
        auto bytes = d.Encode();
        out.push_back(Bytes(bytes.data(), bytes.size()));
    }
    std::vector<uint8_t> index(IndexHeaderSize);
    EncodeIndexHeader(t.IndexFile->Header, index.data());
    out.push_back(Bytes(index.data(), index.size()));
    auto blob = t.BlobFile->HeaderImage();
    out.push_back(Bytes(blob.data(), blob.size()));
}

// Answers an open or a clone: headers where the version calls for them, then position and current
// index. It reads the table's counts, so it must run after the cursor is open.
void TRemoteEngineServer::OpenReply(TDataCursor& c, std::vector<std::string>& out) const {
    // Below RemoteVersionOpenOnce the headers go with each open. From there up to
    // RemoteVersionUserCursors they go only while one open is counted: OpenCount is 1 for the
    // first cursor and 2 for a second, which gets none. Later versions count user cursors instead,
    // and also send headers when the cursor's query result differs from its query source.
    bool headers = Version < RemoteVersionOpenOnce ||
                   (Version < RemoteVersionUserCursors && c.GetTable()->OpenCount == 1) ||
                   (Version >= RemoteVersionUserCursors &&
                    (c.GetQueryResult() != c.GetQuerySource() || c.GetTable()->UserCursorCount == 1));
    if (headers) Headers(c, out);
    Position(c, out);
    out.push_back(ByteParam(c.GetCurrentIndex()));
}

// Reads the BLOB values that trail a record: a count, then handle, size and, for a size above 0,
// the bytes. They land in buffers the cursor already has open, and the record is changed to name
// them, so this must run before the record is written.
void TRemoteEngineServer::TakeBlobs(TDataCursor& c, TArgs& args, std::vector<uint8_t>& record) const {
    if (!args.More()) return;
    int32_t count = args.Int();
    for (int32_t i = 0; i < count; ++i) {
        int32_t handle = args.Int();
        int32_t size = args.Int();
        // The sign differs on the two sides: handle 7 in the request is the open buffer -7 here.
        TBlobBuffer* buffer = c.FindOpenBlob(-handle);
        if (buffer == nullptr) throw std::runtime_error("test server: unknown BLOB handle");
        buffer->SetSize(size);
        // An empty value sends no bytes; reading a parameter for it would take the next value's
        // handle.
        if (size > 0) {
            std::vector<uint8_t> bytes = args.Data();
            // Bounded by both lengths: 10 bytes sent for a size of 8 copy 8, and 5 bytes copy 5.
            std::memcpy(buffer->GetData(), bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
        }
        buffer->Modified = true;
        // The record names the value by the server's handle.
        TFieldDescriptor d;
        c.GetFieldDesc(buffer->FieldNo, d);
        uint8_t* at = record.data() + d.Offset;
        // The field holds a marker byte and then the 32-bit handle. A size of 0 sets the marker to
        // 0, so the empty value counts as null.
        PutInt32(at + 1, -handle);
        at[0] = size != 0 ? 1 : 0;
    }
}

// Reads the four parameters that open many requests: cursor handle, bookmark, beginning flag, end
// flag. The position they give is put on the server's cursor first, so the operation that follows
// starts where the client stands.
TDataCursor& TRemoteEngineServer::Head(TArgs& args) {
    TDataCursor* c = CursorOf(static_cast<uint32_t>(args.Number()));
    if (c == nullptr) throw std::runtime_error("test server: unknown cursor");
    std::vector<uint8_t> key = args.Data();
    bool atBeginning = args.Bool();
    bool atEnd = args.Bool();
    // Beginning wins over end, and both win over the bookmark. A bookmark that is empty or of
    // another length than the cursor's own is skipped, and the cursor stays where it was.
    if (atBeginning)
        c->SetToBegin();
    else if (atEnd)
        c->SetToEnd();
    else if (!key.empty() && key.size() == c->GetBookmarkSize())
        // On the record itself, not in the crack before it: the next step moves off it.
        c->SetToBookmark(key.data(), false, false);
    return *c;
}

void TRemoteEngineServer::Install() {
    using TWork = std::function<void(TArgs&, std::vector<std::string>&)>;
    // Gives work a fresh TArgs and reply list for each request. If work throws, the half-filled
    // list is dropped, so no partial reply goes out as a success.
    auto on = [this](uint16_t code, TWork work) {
        Serve(code, [work](const TServerRequest& request) {
            TArgs args{request};
            std::vector<std::string> out;
            work(args, out);
            return TServerReply::Ok(std::move(out));
        });
    };
    // Takes the handle alone and leaves the cursor's position as it is. Handlers capture this
    // lambda by value, since the local one is gone when Install returns.
    auto cursorOf = [this](TArgs& args) -> TDataCursor& {
        TDataCursor* c = CursorOf(static_cast<uint32_t>(args.Number()));
        if (c == nullptr) throw std::runtime_error("test server: unknown cursor");
        return *c;
    };

    on(REQUEST_OPENDATADIR, [](TArgs&, std::vector<std::string>& out) { out.push_back(Int32Param(1)); });
    on(REQUEST_TABLEEXISTS, [this](TArgs& a, std::vector<std::string>& out) {
        a.Number();  // the database handle: this server has one database
        // Read into a local first: the order in which call arguments are evaluated is unspecified,
        // and two reads in one call could swap name and flag.
        std::string name = a.Item();
        out.push_back(BoolParam(Database->TableExists(name, a.Bool())));
    });
    on(REQUEST_CREATECURSOR, [this](TArgs&, std::vector<std::string>& out) {
        uint32_t handle = NextHandle++;
        Cursors[handle] = std::make_unique<TDataCursor>(Database);
        out.push_back(Int32Param(static_cast<int32_t>(handle)));
    });
    // Erasing destroys an owned cursor. A lent one is not in Cursors, so a free request leaves it
    // to its owner.
    on(REQUEST_FREECURSOR,
       [this](TArgs& a, std::vector<std::string>&) { Cursors.erase(static_cast<uint32_t>(a.Number())); });
    on(REQUEST_OPENCURSOR, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.SetTableName(a.Item());
        c.SetExclusive(a.Bool());
        c.SetReadOnly(a.Bool());
        c.SetInMemory(a.Bool());
        c.OpenCursor();
        OpenReply(c, out);
    });
    on(REQUEST_CLONECURSOR, [this](TArgs& a, std::vector<std::string>& out) {
        std::unique_ptr<TDataCursor> clone = Head(a).CloneCursor();
        uint32_t handle = NextHandle++;
        out.push_back(Int32Param(static_cast<int32_t>(handle)));
        OpenReply(*clone, out);
        // Stored only after the reply is built: if OpenReply throws, the clone is destroyed and no
        // handle leads to it.
        Cursors[handle] = std::move(clone);
    });
    // The closed cursor stays in Cursors, so its handle remains known until it is freed.
    on(REQUEST_CLOSECURSOR,
       [cursorOf](TArgs& a, std::vector<std::string>&) { cursorOf(a).CloseCursor(false); });
    // Rebuilds a table definition from a flat list of parameters and creates the table with it.
    // Lists come with their count ahead, and the reads below must keep this order.
    on(REQUEST_CREATETABLE, [this, cursorOf](TArgs& a, std::vector<std::string>&) {
        TDataCursor& c = cursorOf(a);
        c.SetTableName(a.Item());
        c.SetInMemory(a.Bool());
        c.SetTemporary(a.Bool());
        TTableDefinition def;
        def.LanguageId = static_cast<int16_t>(a.Number());
        def.SortId = static_cast<uint16_t>(a.Number());
        def.UserMajorVersion = static_cast<int16_t>(a.Number());
        def.UserMinorVersion = static_cast<int16_t>(a.Number());
        def.Encrypted = a.Bool();
        def.Password = a.Item();
        def.Description = a.Item();
        def.BlobBlockSize = static_cast<uint16_t>(a.Number());
        int fields = a.Int();
        for (int i = 0; i < fields; ++i) def.Fields.push_back(TFieldDescriptor::Decode(a.Data().data()));
        // Counts the secondary indexes alone: a count of 2 is followed by three descriptors, the
        // primary one first.
        int indexes = a.Int();
        def.PrimaryIndex = DecodeIndexDescriptor(a.Data().data());
        for (int i = 0; i < indexes; ++i)
            def.SecondaryIndexes.push_back(DecodeIndexDescriptor(a.Data().data()));
        // Below this version no text index settings are sent, and the next parameter is already
        // allowAutoPrimary.
        if (Version >= RemoteVersionLockProtocol) {
            def.TextIndex = DecodeIndexDescriptor(a.Data().data());
            int words = a.Int();
            // A negative count leaves StopWords unset, while 0 gives an empty list; the two are
            // kept apart.
            if (words >= 0) {
                def.StopWords.emplace();
                for (int i = 0; i < words; ++i) def.StopWords->push_back(a.Item());
            }
            def.SpaceChars = CharsToSet(a.Item());
            def.IncludeChars = CharsToSet(a.Item());
        }
        bool allowAutoPrimary = a.Bool();
        bool overwrite = a.Bool();
        // Exclusive is on just for the creation. The catch turns it off again before passing the
        // error on, so a failed attempt does not leave the cursor exclusive.
        c.SetExclusive(true);
        try {
            c.CreateTable(def, allowAutoPrimary, overwrite);
        } catch (...) {
            c.SetExclusive(false);
            throw;
        }
        c.SetExclusive(false);
    });
    on(REQUEST_SETINDEXNAME, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        c.SetIndexName(a.Item());
        out.push_back(ByteParam(c.GetCurrentIndex()));
        Position(c, out);
    });
    on(REQUEST_FIND, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> key = a.Data();
        int fieldCount = a.Int();
        bool nearest = a.Bool();
        int partial = a.Int();
        // Whether the client wants the record too. If not, FindKey gets null and the reply ends
        // with the position.
        bool want = a.Bool();
        std::vector<uint8_t> record(c.GetRecordSize());
        bool found =
            c.FindKey(true, key.data(), fieldCount, nearest, partial, want ? record.data() : nullptr);
        out.push_back(BoolParam(found));
        Position(c, out);
        if (want) out.push_back(Bytes(record.data(), record.size()));
    });
    on(REQUEST_SETRANGE, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> start = a.Data();
        int startCount = a.Int();
        std::vector<uint8_t> end = a.Data();
        int endCount = a.Int();
        // An empty parameter stands for a missing bound and is passed as null.
        c.SetRange(true, start.empty() ? nullptr : start.data(), startCount,
                   end.empty() ? nullptr : end.data(), endCount);
        Position(c, out);
    });
    on(REQUEST_RESETRANGE, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        c.ResetRange();
        Position(c, out);
    });
    on(REQUEST_REFRESH, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        c.Refresh();
        Position(c, out);
    });
    on(REQUEST_SETTOBEGIN, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.SetToBegin();
        Position(c, out);
    });
    on(REQUEST_SETTOEND, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.SetToEnd();
        Position(c, out);
    });
    on(REQUEST_SETTORECNO, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.SetToRecNo(a.Int());
        Position(c, out);
    });
    on(REQUEST_SETTOBOOKMARK, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        std::vector<uint8_t> bookmark = a.Data();
        bool keepCrack = a.Bool();
        bool noBracket = a.Bool();
        // The length is tested first, as SetToBookmark gets a bare pointer. A mismatch gives false
        // in the reply, not an error.
        bool result =
            bookmark.size() == c.GetBookmarkSize() && c.SetToBookmark(bookmark.data(), keepCrack, noBracket);
        out.push_back(BoolParam(result));
        Position(c, out);
    });
    on(REQUEST_GETCURRECORD, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        TEngineErrorCode code = c.GetCurrentRecord(record.data(), a.Bool());
        // The code travels as an ordinary parameter, so position and record follow even when it is
        // not 0.
        out.push_back(WordParam(code));
        Position(c, out);
        out.push_back(Bytes(record.data(), record.size()));
    });
    for (uint16_t code : {REQUEST_GETNEXTRECORD, REQUEST_GETPRIORRECORD}) {
        on(code, [this, code](TArgs& a, std::vector<std::string>& out) {
            TDataCursor& c = Head(a);
            int32_t block = a.Int();
            std::vector<uint8_t> record(c.GetRecordSize());
            // Steps up to block times and sends code, position and record for each step. The step
            // that fails is sent too and ends the loop: with 3 records left and a block of 5, the
            // reply has three groups with code 0 and a fourth with the failing code.
            for (int32_t i = 0; i < block; ++i) {
                TEngineErrorCode result = code == REQUEST_GETNEXTRECORD ? c.GetNextRecord(record.data())
                                                                        : c.GetPriorRecord(record.data());
                out.push_back(WordParam(result));
                Position(c, out);
                out.push_back(Bytes(record.data(), record.size()));
                if (result != 0) break;
            }
        });
    }
    on(REQUEST_READRECORDBLOCK, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        int32_t count = a.Int();
        // Room for the count asked, reserved before the read. The reply has a single position
        // after the records, where the stepping requests send one for each record.
        std::vector<uint8_t> buffers(static_cast<size_t>(count) * c.GetRecordSize());
        TEngineErrorCode code = c.ReadRecordBlock(count, buffers.data());
        out.push_back(WordParam(code));
        out.push_back(Int32Param(count));
        for (int32_t i = 0; i < count; ++i)
            out.push_back(
                Bytes(buffers.data() + static_cast<size_t>(i) * c.GetRecordSize(), c.GetRecordSize()));
        Position(c, out);
    });
    on(REQUEST_SETTOCURSOR, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        // Each Head call consumes four parameters, so the second one reads the other cursor and
        // puts it at its own position first.
        TDataCursor& other = Head(a);
        TEngineErrorCode code = c.SetToCursor(other);
        out.push_back(WordParam(code));
        Position(c, out);
        (void)cursorOf;
    });
    on(REQUEST_APPENDRECORD, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        bool reposition = a.Bool();
        // BLOB values come last in the request, after the flag, and must be in their buffers
        // before the insert uses the record.
        TakeBlobs(c, a, record);
        c.InsertRecord(record.data(), reposition);
        Position(c, out);
    });
    on(REQUEST_MODIFYRECORD, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        bool unlock = a.Bool();
        bool reposition = a.Bool();
        TakeBlobs(c, a, record);
        c.ModifyRecord(record.data(), unlock, reposition);
        Position(c, out);
    });
    on(REQUEST_DELETERECORD, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        c.DeleteRecord(record.data(), a.Bool());
        Position(c, out);
    });
    on(REQUEST_ADDEXPRFILTER, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        std::vector<uint8_t> bytes = a.Data();
        TExpToken* tree = nullptr;
        // The filter arrives as a serialized expression tree; a result of 0 is taken as unreadable
        // bytes.
        if (ReadExpTree(bytes.data(), bytes.size(), tree) == 0)
            throw std::runtime_error("test server: malformed expression tree");
        a.Bool();  // the client's ownership of its own copy
        bool evaluateLast = a.Bool();
        bool costBased = a.Bool();
        // Trailing and optional: when nothing is left, && skips the read, which would throw, and
        // estimates is false.
        bool estimates = a.More() && a.Bool();
        TFilter* f =
            c.AddFilter(nullptr, {}, tree, true, {}, evaluateLast, estimates, costBased, false, false);
        uint32_t handle = NextHandle++;
        Filters[handle] = f;
        out.push_back(Int32Param(static_cast<int32_t>(handle)));
        out.push_back(ByteParam(f->OptimizeLevel));
    });
    for (uint16_t code : {REQUEST_DROPFILTER, REQUEST_ACTIVATEFILTER, REQUEST_DEACTIVATEFILTER}) {
        on(code, [this, code](TArgs& a, std::vector<std::string>& out) {
            TDataCursor& c = Head(a);
            uint32_t handle = static_cast<uint32_t>(a.Number());
            // Handle 0 passes null to the cursor. Another handle that is not in the map makes at
            // throw.
            TFilter* f = handle != 0 ? Filters.at(handle) : nullptr;
            if (code == REQUEST_DROPFILTER) {
                c.DropFilter(f);
                Filters.erase(handle);
            } else if (code == REQUEST_ACTIVATEFILTER) {
                c.ActivateFilter(f);
            } else {
                c.DeactivateFilter(f);
            }
            Position(c, out);
        });
    }
    on(REQUEST_OPENBLOB, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        uint8_t mode = static_cast<uint8_t>(a.Number());
        bool byTableDesc = a.Bool();
        bool recordBound = a.Bool();
        int32_t size = 0;
        TEngineErrorCode code = c.OpenBlob(fieldNo, record.data(), mode, byTableDesc, recordBound, size);
        out.push_back(WordParam(code));
        out.push_back(Bytes(record.data(), record.size()));
        // From this version on the whole value comes with the open, its size ahead of its bytes;
        // below it the reply is just code and record.
        if (code == 0 && Version >= RemoteVersionLocalBlobs) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            int32_t read = 0;
            c.GetBlob(fieldNo, record.data(), 0, bytes.data(), size, read, byTableDesc);
            out.push_back(Int32Param(size));
            out.push_back(Bytes(bytes.data(), bytes.size()));
        }
    });
    on(REQUEST_FREEBLOB, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        record.resize(c.GetRecordSize());
        bool byTableDesc = a.Bool();
        TEngineErrorCode code = c.FreeBlob(fieldNo, record.data(), byTableDesc, a.Bool());
        out.push_back(WordParam(code));
        out.push_back(Bytes(record.data(), record.size()));
    });
    on(REQUEST_GETBLOB, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        int32_t offset = a.Int();
        int32_t count = a.Int();
        // A negative count gives an empty buffer; cast directly to size_t it would ask for a huge
        // one.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(count, 0)));
        int32_t read = 0;
        TEngineErrorCode code =
            c.GetBlob(fieldNo, record.data(), offset, bytes.data(), count, read, a.Bool());
        out.push_back(WordParam(code));
        out.push_back(Int32Param(read));
        out.push_back(Bytes(bytes.data(), static_cast<size_t>(read)));
    });
    on(REQUEST_PUTBLOB, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        int32_t offset = a.Int();
        int32_t count = a.Int();
        std::vector<uint8_t> bytes = a.Data();
        TEngineErrorCode code = c.PutBlob(fieldNo, record.data(), offset, bytes.data(), count, a.Bool());
        out.push_back(WordParam(code));
        out.push_back(Bytes(record.data(), record.size()));
    });
    on(REQUEST_TRUNCATEBLOB, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        int32_t length = a.Int();
        TEngineErrorCode code = c.TruncateBlob(fieldNo, record.data(), length, a.Bool());
        out.push_back(WordParam(code));
        out.push_back(Bytes(record.data(), record.size()));
    });
    on(REQUEST_GETBLOBSIZE, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        uint16_t fieldNo = static_cast<uint16_t>(a.Number());
        std::vector<uint8_t> record = a.Data();
        int32_t size = 0;
        TEngineErrorCode code = c.GetBlobSize(fieldNo, record.data(), size, a.Bool());
        out.push_back(WordParam(code));
        out.push_back(Int32Param(size));
    });
    on(REQUEST_FREEALLBLOBS, [cursorOf](TArgs& a, std::vector<std::string>&) {
        TDataCursor& c = cursorOf(a);
        c.FreeAllBlobs(a.Bool(), false);
    });
    on(REQUEST_ADDSECONDARYINDEX, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        TIndexDescriptor desc = DecodeIndexDescriptor(a.Data().data());
        c.AddIndex(desc, a.Bool());
        Position(c, out);
    });
    on(REQUEST_DELETEINDEX, [this](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = Head(a);
        std::string name = a.Item();
        c.DeleteIndex(name, a.Bool());
        // Read after the deletion, so it tells the index the cursor is left on.
        out.push_back(ByteParam(c.GetCurrentIndex()));
        Position(c, out);
    });
    on(REQUEST_WRITEUNLOCKRECORD, [this](TArgs& a, std::vector<std::string>&) {
        TDataCursor& c = Head(a);
        c.UnlockRecord(a.Int(), false);
    });
    on(REQUEST_CANCELRECORD, [cursorOf](TArgs& a, std::vector<std::string>&) { cursorOf(a).CancelRecord(); });
    on(REQUEST_FLUSHBUFFERS, [cursorOf](TArgs& a, std::vector<std::string>&) {
        TDataCursor& c = cursorOf(a);
        // Separate declarators are initialised from left to right, so the five flags are read in
        // request order; as call arguments they would not be.
        bool force = a.Bool(), drop = a.Bool(), data = a.Bool(), index = a.Bool(), blob = a.Bool();
        c.FlushBuffers(force, drop, data, index, blob);
    });
    on(REQUEST_FLUSHOSBUFFERS,
       [cursorOf](TArgs& a, std::vector<std::string>&) { cursorOf(a).FlushOSBuffers(); });
    on(REQUEST_REPAIRTABLE, [cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.SetTableName(a.Item());
        c.SetInMemory(a.Bool());
        bool verifyOnly = a.Bool(), tolerant = a.Bool(), progress = a.Bool(), log = a.Bool();
        bool force = a.More() && a.Bool();
        c.SetExclusive(true);
        bool valid = false;
        // As in REQUEST_CREATETABLE, exclusive is taken off on both ways out.
        try {
            valid = c.VerifyRepairTable(verifyOnly, tolerant, progress, log, force);
        } catch (...) {
            c.SetExclusive(false);
            throw;
        }
        c.SetExclusive(false);
        out.push_back(ByteParam(valid ? 1 : 0));
    });
    on(REQUEST_EMPTYTABLE, [this, cursorOf](TArgs& a, std::vector<std::string>& out) {
        TDataCursor& c = cursorOf(a);
        c.EmptyTable();
        // Taken after the emptying, so the counts sent are the new ones.
        Position(c, out);
    });
}

}  // namespace dbengine::testing
