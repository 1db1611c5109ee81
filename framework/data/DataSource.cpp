/*
 * Passes a dataset's events to the links attached to it and keeps each link's row window in step
 * with the dataset's buffers. An event enters at the source's DataEvent and goes to control links
 * before detail links; each link then adjusts its own state and calls its virtual handlers. State
 * changes take a separate path: UpdateState derives a new state from the dataset, and handlers run
 * only if it differs from the stored one. Adding, removing, activating or resizing a link makes
 * the dataset recount its buffers, so a link's window is recomputed after that and not before.
 */
#include "framework/data/DataSource.h"

#include <algorithm>
#include <utility>

#include "framework/core/SysUtils.h"

namespace framework {

// ---- TDataSource ---------------------------------------------------------------------------------

TDataSource::~TDataSource() {
    // Loops over a copy because SetDataSource(nullptr) calls back into RemoveDataLink, which
    // erases from FDataLinks.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->SetDataSource(nullptr);
    if (FDataSet) FDataSet->RemoveDataSource(this);
    FDataSet = nullptr;
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
    // Walk up the masters of the dataset: reaching this source again would close a circle.
    int guard = 0;
    const TDataSource* source = dataSet ? dataSet->GetDataSource() : nullptr;
    // The limit ends the walk if the masters form a circle that does not pass through this source.
    while (source && guard++ < 1000) {
        if (source == this) return true;
        source = source->FDataSet ? source->FDataSet->GetDataSource() : nullptr;
    }
    return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == FDataSet) return;
    // Checked before anything changes, so a refused dataset leaves the present connection intact.
    if (dataSet && IsLinkedTo(dataSet)) DatabaseError(dbmsg::SCircularDataLink);
    if (FDataSet) FDataSet->RemoveDataSource(this);
    FDataSet = dataSet;
    if (FDataSet) FDataSet->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value) {
    FEnabled = value;
    UpdateState();
}

void TDataSource::Edit() {
    if (AutoEdit && FDataSet && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::UpdateState() {
    SetState(FEnabled && FDataSet ? FDataSet->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
    if (FState == value) return;
    // Stored before the links are told, because their UpdateState reads State() back from this
    // source.
    FState = value;
    NotifyLinkTypes(deUpdateState, 0, false);
    NotifyLinkTypes(deUpdateState, 0, true);
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyLinkTypes(TDataEvent event, intptr_t info, bool detailLinks) {
    // A handler may attach or detach links, so the loop runs over a copy; a link added meanwhile
    // does not get this event.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
        if (link->IsDetailLink() == detailLinks) link->DataEvent(event, info);
}

void TDataSource::NotifyDetailLinks(TDataEvent event, intptr_t info) {
    if (FState != dsInactive) NotifyLinkTypes(event, info, true);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    // Handled ahead of the inactive test, since this is the event that brings the source out of
    // dsInactive.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == dsInactive) return;
    // Controls first, then the detail datasets that follow this one.
    NotifyLinkTypes(event, info, false);
    NotifyLinkTypes(event, info, true);
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

void TDataSource::AddDataLink(TDataLink* link) {
    FDataLinks.push_back(link);
    if (FDataSet) FDataSet->SetBufferCountFromLinks();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    // Erased before the dataset recounts, so the leaving link's size no longer matters and a
    // failed read cannot leave it in the list.
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    if (FDataSet) FDataSet->SetBufferCountFromLinks();
}

// ---- TDataLink ---------------------------------------------------------------------------------------

TDataLink::~TDataLink() {
    TDataSource* old = std::exchange(FDataSource, nullptr);
    if (!old) return;
    try {
        old->RemoveDataLink(this);
    } catch (...) {
        // Gone from the source all the same (see SetDataSource); a destructor raises nothing.
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == FDataSource) return;
    // The link leaves its source first: whatever the source's data set meets as it sizes its
    // buffers anew (a read that fails), the link is no longer the source's and is raised here.
    if (TDataSource* old = std::exchange(FDataSource, nullptr)) old->RemoveDataLink(this);
    FDataSource = source;
    if (FDataSource) FDataSource->AddDataLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
    if (FReadOnly == value) return;
    FReadOnly = value;
    UpdateState();
}

void TDataLink::UpdateState() {
    TDataSet* ds = DataSet();
    SetActive(FDataSource && FDataSource->Enabled() && ds && ds->Active() && ds->State() != dsInactive);
    TDataSetState st = FDataSource ? FDataSource->State() : dsInactive;
    // A read-only link does not report editing even while the dataset is being edited through
    // another link. FActive must already be up to date here, hence SetActive first.
    SetEditing(FActive && !FReadOnly && (st == dsEdit || st == dsInsert || st == dsSetKey));
}

void TDataLink::SetActive(bool value) {
    if (FActive == value) return;
    FActive = value;
    if (value) {
        FFirstRecord = 0;
        if (TDataSet* ds = DataSet()) ds->SetBufferCountFromLinks();
        UpdateRange();
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (FEditing == value) return;
    FEditing = value;
    EditingChanged();
}

void TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (!ds) return;
    // The window must hold the active record and lie inside the dataset's buffers.
    int active = ds->FActiveRecord;
    int lo = std::max(0, active - FBufferCount + 1);
    // It also stops at the last record held, so that it shows as many records as it can.
    int hi = std::min(active, std::max(0, ds->FRecordCount - FBufferCount));
    // The upper bound is raised to lo because std::clamp requires ordered bounds. With 5 rows, 10
    // records and active record 6, lo is 2 and hi is 5, so a first row of 0 becomes 2 and a first
    // row of 4 stays.
    FFirstRecord = std::clamp(FFirstRecord, lo, std::max(lo, hi));
}

int TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    return FActive && ds ? ds->FActiveRecord - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int value) {
    TDataSet* ds = DataSet();
    if (!FActive || !ds) return;
    int index = value + FFirstRecord;
    // Moves only the dataset's buffer index: no event is sent and nothing is fetched. A grid uses
    // this to read each row's fields and must put the old row back afterwards. The max lets row 0
    // be chosen when there are no records.
    if (index >= 0 && index < std::max(ds->FRecordCount, 1)) ds->FActiveRecord = index;
}

void TDataLink::SetBufferCount(int value) {
    if (value < 1) value = 1;
    if (FBufferCount == value) return;
    FBufferCount = value;
    // An inactive link just remembers the size; SetActive has the buffers counted once the link
    // becomes active.
    if (FActive) {
        if (TDataSet* ds = DataSet()) ds->SetBufferCountFromLinks();
        UpdateRange();
    }
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (!FActive || !ds) return 0;
    return std::clamp(ds->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource) FDataSource->Edit();
    // The dataset's state change has come back through UpdateState by now, so FEditing tells
    // whether the request succeeded.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent drops field and record changes, so the control's own write does not
    // reload it halfway through. It is cleared on an exception too, or the link would stay deaf to
    // them.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
            UpdateRange();
            DataSetChanged();
            break;
        case deLayoutChange:
            UpdateRange();
            LayoutChanged();
            break;
        case deDataSetScroll: {
            // info: how far the dataset's buffer contents moved up. The link keeps its rows on the
            // same records where it can and reports how far its own window moved.
            int shift = int(info);
            int before = FFirstRecord;
            FFirstRecord -= shift;
            UpdateRange();
            // Example: a 3-row link at first row 0, with 6 buffers that moved up 2 and active
            // record 5. The first row becomes -2, UpdateRange makes it 3, and the distance is 3 +
            // 2 - 0 = 5 records.
            DataSetScrolled(FFirstRecord + shift - before);
            break;
        }
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(reinterpret_cast<TField*>(info));
            break;
        default:
            break;
    }
}

// ---- TFieldDataLink ------------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (FFieldName == name) return;
    FFieldName = name;
    UpdateField();
}

void TFieldDataLink::SetField(TField* value) {
    if (FField == value) return;
    FField = value;
    FModified = false;
    if (OnDataChange) OnDataChange(Control);
    if (OnEditingChange) OnEditingChange(Control);
}

void TFieldDataLink::UpdateField() {
    TDataSet* ds = DataSet();
    // Dropping the old field first means no stale pointer remains if the lookup raises, and the
    // control is refreshed even when the same field is found again.
    SetField(nullptr);
    if (Active() && ds && !FFieldName.empty()) SetField(ds->FieldByName(FFieldName));
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && FField && FField->CanModify();
}

bool TFieldDataLink::Edit() {
    if (CanModify()) TDataLink::Edit();
    return Editing();
}

void TFieldDataLink::Reset() {
    // A null field stands for the whole record, so it passes the field test in RecordChanged,
    // reloads the control and clears FModified.
    RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange(Control);
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange(Control);
}

void TFieldDataLink::FocusControl(TField*) {}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
    if (field && field != FField) return;
    if (OnDataChange) OnDataChange(Control);
    // Cleared after the handler, so a control that calls Modified while loading the value does not
    // count as changed.
    FModified = false;
}

void TFieldDataLink::UpdateData() {
    if (!FModified) return;
    if (FField && OnUpdateData) OnUpdateData(Control);
    // Not reached if OnUpdateData raises, so the change stays pending for the next attempt.
    FModified = false;
}

// ---- TMasterDataLink ------------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& names) {
    if (FFieldNames == names) return;
    FFieldNames = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    FFields.clear();
    if (Active() && DataSet()) {
        try {
            DataSet()->GetFieldList(FFields, FFieldNames);
        } catch (const EDatabaseError&) {
            FFields.clear();
            throw;
        }
    }
    // An active link without field names takes the disable branch as well, because its field list
    // is empty.
    if (FDetail && FDetail->Active() && !FDetail->ControlsDisabled()) {
        if (Active() && !FFields.empty()) {
            if (OnMasterChange) OnMasterChange(this);
        } else if (OnMasterDisable) {
            OnMasterDisable(this);
        }
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (!FDetail || !FDetail->Active() || FFields.empty()) return;
    // Key values being typed in dsSetKey are not a record to follow. Otherwise a null field or a
    // link field counts: with FieldNames "N", a change to N fires OnMasterChange and a change to
    // Text does not.
    if (DataSource() && DataSource()->State() != dsSetKey &&
        (!field || std::find(FFields.begin(), FFields.end(), field) != FFields.end()))
        if (OnMasterChange) OnMasterChange(this);
}

}  // namespace framework
