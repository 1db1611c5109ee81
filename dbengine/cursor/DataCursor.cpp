/*
 * Runs a cursor's life on one table, from taking it out of the database directory to giving it
 * back. Work that differs between a server database and a local one goes through role pointers
 * such as Life and Navigator, chosen from where the database lives and chosen again when it
 * changes. OpenCursor takes the shared table and hands over to Life; LocalOpen does the in-process
 * setup of language, fields, record buffer, index and position. CloseCursor undoes this in an
 * order that keeps the table reachable until its last use. Table properties come from the open
 * table, or from the stored header when the cursor is closed.
 */
#include "dbengine/cursor/DataCursor.h"

#include <exception>

#include "dbengine/cursor/RemoteCursor.h"
#include "dbengine/expr/ExpToken.h"
#include "dbengine/session/DataDirectory.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {

namespace {

// Works without a pool too: the cursor then owns a plain bitmap, which ReturnBitmap simply frees.
std::unique_ptr<TRecordsBitmap> PooledBitmap() {
    return RecordsBitmapPool() != nullptr ? GetRecordsBitmap() : std::make_unique<TRecordsBitmap>();
}

// The pool is looked up again here, as it may be gone since the bitmap was taken. The reset leaves
// the pointer empty on either path.
void ReturnBitmap(std::unique_ptr<TRecordsBitmap>& b) {
    if (b && RecordsBitmapPool() != nullptr) ReleaseRecordsBitmap(b);
    b.reset();
}

}  // namespace

std::unique_ptr<TTableCursor> NewTableCursor(TDataDirectory* database) {
    return std::make_unique<TDataCursor>(database);
}

TDataCursor::TDataCursor(TDataDirectory* database)
    : TIndexCursor(nullptr), Database(database), StopWords(std::make_unique<TLanguageStringList>()) {
    // Sorted and ignoring duplicates, the list holds a repeated stop word once, and the order of
    // adding does not matter: ZED, ALPHA reads back as ALPHA, ZED.
    StopWords->SetSorted(true);
    StopWords->Duplicates = framework::dupIgnore;
    // The three bitmaps last as long as the cursor: a close only shrinks them to size 0, and the
    // destructor returns them.
    VisibleBitmap = PooledBitmap();
    RangeBitmap = PooledBitmap();
    LiveBitmap = PooledBitmap();
    if (Database != nullptr) Database->AddUser(this);
    // Must come before the call through Life, which has no target until the roles are chosen.
    ChooseImplementations();
    Life->Created();
}

void TDataCursor::ChooseImplementations() {
    // Where the database lives picks them: its server, through the remote cursor's requests, or
    // this process, through the cursor's own routines. Without a database they are the latter.
    if (Database != nullptr && Database->OnServer()) {
        // One remote cursor plays all seven roles, so they share its state. The first Remote()
        // call creates it.
        Navigator = &Remote();
        Editor = &Remote();
        Tables = &Remote();
        Blobs = &Remote();
        Life = &Remote();
        Sharing = &Remote();
        Filtering = &Remote();
    } else {
        // Navigator may point elsewhere while keys are deferred; CloseCursor puts LocalNavigation
        // back when it drops those keys.
        Navigator = &LocalNavigation;
        Editor = &LocalEditing;
        Tables = &LocalTables;
        Blobs = &LocalBlobs;
        Life = &LocalLife;
        Sharing = &LocalSharing;
        Filtering = &LocalFiltering;
    }
}

// Moves the registration from the old database to the new one. The roles are chosen again because
// the new database may live on the other side; a null database gives the local ones.
void TDataCursor::AdoptDatabase(TDataDirectory* database) {
    if (Database != nullptr) Database->RemoveUser(this);
    Database = database;
    if (Database != nullptr) Database->AddUser(this);
    ChooseImplementations();
}

// Closes while Database can still be used, since the close releases the table through it.
// Afterwards DatabaseFreed makes CheckDatabase raise DBE_NOTINITIALIZED, so setters and OpenCursor
// refuse from then on.
void TDataCursor::DirectoryFreed() noexcept {
    ClosingForGood = true;
    try {
        CloseCursor(true);
    } catch (...) {
        // The table is given back by the close all the same.
    }
    // Set by hand because a close that threw early may have left them as they were.
    Table = nullptr;
    IsOpen = false;
    Database = nullptr;
    DatabaseFreed = true;
    // With Database now null this picks the local roles, so the destructor's last call through
    // Life does not go to a server.
    ChooseImplementations();
}

// The order matters: the close needs Database, Life and the bitmaps, so the cursor leaves the
// directory's users and returns its bitmaps only afterwards.
TDataCursor::~TDataCursor() {
    ClosingForGood = true;
    try {
        CloseCursor(true);
    } catch (...) {
        // A destructor must not raise; the table was given back by the close all the same.
    }
    Life->Destroyed();
    if (Database != nullptr) Database->RemoveUser(this);
    ReturnBitmap(VisibleBitmap);
    ReturnBitmap(RangeBitmap);
    ReturnBitmap(LiveBitmap);
}

// Made on first use, also from const methods; the const_cast is there because the remote cursor
// takes a reference it can change.
TRemoteCursor& TDataCursor::Remote() const {
    if (RemoteState == nullptr)
        RemoteState = std::make_unique<TRemoteCursor>(const_cast<TDataCursor&>(*this));
    return *RemoteState;
}

double TDataCursor::GetServerVersion() const {
    return Life->ServerEngineVersion();
}

bool TDataCursor::IsRemote() const {
    return Database != nullptr && Database->OnServer();
}

std::string TDataCursor::GetDatabaseName() const {
    return Database != nullptr ? Database->GetDatabaseName() : "";
}

// Adds the database and table names, so callers need to pass the code alone.
void TDataCursor::RaiseCursor(TEngineErrorCode code) const {
    RaiseEngineError(code, {}, {}, GetDatabaseName(), TableName);
}

// ---- Checks ----

void TDataCursor::CheckDatabase() const {
    if (DatabaseFreed) RaiseCursor(DBE_NOTINITIALIZED);
}

void TDataCursor::CheckExclusive() const {
    CheckDatabase();
    if (!Exclusive) RaiseCursor(DBE_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
    CheckDatabase();
    if (ReadOnly) RaiseCursor(DBE_OSEACCES);
}

void TDataCursor::CheckClosed() const {
    CheckDatabase();
    if (IsOpen) RaiseCursor(DBE_TABLEOPEN);
}

// ---- Options ----

void TDataCursor::SetTableName(const std::string& name) {
    CheckClosed();
    std::string cleaned = ExtractTableName(name, ".DAT");
    // The cleaned names are compared, so another spelling of the same table keeps the text
    // parameters already loaded.
    if (cleaned == TableName) return;
    TableName = cleaned;
    // Another table has parameters of its own.
    TextParamsLoaded = false;
}

// Like the option setters below, this works on a closed cursor only: OpenCursor hands the options
// to the shared table, and a later change would no longer match what was opened.
void TDataCursor::SetExclusive(bool value) {
    CheckClosed();
    Exclusive = value;
}

void TDataCursor::SetShareExclusive(bool value) {
    CheckClosed();
    ShareExclusive = value;
}

void TDataCursor::SetReadOnly(bool value) {
    CheckClosed();
    ReadOnly = value;
}

void TDataCursor::SetInMemory(bool value) {
    CheckClosed();
    InMemory = value;
}

void TDataCursor::SetQuerySource(bool value) {
    CheckClosed();
    IsQuerySource = value;
}

void TDataCursor::SetTemporary(bool value) {
    CheckClosed();
    IsTemporary = value;
}

void TDataCursor::SetScratch(bool value) {
    CheckClosed();
    IsScratch = value;
}

void TDataCursor::SetSuppressAutoInc(bool value) {
    // Unlike the other options this one needs an open cursor, because HasAutoIncField is known
    // only once the field descriptors are loaded.
    if (!IsOpen || !HasAutoIncField || value == SuppressAutoInc) return;
    // Life is told first, so if it raises, the flag keeps its old value.
    Life->SuppressAutoIncChanged(value);
    SuppressAutoInc = value;
}

// ---- Life cycle ----

void TDataCursor::OpenCursor() {
    if (IsOpen) return;
    CheckDatabase();
    FieldDescs.clear();
    TDataTable* table = nullptr;
    int32_t result = Database->OpenSharedTable(TableName, table, Exclusive, ShareExclusive, InMemory,
                                               IsTemporary, IsQueryResult, IsQuerySource);
    // A negative result is an error code with its sign turned: -n raises code n.
    if (result < 0) RaiseCursor(static_cast<TEngineErrorCode>(-result));
    Table = table;
    IsOpen = true;
    // Only the cursor that opened the table first decides whether it is scratch, and only with
    // exclusive access; later cursors leave the setting alone.
    if (Table->OpenCount == 1) Table->SetScratch(IsScratch && Exclusive);
    // The cursor now holds the table, so a failure must go through CloseCursor to release it.
    // IsOpen is already true, otherwise that close would return at once.
    try {
        TakeReadOnlyFrom(*Table);
        Life->Open();
    } catch (...) {
        try {
            CloseCursor(true);
        } catch (...) {
            // The first failure is the one reported.
        }
        throw;
    }
}

// Can turn ReadOnly on but never off, so a cursor the user made read-only stays so on a writable
// table. ReadOnlyByAttribute is taken over afresh each time.
void TDataCursor::TakeReadOnlyFrom(const TDataTable& table) {
    if (table.ReadOnly) ReadOnly = true;
    ReadOnlyByAttribute = table.ReadOnlyByAttribute;
    if (ReadOnlyByAttribute) ReadOnly = true;
}

// Assigns the members directly: there is no CheckClosed, and the table name is stored as given,
// without the cleaning SetTableName does.
void TDataCursor::AdoptServerOptions(const std::string& tableName, bool exclusive, bool inMemory,
                                     bool temporary, bool queryResult, bool querySource) {
    Exclusive = exclusive;
    InMemory = inMemory;
    IsTemporary = temporary;
    IsQueryResult = queryResult;
    IsQuerySource = querySource;
    TableName = tableName;
}

void TDataCursor::CopyOptionsFrom(const TDataCursor& other) {
    TableName = other.TableName;
    Exclusive = other.Exclusive;
    ShareExclusive = other.Exclusive;
    ReadOnly = other.ReadOnly;
    InMemory = other.InMemory;
    IsQueryResult = other.IsQueryResult;
    IsQuerySource = other.IsQuerySource;
    IsTemporary = other.IsTemporary;
    IsScratch = other.IsScratch;
}

void TDataCursor::LocalOpen() {
    // The headers are checked by the table's first cursor only, and not when a transaction has
    // already written the files. BeginAccess is paired with EndAccess on the failing path as well.
    // Verifying and restructuring check the versions instead.
    if (!VerifyMode && !RestructureMode && Table->OpenCount == 1 &&
        (!Table->InTransaction || !Table->FilesWritten)) {
        Table->BeginAccess();
        try {
            Table->CheckHeaders();
        } catch (...) {
            Table->EndAccess();
            throw;
        }
        Table->EndAccess();
    } else if (VerifyMode || RestructureMode) {
        Table->CheckVersions();
    }

    // Comes before any field or record is set up, so a failure here leaves little for the close to
    // undo.
    if (IsEncrypted()) RequirePassword(GetTablePassword());

    // The character map below is built from this language and sort order, so they must be set
    // first.
    SetKeyLanguage(static_cast<uint16_t>(Table->DataFile->LanguageId()), Table->DataFile->SortId());
    GetCharMap(GetKeyLanguageId(), GetKeySortId(), CharOrder);
    FieldCount = Table->DataFile->FieldCount();
    RecordSize = Table->DataFile->RecordSize();
    // The starting point for HasTableChanged, which compares the table's counters with these.
    SaveChangeCounters();
    LoadFieldDescriptors();
    // The data file makes the record and must also dispose of it, which CloseCursor does before it
    // releases the table.
    OwnedRecord = Table->DataFile->NewRecord();
    OwnedRecord->SetBufferSize(RecordSize);
    CurrentRecord = OwnedRecord.get();

    SetIndexFile(Table->IndexFile.get());
    ClearRange();
    EntryNo = 1;
    SeqNo = 1;
    BitmapNavigation = false;
    AtBeginning = AtEnd = false;
    // Verification stops here: no index is selected and the cursor gets no position, so nothing
    // depends on indexes that may be damaged.
    if (VerifyMode) return;
    // An index file made anew at open knows no record yet.
    if (Table->IndexRecreated) RebuildInternalIndex();
    // A SQL source reads in natural order; everyone else starts on the primary index.
    SelectIndex(IsQuerySource ? NaturalOrderIndex : PrimaryIndex);
    // Natural order has no index to walk, so the cursor moves by bitmaps, which must be built
    // before SetToBegin.
    if (IsNaturalOrder()) {
        BitmapNavigation = true;
        ComputeRangeBounds();
        RebuildBitmaps();
    }
    SetToBegin();
}

// Does nothing on a closed cursor. Until Life->Closing, a failure leaves the cursor open for
// another try, unless ClosingForGood is set. After that, failures of the guarded steps are kept
// while the cleanup goes on, and the first is raised at the end.
void TDataCursor::CloseCursor(bool discard) {
    if (!IsOpen) return;
    // Keys waiting aside go into the index before the close writes it; a scratch table closed
    // discarding what it caches has no use for them.
    if (DeferredKeys != nullptr) {
        // The navigator goes back to the local one together with the keys, as it does on the
        // failing path below.
        if (discard && Table != nullptr && Table->Scratch) {
            DeferredKeys.reset();
            Navigator = &LocalNavigation;
        } else {
            try {
                BuildDeferredKeys();
            } catch (...) {
                if (!ClosingForGood) throw;
                DeferredKeys.reset();
                Navigator = &LocalNavigation;
            }
        }
    }
    // The last close of an exclusive table writes what the table holds. That write goes first:
    // when it fails the cursor stays open with everything it accepted, and a later flush or
    // close writes it. Only a close that nobody can repeat (the cursor's end) goes on without.
    if (Table != nullptr && Table->IsOpen && Table->Exclusive && !Table->ReadOnly && Table->OpenCount == 1 &&
        !Table->InTransaction && !(discard && (Table->Temporary || Table->Scratch))) {
        try {
            Table->FlushBuffers(true);
        } catch (...) {
            if (!ClosingForGood) throw;
        }
    }
    Life->Closing();
    std::exception_ptr failure;
    try {
        // An edit left open ends with the cursor: its record lock goes, also when other cursors
        // keep the table open.
        // (A server's lock went with its close.)
        if (LockedRecNo != 0 && Table != nullptr) UnlockRecord(LockedRecNo, true);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared even when unlocking failed, so the next open does not start with a lock number from
    // this one.
    LockedRecNo = 0;
    RecordChangedMark = false;
    if (BracketTable != nullptr) {
        // Closed inside its own operation: that operation no longer counts among the table's.
        LeaveTableBracket();
        try {
            ReleaseReadLock();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    try {
        // Must run while Table and its index file are still held, as it writes into them. It runs
        // for a discarding close too.
        WriteTextIndexParams();
    } catch (...) {
        // The cursor closes all the same; the failure is reported after.
        if (!failure) failure = std::current_exception();
    }
    // Makes the next open read the table's parameters again, even under the same name, since
    // another cursor may have replaced them meanwhile.
    TextParamsLoaded = false;
    TextParamsChanged = false;
    // A server's values went with its close.
    FreeAllBlobs(true, true);
    Filters.clear();
    ResetIndexState();
    SetCurrentIndex(PrimaryIndex);
    SetIndexFile(nullptr);
    VisibleBitmap->SetSize(0);
    RangeBitmap->SetSize(0);
    LiveBitmap->SetSize(0);
    // The data file belongs to the table, so the record goes back before the table is released.
    if (OwnedRecord && Table != nullptr) Table->DataFile->DisposeRecord(OwnedRecord);
    OwnedRecord.reset();
    CurrentRecord = nullptr;
    int32_t result = 0;
    if (Table != nullptr) {
        TDataTable* table = Table;
        // Cleared before the release, so the cursor holds no pointer to a table that may be gone,
        // even when the release raises.
        Table = nullptr;
        try {
            result = Database->ReleaseSharedTable(table, discard, IsQueryResult, IsQuerySource);
        } catch (...) {
            // The throw skips the cleanup below, so it is repeated here. This exception then takes
            // the place of any failure kept earlier.
            SetKeyLanguage(0, 0);
            FreeFieldDescriptors();
            ClearCallbacks();
            IsOpen = false;
            throw;
        }
    }
    SetKeyLanguage(0, 0);
    FreeFieldDescriptors();
    ClearCallbacks();
    IsOpen = false;
    // A failure kept on the way is reported before the release's own result code.
    if (failure) std::rethrow_exception(failure);
    if (result < 0) RaiseCursor(static_cast<TEngineErrorCode>(-result));
}

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
    // The clone reads the same table through its own cursor, so keys still waiting aside must be
    // in the index before it looks.
    BuildDeferredKeys();
    return Life->Clone();
}

std::unique_ptr<TDataCursor> TDataCursor::LocalCloneCursor() {
    auto clone = std::make_unique<TDataCursor>(Database);
    clone->CopyOptionsFrom(*this);
    // Lasts until the clone is returned, so it covers the opening, the range, the filters and the
    // positioning.
    TReadBracket bracket(*this);
    clone->OpenCursor();
    // Replaces what the clone's own open loaded: this cursor may carry expression or calculated
    // fields and a different record size, and the clone's buffer is resized to fit.
    clone->FieldDescs = FieldDescs;
    clone->FieldCount = FieldCount;
    clone->ExpressionFieldDescs = ExpressionFieldDescs;
    clone->ColumnFieldDescs = ColumnFieldDescs;
    clone->HasCalculatedFields = HasCalculatedFields;
    clone->RecordSize = RecordSize;
    if (clone->CurrentRecord != nullptr) clone->CurrentRecord->SetBufferSize(RecordSize);
    if (VerifyMode) return clone;
    // Natural order and numbers above MaxSecondaryIndexes are selected by number, the others by
    // name.
    if (GetCurrentIndex() != clone->GetCurrentIndex()) {
        if (GetCurrentIndex() == NaturalOrderIndex || GetCurrentIndex() > MaxSecondaryIndexes)
            clone->SetIndexNumber(GetCurrentIndex());
        else
            clone->SetIndexName(CurrentIndexName);
    }
    if (RangeActive) clone->SetRange(true, RangeStartKey.data(), 0, RangeEndKey.data(), 0);
    for (const auto& f : Filters) {
        // A callback filter has no expression. For the others the tree is copied, so the two
        // cursors do not share one.
        TExpToken* tree = f->IsCallback ? nullptr : CopyExpTree(f->Expression);
        TFilter* copy = clone->AddFilter(f->Owner, {}, tree, true, f->Callback, f->EvaluateLast,
                                         f->EstimateCounts, f->CostBased, false, false);
        // Set before Activate, so the filter is activated with the source's level.
        copy->OptimizeLevel = f->OptimizeLevel;
        if (f->Active) copy->Activate();
    }
    // Done once after the loop, when all filters are in place.
    if (clone->HasActiveFilter()) {
        clone->UpdateBitmapNavigation();
        clone->RebuildBitmaps();
    }
    // Both marks together mean there is no current record, so there is no position to copy.
    if (AtBeginning && AtEnd) {
        clone->SetNoCurrent();
    } else {
        clone->SetToCursor(*this);
    }
    return clone;
}

// ---- Field descriptors ----

void TDataCursor::LoadFieldDescriptors() {
    FieldDescs.clear();
    ExpressionFieldDescs.clear();
    ColumnFieldDescs.clear();
    FieldDescs.reserve(FieldCount);
    bool serverSide = Database->Session != nullptr && Database->Session->ServerSide;
    // Field numbers start at 1, so field i ends up at FieldDescs[i - 1].
    for (uint16_t i = 1; i <= FieldCount; ++i) {
        TFieldDescriptor d = Table->DataFile->GetFieldDescriptor(i);
        d.Position = i;
        // These flags are only switched on here; FreeFieldDescriptors clears them at close, so one
        // table's flags do not carry over to the next.
        if (d.IsAutoInc()) HasAutoIncField = true;
        if (d.Required != 0 || !d.MinValue.empty() || !d.MaxValue.empty()) HasValidityChecks = true;
        if (!d.DefaultValue.empty()) HasDefaults = true;
        if (!IsQueryResult) {
            // Field Id of table Orders gets the origin Orders.Id, cut at MaxOriginNameLength.
            d.OriginName = (TableName + "." + d.Name).substr(0, MaxOriginNameLength);
            d.OriginFieldNo = d.FieldNo;
            // A server-side session gives the database's name here, any other its directory.
            d.DatabaseName =
                (serverSide ? Database->DatabaseName : Database->Directory).substr(0, MaxOriginNameLength);
        } else if (!IsQuerySource) {
            d.OriginFieldNo = d.FieldNo;
        }
        FieldDescs.push_back(std::move(d));
    }
}

void TDataCursor::FreeFieldDescriptors() {
    FieldDescs.clear();
    ExpressionFieldDescs.clear();
    ColumnFieldDescs.clear();
    FieldCount = RecordSize = 0;
    HasValidityChecks = HasDefaults = HasCalculatedFields = HasAutoIncField = false;
}

// ---- Change counters ----

void TDataCursor::SaveChangeCounters() {
    if (Table == nullptr) return;
    DataChangeCount = Table->DataChangeCount();
    IndexChangeCount = Table->IndexChangeCount();
    BlobChangeCount = Table->BlobChangeCount();
}

bool TDataCursor::HasTableChanged() const {
    // Without sharing, an exclusive cursor has no other writer to notice, so the counters are not
    // compared. A closed cursor also reports no change.
    if ((Exclusive && !ShareExclusive) || Table == nullptr || Table->ReadOnlyByAttribute) return false;
    // Tests for difference, not growth, so a counter that wraps round still counts as changed.
    return DataChangeCount != Table->DataChangeCount() || IndexChangeCount != Table->IndexChangeCount() ||
           BlobChangeCount != Table->BlobChangeCount();
}

// ---- Properties ----

namespace {

// The description or password characters of a header as the user gave them.
std::string Unscrambled(const TDataHeader& header, bool password) {
    // A file object made just to hold the header, so the getters that serve an open table decode a
    // closed one's text too.
    TDataFile reader(nullptr);
    reader.Header = header;
    return password ? reader.GetPassword() : reader.GetDescription();
}

}  // namespace

// When closed, each call reads the header again, as do the getters below, so a caller needing
// several values is better off opening the cursor.
uint16_t TDataCursor::GetLanguageId() {
    return IsOpen ? GetKeyLanguageId() : static_cast<uint16_t>(ReadTableHeader().LanguageId);
}

uint16_t TDataCursor::GetSortId() {
    return IsOpen ? GetKeySortId() : ReadTableHeader().SortId;
}

int16_t TDataCursor::GetUserMajorVersion() {
    return IsOpen && Table != nullptr ? Table->DataFile->UserMajorVersion()
                                      : ReadTableHeader().UserMajorVersion;
}

int16_t TDataCursor::GetUserMinorVersion() {
    return IsOpen && Table != nullptr ? Table->DataFile->UserMinorVersion()
                                      : ReadTableHeader().UserMinorVersion;
}

// The closed path keeps the low 16 bits of the header field: 0x00010200 gives 0x0200.
uint32_t TDataCursor::GetBlobBlockSize() {
    return IsOpen && Table != nullptr ? Table->DataFile->BlobBlockSize()
                                      : ReadTableHeader().BlobBlockSize & 0xFFFF;
}

int32_t TDataCursor::GetLastRecordId() {
    return IsOpen && Table != nullptr ? Table->DataFile->LastRecordId() : ReadTableHeader().LastRecordId;
}

bool TDataCursor::IsEncrypted() {
    return IsOpen && Table != nullptr ? Table->DataFile->Encrypted() : ReadTableHeader().Encrypted != 0;
}

std::string TDataCursor::GetTableDescription() {
    if (IsOpen && Table != nullptr) return Table->DataFile->GetDescription();
    return Unscrambled(ReadTableHeader(), false);
}

std::string TDataCursor::GetTablePassword() {
    if (IsOpen && Table != nullptr) return Table->DataFile->GetPassword();
    return Unscrambled(ReadTableHeader(), true);
}

// Gives 0 without a table; unlike GetLastRecordId it does not turn to the header.
int32_t TDataCursor::GetPhysicalRecordCount() const {
    return Table != nullptr ? Table->DataFile->RecordCount() : 0;
}

uint16_t TDataCursor::GetProgressIncrement() const {
    // Without a session the step is 5.
    return Database->Session != nullptr ? Database->Session->GetProgressIncrement() : 5;
}

// Runs at every close, including the one after a failed open, so callbacks must be set again
// before the cursor is reused.
void TDataCursor::ClearCallbacks() {
    PasswordCallback = nullptr;
    VerifyProgressCallback = nullptr;
    VerifyLogCallback = nullptr;
    IndexProgressCallback = nullptr;
    RestructureProgressCallback = nullptr;
    DataLostCallback = nullptr;
}

void TDataCursor::DoVerifyProgress(const std::string& message, int percent) {
    if (VerifyProgressCallback) VerifyProgressCallback(*this, message, percent);
}

void TDataCursor::DoVerifyLog(const std::string& message) {
    if (VerifyLogCallback) VerifyLogCallback(*this, message);
}

void TDataCursor::DoIndexProgress(int percent) {
    if (IndexProgressCallback) IndexProgressCallback(*this, percent);
}

void TDataCursor::DoRestructureProgress(int percent) {
    if (RestructureProgressCallback) RestructureProgressCallback(*this, percent);
}

// Without a callback both flags keep the values the caller gave them, so the caller must set its
// defaults first.
void TDataCursor::DoDataLost(int cause, const std::string& context, bool& continueWork, bool& stopAsking) {
    if (DataLostCallback) DataLostCallback(*this, cause, context, continueWork, stopAsking);
}

bool TDataCursor::AskPassword() {
    // No callback counts as no password given.
    return PasswordCallback ? PasswordCallback(*this) : false;
}

}  // namespace dbengine
