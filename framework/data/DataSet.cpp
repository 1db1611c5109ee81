/*
 * Keeps a window of record buffers over a cursor that descendants supply, and runs opening,
 * moving, editing, searching and calculated fields on it. FBuffers has one slot more than
 * FBufferCount; the first FRecordCount slots hold rows in cursor order, FActiveRecord is the
 * user's row, and FCurrentRecord is the row the cursor stands on, or -1. Moves and edits position
 * the cursor, rearrange the buffers and then tell the data sources through DataEvent.
 * Calculations, filters and scans switch to a temporary state that makes fields use another
 * buffer, and must restore it even when an exception passes.
 */
#include "framework/data/DataSet.h"

#include <algorithm>
#include <cstring>

#include "framework/core/Stream.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSource.h"

namespace framework {

// ---- messages -----------------------------------------------------------------------------------

std::string FmtMsg(const char* pattern, std::initializer_list<std::string> args) {
    // Each "%s" takes the next argument. When they run out the marker is copied as it stands, so
    // "%s: %s" with the one argument A gives "A: %s"; surplus arguments are ignored.
    std::string out;
    auto it = args.begin();
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && it != args.end()) {
            out += *it++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Both paths throw, so callers rely on it not to return. A component with a name puts it in front:
// Table1 and "closed" give "Table1: closed".
void DatabaseError(const std::string& message, const TDataSet* component) {
    if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}

void DatabaseErrorFmt(const char* pattern, std::initializer_list<std::string> args,
                      const TDataSet* component) {
    DatabaseError(FmtMsg(pattern, args), component);
}

// ---- life -----------------------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
    // Descendants close the dataset in their own destructor, while their buffers can still be freed.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) source->DataSetDestroyed();
    FDataSources.clear();
    // The field objects are members and are destroyed after this body has run; by then they no
    // longer point to this data set.
    for (auto& f : FOwnedFields) f->SetDataSetInternal(nullptr);
}

void TDataSet::CheckActive() const {
    if (!FActive) DatabaseError(dbmsg::SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (FActive) DatabaseError(dbmsg::SDataSetOpen, this);
}

void TDataSet::SetActive(bool value) {
    // Setting the present value again does nothing, so the events fire once for each real change.
    if (value == FActive) return;
    if (value) {
        DoEvent(BeforeOpen);
        try {
            OpenCursor();
        } catch (...) {
            // Frees whatever a half-finished open has allocated. An error raised by this cleaning
            // up is swallowed, so that the caller gets the one that made the open fail.
            try {
                CloseCursor();
            } catch (...) {
            }
            FActive = false;
            throw;
        }
        OpenCursorComplete();
    } else {
        DoEvent(BeforeClose);
        // The data sources hear that the data set is inactive while the buffers still exist;
        // CloseCursor frees them next.
        SetState(dsInactive);
        try {
            CloseCursor();
        } catch (...) {
            // A cursor whose close raised is gone all the same: the data set is closed, so that
            // nothing goes on using what it no longer has.
            FActive = false;
            throw;
        }
        FActive = false;
        DoEvent(AfterClose);
    }
}

void TDataSet::OpenCursor() {
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Must be read before InternalOpen, since opening may add field objects and the count would no
    // longer tell whether there were any beforehand.
    FDefaultFields = Fields.Count() == 0;
    InternalOpen();
    FActive = true;
    FBOF = true;
    // The window takes the largest row count that a non-detail link asks for, and at least 1.
    // Links of 10 and 4 rows give a window of 10, for which SetBufListSize allocates 11 buffers.
    int wanted = 1;
    for (TDataSource* s : FDataSources)
        for (TDataLink* l : s->DataLinks())
            if (!l->IsDetailLink()) wanted = std::max(wanted, l->BufferCount());
    SetBufListSize(wanted);
    ClearBuffers();
    GetNextRecord();
    GetNextRecords();
    // The cursor has read ahead to fill the window, but the active record is the first one. With
    // no records both ends are true at once.
    FBOF = true;
    FEOF = FRecordCount == 0;
}

void TDataSet::OpenCursorComplete() {
    SetState(dsBrowse);
    DoEvent(AfterOpen);
    if (!IsEmpty()) DoEvent(AfterScroll);
}

void TDataSet::CloseCursor() {
    // The buffers go first, while the cursor they were allocated for is still open. After an open
    // that failed early there may be no cursor, hence the test before InternalClose.
    SetBufListSize(0);
    if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
    // The definitions are read once and kept; a dePropertyChange event clears the flag, so that
    // the next call reads them again.
    if (FieldDefs.Updated) return;
    InternalInitFieldDefs();
    FieldDefs.Updated = true;
}

// ---- state and events -------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
    if (FState == value) return;
    FState = value;
    // Every real change of state starts with a clean flag, so an edit counts as modified only
    // through field changes made after it began.
    FModified = false;
    DataEvent(deUpdateState, 0);
}

// Switches the state without telling anyone: no event goes out and FModified is kept. The raised
// disable count also holds back events caused meanwhile. Each call must be paired with
// RestoreState given the returned value, on the exception path too; pairs may be nested.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    TDataSetState old = FState;
    FState = value;
    ++FDisableCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    FState = value;
    --FDisableCount;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
        case deFieldChange: {
            // For this event info carries the pointer to the changed field.
            TField* field = reinterpret_cast<TField*>(info);
            if (field->FieldKind == fkData || field->FieldKind == fkInternalCalc) SetModified(true);
            // Only a change to a stored field recalculates. Calculated and lookup fields are
            // themselves filled in during GetCalcFields, and would otherwise start it again from
            // within.
            if (FState != dsSetKey && AutoCalcFields && field->FieldKind == fkData &&
                (FCalcFieldsSize != 0 || FInternalCalcFields) && ActiveBuffer())
                GetCalcFields(ActiveBuffer());
            field->Change();
            break;
        }
        case dePropertyChange:
            FieldDefs.Updated = false;
            break;
        default:
            break;
    }
    if (FDisableCount == 0) {
        NotifyDataSources(event, info);
    } else if (event == deUpdateState && FState == dsInactive) {
        // Links learn at once that the dataset closed, even while controls are disabled.
        NotifyDataSources(event, info);
    } else if (event != deCheckBrowseMode && event != deUpdateRecord) {
        // Remembers that something was held back. EnableControls then sends a single event for all
        // of it: deDataSetChange, or deLayoutChange once a layout change was among them.
        FEnableEvent = true;
        if (event == deLayoutChange) FDisableEvent = deLayoutChange;
        // Disabling suspends the controls only: a dataset that follows this one as its master
        // still moves with each record a walk reaches (a temporary state is no move).
        if ((event == deDataSetScroll || event == deDataSetChange) && FState == dsBrowse)
            for (TDataSource* source : std::vector<TDataSource*>(FDataSources))
                source->NotifyDetailLinks(event, info);
    }
}

void TDataSet::NotifyEachDataSource(TDataEvent event, intptr_t info) {
    // Walks a copy of the list, so that a source may be added or removed while the event is being
    // handled.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
    // Only the outermost call notes the starting state; nested calls just raise the count.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FDisableEvent = deDataSetChange;
        FEnableEvent = false;
    }
    ++FDisableCount;
}

// The last of the nested calls reports what happened in between: first a changed state, then one
// event for everything held back. Three MoveBy calls made while disabled thus reach the controls
// as one deDataSetChange. A call without a matching DisableControls is ignored.
void TDataSet::EnableControls() {
    if (FDisableCount == 0) return;
    if (--FDisableCount != 0) return;
    if (FDisableState != FState) NotifyDataSources(deUpdateState, 0);
    if (FState != dsInactive && (FEnableEvent || FDisableState != FState))
        NotifyDataSources(FDisableEvent, 0);
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end())
        FDataSources.push_back(source);
    // The links of the new source may want more rows than the window has now.
    SetBufferCountFromLinks();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
    SetBufferCountFromLinks();
}

// Follows the chain from a source to its data set and on to that data set's own source. True means
// that the chain comes back here, so that following the given source would close a circle.
bool TDataSet::IsLinkedTo(TDataSource* source) const {
    // Ends the walk when the chain runs in a circle that this data set is not part of.
    int guard = 0;
    while (source && guard++ < 1000) {
        TDataSet* ds = source->DataSet();
        if (!ds) return false;
        if (ds == this) return true;
        source = ds->GetDataSource();
    }
    return false;
}

// ---- buffers ------------------------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
    // With no records FActiveRecord is 0 and not below FRecordCount, so the answer is null rather
    // than a buffer with old contents.
    if (FBuffers.empty() || FActiveRecord >= FRecordCount) return nullptr;
    return FBuffers[size_t(FActiveRecord)];
}

// The state decides which record the fields work on. Code that sets dsCalcFields or dsFilter
// together with the matching buffer pointer gets that buffer here, while the active row stays
// where it is.
TRecordBuffer TDataSet::GetActiveRecBuf() {
    switch (FState) {
        case dsBrowse:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue:
            return ActiveBuffer();
        case dsCalcFields:
        case dsInternalCalc:
            return FCalcBuffer;
        case dsFilter:
            return FFilterBuffer;
        case dsBlockRead:
            return ActiveBuffer();
        default:
            return nullptr;
    }
}

// Allocates one buffer more than the window has rows. The spare one, at index FRecordCount, is
// where a record is read before it is known to exist. A value of 0 or less frees everything and
// resets the position.
void TDataSet::SetBufListSize(int value) {
    if (value == FBufferCount && (value == 0) == FBuffers.empty()) return;
    if (value <= 0) {
        for (auto& b : FBuffers) FreeRecordBuffer(b);
        FBuffers.clear();
        FBufferCount = 0;
        FRecordCount = 0;
        FActiveRecord = 0;
        FCurrentRecord = -1;
        FRingAtEnd = false;
        return;
    }
    if (value > FBufferCount || FBuffers.empty()) {
        FBuffers.reserve(size_t(value) + 1);
        while (int(FBuffers.size()) < value + 1) FBuffers.push_back(AllocRecordBuffer());
    } else {
        // Keep the active record inside the smaller window: drop records from the top first.
        if (FActiveRecord > value - 1) {
            // Shrinking 10 rows to 5 with row 7 active drops 7 - 4 = 3 rows from the top: they are
            // rotated behind the filled ones, the active row becomes 4 and 7 rows remain, of which
            // the next step keeps 5.
            int drop = FActiveRecord - (value - 1);
            std::rotate(FBuffers.begin(), FBuffers.begin() + drop, FBuffers.begin() + FRecordCount);
            FRecordCount -= drop;
            FActiveRecord -= drop;
            FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
        }
        if (FRecordCount > value) {
            FRecordCount = value;
            FRingAtEnd = false;  // cut from the bottom
        }
        while (int(FBuffers.size()) > value + 1) {
            FreeRecordBuffer(FBuffers.back());
            FBuffers.pop_back();
        }
        // The row the cursor stood on may have been cut off; -1 makes the next access position it
        // again.
        if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    }
    FBufferCount = value;
}

void TDataSet::SetBufferCountFromLinks() {
    if (!FActive || FBuffers.empty()) return;
    int wanted = 1;
    for (TDataSource* s : FDataSources)
        for (TDataLink* l : s->DataLinks())
            if (!l->IsDetailLink()) wanted = std::max(wanted, l->BufferCount());
    if (wanted == FBufferCount) return;
    int oldActive = FActiveRecord;
    SetBufListSize(wanted);
    // Records dropped from the top of a shrinking ring, and earlier records fetched to fill a
    // growing one, move every link's window by the same amount.
    int topDrop = oldActive - FActiveRecord;
    int added = 0;
    // Reading rows moves the cursor, so the window is filled up only while browsing; in other
    // states it is just resized.
    if (FState == dsBrowse) {
        GetNextRecords();
        if (FRecordCount < FBufferCount) {
            // Rows fetched from above push the active one down. A window growing from 3 to 5 at
            // the end of the data finds nothing below and fetches 2 above, so the active row and
            // each link's first row move by 2.
            added = GetPriorRecords();
            FActiveRecord += added;
        }
    }
    for (TDataSource* s : FDataSources)
        for (TDataLink* l : s->DataLinks()) l->FFirstRecord += added - topDrop;
    if (FRecordCount > 0) DataEvent(deDataSetChange, 0);
}

// Forgets the rows but keeps the buffers allocated, so that they can be filled again at once.
void TDataSet::ClearBuffers() {
    FRingAtEnd = false;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Moves the pointer, not the record, and the buffers in between close up by one. The row indices
// are left alone; callers correct them where needed.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    TRecordBuffer b = FBuffers[size_t(curIndex)];
    FBuffers.erase(FBuffers.begin() + curIndex);
    FBuffers.insert(FBuffers.begin() + newIndex, b);
}

// Brings the underlying cursor to the record of a buffered row, unless it is there already. A
// buffer flagged as lying before the first or after the last record has no place of its own, so
// the cursor goes to that end instead.
void TDataSet::SetCurrentRecord(int index) {
    if (FCurrentRecord == index) return;
    TRecordBuffer buffer = FBuffers[size_t(index)];
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
    if (FRecordCount > 0) {
        // The cursor has to stand on the last buffered row, as gmNext reads the record after it.
        SetCurrentRecord(FRecordCount - 1);
        // An appended record at the end has nothing after it.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfEOF)
            return false;
    }
    // The record is read into the spare buffer, which joins the rows only on success; a failed
    // read leaves the window as it was.
    if (TGetResult got = GetRecord(FBuffers[size_t(FRecordCount)], gmNext, true); got != grOK) {
        // Only a true end of data marks the ring as reaching it, not a read that failed for
        // another reason; Append relies on this mark.
        if (got == grEOF) FRingAtEnd = true;
        CursorPosChanged();
        return false;
    }
    FRingAtEnd = false;
    if (FRecordCount == 0) {
        FRecordCount = 1;
        FActiveRecord = 0;
    } else if (FRecordCount < FBufferCount) {
        ++FRecordCount;
    } else {
        // In a full window the top buffer goes to the back and becomes the spare: rows A B C with
        // N just read become B C N, then A. FActiveRecord is unchanged and so now names the next
        // record, which MoveBy has to allow for.
        MoveBuffer(0, FRecordCount);
    }
    FCurrentRecord = FRecordCount - 1;
    return true;
}

// Mirror of GetNextRecord: the new row goes in at index 0 and pushes the others down, in a full
// window the last one out into the spare slot. FActiveRecord is left as it is, so callers that
// want to stay on the same record add 1 for each row fetched.
bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    if (GetRecord(FBuffers[size_t(FRecordCount)], gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    else
        FRingAtEnd = false;  // the bottom record left the full ring
    FCurrentRecord = 0;
    return true;
}

// Stops when the window is full, so no row is pushed out; the result is the number of rows added.
int TDataSet::GetNextRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
    return n;
}

// Rebuilds the window around the place where the cursor stands. With rmExact that very record must
// still be there, or an error is raised. Otherwise the next record stands in for a missing one,
// then the one before; this is how Delete finds the row to show. When all three reads fail the
// window is left empty.
void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer scratch = FBuffers[size_t(FRecordCount)];
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError(dbmsg::SRecordNotFound, this);
    } else if (GetRecord(scratch, gmCurrent, false) != grOK && GetRecord(scratch, gmNext, false) != grOK &&
               GetRecord(scratch, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // With rmCenter a window of 10 wants (10 - 1) / 2 = 4 rows above the record; otherwise it
    // keeps the screen row it had.
    int above = (mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    // The scratch buffer with the record found becomes row 0 and for the moment the only row; the
    // others are read anew on both sides of it.
    MoveBuffer(FRecordCount, 0);
    FRingAtEnd = false;
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
    int got = 0;
    while (got < above && GetPriorRecord()) ++got;
    // Fewer rows than wanted may lie above, so the active row is the number really fetched.
    FActiveRecord = got;
    GetNextRecords();
    // Near the end the window is filled from above, so that only a dataset smaller than the
    // window leaves buffers empty.
    if (FRecordCount < FBufferCount) FActiveRecord += GetPriorRecords();
    DataEvent(deDataSetChange, 0);
}

// ---- navigation -----------------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        // A read error partway leaves some rows in the window. The flags are made to agree with
        // them and the controls are told before the error goes on.
        FBOF = true;
        FEOF = FRecordCount == 0;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FBOF = true;
    FEOF = FRecordCount == 0;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        // Rows were read backwards and each went in at the top, so the last record is the bottom
        // row.
        FActiveRecord = std::max(0, FRecordCount - 1);
        FEOF = true;
        FBOF = FRecordCount == 0;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FActiveRecord = std::max(0, FRecordCount - 1);
    FEOF = true;
    FBOF = FRecordCount == 0;
    // The bottom row is the last record, so a following Append can keep these rows instead of
    // reading them again.
    FRingAtEnd = true;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

// Returns how far it really went, negative for backwards. The ends are found by a step that fails:
// landing on the last record leaves FEOF false, and the next step sets it. From the bottom row of
// a full window with two records left, MoveBy(3) returns 2 with a shift of 2 and FEOF true.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        DoEvent(BeforeScroll);
        // shift: how far the buffer contents moved up (a record that was in buffer i is now in
        // buffer i - shift); the data links move their windows by it.
        int shift = 0;
        try {
            while (distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    bool full = FRecordCount == FBufferCount;
                    if (!GetNextRecord()) {
                        FEOF = true;
                        break;
                    }
                    if (full) ++shift;
                    FActiveRecord = FRecordCount - 1;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    if (!GetPriorRecord()) {
                        FBOF = true;
                        break;
                    }
                    // A row added at the top pushes the others down even when the window is not
                    // full, whereas going forward shifts them only in a full one.
                    --shift;
                    FActiveRecord = 0;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            // The steps done before the error have already moved the rows, so the links still need
            // the shift.
            DataEvent(deDataSetScroll, shift);
            throw;
        }
        DataEvent(deDataSetScroll, shift);
        DoEvent(AfterScroll);
    }
    return moved;
}

// ---- editing ---------------------------------------------------------------------------------------

void TDataSet::CheckCanModify() {
    if (!GetCanModify()) DatabaseError(dbmsg::SDataSetReadOnly, this);
}

// Settles an unfinished edit before the data set moves on: a modified record is posted, an
// untouched one cancelled. An error from Post passes through, so the caller's move does not take
// place.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
        case dsEdit:
        case dsInsert:
            // Gives the controls the chance to write pending input into the fields, which may be
            // what sets FModified; it must come before the test.
            UpdateRecord();
            if (FModified)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(dbmsg::SNotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

// Runs an operation until it succeeds or its error handler gives up. The action starts as daFail,
// so without a handler the error goes on; daAbort raises a silent exception instead, and daRetry
// starts again. Exceptions other than EDatabaseError do not reach the handler.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent,
                              bool PositionFirst) {
    for (;;) {
        try {
            // Inside the try, so that a database error while positioning reaches the handler too
            // and a retry positions anew.
            if (PositionFirst) UpdateCursorPos();
            operation();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (errorEvent) errorEvent(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
            // daRetry: run the operation again
        }
    }
}

void TDataSet::FreeFieldBuffers() {
    for (int i = 0; i < Fields.Count(); ++i)
        if (TBlobField* blob = Fields[i]->BlobFieldOrNull()) blob->Modified = false;
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // Only a first setting: Insert without a current record and Append change the flag to bfEOF
    // afterwards.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoEvent(BeforeInsert);
    DoEvent(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        // The state is dsInsert already, so the handler can write default values into the fields.
        DoOnNewRecord();
    } catch (...) {
        // The new record is dropped again and the error goes on.
        try {
            Cancel();
        } catch (...) {
        }
        throw;
    }
    // Defaults set by the handler do not count as changes: a new record the user leaves untouched
    // is cancelled by CheckBrowseMode, not posted.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterInsert);
    DoEvent(AfterScroll);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    std::vector<uint8_t> before;
    bool hasCurrent = FRecordCount > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
    if (hasCurrent) {
        // Copied out now, because the active slot is about to be taken over by the new record.
        before.resize(size_t(std::max(BookmarkSize, 0)));
        GetBookmarkData(ActiveBuffer(), before.data());
    }
    // Where the cursor stands on the current record already, it stays there: the new record's
    // buffer carries that record's bookmark, and the post need not go back to it first.
    const bool cursorOnCurrent = hasCurrent && FCurrentRecord == FActiveRecord;
    if (FRecordCount == 0) FActiveRecord = 0;
    FRingAtEnd = false;
    // The spare buffer goes in at the active row and the rest moves down. A full window A B C with
    // B active becomes A N B, and C drops into the spare slot.
    MoveBuffer(FRecordCount, FActiveRecord);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    CursorPosChanged();
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (hasCurrent) {
        // The new record goes before the one that was current: its bookmark finds that place.
        SetBookmarkData(buffer, before.data());
        SetBookmarkFlag(buffer, bfInserted);
        if (cursorOnCurrent) FCurrentRecord = FActiveRecord;
    } else {
        // With no record to stand before, the new one is marked as belonging at the end, and
        // SetCurrentRecord then goes there.
        SetBookmarkFlag(buffer, bfEOF);
    }
    InternalInsert();
    FBOF = false;
    FEOF = false;
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The new record goes at the bottom of the ring with the dataset's last records above it.
    if (FRingAtEnd) {
        // They are buffered already: only the top one leaves a full ring to make room. A ring that
        // is not full holds every record (browsing fills it), so nothing is read.
        if (FRecordCount == FBufferCount) {
            // Rows A B C with spare S become B C S, then A. After the count drops to 2, S is at
            // index 2, where the new record's buffer is taken from.
            MoveBuffer(0, FRecordCount);
            --FRecordCount;
        }
        CursorPosChanged();
    } else {
        ClearBuffers();
        InternalLast();
        // Stops one row short of a full window to leave room for the new record; a window of one
        // row therefore reads none.
        while (FRecordCount < FBufferCount - 1 && GetPriorRecord()) {
        }
    }
    FRingAtEnd = false;
    TRecordBuffer buffer = FBuffers[size_t(FRecordCount)];
    ++FRecordCount;
    FActiveRecord = FRecordCount - 1;
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    InternalInsert();
    FBOF = false;
    FEOF = true;
    EndInsertAppend();
}

void TDataSet::Edit() {
    // A second call during an edit changes nothing, so callers need not check the state first.
    if (FState == dsEdit || FState == dsInsert) return;
    CheckActive();
    if (FRecordCount == 0) {
        // Nothing to edit: a new record is started instead.
        Append();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoEvent(BeforeEdit);
    // Runs before the state changes: if the store refuses the edit, the data set is still
    // browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoEvent(AfterEdit);
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::CheckRequiredFields() {
    for (int i = 0; i < Fields.Count(); ++i) {
        TField* f = Fields[i];
        // Stops at the first empty required field and sends the focus there. Read-only, calculated
        // and lookup fields are not checked.
        if (f->Required && !f->ReadOnly && f->FieldKind == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(dbmsg::SFieldRequired, {f->DisplayName()}, this);
        }
    }
}

void TDataSet::Post() {
    if (FState == dsEdit || FState == dsInsert) UpdateRecord();
    switch (FState) {
        case dsEdit:
        case dsInsert: {
            // Must be taken now, since the state is dsBrowse by the time it is needed again.
            const bool staysInPlace = FState == dsInsert && !FRepositionOnPost;
            DataEvent(deCheckBrowseMode, 0);
            DoEvent(BeforePost);
            // A new record the store places by itself goes in wherever the cursor stands, and the
            // cursor is not taken to it: sending it to the new record's place first is wasted.
            CheckOperation([this] { InternalPost(); }, OnPostError, !(staysInPlace && InsertsInOwnPlace()));
            FreeFieldBuffers();
            // Reached only after a successful post. A failed one leaves the state and the buffer
            // as they were, so the record can be corrected and posted again, or cancelled.
            SetState(dsBrowse);
            if (staysInPlace) {
                // The cursor did not go to the new record: no buffered row is known to be where
                // it stands.
                ClearBuffers();
                DataEvent(deDataSetChange, 0);
            } else {
                Resync(0);
            }
            DoEvent(AfterPost);
            break;
        }
        default:
            break;
    }
}

void TDataSet::Cancel() {
    switch (FState) {
        case dsEdit:
        case dsInsert: {
            // SetState below changes the state, so it is noted first.
            bool inserting = FState == dsInsert;
            DataEvent(deCheckBrowseMode, 0);
            DoEvent(BeforeCancel);
            if (inserting) {
                // Back to the record the new one stood before (it may have left a full ring to make
                // room), or to the end for an appended one; Resync rebuilds the rows around it.
                TRecordBuffer buffer = ActiveBuffer();
                if (GetBookmarkFlag(buffer) == bfInserted)
                    InternalSetToRecord(buffer);
                else
                    InternalLast();
                // The new record's buffer leaves the ring and becomes the scratch buffer again.
                MoveBuffer(FActiveRecord, FRecordCount - 1);
                // Rows A N B with N active have become A B N; a count of 2 puts N at index 2,
                // where Resync looks for its scratch buffer.
                --FRecordCount;
                CursorPosChanged();
            } else {
                // Resync starts from the cursor, which may have wandered from the edited row.
                UpdateCursorPos();
            }
            InternalCancel();
            FreeFieldBuffers();
            SetState(dsBrowse);
            Resync(0);
            DoEvent(AfterCancel);
            break;
        }
        default:
            break;
    }
}

void TDataSet::Delete() {
    CheckActive();
    // A new record is not stored yet, so deleting it means no more than dropping it.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(dbmsg::SDataSetEmpty, this);
    // Only the event is sent, not CheckBrowseMode: changes pending on the record are not posted
    // before it is deleted.
    DataEvent(deCheckBrowseMode, 0);
    DoEvent(BeforeDelete);
    DoEvent(BeforeScroll);
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoEvent(AfterDelete);
    DoEvent(AfterScroll);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoEvent(BeforeRefresh);
    // The cursor goes to the active row first, so that Resync rebuilds the window around the
    // record the user was on.
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    DoEvent(AfterRefresh);
}

void TDataSet::DoOnNewRecord() {
    DoEvent(OnNewRecord);
}

void TDataSet::InternalHandleException() {}

void TDataSet::ClearFields() {
    if (FState != dsEdit && FState != dsInsert) DatabaseError(dbmsg::SNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    InternalInitRecord(ActiveBuffer());
    if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
    // Values are paired with fields by position and the longer list is cut: five values for three
    // fields set three.
    int n = std::min(int(values.size()), Fields.Count());
    for (int i = 0; i < n; ++i) Fields[i]->SetAsVariant(values[size_t(i)]);
}

void TDataSet::InsertRecordValues(const std::vector<Variant>& values, bool append) {
    if (append)
        Append();
    else
        Insert();
    // A value that is refused raises from here and leaves the new record open in dsInsert.
    SetFields(values);
    Post();
}

// ---- bookmarks ------------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
    TBookmark b;
    if (FActive && FRecordCount > 0 && FState != dsInsert && GetBookmarkFlag(ActiveBuffer()) == bfCurrent &&
        BookmarkSize > 0) {
        b.resize(size_t(BookmarkSize));
        GetBookmarkData(ActiveBuffer(), b.data());
    }
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    InternalGotoBookmark(bookmark.data());
    // The record has to exist exactly, otherwise Resync raises an error; it is shown in the middle
    // of the window.
    Resync(rmExact | rmCenter);
    DoEvent(AfterScroll);
}

// Compares byte by byte, then by length, so {1, 2} comes before {1, 2, 3}. An empty bookmark comes
// after any other, and two empty ones are equal.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() && b.empty()) return 0;
    if (b.empty()) return -1;
    if (a.empty()) return 1;
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c == 0) c = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

// ---- fields ---------------------------------------------------------------------------------------

TField* TDataSet::FieldByName(const std::string& name) const {
    TField* f = FindField(name);
    if (!f) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name}, this);
    return f;
}

// Names are separated by semicolons: "ID; Name;" gives ID and Name, with blanks trimmed and empty
// pieces skipped. An unknown name raises an error. Fields are added to the list without clearing
// it.
void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
    size_t pos = 0;
    while (pos <= fieldNames.size()) {
        size_t end = fieldNames.find(';', pos);
        if (end == std::string::npos) end = fieldNames.size();
        std::string name = Trim(fieldNames.substr(pos, end - pos));
        if (!name.empty()) list.push_back(FieldByName(name));
        pos = end + 1;
    }
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
    for (int i = 0; i < Fields.Count(); ++i) names.push_back(Fields[i]->FieldName);
}

// Takes over the field for the life of the data set. Fields holds plain pointers and FOwnedFields
// the objects; a name that exists already is refused before anything is changed.
TField* TDataSet::AddField(std::unique_ptr<TField> field) {
    CheckInactive();
    if (FindField(field->FieldName)) DatabaseErrorFmt(dbmsg::SDuplicateFieldName, {field->FieldName}, this);
    field->SetDataSetInternal(this);
    TField* f = field.get();
    Fields.Add(f);
    FOwnedFields.push_back(std::move(field));
    return f;
}

// Kept apart from the fields given to AddField, so that DestroyFields can remove just these.
TField* TDataSet::AddDefaultField(std::unique_ptr<TField> field) {
    field->SetDataSetInternal(this);
    TField* f = field.get();
    Fields.Add(f);
    FDefaultFieldObjects.push_back(std::move(field));
    return f;
}

void TDataSet::CreateFields() {
    for (int i = 0; i < FieldDefs.Count(); ++i) {
        TFieldDef* def = FieldDefs[i];
        // A definition that has a field already is left alone, so fields added beforehand take
        // precedence.
        if (!FindField(def->Name)) def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    // The plain pointers leave Fields before the objects behind them are deleted.
    for (auto& f : FDefaultFieldObjects) Fields.Remove(f.get());
    FDefaultFieldObjects.clear();
}

// Ties the field objects to the definitions of the open cursor, or undoes this when binding is
// false. Data fields are found by name and must agree in type; the rest get a place in the
// calculated part of the record.
void TDataSet::BindFields(bool binding) {
    FCalcFieldsSize = 0;
    FInternalCalcFields = false;
    for (int i = 0; i < Fields.Count(); ++i) {
        TField* f = Fields[i];
        if (!binding) {
            f->LookupKeyFieldList.clear();
            continue;
        }
        if (f->FieldKind == fkData || f->FieldKind == fkInternalCalc) {
            int index = FieldDefs.IndexOf(f->FieldName);
            if (index < 0) DatabaseErrorFmt(dbmsg::SFieldNotFound, {f->DisplayName()}, this);
            TFieldDef* def = FieldDefs[index];
            // A string field also accepts fixed-length and wide string columns; otherwise the
            // types must be equal.
            bool same = f->DataType() == def->DataType ||
                        (f->DataType() == ftString &&
                         (def->DataType == ftFixedChar || def->DataType == ftWideString));
            if (!same)
                DatabaseErrorFmt(
                    dbmsg::SFieldTypeMismatch,
                    {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType)}, this);
            f->SetFieldNo(def->FieldNo);
            if (def->Size > 0 && (f->DataType() == ftString || f->DataType() == ftBytes ||
                                  f->DataType() == ftVarBytes || f->DataType() == ftBCD))
                f->SetSize(def->Size);
            if (f->FieldKind == fkInternalCalc) FInternalCalcFields = true;
        } else {
            f->SetFieldNo(-1);
            // Calculated values lie one behind the other, each taking its data size plus one byte:
            // sizes 4 and 8 give offsets 0 and 5 and a total of 14.
            f->SetOffset(FCalcFieldsSize);
            FCalcFieldsSize += f->DataSize() + 1;
            if (f->FieldKind == fkLookup) {
                if (!f->LookupDataSet() || f->KeyFields.empty() || f->LookupKeyFields.empty() ||
                    f->LookupResultField.empty())
                    DatabaseErrorFmt(dbmsg::SLookupInfoError, {f->DisplayName()}, this);
                f->LookupKeyFieldList.clear();
                // The key names are resolved once here, so that CalcLookupValue need not search
                // for them on each record.
                GetFieldList(f->LookupKeyFieldList, f->KeyFields);
            }
        }
    }
}

Variant TDataSet::FieldValues(const std::string& fieldNames) const {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    // A single field gives its plain value, several give an array in the order of the names.
    if (list.size() == 1) return list[0]->AsVariant();
    std::vector<Variant> values;
    for (TField* f : list) values.push_back(f->AsVariant());
    return Variant(std::move(values));
}

bool TDataSet::GetFieldData(TField* field, void* buffer) {
    return GetFieldData(field->FieldNo(), buffer);
}

bool TDataSet::GetFieldData(int, void*) {
    return false;
}

void TDataSet::SetFieldData(TField*, const void*) {
    DatabaseError(dbmsg::SNotEditing, this);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) {
    return false;
}

int TDataSet::GetBlobFieldData(int, std::vector<uint8_t>& buffer) {
    buffer.clear();
    return 0;
}

void TDataSet::SetBlobFieldData(TField* field, const std::vector<uint8_t>&) {
    DatabaseErrorFmt(dbmsg::SFieldReadOnly, {field->DisplayName()}, this);
}

// ---- calculated and lookup fields ------------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    // With nothing to calculate, the state switch is skipped altogether.
    if (FCalcFieldsSize == 0 && !FInternalCalcFields && !OnCalcFields) return;
    TDataSetState old = SetTempState(dsCalcFields);
    TRecordBuffer oldCalc = FCalcBuffer;
    FCalcBuffer = buffer;
    try {
        CalculateFields(buffer);
    } catch (...) {
        // Left undone, fields would go on using this buffer, and the raised disable count would
        // keep later events from the controls.
        FCalcBuffer = oldCalc;
        RestoreState(old);
        throw;
    }
    FCalcBuffer = oldCalc;
    RestoreState(old);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    ClearCalcFields(buffer);
    for (int i = 0; i < Fields.Count(); ++i)
        if (Fields[i]->FieldKind == fkLookup) CalcLookupValue(Fields[i]);
    // Runs after the lookups, so that the handler can already use their values.
    DoEvent(OnCalcFields);
}

void TDataSet::CalcLookupValue(TField* field) {
    TDataSet* lookup = field->LookupDataSet();
    if (!lookup || !lookup->Active() || field->LookupKeyFieldList.empty()) return;
    std::vector<Variant> keys;
    for (TField* k : field->LookupKeyFieldList) {
        Variant v = k->AsVariant();
        if (v.IsNull()) return;  // no key, no value
        keys.push_back(std::move(v));
    }
    // One key is passed plain and several as an array, the form in which ScanForValues reads them.
    Variant key = keys.size() == 1 ? keys[0] : Variant(std::move(keys));
    // Lookup begins with CheckBrowseMode, so an edit pending in the lookup data set is posted or
    // cancelled by this.
    field->SetAsVariant(lookup->Lookup(field->LookupKeyFields, key, field->LookupResultField));
}

// ---- searching -------------------------------------------------------------------------------------

bool TDataSet::FieldMatches(TField* field, const Variant& value, TLocateOptions options) {
    if (value.IsNull()) return field->IsNull();
    if (field->IsNull()) return false;
    switch (field->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo: {
            std::string s = field->AsString();
            std::string v = value.AsString();
            // The field's text is cut to the length of the value: "Smith" against "Smi" compares
            // "Smi" with "Smi". An empty value therefore matches any text that is not null.
            if (options & loPartialKey) s = s.substr(0, v.size());
            return (options & loCaseInsensitive) ? AnsiSameText(s, v) : s == v;
        }
        case ftBoolean:
            return field->AsBoolean() == value.AsBoolean();
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return int64_t(field->AsInteger()) == value.AsInteger();
        case ftLargeint:
            return static_cast<TLargeintField*>(field)->AsLargeInt() == value.AsInteger();
        case ftCurrency:
        case ftBCD:
            return field->AsCurrency() == value.AsCurrency();
        case ftFloat:
            return field->AsFloat() == value.AsFloat();
        case ftDate:
        case ftTime:
        case ftDateTime:
            return field->AsDateTime() == value.AsDateTime();
        default:
            return field->AsString() == value.AsString();
    }
}

bool TDataSet::RecordFilterAccepts(TRecordBuffer buffer) {
    if (!FOnFilterRecord) return true;
    TDataSetState old = SetTempState(dsFilter);
    TRecordBuffer oldFilter = FFilterBuffer;
    // In state dsFilter the fields read this buffer, so the handler sees the record under test and
    // not the active one.
    FFilterBuffer = buffer;
    bool accept = true;
    try {
        FOnFilterRecord(this, accept);
    } catch (...) {
        // A failing handler never stops the walk: the error is the application's to show, and
        // the record's answer is what the handler had said so far.
        InternalHandleException();
    }
    FFilterBuffer = oldFilter;
    RestoreState(old);
    return accept;
}

// Walks from the first record until every field matches, comparing through the filter buffer. The
// match is left in the temporary buffer, where Locate and Lookup pick it up; the window of rows is
// not touched.
bool TDataSet::ScanForValues(const std::vector<TField*>& fields, const Variant& keyValues,
                             TLocateOptions options) {
    CursorPosChanged();
    TRecordBuffer buffer = TempBuffer();
    TDataSetState old = SetTempState(dsFilter);
    TRecordBuffer oldFilter = FFilterBuffer;
    FFilterBuffer = buffer;
    bool found = false;
    try {
        InternalFirst();
        while (!found && GetRecord(buffer, gmNext, true) == grOK) {
            found = true;
            for (size_t i = 0; i < fields.size() && found; ++i) {
                const Variant& v =
                    fields.size() == 1 ? (keyValues.IsArray() ? keyValues[0] : keyValues) : keyValues[int(i)];
                found = FieldMatches(fields[i], v, options);
            }
        }
    } catch (...) {
        FFilterBuffer = oldFilter;
        RestoreState(old);
        throw;
    }
    FFilterBuffer = oldFilter;
    RestoreState(old);
    return found;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    DoEvent(BeforeScroll);
    bool found = ScanForValues(fields, keyValues, options);
    if (found) {
        // On a match the cursor goes to that record and the window is rebuilt around it. Without
        // one the active row stays and AfterScroll does not fire.
        InternalSetToRecord(TempBuffer());
        Resync(rmExact | rmCenter);
        DoEvent(AfterScroll);
    }
    return found;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    // Gives a null value when nothing matches. Unlike Locate, this neither moves the active row
    // nor fires scroll events.
    if (!ScanForValues(fields, keyValues, 0)) return Variant();
    return TempBufferValues(resultFields);
}

Variant TDataSet::TempBufferValues(const std::string& resultFields) {
    Variant result;
    TDataSetState old = SetTempState(dsCalcFields);
    TRecordBuffer oldCalc = FCalcBuffer;
    FCalcBuffer = TempBuffer();
    try {
        // Computes the calculated and lookup fields of the record found, so that they can be asked
        // for as results as well.
        CalculateFields(TempBuffer());
        std::vector<TField*> out;
        GetFieldList(out, resultFields);
        if (out.size() == 1) {
            result = out[0]->AsVariant();
        } else {
            std::vector<Variant> values;
            for (TField* f : out) values.push_back(f->AsVariant());
            result = Variant(std::move(values));
        }
    } catch (...) {
        FCalcBuffer = oldCalc;
        RestoreState(old);
        throw;
    }
    FCalcBuffer = oldCalc;
    RestoreState(old);
    return result;
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    FFound = false;
    // The search starts beside the active row, not where reading ahead left the cursor; a restart
    // goes to one of the ends instead.
    UpdateCursorPos();
    CursorPosChanged();
    TRecordBuffer buffer = TempBuffer();
    if (restart) {
        if (goForward)
            InternalFirst();
        else
            InternalLast();
    }
    while (GetRecord(buffer, goForward ? gmNext : gmPrior, true) == grOK) {
        // The handler decides here whether or not Filtered is set; without a handler the first
        // record read is accepted.
        if (RecordFilterAccepts(buffer)) {
            FFound = true;
            break;
        }
    }
    if (FFound) {
        InternalSetToRecord(buffer);
        Resync(rmExact | rmCenter);
        DoEvent(AfterScroll);
    }
    return FFound;
}

// ---- filter properties -------------------------------------------------------------------------------

void TDataSet::SetFiltered(bool value) {
    if (FActive) {
        // A pending edit is settled while the old setting still holds; First then rebuilds the
        // window under the new one.
        CheckBrowseMode();
        FFiltered = value;
        First();
    } else {
        FFiltered = value;
    }
}

void TDataSet::SetFilterText(const std::string& text) {
    if (FActive) CheckBrowseMode();
    FFilterText = text;
    // While Filtered is off the text is just stored, and the position stays.
    if (FActive && FFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    if (FActive) CheckBrowseMode();
    FFilterOptions = options;
    if (FActive && FFiltered) First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (FActive) CheckBrowseMode();
    FOnFilterRecord = std::move(handler);
    if (FActive && FFiltered) First();
}

}  // namespace framework

// ---- BLOB streams, block reads, state values ------------------------------------------------------

namespace framework {

namespace {

// A BLOB value held in memory; writes go back to the field at once.
class TDataSetBlobStream : public TMemoryStream {
public:
    TDataSetBlobStream(TDataSet* dataSet, TField* field, TBlobStreamMode mode)
        : FDataSet(dataSet), FField(field), FMode(mode) {
        // Mode bmWrite starts with an empty stream; the other modes load the stored value and go
        // back to its start.
        if (mode != bmWrite) {
            std::vector<uint8_t> data;
            int n = dataSet->GetBlobFieldData(field->FieldNo(), data);
            if (n > 0) TMemoryStream::Write(data.data(), n);
            Seek(0, soFromBeginning);
        }
        // Until now Write and SetSize passed straight to the memory stream, so that loading
        // neither fails in read mode nor stores the value back.
        FReady = true;
        // Opening for writing empties the stored value at once, even if nothing is written
        // afterwards.
        if (mode == bmWrite) Store();
    }
    int32_t Write(const void* buffer, int32_t count) override {
        if (!FReady) return TMemoryStream::Write(buffer, count);
        if (FMode == bmRead) throw EStreamError("Cannot write to a read-only BLOB stream");
        int32_t n = TMemoryStream::Write(buffer, count);
        // The whole value is stored after each write, so the field matches the stream without a
        // closing step; many small writes copy the value many times.
        Store();
        if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->Modified = true;
        return n;
    }
    void SetSize(int64_t newSize) override {
        if (!FReady) return TMemoryStream::SetSize(newSize);
        if (FMode == bmRead) throw EStreamError("Cannot write to a read-only BLOB stream");
        TMemoryStream::SetSize(newSize);
        Store();
    }

private:
    void Store() {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(Memory());
        FDataSet->SetBlobFieldData(FField, std::vector<uint8_t>(p, p + Size()));
    }
    // Borrowed: the data set and the field have to outlive the stream.
    TDataSet* FDataSet;
    TField* FField;
    TBlobStreamMode FMode;
    bool FReady = false;  // false while the stream is filled with the stored value
};

}  // namespace

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    // Any mode that can write needs a record being edited or inserted; reading is allowed in every
    // state.
    if (mode != bmRead && FState != dsEdit && FState != dsInsert) DatabaseError(dbmsg::SNotEditing, this);
    return std::make_unique<TDataSetBlobStream>(this, field, mode);
}

void TDataSet::Next() {
    if (FBlockReadSize > 0)
        BlockReadNext();
    else
        MoveBy(1);
}

void TDataSet::SetBlockReadSize(int value) {
    if (value > 0) {
        CheckActive();
        CheckBrowseMode();
        SetState(dsBlockRead);
    } else if (FState == dsBlockRead) {
        // Cleared before the window is rebuilt, so that Next goes back to MoveBy.
        FBlockReadSize = 0;
        SetState(dsBrowse);
        // The controls have seen nothing of the records passed meanwhile.
        Resync(0);
        return;
    }
    FBlockReadSize = std::max(value, 0);
}

// A light form of MoveBy(1): it fires no scroll events and settles no edit. The shift is 1 only
// when a full window lost its top row, as there.
void TDataSet::BlockReadNext() {
    bool full = FRecordCount == FBufferCount;
    if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
        DataEvent(deDataSetScroll, 0);
    } else if (GetNextRecord()) {
        FActiveRecord = FRecordCount - 1;
        DataEvent(deDataSetScroll, full ? 1 : 0);
    } else {
        FEOF = true;
    }
}

// Reads the field as it appears in another state, for example dsNewValue, and puts the state back
// on both paths. Since SetTempState sends no event, the controls do not notice.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
    TDataSetState old = SetTempState(state);
    try {
        Variant v = field->AsVariant();
        RestoreState(old);
        return v;
    } catch (...) {
        RestoreState(old);
        throw;
    }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
    TDataSetState old = SetTempState(state);
    try {
        field->SetAsVariant(value);
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    // Without a descendant that knows its links, the answer is two empty lists, whatever the
    // caller passed in.
    masterFields.clear();
    detailFields.clear();
}

}  // namespace framework
