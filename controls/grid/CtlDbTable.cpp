/*
 * Shows the records of a dataset as rows of a scrolling grid and lets one cell at a time be edited
 * in place. Keys, clicks and scroll messages become moves of the dataset, and its answers come
 * back through the data link's notices, which set the active row and repaint; FNoLinkFeedback
 * keeps the two directions from feeding each other. LayoutColumns gives the shown columns their
 * places on screen, and painting, hit testing and sideways scrolling read that result, so it has
 * to run after columns move or change width. Values pass from field to cell in FieldToCellData and
 * back in CellDataToField, with StartEditing and StopEditing around the life of the editor. Clicks
 * and the always-editing option open the editor by a posted message, so that it starts only after
 * the current message has been handled.
 */
#include "controls/grid/CtlDbTable.h"

#include "controls/grid/CtlTablePaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "controls/entry/CtlCommands.h"
#include "controls/entry/CtlDates.h"
#include "controls/entry/CtlMessages.h"
#include "framework/graphics/Gdi.h"
#include "framework/stdctrls/Dialogs.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Resources.h"

namespace grid {

using namespace framework;

namespace {

// A string entry value keeps its length in its first byte, so 255 characters is the most it can
// carry.
constexpr int MaxShortString = 255;
// The narrowest width, in pixels, that dragging a divider can give a column; the mouse handlers
// hold the sizing line to it.
constexpr int MinColumnWidth = 4;
// A divider can be grabbed from this many pixels on either side: one at X 100 answers to 96
// through 104.
constexpr int DividerSlack = 4;

// A record being inserted counts as being edited, so cell values can be written to it without a
// separate call to Edit.
bool IsEditState(TDataSetState S) {
    return S == dsEdit || S == dsInsert;
}

// The field types the entry conversions below can carry both ways. For any other type
// FieldToCellData hands an entry cell a zero-filled value, and StartEditing refuses to open unless
// the cell itself says it handles the field.
bool FieldTypeEditable(TFieldType T) {
    switch (T) {
        case ftString:
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBoolean:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftWideString:
            return true;
        default:
            return false;
    }
}

// ---- Entry values in and out of fields ----

void PutBytes(entry::TCtlEntryValue& V, const void* P, size_t N) {
    V.Bytes.assign(static_cast<const uint8_t*>(P), static_cast<const uint8_t*>(P) + N);
}

// A value shorter than four bytes reads as 0, which is not the -1 that marks an empty date or
// time. The bytes are copied with memcpy because a byte vector promises no type or alignment for
// an int32_t.
int32_t Int32Of(const entry::TCtlEntryValue& V) {
    int32_t X = 0;
    if (V.Bytes.size() >= 4) std::memcpy(&X, V.Bytes.data(), 4);
    return X;
}

// The bytes are read by the value's own data type, not by the field it goes to. A value with too
// few bytes for its type gives 0, and integer types are widened from their integer reading. dtReal
// is held as a plain 8-byte double, just as FieldToEntry writes it.
double EntryAsDouble(const entry::TCtlEntryValue& V) {
    using namespace entry;
    switch (V.DataType) {
        case dtReal:
        case dtDouble:
            if (V.Bytes.size() >= 8) {
                double D;
                std::memcpy(&D, V.Bytes.data(), 8);
                return D;
            }
            return 0;
        case dtSingle:
            if (V.Bytes.size() >= 4) {
                float F;
                std::memcpy(&F, V.Bytes.data(), 4);
                return F;
            }
            return 0;
        case dtExtended: {
            TCtlRangeRec R;
            std::copy_n(V.Bytes.begin(), std::min<size_t>(10, V.Bytes.size()), R.Bytes);
            return static_cast<double>(R.AsExtended());
        }
        case dtComp:
            if (V.Bytes.size() >= 8) {
                int64_t I;
                std::memcpy(&I, V.Bytes.data(), 8);
                return static_cast<double>(I);
            }
            return 0;
        default:
            return CtlIsIntegerType(V.DataType) ? CtlValueAsInteger(V) : 0;
    }
}

int32_t EntryAsInteger(const entry::TCtlEntryValue& V) {
    if (entry::CtlIsIntegerType(V.DataType)) return entry::CtlValueAsInteger(V);
    if (entry::CtlIsFloatType(V.DataType)) return static_cast<int32_t>(std::lround(EntryAsDouble(V)));
    return V.Bytes.empty() ? 0 : V.Bytes[0];
}

// Only character and string values have text here; any other type gives an empty string.
std::string EntryAsString(const entry::TCtlEntryValue& V) {
    if (V.DataType == entry::dtChar)
        return V.Bytes.empty() ? std::string() : std::string(1, char(V.Bytes[0]));
    if (V.DataType != entry::dtString || V.Bytes.empty()) return {};
    // The length byte is not believed beyond the bytes present: for the three bytes 5, 'a', 'b'
    // the length is min(5, 2) = 2 and the text is "ab".
    const size_t N = std::min<size_t>(V.Bytes[0], V.Bytes.size() - 1);
    return std::string(reinterpret_cast<const char*>(V.Bytes.data()) + 1, N);
}

// The field's value in the cell's data type and size.
entry::TCtlEntryValue FieldToEntry(TField* F, uint8_t Type, int Size) {
    using namespace entry;
    TCtlEntryValue V;
    V.DataType = Type;
    // String, character and boolean cases write into this zero-filled buffer of the cell's size,
    // so they must check that it is not empty. The numeric, date and time cases replace it with a
    // buffer of their type's own width, whatever Size says.
    V.Bytes.assign(static_cast<size_t>(std::max(Size, 0)), 0);
    switch (Type) {
        case dtString: {
            const std::string S = F->EditText();
            // One byte of the buffer goes to the length, so a cell of size 11 takes at most 10
            // characters of a 20 character text. The empty buffer is counted as 0 here and left
            // before anything is written to it.
            const size_t N = std::min<size_t>(
                {S.size(), V.Bytes.empty() ? 0 : V.Bytes.size() - 1, size_t(MaxShortString)});
            if (V.Bytes.empty()) break;
            V.Bytes[0] = static_cast<uint8_t>(N);
            std::copy_n(S.begin(), N, V.Bytes.begin() + 1);
            break;
        }
        case dtChar: {
            const std::string S = F->EditText();
            // A character cell has no way to hold an empty text, so a space stands for it.
            if (!V.Bytes.empty()) V.Bytes[0] = S.empty() ? ' ' : static_cast<uint8_t>(S[0]);
            break;
        }
        case dtBoolean:
        case dtYesNo:
            if (!V.Bytes.empty()) V.Bytes[0] = F->AsBoolean() ? 1 : 0;
            break;
        case dtReal:
        case dtDouble: {
            const double D = F->AsFloat();
            PutBytes(V, &D, 8);
            break;
        }
        case dtSingle: {
            const float S = static_cast<float>(F->AsFloat());
            PutBytes(V, &S, 4);
            break;
        }
        case dtExtended: {
            TCtlRangeRec R;
            R.SetExtended(F->AsFloat());
            PutBytes(V, R.Bytes, 10);
            break;
        }
        case dtComp: {
            // The comp type holds a 64-bit whole number, so a fraction is rounded and not cut: 2.5
            // is stored as 3.
            const int64_t I = std::llround(F->AsFloat());
            PutBytes(V, &I, 8);
            break;
        }
        case dtDate: {
            // -1 marks a date that is not there. CellDataToField turns the same mark back into a
            // cleared field, so a null survives being shown and saved.
            const int32_t Day = F->IsNull() ? -1 : CtlDateTimeToDate(F->AsDateTime());
            PutBytes(V, &Day, 4);
            break;
        }
        case dtTime: {
            // The same -1 mark is used for a missing time; 0 could not serve, since it is a time
            // of its own.
            const int32_t Seconds = F->IsNull() ? -1 : CtlDateTimeToTime(F->AsDateTime());
            PutBytes(V, &Seconds, 4);
            break;
        }
        default:
            // CtlIntegerValue supplies the whole value, type and bytes together. A type that
            // matches no case and is no integer leaves as the zero-filled buffer.
            if (CtlIsIntegerType(Type)) V = CtlIntegerValue(Type, F->AsInteger());
            break;
    }
    return V;
}

}  // namespace

// ---- Resources ----

void CtlRegisterDbTableResources() {
    // Each grid's constructor calls this function; the flag lets the registration run a single
    // time, even when the first grids are made on different threads.
    static std::once_flag Once;
    std::call_once(Once, [] {
        // 6 x 11 glyphs on white (transparent): an arrow, an editing bar, an insert star.
        auto Glyph = [](void (*Draw)(TCanvas&)) {
            // The painter returned here outlives the call of Glyph, so the drawing function is
            // captured by value. White is the background because the constructor adds the glyphs
            // to the image list with white as the mask colour.
            return [Draw](TBitmap& B) {
                B.SetPixelFormat(pf24bit);
                B.SetSize(6, 11);
                B.Canvas().Brush.Color = clWhite;
                B.Canvas().FillRect(Rect(0, 0, 6, 11));
                Draw(B.Canvas());
            };
        };
        RegisterBitmapResource("CTLDBARROW", Glyph([](TCanvas& C) {
                                   // Four columns of 7, 5, 3 and 1 pixels, each centred on row 5,
                                   // make a triangle that points right.
                                   for (int I = 0; I < 4; ++I)
                                       for (int Y = 2 + I; Y <= 8 - I; ++Y) C.SetPixel(1 + I, Y, clBlack);
                               }));
        RegisterBitmapResource("CTLDBEDIT", Glyph([](TCanvas& C) {
                                   // A vertical bar on column 2 from row 1 to 9, with a pixel to
                                   // either side of both ends, as in a text cursor.
                                   for (int Y = 1; Y <= 9; ++Y) C.SetPixel(2, Y, clBlack);
                                   for (int X = 1; X <= 3; X += 2) {
                                       C.SetPixel(X, 1, clBlack);
                                       C.SetPixel(X, 9, clBlack);
                                   }
                               }));
        RegisterBitmapResource("CTLDBINSERT", Glyph([](TCanvas& C) {
                                   // Four strokes of five pixels cross at (2, 5): one down, one
                                   // across and the two diagonals.
                                   for (int I = 0; I < 5; ++I) {
                                       C.SetPixel(2, 3 + I, clBlack);
                                       C.SetPixel(I, 5, clBlack);
                                       C.SetPixel(I, 3 + I, clBlack);
                                       C.SetPixel(4 - I, 3 + I, clBlack);
                                   }
                               }));
        CtlRegisterMoveCursor("CTLCOLUMNMOVECURSOR", crCtlColumnMove, false);
    });
}

// ---- Columns ----

TCtlCustomDbTable* TCtlDbTableColumn::Grid() const {
    // Gives null when the column sits in a table of another kind or in none, so callers test the
    // result before they use it.
    return dynamic_cast<TCtlCustomDbTable*>(Table());
}

// Finds the field by name at the first call and keeps it. The search waits until the dataset is
// open or has persistent fields, because default fields do not exist before that. FreeNotification
// has the grid told when the field is destroyed, so that Notification can drop the kept pointer. A
// name that is not found is looked up again at the next call.
TField* TCtlDbTableColumn::Field() {
    TCtlCustomDbTable* G = Grid();
    if (!FField && !FDataField.empty() && G) {
        TDataSet* DS = G->DataLink().DataSet();
        if (DS && (DS->Active() || !DS->DefaultFields())) FField = DS->FindField(FDataField);
        if (FField) FField->FreeNotification(G);
    }
    return FField;
}

// Looks the name up at once and, when a field is found, stores the dataset's own spelling of it.
// An unknown name is kept as given, so that Field can still find it once the dataset offers such a
// field. While the form loads the name is only stored, and the cached field is dropped in each
// case where none is found.
void TCtlDbTableColumn::SetDataField(const std::string& Value) {
    TCtlCustomDbTable* G = Grid();
    TField* Found = nullptr;
    if (G && G->DataLink().DataSet() && !(G->ComponentState() & csLoading) && !Value.empty())
        Found = G->DataLink().DataSet()->FindField(Value);
    FDataField = Found ? Found->FieldName : Value;
    FField = Found;
    if (Found) Found->FreeNotification(G);
}

void TCtlDbTableColumn::SetDateOrTime(TDateOrTime Value) {
    if (Value == FDateOrTime) return;
    // This has to be stored before the cell is adapted: for a date-time field AdaptCellToField
    // asks the column for this very setting to choose between a date and a time cell.
    FDateOrTime = Value;
    TCtlCustomDbTable* G = Grid();
    if (G && !(G->ComponentState() & csLoading) && Field() && DefaultCell())
        G->AdaptCellToField(Field(), DefaultCell());
}

void TCtlDbTableColumn::Assign(TPersistent* Source) {
    TCtlTableColumn::Assign(Source);
    if (auto* Other = dynamic_cast<TCtlDbTableColumn*>(Source)) {
        // The name is copied and looked up anew instead of taking over the cached field, which may
        // belong to the dataset of another grid.
        SetDataField(Other->FDataField);
        SetDateOrTime(Other->FDateOrTime);
    }
}

// The stream carries no item names, so the order of the writes is the format: width, hidden, field
// name, date or time, a flag for a cell and, only if the flag is true, the cell's reference.
// ReadDbData has to read the same items in the same order.
void TCtlDbTableColumns::WriteDbData(TWriter* Writer) const {
    Writer->WriteListBegin();
    for (int32_t I = 0; I < Count(); ++I) {
        TCtlDbTableColumn* C = Column(I);
        Writer->WriteInteger(C->Width());
        Writer->WriteBoolean(C->Hidden());
        Writer->WriteString(C->DataField());
        Writer->WriteInteger(C->DateOrTime());
        Writer->WriteBoolean(C->DefaultCell() != nullptr);
        if (C->DefaultCell()) Writer->WriteString(CtlComponentReference(C->DefaultCell()));
    }
    Writer->WriteListEnd();
}

void TCtlDbTableColumns::ReadDbData(TReader* Reader) {
    Reader->ReadListBegin();
    Clear();
    // A cell named in the stream may not have been loaded yet. Its name is kept together with the
    // column, and Loaded resolves the pairs when the components are there.
    auto& Pending = BeginPendingNames();
    while (!Reader->EndOfList()) {
        // The unique_ptr frees the column if one of the reads raises before the column has been
        // handed to the list.
        auto C = std::make_unique<TCtlDbTableColumn>(Table());
        C->SetWidth(Reader->ReadInteger());
        C->SetHidden(Reader->ReadBoolean());
        C->SetDataField(Reader->ReadString());
        // A number other than dtUseTime is read as dtUseDate, so the setting ends up with one of
        // the two known values whatever the stream holds.
        C->SetDateOrTime(Reader->ReadInteger() == dtUseTime ? dtUseTime : dtUseDate);
        if (Reader->ReadBoolean()) Pending.push_back({Reader->ReadString(), C.get()});
        Append(C.release());
    }
    Reader->ReadListEnd();
}

// Turns a column number into its position among the columns laid out now, or -1 when it is not
// among them. With hidden or scrolled columns the two differ: if columns 0, 3 and 4 are laid out,
// column 3 is at position 1. The move-drag state holds positions, while the rest of the grid
// mostly passes column numbers.
int32_t TCtlVisibleColumns::IndexOf(int32_t Col) const {
    auto It = std::find(FItems.begin(), FItems.end(), Col);
    return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

// ---- Data link ----

bool TCtlDbTableDataLink::AddMapping(const std::string& FieldName) {
    // A name without a field adds nothing and returns false. The map therefore holds only the
    // fields that were found, and its indexes part from the column numbers as soon as one column
    // names a field the dataset lacks.
    TDataSet* DS = DataSet();
    TField* F = DS && !FieldName.empty() ? DS->FindField(FieldName) : nullptr;
    if (!F) return false;
    if (MapCount() >= MapLimit()) CtlTableError(SCtlTooManyColumns);
    // The map keeps the field's position in the dataset and not a pointer to it, so it has to be
    // cleared and rebuilt when fields or columns change.
    FFieldMap.push_back(F->Index());
    F->FreeNotification(FGrid);
    FMapBuilt = true;
    return true;
}

TField* TCtlDbTableDataLink::MappedField(int32_t Index) const {
    // An index outside the map is an error, while a stored position beyond the dataset's present
    // fields gives null.
    if (Index < 0 || Index >= MapCount()) CtlTableError(SCtlInvalidFieldIndex);
    TDataSet* DS = DataSet();
    const int32_t Pos = FFieldMap[static_cast<size_t>(Index)];
    return DS && Pos < DS->FieldCount() ? DS->Fields[Pos] : nullptr;
}

void TCtlDbTableDataLink::ClearMapping() {
    FFieldMap.clear();
    FMapBuilt = false;
}

// Without a dataset the fields count as default ones, so no column is treated as bound to a
// persistent field.
bool TCtlDbTableDataLink::DefaultFields() const {
    return !DataSet() || DataSet()->DefaultFields();
}

// Undoes in two stages. With a cell edit pending, only that edit goes: the editor closes unsaved
// and the record keeps its other changes. Without one, the whole record is cancelled.
// KeyDownMessage calls it a second time when Escape should undo both.
void TCtlDbTableDataLink::Reset() {
    if (FEditPending)
        RecordChanged(nullptr);
    else if (DataSet())
        DataSet()->Cancel();
}

void TCtlDbTableDataLink::ActiveChanged() {
    FGrid->LinkActive(Active());
}
void TCtlDbTableDataLink::DataSetChanged() {
    FGrid->DataSetChangedNotice();
    FEditPending = false;
}
void TCtlDbTableDataLink::DataSetScrolled(int Distance) {
    FGrid->DataSetScrolledNotice(Distance);
}
void TCtlDbTableDataLink::EditingChanged() {
    FGrid->EditingChangedNotice();
}
void TCtlDbTableDataLink::LayoutChanged() {
    FGrid->LayoutChanged();
}
void TCtlDbTableDataLink::RecordChanged(TField* Field) {
    // While UpdateData runs, field changes come from the grid's own writing. Answering them would
    // make RecordChangedNotice close the editor whose value is just being saved.
    if (Field && FUpdating) return;
    FGrid->RecordChangedNotice(Field);
    FEditPending = false;
}
// Moves the open editor's value into the record when the dataset asks for outstanding data. The
// guard clears both flags on every way out, so neither an exception from a conversion nor Abort
// can leave the link ignoring field changes. A value the editor refuses ends in Abort, which stops
// the operation that asked.
void TCtlDbTableDataLink::UpdateData() {
    FUpdating = true;
    struct Done {
        TCtlDbTableDataLink* L;
        ~Done() {
            L->FUpdating = false;
            L->FEditPending = false;
        }
    } Guard{this};
    if (FEditPending && !FGrid->SaveEditedValue()) Abort();
}

// ---- Grid: construction ----

TCtlCustomDbTable::TCtlCustomDbTable(TComponent* AOwner) : TCtlTableAncestor(AOwner) {
    CtlRegisterDbTableResources();
    FPens = std::make_unique<TCtlGridPenSet>();
    // The pens, colours and columns report their changes through these callbacks; Quiet keeps them
    // from repainting a grid that is still loading or already going away.
    FPens->SetChangeNotice([this](TObject*) {
        if (!Quiet()) Invalidate();
    });
    FColors = std::make_unique<TCtlTableColors>();
    FColors->OnChange = [this](TObject*) {
        if (!Quiet()) Invalidate();
    };
    FColumns = std::make_unique<TCtlDbTableColumns>(this);
    FColumns->SetChangeNotice(
        [this](TObject*, int32_t C1, int32_t C2, TCtlTblActions A) { ColumnsChanged(C1, C2, A); });
    FCommandTable = entry::CtlGetMessage(SCtlGridTable);
    FIndicators = std::make_unique<TImageList>(nullptr);
    FIndicators->Width = 6;
    FIndicators->Height = 11;
    // The order sets the image numbers that PaintRow draws by: 0 for the arrow, 1 for editing and
    // 2 for inserting.
    for (const char* Name : {"CTLDBARROW", "CTLDBEDIT", "CTLDBINSERT"}) {
        TBitmap B;
        LoadBitmapResource(B, Name);
        FIndicators->AddMasked(&B, clWhite);
    }
    FLink = std::make_unique<TCtlDbTableDataLink>(this);
    SetBounds(Left(), Top(), 300, 100);
    SetParentColor(false);
    SetColor(clBtnFace);
    SetTabStop(true);
    ControlStyle |= csCaptureMouse | csOpaque | csDoubleClicks;
}

TCtlCustomDbTable::~TCtlCustomDbTable() {
    // Set first, because letting go of the data source calls back into the grid, and LinkActive
    // and the notices return at once when they see it.
    FDestroying = true;
    if (auto* Cell = FHeaderCell) {
        // The member is cleared before the cell is released, so that a call coming back from the
        // cell finds no header cell here.
        FHeaderCell = nullptr;
        Cell->ReleaseUser();
    }
    // The grid goes whatever its data set meets as it lets go (a read of a table whose disk
    // fails): the failure is told as any other, never raised out of the destructor.
    try {
        FLink->SetDataSource(nullptr);
    } catch (...) {
        if (Application) Application->HandleException(this);
    }
    FColumns.reset();
    FLink.reset();
}

// True while the form loads and while the grid is destroyed. Repaints, change notices and most
// events are held back by it, since columns and cells may then be only half there.
bool TCtlCustomDbTable::Quiet() const {
    return FDestroying || (ComponentState() & csLoading);
}

bool TCtlCustomDbTable::HasDataSet() const {
    return FLink && FLink->DataSource() && FLink->DataSet();
}

bool TCtlCustomDbTable::DataSetEditing() const {
    return HasDataSet() && IsEditState(DataSet()->State());
}

// Returns how many records the dataset really moved, which is less than asked at either end and 0
// without a dataset. StepDown and TabPastEnd tell from a 0 that there was no further record.
int TCtlCustomDbTable::MoveBy(int Distance) {
    return HasDataSet() ? DataSet()->MoveBy(Distance) : 0;
}

bool TCtlCustomDbTable::TakesInserts() {
    // The link is tested for being active before the dataset is asked, so DataSet() is not used
    // here without one.
    return HasOption(dtoAllowInserts) && FAccess == otxNormal && FLink->Active() && !FLink->ReadOnly() &&
           DataSet()->CanModify();
}

// Goes to the next record and returns whether another record was reached. If the grid takes
// inserts, going past the last record begins a new one, so with records 1 to 3 and record 3 active
// the next step appends. TabPastEnd moves to the first column only when this succeeds.
bool TCtlCustomDbTable::StepDown() {
    if (!FLink->Active()) return false;
    if (!TakesInserts()) return MoveBy(1) != 0;
    // The value in an open editor belongs to the record before it is judged or posted.
    if (Editing() && !StopEditing(true)) return false;
    TDataSet* D = DataSet();
    if (D->State() == dsInsert && D->Eof()) {
        // The new record at the end: untouched, it waits for its text; else it is posted and the
        // next one begins (wherever the posted record sorts to).
        if (!D->Modified()) return false;
        D->Post();
        D->Append();
        return true;
    }
    if (MoveBy(1) != 0) return true;
    // A move of 0 is taken as the end of the data only when the dataset says so too; otherwise no
    // record is added.
    if (!D->Eof()) return false;
    D->Append();
    return true;
}

// Carries Tab over the end of a row: forward to the first unlocked column of the next record, back
// to the last column of the one before. At the first record, going back finds no record and the
// active cell stays. An editor that refuses its value keeps the grid where it is.
void TCtlCustomDbTable::TabPastEnd(bool Forward) {
    if (!FLink->Active()) return;
    if (Editing() && !StopEditing(true)) return;
    if (!Forward) {
        if (MoveBy(-1) != 0) SetActiveCol(ValidColumn(ColumnCount() - 1, 0));
        return;
    }
    TDataSet* D = DataSet();
    if (TakesInserts() && D->State() == dsInsert) {
        // A record being added is followed by the next new one, wherever it sorts to once posted:
        // what is typed next never lands in a record already there. An untouched one is begun again.
        if (D->Modified()) {
            D->Post();
            D->Append();
        }
        SetActiveCol(ValidColumn(FLockedColumns, 0));
        return;
    }
    if (StepDown()) SetActiveCol(ValidColumn(FLockedColumns, 0));
}

// The message is queued and not sent, so it is handled after the current one has finished. Without
// a window it is dropped.
void TCtlCustomDbTable::Post(uint32_t Msg, uintptr_t W, intptr_t L) {
    if (HandleAllocated()) PostMessage(Handle(), Msg, W, L);
}

// Empty rectangles are ignored. Callers rely on that: CellRect answers with an empty one for a
// cell that is not on screen, and nothing is repainted for it.
void TCtlCustomDbTable::InvalidateClient(const TRect& R) {
    if (HandleAllocated() && R.Right > R.Left && R.Bottom > R.Top)
        framework::InvalidateRect(Handle(), &R, false);
}

// ---- Geometry ----

int32_t TCtlCustomDbTable::HeaderSpace() const {
    return (FHeaderOptions & CtlHeaderOption(hoShowHeader)) ? FHeaderHeight : 0;
}

int32_t TCtlCustomDbTable::RowsBottom() const {
    return HeaderSpace() + FRowsInView * FRowHeight;
}

// The top of a row in pixels: with a header of 20 and rows of 18, row 2 starts at 2 * 18 + 20 =
// 56. A row outside the view gives -1, which callers must test before they build a rectangle from
// it.
int32_t TCtlCustomDbTable::RowTop(int32_t Row) const {
    if (Row < 0 || Row >= FRowsInView) return -1;
    return Row * FRowHeight + HeaderSpace();
}

TRect TCtlCustomDbTable::CellRect(int32_t Row, int32_t Col) const {
    const int32_t Top = RowTop(Row);
    TCtlDbTableColumn* C = Column(Col);
    // Only the last layout's columns have a current ScreenLeft; a column left out keeps an old
    // one, so its rectangle is given as empty.
    if (Top < 0 || !C || FVisible.IndexOf(Col) < 0) return Rect(0, 0, 0, 0);
    return Rect(C->ScreenLeft, Top, C->ScreenLeft + C->Width(), Top + FRowHeight);
}

TRect TCtlCustomDbTable::InnerRect(const TRect& R, TGridEffect Effect) const {
    return CtlInsideLines(R, Effect);
}

void TCtlCustomDbTable::InvalidateCell(int32_t Row, int32_t Col) {
    // With the active row highlighted, a change of the active cell or of the focus recolours the
    // whole row and not just one cell.
    if (HasOption(dtoHighlightActiveRow)) {
        InvalidateRow(Row);
        return;
    }
    InvalidateClient(CellRect(Row, Col));
}

void TCtlCustomDbTable::InvalidateRow(int32_t Row) {
    const int32_t Top = RowTop(Row);
    if (Top >= 0) InvalidateClient(Rect(FDataLeft, Top, FVisible.RightEdge, Top + FRowHeight));
}

void TCtlCustomDbTable::InvalidateIndicators() {
    if (HasOption(dtoShowIndicators)) InvalidateClient(Rect(0, 0, FRowIndicatorWidth, RowsBottom()));
}

void TCtlCustomDbTable::InvalidateHeader() {
    if (HeaderSpace()) InvalidateClient(Rect(FDataLeft, 0, FVisible.RightEdge, FHeaderHeight));
}

void TCtlCustomDbTable::InvalidateDataArea() {
    TCtlDbTableColumn* C = Column(FLeftCol);
    // The repaint begins at the first scrolling column, so the locked columns are left as they
    // are. If that column is not laid out, it begins at the window's left edge.
    const int L = C && FVisible.IndexOf(FLeftCol) >= 0 ? C->ScreenLeft : 0;
    InvalidateClient(Rect(L, 0, FVisible.RightEdge, RowsBottom()));
}

void TCtlCustomDbTable::InvalidateUnusedArea() {
    if (!HandleAllocated()) return;
    // The strip to the right runs over the full height and the one below ends where it begins, so
    // the two cover the free area without overlapping.
    InvalidateClient(Rect(FVisible.RightEdge, 0, ClientWidth(), ClientHeight()));
    InvalidateClient(Rect(0, RowsBottom(), FVisible.RightEdge, ClientHeight()));
}

// A column that does not exist counts as hidden, which lets loops over column numbers skip it. A
// persistent field that is not visible hides its column as well; default fields are not asked.
bool TCtlCustomDbTable::ColumnHidden(int32_t Col) const {
    TCtlDbTableColumn* C = Column(Col);
    if (!C) return true;
    if (C->Hidden()) return true;
    if (!FLink->DefaultFields())
        if (TField* F = C->Field(); F && !F->Visible) return true;
    return false;
}

// Finds a column that can be shown, never below the locked ones. Direction 0 accepts Col itself,
// then looks right, then left; 1 and -1 look only to that side and return Col when nothing is
// there, by which callers recognise the end. With columns 0 to 4, one locked and 3 hidden, (3, 0)
// gives 4, (2, 1) gives 4 and (1, -1) gives 1. Without columns the result is -1.
int32_t TCtlCustomDbTable::ValidColumn(int32_t Col, int Direction) const {
    const int32_t N = ColumnCount();
    if (N == 0) return -1;
    Col = std::max(std::min(Col, N - 1), FLockedColumns);
    if (Direction == 0 && !ColumnHidden(Col)) return Col;
    if (Direction >= 0) {
        for (int32_t C = Col + 1; C < N; ++C)
            if (!ColumnHidden(C)) return C;
        if (Direction == 1) return Col;
    }
    for (int32_t C = Col - 1; C >= FLockedColumns; --C)
        if (!ColumnHidden(C)) return C;
    return Col;
}

// Places the locked columns and then those from Left on, until one would begin at or past the
// right edge of the window, so the last may be cut off. With data from X 11, widths 60, 80 and 90
// and a window of 150, the lefts are 11 and 71; the third would start at 151 and stays out.
// FLeftCol is not changed, so other methods can try out a layout, but they must put the real one
// back.
void TCtlCustomDbTable::LayoutColumns(int32_t Left) {
    int32_t X = FDataLeft;
    const int32_t Limit = HandleAllocated() ? ClientWidth() : 0;
    FVisible.Clear();
    auto Place = [&](int32_t C) {
        if (ColumnHidden(C)) return;
        FVisible.Add(C);
        Column(C)->ScreenLeft = X;
        X += Column(C)->Width();
    };
    const int32_t N = ColumnCount();
    for (int32_t C = 0; C < std::min(FLockedColumns, N) && X < Limit; ++C) Place(C);
    if (Left >= 0)
        for (int32_t C = std::max(Left, FLockedColumns); C < N && X < Limit; ++C) Place(C);
    FVisible.RightEdge = X;
    UpdateRowCount();
}

// Finds the furthest left column worth scrolling to, the one from which the last columns just fit.
// It starts with the last column at the left and steps back while the columns stay narrower than
// the window. With five columns of 100 and a window of 250, starting at 4 ends at 100, at 3 at 200
// and at 2 at 300, so the answer is 3.
void TCtlCustomDbTable::ComputeMaxLeftCol() {
    if (ColumnCount() == 0) return;
    const int32_t Width = HandleAllocated() ? ClientWidth() : 0;
    int32_t A = ValidColumn(ColumnCount() - 1, 0);
    LayoutColumns(A);
    if (FVisible.RightEdge < Width) {
        for (;;) {
            const int32_t B = ValidColumn(A, -1);
            if (B == A) break;
            LayoutColumns(B);
            if (FVisible.RightEdge >= Width) break;
            A = B;
        }
    }
    FMaxLeftCol = A;
    // The trials above overwrote the column positions; this puts back the layout that is on
    // screen.
    LayoutColumns(FLeftCol);
}

void TCtlCustomDbTable::SetLeftCol(int32_t Col) {
    int32_t C = std::min(ValidColumn(Col, 0), FMaxLeftCol);
    if (C < FLockedColumns) C = ValidColumn(C, 0);
    // Asking for the present column does nothing, events included. Callers that need the work done
    // again first set FLeftCol to -1 and restore it if no column was taken.
    if (C < 0 || C == FLeftCol) return;
    // The columns right of the locked ones move sideways: while both the old and the new left
    // column are on screen, the pixels already drawn are shifted and only what comes into view is
    // painted (the window invalidates the uncovered strip); otherwise they are all painted anew.
    const auto Repaint = [this](int32_t Left) {
        FLeftCol = Left;
        LayoutColumns(FLeftCol);
        InvalidateDataArea();
        InvalidateHeader();
        InvalidateUnusedArea();
    };
    // The same rectangle serves as the part that moves and as the limit of the drawing, so the
    // locked columns and indicators left of From stay untouched.
    const auto Shift = [this](int32_t From, int DX) {
        const TRect Moving = Rect(From, 0, ClientWidth(), ClientHeight());
        framework::ScrollWindow(Handle(), DX, 0, &Moving, &Moving);
    };
    const bool OldShown = FVisible.IndexOf(FLeftCol) >= 0 && !ColumnHidden(FLeftCol);
    if (!HandleAllocated() || !OldShown) {
        Repaint(C);
    } else if (C > FLeftCol) {
        if (FVisible.IndexOf(C) < 0) {
            Repaint(C);
        } else {
            // Both positions are read from the old layout, so the shift comes before
            // LayoutColumns. With the old left column at 50 and the new one at 130, the pixels
            // move by 50 - 130 = -80.
            const int32_t From = Column(FLeftCol)->ScreenLeft;
            const int DX = From - Column(C)->ScreenLeft;
            Shift(From, DX);
            FLeftCol = C;
            LayoutColumns(FLeftCol);
            // The unused area right of the last column may have narrowed or come into view.
            if (FVisible.RightEdge < ClientWidth()) InvalidateUnusedArea();
        }
    } else {
        // Going left, the new layout comes first, since only it tells where the old left column
        // ends up. If that column was at 50 and an 80 pixel column appears before it, it lands at
        // 130 and the pixels move by 80. If it is pushed out of the window, no drawn pixels can be
        // reused.
        const int32_t Old = FLeftCol, From = Column(Old)->ScreenLeft;
        FLeftCol = C;
        LayoutColumns(FLeftCol);
        if (FVisible.IndexOf(Old) < 0) {
            InvalidateDataArea();
            InvalidateHeader();
            InvalidateUnusedArea();
        } else {
            Shift(From, Column(Old)->ScreenLeft - From);
            if (FVisible.RightEdge < ClientWidth()) InvalidateUnusedArea();
        }
    }
    DoLeftColumnChanged();
    UpdateHorzScrollBar();
}

void TCtlCustomDbTable::ChangeScale(int M, int D) {
    TCtlTableAncestor::ChangeScale(M, D);
    if (M == D) return;
    // Column widths are scaled with the form: a width of 64 scaled by 120 / 96 becomes 80.
    for (int32_t C = 0; C < ColumnCount(); ++C)
        Column(C)->SetWidth(framework::MulDiv(Column(C)->Width(), M, D));
}

void TCtlCustomDbTable::PageRight() {
    if (FVisible.Count() == 0) return;
    // The last laid out column, which may be cut off, becomes the left one. When a single wide
    // column fills the window it is the left one already, and the next column is taken so that
    // paging still moves.
    int32_t C = FVisible.Number(FVisible.Count() - 1);
    if (C == FLeftCol) C = ValidColumn(FLeftCol, 1);
    SetLeftCol(C);
}

// Steps back by trial layouts until the old left column would be the last one shown in a filled
// window. With eight columns of 100, a window of 250 and column 5 at the left, the trial from 4
// still reaches column 6, while the one from 3 shows 3, 4 and 5, so 3 becomes the left column.
void TCtlCustomDbTable::PageLeft() {
    const int32_t A = FLeftCol;
    int32_t C = ValidColumn(A, -1);
    if (C == A) return;
    const int32_t Width = HandleAllocated() ? ClientWidth() : 0;
    for (;;) {
        LayoutColumns(C);
        const int32_t Last = FVisible.Count() ? FVisible.Number(FVisible.Count() - 1) : -1;
        if (FVisible.RightEdge >= Width && A >= Last) break;
        const int32_t D = ValidColumn(C, -1);
        if (D == C) break;
        C = D;
    }
    // SetLeftCol compares with the positions of what is drawn now, so the real layout has to be
    // back before it is called.
    LayoutColumns(A);
    SetLeftCol(C);
}

// A column that is not laid out becomes the left column. One that is cut off at the right brings
// the view on by as many columns as it takes for its right edge to fit.
void TCtlCustomDbTable::ScrollIntoView(int32_t Col) {
    const int32_t A = ValidColumn(Col, 0);
    if (A < 0) return;
    const int32_t T = FVisible.IndexOf(A);
    if (T == -1) {
        SetLeftCol(A);
        return;
    }
    const int32_t Width = HandleAllocated() ? ClientWidth() : 0;
    int32_t X = Column(A)->ScreenLeft + Column(A)->Width();
    if (X <= Width) return;
    int32_t K = FVisible.IndexOf(FLeftCol);
    if (K >= 0) {
        // X is the right edge the column would have after each column dropped at the left. With
        // widths of 100, a window of 250 and column 0 at the left, column 2 ends at 300; dropping
        // column 0 makes it 200, so column 1 becomes the left one.
        X -= Column(FVisible.Number(K))->Width();
        ++K;
        while (K < T && X > Width) {
            X -= Column(FVisible.Number(K))->Width();
            ++K;
        }
    }
    if (K < 0 || K >= FVisible.Count()) return;
    SetLeftCol(FVisible.Number(K));
}

void TCtlCustomDbTable::UpdateRowCount() {
    // Only whole rows count, and at least one: a client height of 200 with a header of 20 and rows
    // of 18 gives 180 / 18 = 10. SetRowHeight refuses a height of zero, which this division
    // depends on.
    const int32_t Fit = std::max(1, (HandleAllocated() ? ClientHeight() - HeaderSpace() : 0) / FRowHeight);
    const int32_t OldRows = FRowsInView;
    FRowsInView = Fit;
    if (FLink->Active() && FLink->RecordCount() > 0) {
        try {
            FLink->SetBufferCount(Fit);
            // The link may hold fewer records than it has room for; only rows with a record are in
            // view.
            FRowsInView = std::max(1, FLink->RecordCount());
            // The active row is taken over from the link, so it must not be turned into a move of
            // the dataset. The flag goes back to its former value and not to false, because this
            // also runs inside notices that have set it themselves.
            const bool Was = FNoLinkFeedback;
            FNoLinkFeedback = true;
            struct Back {
                bool& Flag;
                bool Value;
                ~Back() { Flag = Value; }
            } Guard{FNoLinkFeedback, Was};
            SetActiveRow(FLink->ActiveRecord());
        } catch (...) {
            // If the link fails to change its buffer, the grid keeps the row count it had.
            FRowsInView = OldRows;
        }
    } else {
        // With nothing to show, one empty row is drawn.
        FRowsInView = 1;
    }
}

// Shortens the window so that no part of a row shows at the bottom: 100 pixels for rows of 18
// leave 10 over, so the height becomes the header plus 5 * 18 = 90. Returns true when the height
// was changed, and SetBounds then leaves the rest to the call that the change itself brings about.
bool TCtlCustomDbTable::AdjustIntegralHeight() {
    if (!HasOption(dtoIntegralHeight) || !HandleAllocated()) return false;
    const int32_t Space = ClientHeight() - HeaderSpace();
    if (Space % FRowHeight == 0) return false;
    const int32_t Rows = std::max(1, Space / FRowHeight);
    SetClientHeight(HeaderSpace() + Rows * FRowHeight);
    return true;
}

void TCtlCustomDbTable::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const int OldW = Width(), OldH = Height();
    TCtlTableAncestor::SetBounds(ALeft, ATop, AWidth, AHeight);
    if ((Width() == OldW && Height() == OldH) || !HandleAllocated() || !FLink) return;
    // The window keeps room for the header and one row. Setting the height enters this method
    // again, and that second pass does the remaining work.
    if (ClientHeight() < HeaderSpace() + FRowHeight) {
        SetClientHeight(HeaderSpace() + FRowHeight);
        return;
    }
    if (AdjustIntegralHeight()) return;  // the adjustment comes back here
    ComputeMaxLeftCol();
    UpdateRowCount();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
}

// ---- Scroll bars ----

void TCtlCustomDbTable::UpdateHorzScrollBar() {
    if (!FWantHorz || !HandleAllocated()) return;
    // The bar counts columns that can be shown, not pixels. With one column locked, a furthest
    // left column of 4, column 3 hidden and column 4 at the left, N counts 1, 2 and 4, the range
    // is 0 to 2 and the position is 2. HScrollMessage turns a position back by the same steps.
    int32_t N = 0, Pos = 0;
    for (int32_t C = FLockedColumns; C <= FMaxLeftCol && C < ColumnCount(); ++C) N += !ColumnHidden(C);
    for (int32_t C = FLockedColumns; C < FLeftCol; ++C) Pos += !ColumnHidden(C);
    SetScrollRange(Handle(), SB_HORZ, 0, std::max(0, N - 1), false);
    SetScrollPos(Handle(), SB_HORZ, Pos, true);
}

void TCtlCustomDbTable::UpdateVertScrollBar() {
    if (!HasDataSet() || !FLink->Active() || !HandleAllocated() || !FWantVert) return;
    TScrollInfo Old;
    Old.fMask = SIF_ALL;
    GetScrollInfo(Handle(), SB_VERT, Old);
    TScrollInfo New;
    // SIF_DISABLENOSCROLL greys the bar when there is nothing to scroll instead of removing it, so
    // the client width does not change with the number of records.
    New.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    TDataSet* DS = DataSet();
    if (DS->IsSequenced()) {
        New.nMin = 1;
        New.nPage = static_cast<uint32_t>(FRowsInView);
        // Windows lets the thumb go no further than nMax - nPage + 1. With 100 records and 10 rows
        // nMax is 109, and the furthest position is 109 - 10 + 1 = 100, the last record.
        New.nMax = DS->RecordCount() + FRowsInView - 1;
        // A record being inserted has no number yet, so the thumb stays where it was.
        New.nPos = DS->State() == dsInsert ? Old.nPos : DS->RecNo();
    } else {
        // Without record numbers the thumb only knows the start, somewhere between and the end, as
        // 0, 2 and 4. VScrollMessage reads 1 and 3 as a page back and a page on.
        New.nMin = 0;
        New.nPage = 0;
        New.nMax = 4;
        New.nPos = DS->Bof() ? 0 : DS->Eof() ? 4 : 2;
    }
    if (New.nMin != Old.nMin || New.nMax != Old.nMax || New.nPage != Old.nPage || New.nPos != Old.nPos)
        SetScrollInfo(Handle(), SB_VERT, New, true);
}

// ---- Window ----

void TCtlCustomDbTable::CreateParams(TCreateParams& Params) {
    TCtlTableAncestor::CreateParams(Params);
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) Params.Style |= WS_HSCROLL;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) Params.Style |= WS_VSCROLL;
    if (FBorderStyle == bsSingle) {
        // With the 3-D look the single border is a sunken edge, an extended style, and the plain
        // border must go or both would be drawn.
        if (Ctl3D()) {
            Params.Style &= ~WS_BORDER;
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        } else {
            Params.Style |= WS_BORDER;
        }
    }
}

void TCtlCustomDbTable::CreateWnd() {
    TCtlTableAncestor::CreateWnd();
    FWantHorz = FScrollBars == ssBoth || FScrollBars == ssHorizontal;
    FWantVert = FScrollBars == ssBoth || FScrollBars == ssVertical;
    FDataLeft = HasOption(dtoShowIndicators) ? FRowIndicatorWidth : 0;
    LayoutChanged();
    ComputeMaxLeftCol();
    UpdateVertScrollBar();
    UpdateHorzScrollBar();
    // SetLeftCol returns early for a column that is already set. Setting -1 first makes it do its
    // full work for the new window, and the old value returns if no column was taken. The active
    // column below is treated in the same way.
    const int32_t Left = FLeftCol;
    FLeftCol = -1;
    SetLeftCol(Left);
    if (FLeftCol < 0) FLeftCol = Left;
    const int32_t Active = FActiveCol;
    FActiveCol = -1;
    SetActiveCol(std::max(Active, FLockedColumns));
    if (FActiveCol < 0) FActiveCol = Active;
    DoActiveCellChanged(FActiveRow, FActiveCol);
}

void TCtlCustomDbTable::Loaded() {
    TCtlTableAncestor::Loaded();
    // The form's components exist by now, so the cell names kept by ReadDbData can be turned into
    // cells.
    FColumns->ResolvePendingNames();
    LayoutColumns(FLeftCol);
    // The header cell and the columns' cells are registered only if none has been so far, which
    // keeps a cell from being entered twice.
    if (Cells().empty()) {
        if (FHeaderCell) RegisterCell(FHeaderCell);
        for (int32_t C = 0; C < ColumnCount(); ++C)
            if (auto* Cell = Column(C)->DefaultCell()) RegisterCell(Cell);
    }
}

void TCtlCustomDbTable::DefineProperties(TFiler* Filer) {
    TCtlTableAncestor::DefineProperties(Filer);
    // The columns are streamed as one item of their own and only when there are some.
    Filer->DefineProperty(
        "ColData", [this](TReader* R) { FColumns->ReadDbData(R); },
        [this](TWriter* W) { FColumns->WriteDbData(W); }, FColumns->Count() > 0);
}

void TCtlCustomDbTable::Notification(TComponent* AComponent, TOperation Operation) {
    TCtlTableAncestor::Notification(AComponent, Operation);
    // Notices may come before the columns have been made or after destruction has begun; neither
    // may touch them.
    if (FDestroying || !FColumns) return;
    if (Operation == opRemove) {
        if (auto* Cell = dynamic_cast<TCtlBaseTableCell*>(AComponent)) {
            if (Cell == FHeaderCell) {
                FHeaderCell = nullptr;
                // Without a cell the header option that asks for one has to go, or PaintHeader
                // would be set to use a cell that is not there.
                SetHeaderOptions(FHeaderOptions & ~CtlHeaderOption(hoUseHeaderCell));
            } else {
                FColumns->CellRemoved(Cell);
            }
        } else if (AComponent == FPrevSource && AComponent == FLink->DataSource()) {
            FVisible.Clear();
            SetDataSource(nullptr);
        } else {
            // A field going away (compared by address only: it is being destroyed). A persistent
            // field takes its column with it; the default fields go whenever the dataset closes,
            // and their columns stay to find the fields of the next opening.
            const bool Persistent = !FLink->DefaultFields();
            for (int32_t C = 0; C < ColumnCount(); ++C) {
                TCtlDbTableColumn* Col = Column(C);
                if (static_cast<TComponent*>(Col->CachedField()) != AComponent) continue;
                Col->ClearField();
                if (Persistent) {
                    Col->SetDefaultCell(nullptr);
                    FColumns->Delete(C);
                    // The map holds field positions, which are wrong once a field is gone. The
                    // loop ends here too, because the deletion has renumbered the columns after C.
                    FLink->ClearMapping();
                    break;
                }
            }
        }
    } else if (Operation == opInsert) {
        if (auto* F = dynamic_cast<TField*>(AComponent);
            F && F->DataSet() == DataSet() && DataSet() && !(ComponentState() & csLoading))
            LayoutChanged();
    }
}

// ---- Properties ----

void TCtlCustomDbTable::SetAccess(TCtlTblAccess Value) {
    // The default value means "ask the grid", and ResolveCellAttributes replaces it with this
    // property. Stored here it would leave nothing to fall back on, so it is turned into the
    // normal access. SetAdjust does likewise.
    if (Value == otxDefault) Value = otxNormal;
    if (Value == FAccess) return;
    // Only going to or from invisible changes how cells are drawn; the other kinds of access look
    // alike.
    const bool Repaint = Value == otxInvisible || FAccess == otxInvisible;
    FAccess = Value;
    if (Repaint && !Quiet()) Invalidate();
}

void TCtlCustomDbTable::SetAdjust(TCtlTblAdjust Value) {
    if (Value == otaDefault) Value = otaCenterLeft;
    if (Value == FAdjust) return;
    FAdjust = Value;
    if (!Quiet()) Invalidate();
}

void TCtlCustomDbTable::SetBorderStyle(TBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    // The border is a window style that CreateParams sets, so the window has to be made again. The
    // scroll bars depend on it in the same way.
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomDbTable::SetScrollBars(TScrollStyle Value) {
    if (Value == FScrollBars) return;
    FScrollBars = Value;
    if (HandleAllocated()) RecreateWnd();
}

void TCtlCustomDbTable::SetColorUnused(TColor Value) {
    if (Value == FColorUnused) return;
    FColorUnused = Value;
    if (!Quiet()) Invalidate();
}

void TCtlCustomDbTable::SetTextStyle(TCtlTextStyle Value) {
    if (Value == FTextStyle) return;
    FTextStyle = Value;
    if (!Quiet()) Invalidate();
}

void TCtlCustomDbTable::SetDefaultMargin(int32_t Value) {
    if (Value <= 1 || Value == FDefaultMargin) return;
    FDefaultMargin = Value;
    if (!Quiet()) Invalidate();
}

void TCtlCustomDbTable::SetColumns(TCtlDbTableColumns* Value) {
    if (!Value || Value == FColumns.get()) return;
    // The grid takes over the given columns and frees its former ones. The new list has no link to
    // this grid's change handling yet, so the callback is set again.
    FColumns.reset(Value);
    FColumns->SetChangeNotice(
        [this](TObject*, int32_t C1, int32_t C2, TCtlTblActions A) { ColumnsChanged(C1, C2, A); });
    LayoutChanged();
}

void TCtlCustomDbTable::SetLockedColumns(int32_t Value) {
    // Before there is a window the number is stored unchecked, since the columns may not have been
    // read yet. CreateWnd takes it into account later.
    if ((ComponentState() & csLoading) || !HandleAllocated()) {
        FLockedColumns = Value;
        return;
    }
    // At least one column has to remain unlocked, or nothing could be scrolled or made active.
    if (Value == FLockedColumns || Value < 0 || Value >= ColumnCount()) return;
    FLockedColumns = Value;
    ComputeMaxLeftCol();
    const int32_t Left = FLeftCol;
    FLeftCol = -1;
    SetLeftCol(Left);
    if (Designing())
        SetActiveCol(FLockedColumns);
    else if (FActiveCol < FLockedColumns)
        SetActiveCol(FLeftCol);
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    Invalidate();
}

void TCtlCustomDbTable::SetOptions(TCtlDbTableOptionSet Value) {
    const TCtlDbTableOptionSet Old = FOptions;
    FOptions = Value;
    if ((ComponentState() & csLoading) || !HandleAllocated()) return;
    auto Changed = [&](TCtlDbTableOption O) { return ((Old ^ Value) & CtlDbOption(O)) != 0; };
    if (Changed(dtoAlwaysEditing)) {
        if (HasOption(dtoAlwaysEditing)) {
            // Editing starts by message and not from inside the property setter.
            Post(TM_STARTEDIT);
        } else {
            // A posted request to start editing may still be waiting. It is handled first, so that
            // an editor it opens is closed by the next line as well.
            Application->ProcessMessages();
            if (Editing()) StopEditing(true);
        }
    }
    if (Changed(dtoHighlightActiveRow) && !Editing()) InvalidateRow(FActiveRow);
    if (Changed(dtoShowIndicators)) {
        // In the designer, turning the indicators on with a width of 0 would leave them no room.
        if (Designing() && FRowIndicatorWidth == 0) FRowIndicatorWidth = 11;
        FDataLeft = HasOption(dtoShowIndicators) ? FRowIndicatorWidth : 0;
        LayoutColumns(FLeftCol);
        Invalidate();
        UpdateHorzScrollBar();
    }
    if (Changed(dtoShowPictures) || Changed(dtoStretch) || Changed(dtoCellsPaintText)) Invalidate();
    if (Changed(dtoIntegralHeight)) AdjustIntegralHeight();
}

void TCtlCustomDbTable::SetRowHeight(int32_t Value) {
    if (Value == FRowHeight || Value <= 0) return;
    FRowHeight = Value;
    // Without a window the height is only stored; CreateWnd computes rows and layout.
    if (!HandleAllocated()) return;
    AdjustIntegralHeight();
    UpdateRowCount();
    LayoutColumns(FLeftCol);
    Invalidate();
    UpdateVertScrollBar();
}

void TCtlCustomDbTable::SetHeaderHeight(int32_t Value) {
    if (Value == FHeaderHeight || Value <= 0) return;
    FHeaderHeight = Value;
    if (!HandleAllocated()) return;
    AdjustIntegralHeight();
    UpdateRowCount();
    LayoutColumns(FLeftCol);
    if (HeaderSpace()) Invalidate();
    UpdateVertScrollBar();
}

void TCtlCustomDbTable::SetRowIndicatorWidth(int32_t Value) {
    if (Value == FRowIndicatorWidth || Value < 0) return;
    FRowIndicatorWidth = Value;
    if (!HandleAllocated()) return;
    // In the designer the width and the option follow each other: a width of 0 turns the
    // indicators off and any other turns them on.
    if (Designing()) {
        if (Value)
            FOptions |= CtlDbOption(dtoShowIndicators);
        else
            FOptions &= ~CtlDbOption(dtoShowIndicators);
    }
    FDataLeft = HasOption(dtoShowIndicators) ? FRowIndicatorWidth : 0;
    LayoutColumns(FLeftCol);
    Invalidate();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
}

void TCtlCustomDbTable::SetHeaderCell(TCtlBaseTableCell* Value) {
    if (Value == FHeaderCell) return;
    // A header cell must be a string cell and, by the next test, not an entry field. The designer
    // reports a wrong choice; a running program has it ignored and keeps the old header cell.
    if (Value && !dynamic_cast<TCtlTCBaseString*>(Value)) {
        if (Designing()) CtlTableError(SCtlInvalidHeaderCell);
        return;
    }
    if (Value && dynamic_cast<TCtlTCBaseEntryField*>(Value)) {
        if (Designing()) CtlTableError(SCtlInvalidHeaderCell);
        return;
    }
    // A cell in use by another grid is refused, since a cell belongs to a single table.
    if (Value && Value->Users() > 0 && Value->Table() != this) return;
    if (auto* Old = FHeaderCell) {
        FHeaderCell = nullptr;
        Old->ReleaseUser();
    }
    FHeaderCell = Value;
    if (Value) {
        // The table is set only for a cell that nobody uses yet, which is why this is asked before
        // AddUser counts the grid. A column heading cell whose one user is this grid starts
        // without letters.
        if (Value->Users() == 0) Value->SetTable(this);
        Value->AddUser();
        Value->FreeNotification(this);
        if (auto* Head = dynamic_cast<TCtlTCColHead*>(Value); Head && Head->Users() == 1)
            Head->SetShowLetters(false);
    }
    CellChanged(Value);
    if (HandleAllocated()) {
        UpdateRowCount();
        LayoutColumns(FLeftCol);
        Invalidate();
        UpdateVertScrollBar();
    }
}

void TCtlCustomDbTable::SetHeaderOptions(TCtlHeaderOptionSet Value) {
    if (Value == FHeaderOptions) return;
    const TCtlHeaderOptionSet Old = FHeaderOptions;
    FHeaderOptions = Value;
    if ((ComponentState() & csLoading) || !HandleAllocated()) return;
    const auto Use = CtlHeaderOption(hoUseHeaderCell), Letters = CtlHeaderOption(hoUseLetters),
               Strings = CtlHeaderOption(hoUseStrings);
    // Letters and strings are something the header cell draws, so all three options fall away when
    // there is none.
    if (!FHeaderCell) FHeaderOptions &= ~(Use | Letters | Strings);
    // Letters and strings exclude each other and the one newly turned on wins: with letters on, a
    // value holding both drops the letters. A header cell of another kind can show neither, so
    // both are cleared for it.
    if ((FHeaderOptions & Use) && dynamic_cast<TCtlTCColHead*>(FHeaderCell)) {
        if ((FHeaderOptions & Strings) && !(Old & Strings))
            FHeaderOptions &= ~Letters;
        else if ((FHeaderOptions & Letters) && !(Old & Letters))
            FHeaderOptions &= ~Strings;
    } else {
        FHeaderOptions &= ~(Letters | Strings);
    }
    if ((Old ^ FHeaderOptions) & CtlHeaderOption(hoShowHeader)) {
        AdjustIntegralHeight();
        UpdateRowCount();
        LayoutColumns(FLeftCol);
        Invalidate();
        UpdateVertScrollBar();
    }
    if ((Old ^ FHeaderOptions) & (Use | Letters | Strings)) InvalidateHeader();
}

void TCtlCustomDbTable::ClearColumnFields(bool AlsoNames, bool AlsoCells) {
    // Each column would otherwise report its change and start a new layout; the flag makes
    // ColumnsChanged ignore them until the loop is through.
    FNoColumnChanges = true;
    for (int32_t C = 0; C < ColumnCount(); ++C) {
        TCtlDbTableColumn* Col = Column(C);
        Col->ClearField();
        if (AlsoNames) Col->SetDataField("");
        if (AlsoCells) Col->SetDefaultCell(nullptr);
    }
    FNoColumnChanges = false;
}

void TCtlCustomDbTable::SetDataSource(TDataSource* Value) {
    TDataSource* Remembered = FLink->DataSource();
    // Setting the same source again does nothing. Setting none again still runs through, so that
    // the columns are cleared.
    if (Value == Remembered && Value) return;
    FLink->SetDataSource(Value);
    if (Value) Value->FreeNotification(this);
    // While the grid, the source or the source's owner is loading, the field names come from the
    // stream and must be kept. Otherwise they belong to the former dataset and are emptied, after
    // which RebuildFieldMap makes default columns for the new one.
    const bool Loading = (ComponentState() & csLoading) || (Value && (Value->ComponentState() & csLoading)) ||
                         (Value && Value->Owner() && (Value->Owner()->ComponentState() & csLoading));
    if (!Loading) ClearColumnFields(true, false);
    // The cached fields go whenever the source changed or is closed; the columns' cells go only
    // when no source is left.
    if (!FLink->Active() || Value != Remembered) ClearColumnFields(false, Value == nullptr);
    FPrevSource = FLink->DataSource();
    LinkActive(FLink->Active());
}

void TCtlCustomDbTable::LinkActive(bool Active) {
    if (FDestroying) return;
    if (!Active) {
        // Closing first saves the open editor. If it refuses its value, Abort stops the closing
        // instead of losing what was typed.
        if (Editing() && !StopEditing(true)) Abort();
        SetLeftCol(0);
        SetActiveCell(0, FLeftCol);
    }
    // The calls above can run event handlers, so this is asked again before more work is done.
    if (FDestroying) return;
    if (!(ComponentState() & csLoading) && HandleAllocated() && !HasDataSet()) ClearColumnFields(true, false);
    LayoutChanged();
    UpdateVertScrollBar();
    UpdateHorzScrollBar();
    if (Active && HasOption(dtoAlwaysEditing)) Post(TM_STARTEDIT);
}

// Rebuilds what depends on fields, columns and size, in order: the field map may create columns,
// the scroll limit needs those columns, and the scroll bars need the limit and the row count.
// Without a window it does nothing, and CreateWnd calls it once there is one.
void TCtlCustomDbTable::LayoutChanged() {
    if (Quiet() || !HandleAllocated()) return;
    RebuildFieldMap();
    ComputeMaxLeftCol();
    UpdateRowCount();
    Invalidate();
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    if (!FLink->DataSet()) {
        ClearColumnFields(true, false);
        LayoutColumns(0);
    }
}

void TCtlCustomDbTable::RebuildFieldMap() {
    if (!HasDataSet()) return;
    TDataSet* DS = DataSet();
    // Each column keeps its own field: a column naming a field the dataset lacks stays (empty and
    // read-only) instead of making every column follow the dataset's field list.
    bool Regenerate = ColumnCount() == 0 && DS->FieldCount() > 0;
    FLink->ClearMapping();
    // A single column without a field name is enough to have all columns made anew from the
    // dataset's fields.
    for (int32_t C = 0; C < ColumnCount() && !Regenerate; ++C) Regenerate = Column(C)->DataField().empty();
    if (Regenerate) CreateDefaultColumns();
    for (int32_t C = 0; C < ColumnCount(); ++C) {
        Column(C)->ClearField();
        FLink->AddMapping(Column(C)->DataField());
    }
}

void TCtlCustomDbTable::CreateDefaultColumns() {
    if (ComponentState() & csLoading) return;
    TDataSet* DS = DataSet();
    const int32_t FieldCount = DS ? DS->FieldCount() : 0;
    // The notices are held back while count, names and widths are set, and one notice for all
    // columns follows at the end. The catch block clears the flag too, as a flag left on would
    // make the grid deaf to later column changes.
    FNoColumnChanges = true;
    try {
        // There is at least one column, even when the dataset has no fields.
        FColumns->SetCount(std::max(FieldCount, 1));
        for (int32_t I = 0; I < ColumnCount(); ++I) {
            TCtlDbTableColumn* Col = Column(I);
            Col->ClearField();
            if (I < FieldCount && DS->Fields[I]) {
                Col->SetDataField(DS->Fields[I]->FieldName);
                Col->SetWidth(DefaultColumnWidth(DS->Fields[I]));
            } else {
                Col->SetDataField("");
                if (I < FieldCount) Col->SetWidth(150);
            }
        }
    } catch (...) {
        FNoColumnChanges = false;
        throw;
    }
    FNoColumnChanges = false;
    ColumnsChanged(0, 0, taAll);
}

int32_t TCtlCustomDbTable::DefaultColumnWidth(TField* Field) {
    if (!Field) return 150;
    TBitmap Scratch;
    // Text can be measured only on a device; before there is a window, a scratch bitmap lends its
    // canvas.
    TCanvas& C = HandleAllocated() ? Canvas() : Scratch.Canvas();
    C.Font.Assign(Font());
    TTextMetric TM;
    GetTextMetrics(C.Handle(), TM);
    // The overhang is part of each measured text but occurs once in a line, so it is taken off the
    // digit's width and added once. With a digit of 7, no overhang and a display width of 10, the
    // data needs 7 * 10 + 4 = 74 pixels; an 8 character heading needs 60, and the column gets 74.
    const int W0 = C.TextWidth("0"), O = TM.tmOverhang;
    const int Data = (W0 - O) * Field->DisplayWidth() + O + 4;
    const int Heading = HeaderSpace() ? (W0 - O) * static_cast<int>(Field->DisplayLabel().size()) + O + 4 : 0;
    return std::max(Data, Heading);
}

// Brings layout, scroll limit and scroll bar up to date after a change to the columns. Changes to
// columns off the screen end early. When nothing is laid out, only an insertion or a change to all
// columns can matter.
void TCtlCustomDbTable::ColumnsChanged(int32_t Col1, int32_t Col2, TCtlTblActions Action) {
    if (Quiet() || !HandleAllocated() || FNoColumnChanges ||
        (FVisible.Count() == 0 && Action != taAll && Action != taInsert))
        return;
    auto LaidOut = [&](int32_t C) { return FVisible.IndexOf(C) >= 0; };
    auto Last = [&] { return FVisible.Count() ? FVisible.Number(FVisible.Count() - 1) : -1; };
    auto First = [&] { return FVisible.Count() ? FVisible.Number(0) : -1; };
    const int32_t Width = ClientWidth();
    bool Concerns = true;
    switch (Action) {
        case taSingle:
            // A column right of the last one laid out still concerns the screen if free space is
            // left there, because it may now come into view.
            Concerns = LaidOut(Col1) || (Col1 > Last() && FVisible.RightEdge < Width);
            break;
        case taInsert:
            Concerns = LaidOut(Col1) || (Col1 > Last() && FVisible.RightEdge < Width);
            LayoutColumns(FLeftCol);
            LayoutChanged();
            break;
        case taDelete:
            // The old positions no longer fit the remaining columns, so they are laid out again
            // from column 0 to see whether the deleted number falls among them; the true layout
            // follows.
            LayoutColumns(0);
            Concerns = FVisible.Count() == 0 || (Col1 >= First() && Col1 <= Last());
            LayoutColumns(FLeftCol);
            LayoutChanged();
            break;
        case taExchange:
            Concerns = LaidOut(Col1) || (Col2 >= First() && Col2 <= Last());
            LayoutColumns(FLeftCol);
            LayoutChanged();
            break;
        default:
            break;
    }
    if (!Concerns) return;
    ComputeMaxLeftCol();
    if (Action == taSingle || Action == taDelete) {
        // The left or active column itself was changed and may be hidden or gone. Resetting it to
        // -1 makes the setters look for a valid column again instead of returning because the
        // number is the same.
        if (Col1 == FLeftCol) {
            const int32_t L = FLeftCol;
            FLeftCol = -1;
            SetLeftCol(L);
            if (FLeftCol < 0) FLeftCol = L;
        }
        if (Col1 == FActiveCol) {
            const int32_t A = FActiveCol;
            FActiveCol = -1;
            SetActiveCol(A);
            if (FActiveCol < 0) FActiveCol = A;
        }
    }
    UpdateHorzScrollBar();
    if (FMaxLeftCol < FLeftCol) SetLeftCol(FMaxLeftCol);
    LayoutColumns(FLeftCol);
    Invalidate();
}

// ---- Hit test ----

uint8_t TCtlCustomDbTable::CellAtPoint(int X, int Y, int32_t& Row, int32_t& Col) {
    // Row -2 is the header, Col -2 the indicator strip, and -1 means nothing was hit. The result
    // names the region: 0 for a data cell, 1 for header, indicators or a locked column, 2 for the
    // unused area and 3 for outside the window. With a header of 20 and rows of 18, Y 60 gives row
    // (60 - 20) / 18 = 2.
    Row = -1;
    Col = -1;
    const int W = HandleAllocated() ? ClientWidth() : Width();
    const int H = HandleAllocated() ? ClientHeight() : Height();
    const int RightLimit = std::min(W, FVisible.RightEdge);
    int Bottom = std::min(H, FRowsInView * FRowHeight + HeaderSpace());
    // Rows without a record do not count as cells, so a click below the last record falls into the
    // unused area.
    if (FLink->Active()) Bottom = std::min(Bottom, FLink->RecordCount() * FRowHeight + HeaderSpace());
    const bool Outside = X < 0 || Y < 0 || X >= W || Y >= H;
    if (HeaderSpace()) {
        if (Y <= FHeaderHeight)
            Row = -2;
        else if (Y < Bottom)
            Row = (Y - FHeaderHeight) / FRowHeight;
    } else {
        if (Y <= 0)
            Row = -2;
        else if (Y < Bottom)
            Row = Y / FRowHeight;
    }
    if (X > FDataLeft && X < RightLimit) {
        // The columns stand in order from left to right, so the last one that begins before X is
        // the one hit.
        for (int32_t I = 0; I < FVisible.Count(); ++I)
            if (Column(FVisible.Number(I))->ScreenLeft < X) Col = FVisible.Number(I);
    } else if (X < FDataLeft) {
        Col = -2;
    }
    if (Outside) return 3;
    if (Row == -1 || Col == -1) return 2;
    if (Row == -2 || Col == -2 || Col < FLockedColumns) return 1;
    return 0;
}

// ---- Cells and field data ----

bool TCtlCustomDbTable::AdaptCellToField(TField* Field, TCtlBaseTableCell* Cell) {
    // Sets the cell's length and data type to suit the field and returns whether the cell can show
    // it. It has to run again when the field's type or the column's date or time setting changes.
    if (!Field || !Cell) return false;
    bool Yes = false;
    const TFieldType T = Field->DataType();
    if (auto* S = dynamic_cast<TCtlTCCustomString*>(Cell)) {
        S->SetMaxLength(static_cast<uint16_t>(std::clamp(Field->DisplayWidth(), 0, 0xFFFF)));
        S->SetUseASCIIZStrings(false);
        Yes = true;
    } else if (auto* P = dynamic_cast<TCtlTCCustomPictureField*>(Cell)) {
        Yes = true;
        switch (T) {
            case ftString:
            case ftWideString: {
                P->SetDataType(entry::pftString);
                const std::string Mask = P->PictureMask();
                // A mask longer than the field's display width is cut, so that no more can be
                // typed than is shown: for width 5 a mask of 8 characters keeps its first 5.
                if (static_cast<int>(Mask.size()) > Field->DisplayWidth())
                    P->SetPictureMask(Mask.substr(0, static_cast<size_t>(Field->DisplayWidth())));
                P->SetMaxLength(static_cast<uint16_t>(std::clamp(Field->DisplayWidth(), 0, 255)));
                break;
            }
            case ftSmallint:
                P->SetDataType(entry::pftInteger);
                break;
            case ftInteger:
                P->SetDataType(entry::pftLongInt);
                break;
            case ftWord:
                P->SetDataType(entry::pftWord);
                break;
            case ftBoolean:
                P->SetDataType(entry::pftBoolean);
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                P->SetDataType(entry::pftExtended);
                break;
            case ftDate:
                P->SetDataType(entry::pftDate);
                break;
            case ftTime:
                P->SetDataType(entry::pftTime);
                break;
            case ftDateTime:
                // A date-time field holds both halves but the cell edits one. The first column
                // that shows this field decides which; if none does, the cell's data type stays as
                // it is.
                for (int32_t C = 0; C < ColumnCount(); ++C)
                    if (Column(C)->Field() == Field) {
                        P->SetDataType(Column(C)->DateOrTime() == dtUseTime ? entry::pftTime
                                                                            : entry::pftDate);
                        break;
                    }
                break;
            default:
                Yes = false;
        }
    } else if (auto* N = dynamic_cast<TCtlTCCustomNumericField*>(Cell)) {
        Yes = true;
        switch (T) {
            case ftSmallint:
                N->SetDataType(entry::nftInteger);
                break;
            case ftInteger:
                N->SetDataType(entry::nftLongInt);
                break;
            case ftWord:
                N->SetDataType(entry::nftWord);
                break;
            case ftFloat:
            case ftCurrency:
            case ftBCD:
                N->SetDataType(entry::nftExtended);
                break;
            default:
                Yes = false;
        }
    } else if (dynamic_cast<TCtlTCColHead*>(Cell)) {
        Yes = false;
    } else if (dynamic_cast<TCtlTCCustomCheckBox*>(Cell)) {
        Yes = T == ftBoolean;
    } else {
        Yes = true;
    }
    // A cell that the tests by class turned down may still take care of the field itself.
    if (!Yes) Yes = Cell->HandlesField(Field);
    if (Yes) CellChanged(Cell);
    return Yes;
}

// How many bytes the cell's data takes, with the cell's own answer first. A string needs one more
// than its length, for the length byte. A result of 0 means the cell holds no data: PaintRow then
// paints it without a value and StartEditing does not open it.
int TCtlCustomDbTable::CellDataSize(TCtlBaseTableCell* Cell) {
    if (!Cell) return 0;
    if (const int Size = Cell->FieldDataSize()) return Size;
    if (auto* S = dynamic_cast<TCtlTCCustomString*>(Cell)) return S->MaxLength() + 1;
    if (auto* E = dynamic_cast<TCtlTCBaseEntryField*>(Cell)) return E->DataSize();
    if (dynamic_cast<TCtlTCCustomCheckBox*>(Cell)) return 1;
    return 0;
}

TCtlCellValue TCtlCustomDbTable::FieldToCellData(TField* Field, TCtlBaseTableCell* Cell, int32_t Col) {
    (void)Col;
    TCtlCellValue V;
    if (!Field || !Cell) return V;
    // Such a cell moves the data itself; the last argument tells the direction, 1 here for reading
    // the field and 2 in CellDataToField for writing it.
    if (Cell->HandlesField(Field)) {
        Cell->TransferFieldData(Field, V, 1);
        return V;
    }
    if (auto* S = dynamic_cast<TCtlTCCustomString*>(Cell)) {
        // The text is cut to what the cell keeps, so its length and its characters agree.
        const int Capacity =
            S->MaxLength() > 0 ? std::min<int>(S->MaxLength(), MaxShortString) : MaxShortString;
        const std::string Text = Field->EditText();
        return TCtlCellValue::String(Text.substr(0, static_cast<size_t>(Capacity)), Capacity);
    }
    if (auto* E = dynamic_cast<TCtlTCBaseEntryField*>(Cell)) {
        // The entry field used for painting sets the type and size, and the editor's is taken when
        // there is none. Without either the value stays empty.
        entry::TCtlBaseEntryField* Shown = E->PaintField() ? E->PaintField() : E->EditField();
        if (!Shown) return V;
        // A type that cannot be converted gives a zero value of the right type and size, so the
        // cell still receives data it can draw.
        if (!FieldTypeEditable(Field->DataType())) {
            entry::TCtlEntryValue Zero;
            Zero.DataType = Shown->DataType();
            Zero.Bytes.assign(Shown->GetDataSize(), 0);
            return TCtlCellValue::EntryValue(Zero);
        }
        return TCtlCellValue::EntryValue(FieldToEntry(Field, Shown->DataType(), Shown->GetDataSize()));
    }
    if (dynamic_cast<TCtlTCCustomCheckBox*>(Cell))
        return TCtlCellValue::CheckState(Field->AsBoolean() ? 1 : 0);
    return V;
}

void TCtlCustomDbTable::CellDataToField(TField* Field, TCtlBaseTableCell* Cell, const TCtlCellValue& Data) {
    // A field can be written only while its record is edited or inserted; at other times the value
    // is dropped without a word. A value of a kind that does not suit the cell is ignored further
    // down.
    if (!Field || !Cell || !DataSetEditing()) return;
    if (Cell->HandlesField(Field)) {
        // The transfer takes a value it may change, so it works on a copy and the caller's stays
        // as it was.
        TCtlCellValue Copy = Data;
        Cell->TransferFieldData(Field, Copy, 2);
        return;
    }
    if (dynamic_cast<TCtlTCCustomCheckBox*>(Cell)) {
        // Only state 1 is true; each other state of the box is stored as false.
        if (Data.Kind == TCtlCellValue::cvCheck) Field->SetAsBoolean(Data.Check == 1);
        if (Data.Kind == TCtlCellValue::cvGlyph) Field->SetAsBoolean(Data.Index == 1);
        return;
    }
    if (dynamic_cast<TCtlTCCustomString*>(Cell)) {
        if (Data.Kind == TCtlCellValue::cvString) Field->SetEditText(Data.Text);
        return;
    }
    if (!dynamic_cast<TCtlTCBaseEntryField*>(Cell) || Data.Kind != TCtlCellValue::cvEntry) return;
    const entry::TCtlEntryValue& V = Data.Entry;
    switch (Field->DataType()) {
        case ftString:
        case ftWideString:
            Field->SetEditText(EntryAsString(V));
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
            Field->SetAsInteger(EntryAsInteger(V));
            break;
        case ftBoolean:
            Field->SetAsBoolean(!V.Bytes.empty() && V.Bytes[0] != 0);
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            Field->SetAsFloat(EntryAsDouble(V));
            break;
        case ftDate:
            // The -1 that FieldToEntry made from a null clears the field again, as it does for
            // times below.
            if (Int32Of(V) == -1)
                Field->Clear();
            else
                Field->SetAsDateTime(entry::CtlDateToDateTime(Int32Of(V)));
            break;
        case ftTime:
            if (Int32Of(V) == -1)
                Field->Clear();
            else
                Field->SetAsDateTime(entry::CtlTimeToDateTime(Int32Of(V)));
            break;
        case ftDateTime: {
            // The half the cell edits changes; the other half of the old value stays.
            if (!dynamic_cast<TCtlTCCustomPictureField*>(Cell)) break;
            const double Old = Field->IsNull() ? 0.0 : Field->AsDateTime();
            // A date-time is a number of days with the time as its fraction. For an old value of
            // 45000.75, day 45010 gives 45010.75, and a time of 0.25 gives 45000.25. A null starts
            // from 0.
            const double OldDay = std::floor(Old), OldTime = Old - OldDay;
            if (V.DataType == entry::dtDate) {
                if (Int32Of(V) == -1)
                    Field->Clear();
                else
                    Field->SetAsDateTime(std::floor(entry::CtlDateToDateTime(Int32Of(V))) + OldTime);
            } else if (V.DataType == entry::dtTime) {
                // An emptied time sets the fraction to 0 and leaves the day, whereas an emptied
                // date above clears the whole field.
                const double New = Int32Of(V) == -1 ? 0.0 : entry::CtlTimeToDateTime(Int32Of(V));
                Field->SetAsDateTime(OldDay + (New - std::floor(New)));
            }
            break;
        }
        default:
            break;
    }
}

// ---- Attributes and painting ----

void TCtlCustomDbTable::CellChanged(TCtlTableCellAncestor*) {
    if (!Quiet()) Invalidate();
}

void TCtlCustomDbTable::ResolveCellAttributes(int32_t RowNum, int32_t ColNum, TCtlCellAttributes& Attr) {
    // First the grid fills in what the cell left open, then it picks colours: the active cell goes
    // before the highlighted row, and that before the locked columns. The event comes last, so a
    // handler sees the result and can change it.
    if (Attr.Access == otxDefault) Attr.Access = FAccess;
    if (Attr.Adjust == otaDefault) Attr.Adjust = FAdjust;
    const bool Focus = FState & StFocused;
    auto Pair = [&](TCtlTableColors::TRole Back, TCtlTableColors::TRole Text) {
        Attr.Color = FColors->Color(Back);
        Attr.FontColor = FColors->Color(Text);
    };
    if (RowNum == FActiveRow && ColNum == FActiveCol) {
        if (!Focus)
            Pair(TCtlTableColors::ActiveUnfocused, TCtlTableColors::ActiveUnfocusedText);
        else if (Editing() || (HasOption(dtoAlwaysEditing) && Attr.Access == otxNormal))
            Pair(TCtlTableColors::Editing, TCtlTableColors::EditingText);
        else
            Pair(TCtlTableColors::ActiveFocused, TCtlTableColors::ActiveFocusedText);
    } else if (RowNum == FActiveRow && RowNum >= 0 && HasOption(dtoHighlightActiveRow)) {
        if (Focus)
            Pair(TCtlTableColors::ActiveFocused, TCtlTableColors::ActiveFocusedText);
        else
            Pair(TCtlTableColors::ActiveUnfocused, TCtlTableColors::ActiveUnfocusedText);
    } else if (ColNum >= 0 && ColNum < FLockedColumns && RowNum >= 0) {
        Pair(TCtlTableColors::Locked, TCtlTableColors::LockedText);
    }
    // A cell brings its own text style; a column without one takes the grid's.
    if (ColNum >= 0 && Column(ColNum) && !Column(ColNum)->DefaultCell()) Attr.TextStyle = FTextStyle;
    DoGetCellAttributes(RowNum, ColNum, Attr);
}

void TCtlCustomDbTable::DrawText(const TRect& R, const TCtlCellAttributes& Attr, const std::string& Text,
                                 bool WordWrap, int Margin) {
    CtlDrawCellText(Canvas(), R, Text.substr(0, MaxShortString), Attr, WordWrap, Margin);
}

void TCtlCustomDbTable::DrawGridLines(TCtlGridPen& Pen, const TRect& R) {
    CtlDrawGridLines(Canvas(), Pen, R, Color());
}

void TCtlCustomDbTable::DrawIndicatorFace(const TRect& R) {
    if (R.Width() <= 0 || R.Height() <= 0) return;
    TCanvas& C = Canvas();
    C.Brush.Color = clBtnFace;
    C.FillRect(R);
    C.Pen.Style = psSolid;
    C.Pen.Width = 1;
    C.Pen.Color = clBtnHighlight;
    C.MoveTo(R.Left, R.Bottom - 1);
    C.LineTo(R.Left, R.Top);
    C.LineTo(R.Right - 1, R.Top);
    C.Pen.Color = clBtnShadow;
    C.LineTo(R.Right - 1, R.Bottom - 1);
    // A line leaves out its end point, so this one runs to one pixel left of the edge in order to
    // reach the edge itself.
    C.LineTo(R.Left - 1, R.Bottom - 1);
}

void TCtlCustomDbTable::PaintHeader(const TRect& Clip, TCtlCellAttributes& Attr) {
    TCanvas& C = Canvas();
    const TRect Strip = Rect(0, 0, ClientWidth(), FHeaderHeight);
    if (!CtlRectsMeet(Strip, Clip)) return;
    if (HasOption(dtoShowIndicators)) DrawIndicatorFace(Rect(0, 0, FDataLeft, FHeaderHeight));
    TCtlGridPen& Pen = FPens->LockedGrid();
    FWorkFont.Assign(Font());
    const bool UseCell = FHeaderCell && (FHeaderOptions & CtlHeaderOption(hoUseHeaderCell));
    if (UseCell) {
        // The headings share one set of attributes, asked for once as row -1 and column -1 and not
        // per column.
        FHeaderCell->ResolveAttributes(-1, -1, Attr);
    } else {
        Attr.Access = otxDefault;
        Attr.Adjust = otaDefault;
        Attr.Color = FColors->Color(TCtlTableColors::Locked);
        Attr.Font = &FWorkFont;
        Attr.FontColor = FColors->Color(TCtlTableColors::LockedText);
        Attr.FontHiColor = FColors->Color(TCtlTableColors::SelectedText);
        Attr.TextStyle = FTextStyle;
        ResolveCellAttributes(-1, -1, Attr);
    }
    for (int32_t I = 0; I < FVisible.Count(); ++I) {
        TCtlDbTableColumn* Col = Column(FVisible.Number(I));
        if (Col->Hidden()) continue;
        const TRect R = Rect(Col->ScreenLeft, 0, Col->ScreenLeft + Col->Width(), FHeaderHeight);
        if (!CtlRectsMeet(R, Clip)) continue;
        const TRect Inner = InnerRect(R, Pen.Effect());
        TField* F = FLink->Active() ? Col->Field() : nullptr;
        C.Brush.Color = Attr.Color;
        C.FillRect(Inner);
        if (UseCell) {
            auto* Head = dynamic_cast<TCtlTCColHead*>(FHeaderCell);
            if (Head) Head->SetShowLetters(FHeaderOptions & CtlHeaderOption(hoUseLetters));
            // With letters or strings, or without a field, the header cell draws from what it
            // holds and gets no value. Otherwise it is handed the field's label.
            if (!F || (FHeaderOptions & (CtlHeaderOption(hoUseLetters) | CtlHeaderOption(hoUseStrings)))) {
                FHeaderCell->PaintCell(C, Inner, -1, Col->Number(), Attr, nullptr);
            } else {
                const TCtlCellValue Label =
                    TCtlCellValue::String(F->DisplayLabel().substr(0, MaxShortString));
                FHeaderCell->PaintCell(C, Inner, -1, Col->Number(), Attr, &Label);
            }
        } else if (Attr.Access != otxInvisible) {
            DrawText(Inner, Attr, F ? F->DisplayLabel() : std::string(), false, FDefaultMargin);
        }
        DrawGridLines(Pen, R);
        C.Pen.Style = psSolid;
    }
}

void TCtlCustomDbTable::PaintRow(int32_t Row, const TRect& Clip, TCtlCellAttributes& Attr) {
    TCanvas& C = Canvas();
    const int32_t Top = RowTop(Row);
    if (!CtlRectsMeet(Rect(0, Top, ClientWidth(), Top + FRowHeight), Clip)) return;
    if (HasOption(dtoShowIndicators)) {
        DrawIndicatorFace(Rect(0, Top, FDataLeft, Top + FRowHeight));
        // The record is compared with the one noted when painting began: the link's own active
        // record changes with each row that is drawn. The glyph numbers follow the order in which
        // the constructor loaded the images.
        if (FLink->Active() && Row == FPaintedRecord) {
            const TDataSetState S = DataSet()->State();
            const int Glyph = S == dsEdit ? 1 : S == dsInsert ? 2 : 0;
            // The glyph sits 3 pixels from the right end of the strip and is centred in the row. A
            // strip of 11 puts a 6 pixel glyph at X 2; a row of 18 that starts at 56 puts the 11
            // pixel glyph at Y (56 + 56 + 18 - 11) / 2 = 59.
            FIndicators->Draw(C, FRowIndicatorWidth - FIndicators->Width - 3,
                              (Top + Top + FRowHeight - FIndicators->Height) / 2, Glyph);
        }
    }
    // Points the link at this row's record, so that the fields read below give this row's values.
    // Paint sets the record back afterwards.
    if (FLink->Active()) FLink->SetActiveRecord(Row);
    // The row drawn for a dataset without records shows no values: its cells have none to show.
    const bool NoRecord = FLink->Active() && DataSet()->State() == dsBrowse && DataSet()->IsEmpty();
    const bool DefaultFields = FLink->DefaultFields();
    for (int32_t I = 0; I < FVisible.Count(); ++I) {
        const int32_t ColNum = FVisible.Number(I);
        TCtlDbTableColumn* Col = Column(ColNum);
        if (Col->Hidden()) continue;
        TCtlGridPen& Pen = ColNum < FLockedColumns ? FPens->LockedGrid() : FPens->NormalGrid();
        const TRect R = Rect(Col->ScreenLeft, Top, Col->ScreenLeft + Col->Width(), Top + FRowHeight);
        if (!CtlRectsMeet(R, Clip)) continue;
        const TRect Inner = InnerRect(R, Pen.Effect());
        // The editor's window covers this cell, so only the grid lines around it are drawn.
        if (Editing() && Row == FActiveRow && ColNum == FActiveCol) {
            DrawGridLines(Pen, R);
            continue;
        }
        TField* F = FLink->Active() && !NoRecord ? Col->Field() : nullptr;
        std::string Text = F ? F->DisplayText().substr(0, MaxShortString) : std::string();
        bool Wrap = false;
        int Margin = FDefaultMargin;
        TCtlBaseTableCell* Cell = Col->DefaultCell();
        // Attributes and font start afresh for each cell, as the cell or the event handler may
        // have changed them for the one before.
        Attr = TCtlCellAttributes{};
        Attr.Font = &FWorkFont;
        FWorkFont.Assign(Font());
        if (Cell) {
            Cell->ResolveAttributes(Row, ColNum, Attr);
            if (auto* S = dynamic_cast<TCtlTCBaseString*>(Cell)) Wrap = S->UseWordWrap();
            Margin = Cell->Margin();
        } else {
            Attr.Color = Color();
            Attr.FontColor = Font().Color;
            Attr.FontHiColor = FColors->Color(TCtlTableColors::SelectedText);
            Attr.TextStyle = tsFlat;
            if (ColNum < FLockedColumns) {
                Attr.Color = FColors->Color(TCtlTableColors::Locked);
                Attr.FontColor = FColors->Color(TCtlTableColors::LockedText);
            }
            TField* AlignField = F;
            TAlignment A = AlignField ? AlignField->Alignment : taLeftJustify;
            (void)DefaultFields;
            Attr.Adjust = A == taRightJustify ? otaCenterRight : A == taCenter ? otaCenter : otaCenterLeft;
            ResolveCellAttributes(Row, ColNum, Attr);
        }
        bool Drawn = false;
        const bool EntryCell = dynamic_cast<TCtlTCBaseEntryField*>(Cell) != nullptr;
        // Check boxes and entry cells draw themselves; other cells do so only with the
        // cells-paint-text option. In the remaining cases the field's display text is drawn below.
        if (F && Cell &&
            (dynamic_cast<TCtlTCCustomCheckBox*>(Cell) || HasOption(dtoCellsPaintText) || EntryCell)) {
            if (CellDataSize(Cell) == 0) {
                Cell->PaintCell(C, Inner, Row, ColNum, Attr, nullptr);
                Drawn = true;
            } else {
                const TCtlCellValue Data = FieldToCellData(F, Cell, ColNum);
                // A value that does not fit the cell's mask must not break off the painting of the
                // grid: a substitute text is drawn in its place. A mask error from a cell that is
                // no entry field is passed on.
                try {
                    Cell->PaintCell(C, Inner, Row, ColNum, Attr, &Data);
                    Drawn = true;
                } catch (const entry::EInvalidDateForMask&) {
                    Text = CtlUnshowableValue;
                } catch (const entry::EInvalidPictureMask&) {
                    if (!EntryCell) throw;
                    Text = CtlUnshowableValue;
                }
            }
        }
        if (!Drawn) {
            C.Brush.Color = Attr.Color;
            C.FillRect(Inner);
            if (Attr.Access != otxInvisible) DrawText(Inner, Attr, Text, Wrap, Margin);
        }
        DrawGridLines(Pen, R);
    }
}

void TCtlCustomDbTable::Paint() {
    TCanvas& C = Canvas();
    TRect Clip;
    GetClipBox(C.Handle(), &Clip);
    const int NotedRecord = FLink->Active() ? FLink->ActiveRecord() : 0;
    FPaintedRecord = NotedRecord;
    const TColor BrushColor = C.Brush.Color;
    const TBrushStyle BrushStyle = C.Brush.Style;
    // Reading other records while painting can make the dataset report changes;
    // DataSetChangedNotice ignores them while this is set.
    FPainting = true;
    // The link's active record and the flag come back on every way out: the fields must read and
    // the editor must write the current record again.
    struct Restore {
        TCtlCustomDbTable* G;
        int Record;
        ~Restore() {
            if (G->FLink->Active()) G->FLink->SetActiveRecord(Record);
            G->FPainting = false;
        }
    } Guard{this, NotedRecord};
    TCtlCellAttributes Attr;
    Attr.Font = &FWorkFont;
    if (HeaderSpace()) PaintHeader(Clip, Attr);
    for (int32_t Row = 0; Row < FRowsInView; ++Row) PaintRow(Row, Clip, Attr);
    // The guard does this only at the end, but the event for the unused area and the editor need
    // the current record before that.
    if (FLink->Active()) FLink->SetActiveRecord(NotedRecord);
    C.Brush.Color = BrushColor;
    C.Brush.Style = BrushStyle;
    C.Pen.Style = psSolid;
    C.Font.Assign(Font());
    DoPaintUnusedArea();
    DrawActiveCell();
}

void TCtlCustomDbTable::DrawActiveCell() {
    TCtlDbTableColumn* Col = Column(FActiveCol);
    if (!Col || FVisible.IndexOf(FActiveCol) < 0) return;
    if (Editing() && FEditorCell) {
        const TRect R = CellRect(FActiveRow, FActiveCol);
        // The editor follows its cell when rows or columns have moved, and is hidden once the cell
        // is no longer on screen.
        if (R.Right != 0 && R.Bottom != 0) {
            FEditorCell->EditMove(InnerRect(R, FPens->NormalGrid().Effect()));
            if (auto* E = FEditorCell->EditControl()) E->Update();
        } else {
            FEditorCell->EditHide();
        }
        return;
    }
    const bool Focus = FState & StFocused;
    const int32_t Y = RowTop(FActiveRow);
    if (Y < 0) return;
    CtlDrawActiveFrame(
        Canvas(), Focus ? FPens->CellWhenFocused() : FPens->CellWhenUnfocused(), FPens->NormalGrid().Effect(),
        CellRect(FActiveRow, FActiveCol),
        FColors->Color(Focus ? TCtlTableColors::ActiveFocused : TCtlTableColors::ActiveUnfocused));
}

void TCtlCustomDbTable::PaintUnusedAreaDefault() {
    TCanvas& C = Canvas();
    TRect Clip;
    // In the designer the whole client area is taken as needing paint; otherwise only what the
    // window asks for.
    if (Designing())
        Clip = ClientRect();
    else
        GetClipBox(C.Handle(), &Clip);
    C.Brush.Color = FColorUnused;
    const TRect Right = Rect(FVisible.RightEdge, 0, ClientWidth(), ClientHeight());
    if (Right.Width() > 0 && CtlRectsMeet(Right, Clip)) C.FillRect(Right);
    const TRect Below = Rect(0, RowsBottom(), FVisible.RightEdge, ClientHeight());
    if (Below.Height() > 0 && Below.Width() > 0 && CtlRectsMeet(Below, Clip)) C.FillRect(Below);
}

void TCtlCustomDbTable::DrawSizingLine() {
    // The line is drawn by inverting pixels, so drawing it again at the same X removes it. Each
    // change of FSizingX during a drag must therefore stand between two calls, and the last call
    // must come before the window is repainted. The move marker works in the same way.
    CtlDrawXorColumnLine(Canvas(), FSizingX, ClientHeight(), psDot, 1, clBlack);
}

void TCtlCustomDbTable::DrawMoveMarker() {
    if (FMoveTo < 0 || FMoveTo >= FVisible.Count()) return;
    int X;
    // The marker shows where the column will land: right of the target when moving right, left of
    // it when moving left. From position 0 to 1 of three columns the line stands at the left edge
    // of position 2.
    if (FMoveTo > FMoveFrom)
        X = FMoveTo + 1 < FVisible.Count() ? Column(FVisible.Number(FMoveTo + 1))->ScreenLeft
                                           : FVisible.RightEdge;
    else
        X = Column(FVisible.Number(FMoveTo))->ScreenLeft;
    CtlDrawXorColumnLine(Canvas(), X, ClientHeight(), psSolid, 3, clWhite);
}

// ---- Events ----

void TCtlCustomDbTable::DoActiveCellChanged(int32_t Row, int32_t Col) {
    // Events that test Quiet are not raised during loading or destruction, when a handler could
    // meet a grid whose columns are only partly there.
    if (!Quiet() && OnActiveCellChanged) OnActiveCellChanged(this, Row, Col);
}
void TCtlCustomDbTable::DoColumnMoved(int32_t From, int32_t To) {
    if (!Quiet() && OnColumnMoved) OnColumnMoved(this, From, To);
}
void TCtlCustomDbTable::DoGetCellAttributes(int32_t Row, int32_t Col, TCtlCellAttributes& Attr) {
    if (!Quiet() && OnGetCellAttributes) OnGetCellAttributes(this, Row, Col, Attr);
}
void TCtlCustomDbTable::DoIndicatorClick(int32_t Row, int32_t Col) {
    if (!Designing() && OnIndicatorClick) OnIndicatorClick(this, Row, Col);
}
void TCtlCustomDbTable::DoLeftColumnChanged() {
    if (!Quiet() && OnLeftColumnChanged) OnLeftColumnChanged(this);
}
void TCtlCustomDbTable::DoLockedCellClick(int32_t Row, int32_t Col) {
    if (!Quiet() && OnLockedCellClick) OnLockedCellClick(this, Row, Col);
}
void TCtlCustomDbTable::DoPaintUnusedArea() {
    if (Quiet()) return;
    if (OnPaintUnusedArea)
        OnPaintUnusedArea(this);
    else
        PaintUnusedAreaDefault();
}
void TCtlCustomDbTable::DoUnusedAreaClick(int32_t Row, int32_t Col) {
    if (!Quiet() && OnUnusedAreaClick) OnUnusedAreaClick(this, Row, Col);
}
void TCtlCustomDbTable::DoUserCommand(uint16_t Command) {
    if (!Quiet() && OnUserCommand) OnUserCommand(this, Command);
}

// ---- Active cell and commands ----

void TCtlCustomDbTable::SetActiveCell(int32_t Row, int32_t Col) {
    // Makes a cell active: the row by moving the dataset, the column by scrolling sideways. Both
    // numbers are first brought into range. Without a window they are only noted, and CreateWnd
    // goes on from them.
    if (FVisible.Count() == 0) return;
    Row = std::clamp(Row, 0, std::max(0, FRowsInView - 1));
    Col = ValidColumn(Col, 0);
    if (Row == FActiveRow && Col == FActiveCol) return;
    if (!HandleAllocated()) {
        FActiveRow = Row;
        FActiveCol = Col;
        return;
    }
    // The editor has to accept its value before the cell may be left; if it refuses, the active
    // cell stays.
    if (Editing() && !StopEditing(true)) return;
    InvalidateIndicators();
    InvalidateCell(FActiveRow, FActiveCol);
    if (FLink->Active() && !FNoLinkFeedback && Row != FActiveRow) {
        FNoLinkFeedback = true;
        struct Back {
            bool& Flag;
            ~Back() { Flag = false; }
        } Guard{FNoLinkFeedback};
        // With row 2 active, choosing row 5 moves the dataset by 3. The flag keeps the scroll
        // notice of this move from setting the active row in turn, and FActiveRow changes only
        // after the move has gone through without an exception.
        MoveBy(Row - FActiveRow);
    }
    FActiveCol = Col;
    // During a notice from the link only the row follows the dataset; the sideways position stays
    // as it is.
    if (!FNoLinkFeedback) ScrollIntoView(Col);
    FActiveRow = Row;
    InvalidateCell(FActiveRow, FActiveCol);
    if (HasOption(dtoAlwaysEditing)) Post(TM_STARTEDIT);
    UpdateHorzScrollBar();
    UpdateVertScrollBar();
    DoActiveCellChanged(Row, Col);
}

uint16_t TCtlCustomDbTable::TranslateKey(TMessage& M) {
    entry::TCtlController* C = Controller() ? Controller() : entry::CtlGetDefaultController();
    // The translation works on a copy, so the message keeps its key for whoever reads it next.
    TMessage Copy = M;
    return C->EntryCommands().TranslateUsing({FCommandTable}, Copy);
}

namespace {
bool IsNavigation(uint16_t Cmd) {
    using namespace entry;
    switch (Cmd) {
        case ccBotOfPage:
        case ccBotRightCell:
        case ccDown:
        case ccEnd:
        case ccFirstPage:
        case ccHome:
        case ccLastPage:
        case ccLeft:
        case ccNextPage:
        case ccPageLeft:
        case ccPageRight:
        case ccPrevPage:
        case ccRight:
        case ccTopLeftCell:
        case ccTopOfPage:
        case ccUp:
        case ccWordLeft:
        case ccWordRight:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Tells a cell's editor which keys the grid lays claim to. Movement keys are only wanted, so the
// editor may use them first; the edit command, Escape and the enabled Tab, Enter and Insert are
// required for the grid.
TCtlTblKeyClaim TCtlCustomDbTable::FilterKey(TWMKey& Msg) {
    ScrollIntoView(FActiveCol);
    const uint16_t Cmd = TranslateKey(Msg.M);
    if (IsNavigation(Cmd)) return okcWanted;
    if (Cmd == entry::ccTableEdit) return okcRequired;
    const uint16_t Key = Msg.CharCode();
    if (Key == VK_TAB && HasOption(dtoWantTabs)) return okcRequired;
    if (Key == VK_RETURN && HasOption(dtoEnterToTab)) return okcRequired;
    if (Key == VK_INSERT && KeyDataToShiftState(Msg.KeyData()) == 0 && TakesInserts()) return okcRequired;
    if (Key == VK_ESCAPE) return okcRequired;
    return okcNone;
}

void TCtlCustomDbTable::ProcessCommand(uint16_t Command) {
    using namespace entry;
    if (!FLink->Active()) return;
    const int32_t LastRow = FRowsInView - 1;
    switch (Command) {
        case ccUp:
            // Up from an untouched new record at the end drops it: the last record is active again.
            if (TakesInserts() && DataSet()->State() == dsInsert && DataSet()->Eof() &&
                !DataSet()->Modified() && !(Editing() && FEditorCell && FEditorCell->EditorModified())) {
                // The untouched editor is closed unsaved before the record goes, so that nothing
                // is written to a record about to be cancelled.
                if (Editing()) StopEditing(false);
                DataSet()->Cancel();
                break;
            }
            MoveBy(-1);
            break;
        case ccDown:
            StepDown();
            break;
        case ccPrevPage:
            MoveBy(-FRowsInView);
            break;
        case ccNextPage:
            MoveBy(FRowsInView);
            break;
        case ccTopOfPage:
            // The rows in view are consecutive records, so the distance between rows is the
            // distance in the dataset: from row 3, moving by -3 reaches the top row.
            if (FActiveRow >= 1) MoveBy(-FActiveRow);
            break;
        case ccBotOfPage:
            if (FActiveRow < LastRow) MoveBy(LastRow - FActiveRow);
            break;
        case ccFirstPage:
            DataSet()->First();
            break;
        case ccLastPage:
            DataSet()->Last();
            break;
        case ccTopLeftCell:
            DataSet()->First();
            SetActiveCol(ValidColumn(FLockedColumns, 0));
            break;
        case ccBotRightCell:
            DataSet()->Last();
            SetActiveCol(ValidColumn(ColumnCount() - 1, 0));
            break;
        case ccHome:
            SetActiveCol(ValidColumn(FLockedColumns, 0));
            break;
        case ccEnd:
            SetActiveCol(ValidColumn(ColumnCount() - 1, 0));
            break;
        case ccLeft:
        case ccRight: {
            const bool Right = Command == ccRight;
            if (Editing() && FEditorCell && FEditorCell->EditControl())
                FEditorCell->EditControl()->Perform(CM_EXIT, 0, 0);
            const int32_t C = ValidColumn(FActiveCol, Right ? 1 : -1);
            // An unchanged column means that the end of the row was reached. Without the wrap
            // option the active cell simply stays; with it the next or previous row follows. At
            // the edge of the view the dataset is moved, so that the rows scroll.
            if (C != FActiveCol || !HasOption(dtoWrapAtEnds)) {
                SetActiveCol(C);
                break;
            }
            if (Right) {
                if (FActiveRow == LastRow)
                    MoveBy(1);
                else
                    SetActiveRow(FActiveRow + 1);
                SetActiveCol(0);
            } else {
                if (FActiveRow == 0)
                    MoveBy(-1);
                else
                    SetActiveRow(FActiveRow - 1);
                SetActiveCol(ColumnCount() - 1);
            }
            break;
        }
        case ccPageLeft:
        case ccPageRight: {
            const bool Right = Command == ccPageRight;
            if (!Right && FLeftCol == FActiveCol && ValidColumn(FLeftCol, -1) == FLeftCol) break;
            // The active cell keeps its place on screen while the columns page beneath it. If it
            // was at position 2 and only two columns are laid out afterwards, it goes to position
            // min(2, 1) = 1.
            const int32_t K = FVisible.IndexOf(FActiveCol);
            const int32_t OldLeft = FLeftCol;
            if (Right) {
                if (FVisible.Count() == 0) break;
                int32_t D = FVisible.Number(FVisible.Count() - 1);
                if (D == FActiveCol) D = ValidColumn(D, 1);
                SetLeftCol(D);
            } else {
                PageLeft();
            }
            int32_t C = FLeftCol;
            if (K != -1 && FLeftCol != OldLeft && FVisible.Count())
                C = FVisible.Number(std::min(K, FVisible.Count() - 1));
            SetActiveCell(FActiveRow, ValidColumn(C, 0));
            break;
        }
        default:
            break;
    }
}

// ---- Editing ----

bool TCtlCustomDbTable::BeginRecordEdit() {
    // Brings the record into editing and returns whether it is there. A source without AutoEdit is
    // not asked to edit, so it works only if the record is already being edited.
    TCtlDbTableColumn* Col = Column(FActiveCol);
    if (!Col || !Col->DefaultCell() || !FLink->Active() || FLink->ReadOnly() || FLink->MapCount() == 0)
        return false;
    TField* F = Col->Field();
    if (!F || !F->CanModify()) return false;
    if (FLink->DataSource()->AutoEdit) {
        for (;;) {
            try {
                FLink->Edit();
                break;
            } catch (const EDatabaseError&) {
                // The message box takes the focus and gives it back, and with the always-editing
                // option the returning focus would ask for the editor again. The flag lets
                // WM_SETFOCUS pass over that once; it is set anew before the exception leaves,
                // since the box may have used it up.
                FSkipAutoEdit = true;
                if (MessageDlg(entry::CtlGetMessage(SCtlCouldNotEdit), mtError, {mbAbort, mbRetry}, 0) ==
                    mrRetry)
                    continue;
                FSkipAutoEdit = true;
                throw;
            }
        }
    }
    // Marks the cell's edit as outstanding, so that UpdateData fetches the editor's value before
    // the record is posted and Reset knows what to undo first.
    if (FLink->Editing()) FLink->SetEditPending();
    return FLink->Editing();
}

bool TCtlCustomDbTable::StartEditing() {
    if (Editing() || Designing() || !FLink->DataSource()) return Editing();
    TCtlDbTableColumn* Col = Column(FActiveCol);
    // FEditorCell stands for the open editor in many methods, so the refusals below set it back to
    // null before they return.
    FEditorCell = Col ? Col->DefaultCell() : nullptr;
    if (!FEditorCell) return false;
    TField* F = Col->Field();
    if (!F || !(FieldTypeEditable(F->DataType()) || FEditorCell->HandlesField(F))) {
        FEditorCell = nullptr;
        return false;
    }
    if (!Focused()) framework::SetFocus(Handle());
    FState |= StFocused;
    ScrollIntoView(FActiveCol);
    // The change of focus and the scrolling can call back into the grid, so the cell is checked
    // again.
    if (!FEditorCell) return false;
    TFont AttrFont;
    AttrFont.Assign(Font());
    TCtlCellAttributes Attr;
    Attr.Font = &AttrFont;
    FEditorCell->ResolveAttributes(FActiveRow, FActiveCol, Attr);
    // Read-only and invisible cells do not open, and neither does a cell whose access the
    // attributes event has changed.
    if (Attr.Access != otxNormal) {
        FEditorCell = nullptr;
        return false;
    }
    bool Began = false;
    try {
        Began = BeginRecordEdit();
    } catch (...) {
        FEditorCell = nullptr;
        throw;
    }
    if (!Began) {
        FEditorCell = nullptr;
        return false;
    }
    InvalidateIndicators();
    const TRect Inner = InnerRect(CellRect(FActiveRow, FActiveCol), FPens->NormalGrid().Effect());
    if (Inner.Width() <= 0 || Inner.Height() <= 0) return false;
    FState &= ~StNormal;
    Attr.Color = FColors->Color(TCtlTableColors::Editing);
    Attr.FontColor = FColors->Color(TCtlTableColors::EditingText);
    if (CellDataSize(FEditorCell) == 0) {
        FEditorCell = nullptr;
        FState |= StNormal;
        return false;
    }
    const TCtlCellValue Data = FieldToCellData(F, FEditorCell, FActiveCol);
    FEditorCell->StartEditing(FActiveRow, FActiveCol, Inner, Attr, tesNormal, &Data);
    const HWND Editor = FEditorCell->EditHandle();
    if (!Editor) return false;
    framework::SetFocus(Editor);
    // The editing state is entered last, when the editor's window exists and has the focus.
    FState |= StEditing;
    return true;
}

// Closes the editor and, if asked to, stores its value. False means the editor refused and is
// still open, so callers must give up what they were about to do. With no editor open it only sets
// the state to normal and returns true.
bool TCtlCustomDbTable::StopEditing(bool SaveValue) {
    if (!Editing() || !HasDataSet() || !FEditorCell) {
        FState &= ~StEditing;
        FState |= StNormal;
        return true;
    }
    if (!FEditorCell->CanStopEditing(SaveValue)) return false;
    const HWND EditorWnd = FEditorCell->EditHandle();
    // Taken before the editor closes, because its window may lose the focus on the way. The loop
    // below climbs from the focused control, which also finds a focus inside a child of the
    // editor.
    HWND Focus = framework::GetFocus();
    bool EditorHadFocus = false;
    if (TWinControl* E = FEditorCell->EditControl())
        for (TWinControl* W = FindControl(Focus); W; W = W->Parent())
            if (W == E) EditorHadFocus = true;
    (void)EditorWnd;
    // The state changes before the value is written, so that notices caused by the writing find no
    // open editor to close a second time.
    FState &= ~StEditing;
    FState |= StNormal;
    TCtlBaseTableCell* Cell = FEditorCell;
    const int Size = CellDataSize(Cell);
    if (SaveValue && Size > 0 && Cell->EditorModified()) {
        // The field's present value serves as a template with the right kind and size; the cell
        // then overwrites it with what was typed.
        TCtlCellValue Data = FieldToCellData(Column(FActiveCol)->Field(), Cell, FActiveCol);
        Cell->StopEditing(true, &Data);
        CellDataToField(Column(FActiveCol)->Field(), Cell, Data);
        if (DataSetEditing()) FLink->UpdateRecord();
    } else {
        Cell->StopEditing(false, nullptr);
    }
    FEditorCell = nullptr;
    InvalidateCell(FActiveRow, FActiveCol);
    InvalidateIndicators();
    // The grid takes the focus only if the editor had it. If the user has gone to another control,
    // it stays there.
    if (EditorHadFocus && HandleAllocated()) framework::SetFocus(Handle());
    return true;
}

// Stores the editor's value but leaves the editor open, for a record that is posted while a cell
// is being edited. An untouched editor counts as saved; false makes UpdateData abort.
bool TCtlCustomDbTable::SaveEditedValue() {
    if (!Editing() || !FEditorCell || FLink->MapCount() == 0 || !FEditorCell->EditorModified()) return true;
    if (!FEditorCell->CanStopEditing(true)) return false;
    if (CellDataSize(FEditorCell) == 0) return false;
    TField* F = Column(FActiveCol)->Field();
    TCtlCellValue Data = FieldToCellData(F, FEditorCell, FActiveCol);
    FEditorCell->SaveEditedData(&Data);
    CellDataToField(F, FEditorCell, Data);
    return true;
}

// ---- Link notices ----

void TCtlCustomDbTable::DataSetChangedNotice() {
    // Changes reported while painting come from the grid's own reading; repainting for them would
    // never end.
    if (!HandleAllocated() || FPainting || FDestroying) return;
    Invalidate();
    UpdateRowCount();
    UpdateVertScrollBar();
    FNoLinkFeedback = true;
    struct Back {
        bool& Flag;
        ~Back() { Flag = false; }
    } Guard{FNoLinkFeedback};
    SetActiveRow(FLink->ActiveRecord());
}

void TCtlCustomDbTable::DataSetScrolledNotice(int Distance) {
    // A move the grid started itself is already dealt with in SetActiveCell.
    if (FNoLinkFeedback || !FLink->Active()) return;
    {
        FNoLinkFeedback = true;
        struct Back {
            bool& Flag;
            ~Back() { Flag = false; }
        } Guard{FNoLinkFeedback};
        SetActiveRow(FLink->ActiveRecord());
    }
    if (Distance != 0 && HandleAllocated()) {
        // Moving the pixels pays only if some rows stay in view. With an attributes handler all is
        // painted anew, as its colours may depend on the row a record stands in.
        if (std::abs(Distance) > FRowsInView || OnGetCellAttributes) {
            Invalidate();
        } else {
            if (!StopEditing(true)) Abort();
            InvalidateIndicators();
            InvalidateRow(FActiveRow);
            const TRect Rows = Rect(0, HeaderSpace(), FVisible.RightEdge, RowsBottom());
            // The rows move against the dataset: 2 records on with rows of 18 shift the picture up
            // by 36 pixels. The indicators move along, while the header lies outside the
            // rectangle.
            framework::ScrollWindow(Handle(), 0, -Distance * FRowHeight, &Rows, &Rows);
            if (HasOption(dtoAlwaysEditing)) Post(TM_STARTEDIT);
        }
    }
    UpdateVertScrollBar();
}

void TCtlCustomDbTable::EditingChangedNotice() {
    if (FDestroying) return;
    // The editor closes when the record is no longer edited. Its value is not written then,
    // because CellDataToField refuses a dataset that is not editing.
    if (!DataSetEditing()) StopEditing(true);
    InvalidateIndicators();
    if (DataSetEditing() && HasOption(dtoAlwaysEditing)) Post(TM_STARTEDIT);
}

void TCtlCustomDbTable::RecordChangedNotice(TField* Field) {
    if (FDestroying || !HandleAllocated()) return;
    int32_t FieldCol = -1;
    if (Field)
        for (int32_t C = 0; C < ColumnCount() && FieldCol < 0; ++C)
            if (Column(C)->Field() == Field) FieldCol = C;
    if (Field)
        InvalidateCell(FActiveRow, FieldCol);
    else
        InvalidateRow(FActiveRow);
    // The editor still shows the value from before the change. It is closed without saving, so
    // that it cannot overwrite the new one, and opens again by message with the field's new value.
    if (Editing() && (!Field || FieldCol == FActiveCol)) {
        if (StopEditing(false))
            Post(TM_STARTEDIT);
        else
            Abort();
    }
}

// ---- Messages ----

bool TCtlCustomDbTable::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    TCtlTableAncestor::DoMouseWheel(Shift, WheelDelta, MousePos);
    // Each wheel message moves one record, whatever the size of its delta.
    ProcessCommand(WheelDelta < 0 ? entry::ccDown : entry::ccUp);
    return true;
}

// The enabled special keys are looked at first and the command table last. What results either
// opens the editor, closes it, moves the active cell or goes out as a user command.
void TCtlCustomDbTable::KeyDownMessage(TMessage& M) {
    using namespace entry;
    if (!HasDataSet()) return;
    const uint16_t Key = M.WParamLo();
    const TShiftState Shift = KeyDataToShiftState(static_cast<uint32_t>(M.LParam));
    const bool ShiftOnly = (Shift & (ssCtrl | ssAlt)) == 0;
    uint16_t Cmd = ccNone;
    bool Translated = true;
    if (Key == VK_TAB && HasOption(dtoWantTabs)) {
        Cmd = Shift == 0 ? ccRight : Shift == ssShift ? ccLeft : ccNone;
        // Past either end of the row Tab goes on to the next row (Shift+Tab to the one before).
        if (Cmd != ccNone && ValidColumn(FActiveCol, Cmd == ccRight ? 1 : -1) == FActiveCol) {
            TabPastEnd(Cmd == ccRight);
            return;
        }
    } else if (Key == VK_INSERT && Shift == 0 && TakesInserts()) {
        if (Editing() && !StopEditing(true)) return;
        DataSet()->Insert();
        return;
    } else if (Key == VK_RETURN && HasOption(dtoEnterToTab)) {
        Cmd = Shift == 0 ? ccRight : (Shift & ssShift) ? ccLeft : ccNone;
        (void)ShiftOnly;
    } else {
        Cmd = TranslateKey(M);
        Translated = true;
    }
    (void)Translated;
    if (!Editing()) {
        const bool Typing = Key == VK_SPACE || (Key >= 48 && Key <= 111) || Key > 185;
        // A typing key opens the editor only if its command lies in this range too. The edit
        // command opens it by itself.
        if (Cmd == ccTableEdit || (Cmd >= 76 && Cmd <= 255 && Typing)) {
            StartEditing();
            if (Cmd != ccTableEdit && Editing()) {
                // The key that opened the editor is sent on to it. The character made from that
                // key may reach the grid first, so characters are held until TM_FORWARDKEY
                // delivers both in order.
                FHoldChars = true;
                Post(TM_FORWARDKEY, Key, M.LParam);
            }
            return;
        }
        if (Key == VK_ESCAPE) {
            // The first call may only drop a pending cell edit; if the record is still being
            // edited after it, the second cancels the record.
            FLink->Reset();
            if (DataSetEditing()) FLink->Reset();
            return;
        }
    } else if (!HasOption(dtoAlwaysEditing) && (Cmd == ccTableEdit || Key == VK_ESCAPE)) {
        // Escape closes the editor without saving, while the edit command closes it and keeps the
        // value.
        if (!StopEditing(Key != VK_ESCAPE)) return;
        if (Key == VK_ESCAPE) FLink->Reset();
        if (HandleAllocated()) framework::SetFocus(Handle());
        FState |= StFocused;
        return;
    }
    if (IsNavigation(Cmd) && Cmd != ccWordLeft && Cmd != ccWordRight)
        ProcessCommand(Cmd);
    else if (Cmd > 255)
        DoUserCommand(Cmd);
}

void TCtlCustomDbTable::MouseDownMessage(TMessage& M) {
    if (!FLink->DataSource()) return;
    // A click is ignored while the editor holds a value it cannot accept, so the mouse cannot
    // leave such a cell either.
    if (Editing() && FEditorCell && !FEditorCell->CanStopEditing(true)) return;
    const int X = GetXLParam(M.LParam), Y = GetYLParam(M.LParam);
    // The grid's own window had the focus (not an open editor).
    const bool HadFocus = Focused();
    if (!HadFocus && !Designing()) {
        // Tells WM_SETFOCUS that a click brought the focus. The editor is then not opened for the
        // old active cell, and the click below decides which cell is meant.
        FFocusByMouse = true;
        SetFocus();
        if (!Focused()) framework::SetFocus(Handle());
        FFocusByMouse = false;
        Application->ProcessMessages();
    }
    FState |= StFocused;
    // PointerOver has already decided what a press at this place begins, so the press only turns
    // readiness into dragging.
    if (FState & StReadyToSize) {
        FState = static_cast<uint16_t>((FState & ~StReadyToSize) | StSizing);
        const int Left = Column(FSizingCol) ? Column(FSizingCol)->ScreenLeft : 0;
        if (X >= Left + MinColumnWidth) FSizingX = X;
        DrawSizingLine();
        return;
    }
    if (FState & StReadyToMove) {
        int32_t Row, Col;
        CellAtPoint(X, Y, Row, Col);
        const int32_t Index = FVisible.IndexOf(Col);
        if (Index >= 0) {
            FState = static_cast<uint16_t>((FState & ~StReadyToMove) | StMoving);
            // Both ends of the drag are positions among the laid out columns, not column numbers;
            // MouseUpMessage converts them.
            FMoveFrom = FMoveTo = Index;
            DrawMoveMarker();
        }
        return;
    }
    if (Designing() || !FLink->Active() || !(FState & StFocused) || !(FState & StNormal)) return;
    int32_t Row, Col;
    const uint8_t Region = CellAtPoint(X, Y, Row, Col);
    // A click away from the cells that can be edited ends the work on the record, and it is
    // posted.
    if (DataSetEditing() && (Col < 0 || !Column(Col) || !Column(Col)->DefaultCell())) DataSet()->Post();
    switch (Region) {
        case 0:
            // A click opens the editor only on the cell that was active while the grid had the
            // focus, or with the always-editing option. The messages are queued in order:
            // SetActiveCell below runs first, then the editor opens, then it receives the click.
            if (HasOption(dtoAlwaysEditing) || (Row == FActiveRow && Col == FActiveCol && HadFocus)) {
                Post(TM_STARTEDIT);
                Post(TM_FORWARDCLICK, M.WParam, M.LParam);
            }
            SetActiveCell(Row, Col);
            break;
        case 1:
            if (X <= FDataLeft)
                DoIndicatorClick(Row, Col);
            else if (FState & StNormal)
                DoLockedCellClick(Row, Col);
            break;
        case 2:
            DoUnusedAreaClick(Row, Col);
            break;
        default:
            break;
    }
}

void TCtlCustomDbTable::DoubleClickMessage(TMessage& M) {
    if (Designing() || !FLink->DataSource()) return;
    if (Editing() && !StopEditing(true)) return;
    int32_t Row, Col;
    if (CellAtPoint(GetXLParam(M.LParam), GetYLParam(M.LParam), Row, Col) == 0) {
        // The cell is made active at once, while opening the editor and passing on the click
        // follow as messages.
        SetActiveCell(Row, Col);
        Post(TM_STARTEDIT);
        Post(TM_FORWARDCLICK, M.WParam, M.LParam);
    }
}

void TCtlCustomDbTable::MouseMoveMessage(TMessage& M) {
    if (!FLink->DataSource()) return;
    const int X = GetXLParam(M.LParam), Y = GetYLParam(M.LParam);
    PointerOver(X, Y);
    if (FState & StSizing) {
        // The first call removes the line at its old place and the second draws it at the new one.
        // If the pointer comes too near the column's left edge, the line stays at its last allowed
        // place.
        DrawSizingLine();
        const int Left = Column(FSizingCol) ? Column(FSizingCol)->ScreenLeft : 0;
        if (X >= Left + MinColumnWidth) FSizingX = X;
        DrawSizingLine();
    } else if (FState & StMoving) {
        int32_t Row, Col;
        CellAtPoint(X, Y, Row, Col);
        const int32_t Index = FVisible.IndexOf(Col);
        // The marker does not go onto locked columns or outside the columns; it stays at its last
        // target, and releasing the button there moves the column to it.
        if (Col < FLockedColumns || Index < 0 || Index == FMoveTo) return;
        DrawMoveMarker();
        FMoveTo = Index;
        DrawMoveMarker();
    }
}

void TCtlCustomDbTable::MouseUpMessage(TMessage&) {
    if (!FLink->DataSource()) return;
    if (FState & StSizing) {
        // Removes the inverted line before the width changes.
        DrawSizingLine();
        TCtlDbTableColumn* Col = Column(FSizingCol);
        FState = static_cast<uint16_t>((FState & ~StSizing) | StNormal);
        if (Col) {
            // Keeps the column at least 4 pixels wide, even if the press itself came left of that
            // limit.
            FSizingX = std::max(FSizingX, Col->ScreenLeft + MinColumnWidth);
            Col->SetWidth(FSizingX - Col->ScreenLeft);
        }
        Invalidate();
    } else if (FState & StMoving) {
        DrawMoveMarker();
        FState = static_cast<uint16_t>((FState & ~StMoving) | StNormal);
        if (FMoveFrom == FMoveTo) return;
        // The positions are turned into column numbers before anything is exchanged.
        const int32_t From = FVisible.Number(FMoveFrom), To = FVisible.Number(FMoveTo);
        FNoColumnChanges = true;
        // The column travels by exchanges with its neighbour, so those in between each shift by
        // one and keep their order: moving column 1 to 3 turns A B C D into A C B D and then into
        // A C D B.
        for (int32_t C = From; C != To; C += To > From ? 1 : -1)
            FColumns->Exchange(C, C + (To > From ? 1 : -1));
        FNoColumnChanges = false;
        FLink->ClearMapping();
        ColumnsChanged(0, 0, taAll);
        RebuildFieldMap();
        DoColumnMoved(From, To);
    }
}

void TCtlCustomDbTable::PointerOver(int X, int Y) {
    // A drag in progress keeps its state and cursor, wherever the pointer goes.
    if (FState & (StSizing | StMoving)) return;
    if (!HeaderSpace() || Editing()) {
        FState = static_cast<uint16_t>((FState & ~(StReadyToSize | StReadyToMove)) | StNormal);
        SetCursor(crDefault);
        return;
    }
    const TPoint P{X, Y};
    bool OnDivider = false, OverHeading = false;
    if (P.Y < FHeaderHeight && (HasOption(dtoAllowColumnSize) || Designing())) {
        // The right edge of the last column is a divider too. The others are found at the left
        // edge of the column that follows, which is why the column before it is the one to be
        // sized.
        if (FVisible.Count() && std::abs(P.X - FVisible.RightEdge) <= DividerSlack) {
            OnDivider = true;
            FSizingCol = FVisible.Number(FVisible.Count() - 1);
        }
        for (int32_t I = 1; I < FVisible.Count() && !OnDivider; ++I)
            if (std::abs(P.X - Column(FVisible.Number(I))->ScreenLeft) <= DividerSlack) {
                OnDivider = true;
                FSizingCol = FVisible.Number(I - 1);
            }
        if (OnDivider) FSizingX = P.X;
    }
    if (!OnDivider && (HasOption(dtoAllowColumnMove) || Designing()) && P.Y < FHeaderHeight) {
        // Only the first unlocked column matters: everything from its left edge to the end of the
        // columns can be dragged.
        for (int32_t I = 0; I < FVisible.Count(); ++I)
            if (FVisible.Number(I) >= FLockedColumns) {
                OverHeading = P.X >= Column(FVisible.Number(I))->ScreenLeft && P.X < FVisible.RightEdge;
                break;
            }
    }
    // The three states exclude each other, so they are cleared together before one is set.
    FState &= ~(StReadyToSize | StReadyToMove | StNormal);
    if (OverHeading) {
        SetCursor(crCtlColumnMove);
        FState |= StReadyToMove;
    } else if (OnDivider) {
        SetCursor(crHSplit);
        FState |= StReadyToSize;
    } else {
        SetCursor(crDefault);
        FState |= StNormal;
    }
}

void TCtlCustomDbTable::HScrollMessage(TMessage& M) {
    const int Code = M.WParamLo();
    if (!(FState & StFocused)) SetFocus();
    if (Editing() && FEditorCell && !FEditorCell->CanStopEditing(true)) return;
    switch (Code) {
        case SB_LINELEFT:
            SetLeftCol(ValidColumn(FLeftCol, -1));
            break;
        case SB_LINERIGHT:
            SetLeftCol(ValidColumn(FLeftCol, 1));
            break;
        case SB_PAGELEFT:
            PageLeft();
            break;
        case SB_PAGERIGHT:
            PageRight();
            break;
        case SB_THUMBPOSITION: {
            // The thumb position counts the columns that can be shown from the first unlocked one,
            // as UpdateHorzScrollBar set it: position 2 means two steps to the right.
            int32_t C = ValidColumn(FLockedColumns, 0);
            for (int I = 0; I < static_cast<int16_t>(M.WParamHi()); ++I) C = ValidColumn(C, 1);
            if (C != FLeftCol) SetLeftCol(C);
            break;
        }
        default:
            break;
    }
    M.Result = 0;
}

void TCtlCustomDbTable::VScrollMessage(TMessage& M) {
    if (!HasDataSet()) return;
    if (!(FState & StFocused)) SetFocus();
    if (Editing() && FEditorCell && !FEditorCell->CanStopEditing(true)) return;
    if (!FLink->Active()) return;
    TDataSet* DS = DataSet();
    switch (M.WParamLo()) {
        case SB_LINEUP:
            // Moves one record beyond the top of the view, so that the rows scroll at once: with
            // the active record in row 3 it is a move of -4. Without the option the active row
            // first climbs through the view.
            MoveBy(HasOption(dtoPageScroll) ? -(FLink->ActiveRecord() + 1) : -1);
            break;
        case SB_LINEDOWN:
            MoveBy(HasOption(dtoPageScroll) ? DS->RecordCount() - FLink->ActiveRecord() : 1);
            break;
        case SB_PAGEUP:
            MoveBy(-FRowsInView);
            break;
        case SB_PAGEDOWN:
            MoveBy(FRowsInView);
            break;
        case SB_THUMBPOSITION:
            if (!DS->IsSequenced()) {
                // These are the five places UpdateVertScrollBar provides for data without record
                // numbers; the middle one moves nothing.
                switch (static_cast<int16_t>(M.WParamHi())) {
                    case 0:
                        DS->First();
                        break;
                    case 1:
                        MoveBy(-FRowsInView);
                        break;
                    case 3:
                        MoveBy(FRowsInView);
                        break;
                    case 4:
                        DS->Last();
                        break;
                    default:
                        break;
                }
            } else {
                TScrollInfo Info;
                Info.fMask = SIF_ALL;
                // The message itself has room for only 16 bits of position, so the full one is
                // asked from the scroll bar. With many records the short value would be wrong.
                GetScrollInfo(Handle(), SB_VERT, Info);
                if (Info.nTrackPos <= 1)
                    DS->First();
                else if (Info.nTrackPos >= DS->RecordCount())
                    DS->Last();
                else
                    DS->SetRecNo(Info.nTrackPos);
            }
            break;
        case SB_TOP:
            DS->First();
            break;
        case SB_BOTTOM:
            DS->Last();
            break;
        default:
            break;
    }
    M.Result = 0;
}

void TCtlCustomDbTable::EditorUnfocused(TMessage& M) {
    HWND Target = static_cast<HWND>(M.WParam);
    TWinControl* W = FindControl(Target);
    TCustomForm* Own = GetParentForm(this);
    // The editor closes only when the focus goes to another control of the same form. When it goes
    // to another form or program the editor stays open for the return.
    if (W && GetParentForm(W) == Own) {
        if (M.LParam == 0) StopEditing(true);
        if (W != this && !Focused()) FState &= ~StFocused;
    }
    InvalidateCell(FActiveRow, FActiveCol);
}

void TCtlCustomDbTable::WndProc(TMessage& M) {
    switch (M.Msg) {
        case WM_ERASEBKGND:
            // Paint covers the whole client area itself, so erasing the background first would
            // only make it flicker.
            M.Result = 1;
            return;
        case WM_GETDLGCODE:
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            if (HasOption(dtoWantTabs)) M.Result |= DLGC_WANTTAB;
            if (HasOption(dtoEnterToTab)) M.Result |= DLGC_WANTALLKEYS;
            return;
        case CM_WANTSPECIALKEY:
            // Escape cancels a record's changes before it reaches the form (which would close).
            M.Result = M.WParam == VK_ESCAPE && DataSetEditing() ? 1 : 0;
            return;
        case WM_KEYDOWN:
            TCtlTableAncestor::WndProc(M);
            // The base class runs first and may set the key to 0 to show that it has been dealt
            // with; the grid then leaves it alone.
            if (M.WParamLo() != 0) KeyDownMessage(M);
            return;
        case WM_LBUTTONDOWN:
            TCtlTableAncestor::WndProc(M);
            MouseDownMessage(M);
            return;
        case WM_LBUTTONDBLCLK:
            DoubleClickMessage(M);
            TCtlTableAncestor::WndProc(M);
            return;
        case WM_MOUSEMOVE:
            TCtlTableAncestor::WndProc(M);
            MouseMoveMessage(M);
            return;
        case WM_LBUTTONUP:
            TCtlTableAncestor::WndProc(M);
            MouseUpMessage(M);
            return;
        case WM_HSCROLL:
            // The grid scrolls when the thumb is let go and not while it is dragged.
            if (M.WParamLo() == SB_THUMBTRACK || M.WParamLo() == SB_ENDSCROLL) {
                TCtlTableAncestor::WndProc(M);
                return;
            }
            HScrollMessage(M);
            return;
        case WM_VSCROLL:
            if (M.WParamLo() == SB_THUMBTRACK || M.WParamLo() == SB_ENDSCROLL) {
                TCtlTableAncestor::WndProc(M);
                return;
            }
            VScrollMessage(M);
            return;
        case WM_SETFOCUS: {
            TCtlTableAncestor::WndProc(M);
            FState |= StFocused | StNormal;
            InvalidateCell(FActiveRow, FActiveCol);
            if (FFocusByMouse) return;
            // Set by BeginRecordEdit after a failed edit; it spares one return of the focus from
            // opening the editor again.
            if (FSkipAutoEdit) {
                FSkipAutoEdit = false;
                return;
            }
            // The focus coming back from the grid's own editor means that the editor is closing,
            // so it must not be opened once more.
            const HWND Lost = static_cast<HWND>(M.WParam);
            if (!Designing() && HasOption(dtoAlwaysEditing) &&
                !(FEditorCell && Lost == FEditorCell->EditHandle()))
                Post(TM_STARTEDIT);
            return;
        }
        case WM_KILLFOCUS:
            TCtlTableAncestor::WndProc(M);
            FState &= ~StFocused;
            InvalidateCell(FActiveRow, FActiveCol);
            return;
        case WM_SIZE:
            TCtlTableAncestor::WndProc(M);
            UpdateRowCount();
            return;
        case TM_QUERYOPTIONS: {
            // Cells ask for options in the terms of the general table, so the grid's own are
            // translated. Resizing rows and selecting are always reported as switched off.
            TCtlTblOptionSet O = CtlTblOption(otoNoRowResizing) | CtlTblOption(otoNoSelection);
            if (HasOption(dtoAlwaysEditing)) O |= CtlTblOption(otoAlwaysEditing);
            if (HasOption(dtoHighlightActiveRow)) O |= CtlTblOption(otoBrowseRow);
            if (HasOption(dtoAllowColumnMove)) O |= CtlTblOption(otoAllowColMoves);
            if (!HasOption(dtoAllowColumnSize)) O |= CtlTblOption(otoNoColResizing);
            if (HasOption(dtoWantTabs)) O |= CtlTblOption(otoTabToArrow);
            if (HasOption(dtoEnterToTab)) O |= CtlTblOption(otoEnterToArrow);
            M.Result = O;
            return;
        }
        case TM_QUERYCOLOR:
            M.Result = static_cast<LRESULT>(Color());
            return;
        case TM_QUERYFONT:
            // Hands out the address of the grid's own font, which stays valid only as long as the
            // grid does.
            M.Result = reinterpret_cast<LRESULT>(&Font());
            return;
        case TM_QUERYLOCKEDCOLS:
            M.Result = FLockedColumns;
            return;
        case TM_QUERYLOCKEDROWS:
            M.Result = 0;
            return;
        case TM_QUERYACTIVECOL:
            M.Result = FActiveCol;
            return;
        case TM_QUERYACTIVEROW:
            M.Result = FActiveRow;
            return;
        case TM_REMOVECELL:
            Notification(reinterpret_cast<TComponent*>(M.LParam), opRemove);
            M.Result = 0;
            return;
        case TM_STARTEDIT:
            M.Result = 0;
            // The focus may have gone elsewhere since the message was posted; then no editor
            // opens.
            if (FState & StFocused) {
                StartEditing();
                M.Result = 1;
            }
            return;
        case TM_FORWARDCLICK:
            // The click goes to the editor at the same place on the screen: in its own coordinates.
            if (Editing() && FEditorCell && FEditorCell->EditHandle()) {
                TWinControl* E = FEditorCell->EditControl();
                framework::SetFocus(E->Handle());
                // The editor's position is relative to the grid: a click at X 130 for an editor
                // that begins at 100 is passed on as X 30.
                const int X = GetXLParam(M.LParam) - E->Left(), Y = GetYLParam(M.LParam) - E->Top();
                PostMessage(E->Handle(), WM_LBUTTONDOWN, M.WParam, MakeLParam(X, Y));
            }
            M.Result = 1;
            return;
        case TM_FORWARDKEY:
            // The key goes to the editor, followed by the characters it made, which reached the
            // grid while the editor opened. They are handled at once: keys typed after them may
            // already wait for the editor, and must come after them.
            if (Editing() && FEditorCell && FEditorCell->EditHandle()) {
                const HWND E = FEditorCell->EditHandle();
                ForwardKeyToEditor(E, M, FHeldChars, FHoldChars);
            }
            // The held characters go and the holding ends even if no editor opened; otherwise the
            // grid would keep swallowing characters.
            FHeldChars.clear();
            FHoldChars = false;
            M.Result = 1;
            return;
        case WM_CHAR:
            // Characters that arrive between the key that opens the editor and its delivery are
            // collected here for TM_FORWARDKEY.
            if (FHoldChars) {
                FHeldChars.push_back(M);
                return;
            }
            TCtlTableAncestor::WndProc(M);
            return;
        case TM_EDITORFOCUSED:
            FState |= StFocused;
            return;
        case TM_EDITORUNFOCUSED:
            EditorUnfocused(M);
            return;
        case CM_COLORCHANGED:
            TCtlTableAncestor::WndProc(M);
            NotifyCellsTableChanged();
            return;
        case CM_FONTCHANGED:
            TCtlTableAncestor::WndProc(M);
            if (!(ComponentState() & csLoading) && HandleAllocated()) NotifyCellsTableChanged();
            return;
        case CM_CTL3DCHANGED:
            // A single border is a sunken client edge with the 3-D look and a plain line without:
            // the window is made again with the other style.
            TCtlTableAncestor::WndProc(M);
            if (FBorderStyle == bsSingle && !(ComponentState() & csLoading) && HandleAllocated())
                RecreateWnd();
            return;
        default:
            TCtlTableAncestor::WndProc(M);
    }
}

}  // namespace grid
