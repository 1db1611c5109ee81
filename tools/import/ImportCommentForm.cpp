/*
 * Builds the comment import window and runs the import. BitBtn3Click checks the profile, opens the
 * listing and feeds its lines to a parser; ApplyImportedComment takes each finished entry, finds
 * its rows with a query prepared once per run, and writes their comments. The tags of changed rows
 * go into PointerTable, which the comment editor opened by EditCmtsBtnClick relies on, so that
 * table outlives the run. The run handles messages between lines, which is how StopBtnClick can
 * set FStop in the middle of it. FColumns, FCriteria and FQueryReady are set when a run starts,
 * and ApplyImportedComment depends on them.
 */
#include "tools/import/ImportCommentForm.h"

#include "catalog/CatalogOperations.h"
#include "catalog/FormParts.h"
#include "catalog/Globals.h"
#include "catalog/TextHelpers.h"
#include "cataloging/editors/CommentFilter.h"
#include "cataloging/editors/EditFileCommentForm.h"
#include "dbsql/components/DbQuery.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/dbctrls/DBCtrls.h"
#include "framework/stdctrls/Button.h"
#include "framework/stdctrls/Label.h"
#include "framework/ui/ExtCtrls.h"

namespace tools {

using namespace framework;

namespace {

// One row for each changed catalog entry, holding its Tag. The key is unique, so a tag must be
// looked up before it is added.
const catalog::TTableSchema& ImportPointerSchema() {
    static const catalog::TTableSchema schema{TImportFileCommentForm::PointerTableName,
                                              {{"FTag", ftInteger, 0, true}},
                                              {{"", "FTag", ixPrimary | ixUnique}}};
    return schema;
}

}  // namespace

// Creates the controls and the two data components. The folders they work in are set later, in
// DoShow. StatusPanel has the same place and size as FieldsPanel and stays hidden until a run
// covers the fields with it.
TImportFileCommentForm::TImportFileCommentForm(TComponent* AOwner)
    : TImportProfileForm(AOwner, CommentImportProfilesSchema()) {
    SetName("ImportFileCommentForm");
    SetCaption("Import File Comments");
    SetClientSize(640, 420);
    HelpContext = 31;
    BuildProfileList(*this, 8, 8, 360);
    auto* fields = catalog::NewPanel(*this, *this, "FieldsPanel", 216, 8, 416, 360, bvLowered);
    BuildGeneralFields(*fields, 12, 8);
    BuildColumnGrid(*fields, 12, 150,
                    {{"FileName", "FNStartCol", "FNEndCol"},
                     {"Volume Label", "VLStartCol", "VLEndCol"},
                     {"Folder Name", "FldStartCol", "FldEndCol"},
                     {"Archive ID", "ArcStartCol", "ArcEndCol"},
                     {"Comment", "CmtStartCol", "CmtEndCol"}});
    catalog::NewLabel(*this, *fields, "CriteriaLabel", 200, 104, 200, "Comment Processing Options");
    CmtProcCriteria = catalog::NewControl<TDBComboBox>(*this, *fields, "CmtProcCriteria", 200, 120, 200, 23);
    CmtProcCriteria->SetDataSource(ProfileSource);
    CmtProcCriteria->SetDataField("CmtProcCriteria");
    // These texts are what the profile stores and what ApplyImportedComment compares, so a change
    // of wording must be made in both places. A text it does not recognise behaves like "Do Not
    // Overwrite".
    for (const char* choice : {"Do Not Overwrite", "Overwrite Existing", "Append To Existing"})
        CmtProcCriteria->Items().Add(choice);
    BuildButtons(*this, 120, 380, "&Import Comments");

    Query = NewComponent<dbsql::TDbQuery>(this);
    Query->SetName("Query");
    // The rows found are edited and posted through the query itself, so its result has to be
    // updatable.
    Query->SetRequestLive(true);
    PointerTable = NewComponent<dbsql::TDbTable>(this);
    PointerTable->SetName("PointerTable");
    PointerTable->SetTableName(PointerTableName);

    // The status of a run, over the profile's fields.
    StatusPanel = catalog::NewPanel(*this, *this, "StatusPanel", 216, 8, 416, 360, bvLowered);
    StatusPanel->SetVisible(false);
    catalog::NewLabel(*this, *StatusPanel, "StatusHeading", 12, 12, 390, "File Comment Import Progress");
    const char* captions[] = {"Lines Read", "Matches Found", "Comments Updated"};
    const char* names[] = {"LinesReadPanel", "MatchesFoundPanel", "CommentsUpdatedPanel"};
    // Addresses of the member pointers, so that the loop can fill in the fields as well as build
    // the panels. The rows are 32 pixels apart: the panels sit at 48, 80 and 112.
    TPanel** panels[] = {&LinesReadPanel, &MatchesFoundPanel, &CommentsUpdatedPanel};
    for (int i = 0; i < 3; ++i) {
        catalog::NewLabel(*this, *StatusPanel, (std::string(names[i]) + "Label").c_str(), 12, 52 + i * 32,
                          150, captions[i]);
        *panels[i] = catalog::NewPanel(*this, *StatusPanel, names[i], 170, 48 + i * 32, 120, 22, bvLowered);
        (*panels[i])->SetAlignment(taRightJustify);
        (*panels[i])->SetCaption("0");
    }
    // Creates a button on StatusPanel at the common height of 200. Click is copied into the
    // handler because the handler outlives this call.
    const auto button = [this](const char* Name, const char* Caption, int Left, int Width, auto Click) {
        auto* b = catalog::NewControl<TButton>(*this, *StatusPanel, Name, Left, 200, Width, 30);
        b->SetCaption(Caption);
        b->OnClick = [Click](TObject*) { Click(); };
        return b;
    };
    StopBtn = button("StopBtn", "&Stop Now", 12, 120, [this] { StopBtnClick(); });
    DoneBtn = button("DoneBtn", "&Done", 140, 120, [this] { DoneBtnClick(); });
    DoneBtn->SetVisible(false);
    EditCmtsBtn =
        button("EditCmtsBtn", "&Edit Modified File Comments", 12, 240, [this] { EditCmtsBtnClick(); });
    // The helper puts each button at 200, where this one would cover Stop and Done; it gets a row
    // of its own below them.
    EditCmtsBtn->SetTop(240);
    EditCmtsBtn->SetVisible(false);
}

// The folders are read at each showing, not in the constructor, and set before the base class goes
// on with the showing. The query works on the catalog's data folder, while the pointers are kept
// in the program's folder.
void TImportFileCommentForm::DoShow() {
    Query->SetDatabaseName(catalog::CatalogDataFolder);
    PointerTable->SetDatabaseName(catalog::ProgramFolder);
    TImportProfileForm::DoShow();
}

void TImportFileCommentForm::DoClose(TCloseAction& Action) {
    TImportProfileForm::DoClose(Action);
    DeletePointerTable();
}

// Closes the table before deleting it, and does nothing if there is none. An exception ends here,
// so closing the window or pressing Done is not interrupted by a table that cannot be removed.
void TImportFileCommentForm::DeletePointerTable() {
    try {
        PointerTable->Close();
        if (PointerTable->Exists()) PointerTable->DeleteTable();
    } catch (const std::exception&) {
    }
}

// Just raises a flag: the reading loop looks at it before the next line, so the line and the
// matches in progress are still completed. The button is disabled because one press is enough.
void TImportFileCommentForm::StopBtnClick() {
    FStop = true;
    StopBtn->SetEnabled(false);
}

// Every check that can refuse the run comes before the pointer table is touched, so a refused run
// leaves the panel and the earlier pointers as they were.
void TImportFileCommentForm::BitBtn3Click() {
    if (catalog::RefusedReadOnly()) return;
    const std::string path = ProfileText("ImportFrom");
    if (Trim(path).empty()) {
        catalog::ErrorBox(NoFileText);
        return;
    }
    FColumns.FileName = ProfileColumns("FNStartCol", "FNEndCol");
    FColumns.VolumeLabel = ProfileColumns("VLStartCol", "VLEndCol");
    FColumns.FolderName = ProfileColumns("FldStartCol", "FldEndCol");
    FColumns.ArchiveID = ProfileColumns("ArcStartCol", "ArcEndCol");
    FColumns.Comment = ProfileColumns("CmtStartCol", "CmtEndCol");
    FCriteria = ProfileText("CmtProcCriteria");
    // The check gives an empty string when the columns are usable, otherwise the message to show.
    if (const std::string failed = CommentImportColumnCheck(FColumns); !failed.empty()) {
        catalog::ErrorBox(failed);
        return;
    }
    std::unique_ptr<TImportFile> file = OpenImportFile(path);
    if (!file->Opened()) {
        catalog::ErrorBox(OpenErrorText);
        return;
    }

    // The pointers of an earlier run go first: the table is made anew, so that the editor shows
    // the entries of this run and no others.
    DeletePointerTable();
    catalog::DefineTable(*PointerTable, ImportPointerSchema());
    PointerTable->CreateTable();
    PointerTable->Open();
    StatusPanel->SetVisible(true);
    StatusPanel->BringToFront();
    StopBtn->SetVisible(true);
    StopBtn->SetEnabled(true);
    DoneBtn->SetVisible(false);
    DoneBtn->SetEnabled(false);
    EditCmtsBtn->SetVisible(false);
    EditCmtsBtn->SetEnabled(false);
    FStop = false;
    // The columns in use may differ from the last run and they shape the SQL, so the first entry
    // must prepare it again.
    FQueryReady = false;
    MatchesFound = CommentsUpdated = 0;
    for (TPanel* p : {LinesReadPanel, MatchesFoundPanel, CommentsUpdatedPanel}) p->SetCaption("0");

    TCommentListingParser parser(FColumns);
    // Starts below zero to pass over the lines to skip. With SkipLines 2, index is -2 and -1 for
    // the first two lines, which are read but not parsed; the third has index 0 and shows as 1
    // line read. The count shown therefore leaves out skipped lines.
    int64_t index = -int64_t(ProfileInt("SkipLines"));
    std::string line;
    while (!FStop) {
        const TImportLineReader::TResult read = file->ReadLine(line);
        if (read == TImportLineReader::lrEnd) break;
        if (read == TImportLineReader::lrError) {
            file->Close();
            catalog::ErrorBox(ReadErrorText);
            // The entry still pending is dropped, or Finish() below would hand it over to be
            // applied. Clearing FStop makes the run end with Done visible, even if Stop was
            // pressed as well.
            parser.Drop();
            FStop = false;
            break;
        }
        // An entry can go on over continuation lines, so the parser hands it over once a later
        // line shows that it is complete. What is applied here comes from earlier lines than the
        // one just fed.
        if (index >= 0)
            if (auto entry = parser.Feed(line)) ApplyImportedComment(*entry);
        ++index;
        if (index > 0) LinesReadPanel->SetCaption(IntToStr(index));
        // Lets the panels repaint and a click on Stop arrive while the loop is running.
        Application->ProcessMessages();
    }
    // The last entry has no line after it to complete it. This also runs after Stop, so an entry
    // pending at that moment is still applied.
    if (auto entry = parser.Finish()) ApplyImportedComment(*entry);
    PointerTable->Close();
    file->Close();
    Query->Close();
    Query->SetPrepared(false);

    // A run that was stopped without changing anything goes straight back to the profile's fields.
    // Otherwise the counters stay up until Done, and the edit button appears if there are changed
    // entries to show.
    if (!FStop || CommentsUpdated > 0) {
        if (CommentsUpdated > 0) {
            EditCmtsBtn->SetVisible(true);
            EditCmtsBtn->SetEnabled(true);
        } else {
            DoneBtn->SetLeft(StopBtn->Left());
        }
        DoneBtn->SetVisible(true);
        DoneBtn->SetEnabled(true);
        StopBtn->SetVisible(false);
        StopBtn->SetEnabled(false);
    } else {
        DeletePointerTable();
        StatusPanel->SetVisible(false);
    }
}

// Needs the state BitBtn3Click sets up: the columns, the criteria, an open PointerTable and
// FQueryReady reset. One listing entry can match several rows, for example the same file name on
// three volumes, and each of them is treated separately.
void TImportFileCommentForm::ApplyImportedComment(const TCommentImportEntry& Entry) {
    // Every value is a parameter; only the catalog's name is part of the text.
    std::string sql = "Select * From \"" + catalog::QuoteForSql(catalog::CurrentCatalogName + "_CAT") +
                      "\" Where\n(FileName = :FileName)";
    // A start column of 0 means that the listing does not give this value, so it must not narrow
    // the match. With the file name alone, an entry matches that name on every volume and in every
    // folder.
    if (FColumns.VolumeLabel.Start > 0) sql += "\nand (VolumeLabel = :VolumeLabel)";
    if (FColumns.FolderName.Start > 0) sql += "\nand (FolderName = :FolderName)";
    if (FColumns.ArchiveID.Start > 0) sql += "\nand (ArchiveID = :ArchiveID)";
    Query->Close();
    // The columns do not change within a run, so neither does the text: it is prepared for the
    // first entry, and later ones just bring new parameter values.
    if (!FQueryReady) {
        Query->SetSQL(sql);
        Query->Prepare();
        FQueryReady = true;
    }
    const auto param = [this](const char* Name, const std::string& Value) {
        // A condition left out above has no parameter, so FindParam finds nothing and the value is
        // ignored.
        if (TParam* p = Query->Params().FindParam(Name)) p->SetAsString(Value);
    };
    param("FileName", Entry.FileName);
    param("VolumeLabel", Entry.VolumeLabel);
    param("FolderName", Entry.FolderName);
    param("ArchiveID", Entry.ArchiveID);
    Query->Open();
    for (Query->First(); !Query->Eof(); Query->Next()) {
        MatchesFoundPanel->SetCaption(IntToStr(++MatchesFound));
        TField* comment = Query->FieldByName("Comment");
        const std::string old = comment->AsString();
        std::string updated;
        bool change = true;
        // A blank existing comment is always filled, whatever the criteria. With "X" present and
        // "Y" imported, overwriting gives "Y", appending gives "X", a line break and "Y", and any
        // other criteria text keeps "X".
        if (!Trim(old).empty() && FCriteria != "Overwrite Existing") {
            if (FCriteria == "Append To Existing")
                updated = old + "\r\n" + Entry.Comment;
            else
                change = false;
        } else {
            updated = Entry.Comment;
        }
        if (change) {
            Query->Edit();
            comment->SetAsString(updated);
            Query->Post();
            const int32_t tag = Query->FieldByName("Tag")->AsInteger();
            // Two entries of the listing can change the same row. Its tag is stored once, while
            // CommentsUpdated counts both writes, so that counter can exceed the number of
            // pointers.
            if (!PointerTable->FindKey({Variant(tag)})) {
                PointerTable->Append();
                PointerTable->FieldByName("FTag")->SetAsInteger(tag);
                PointerTable->Post();
            }
            ++CommentsUpdated;
        }
        CommentsUpdatedPanel->SetCaption(IntToStr(CommentsUpdated));
        // Stop may be pressed here, but this loop does not look at FStop: all matches of the entry
        // are finished.
        Application->ProcessMessages();
    }
    Query->Close();
}

// Puts the buttons back to their state for a run and uncovers the profile's fields. The pointers
// go too, so the changed entries can no longer be opened as a set afterwards.
void TImportFileCommentForm::DoneBtnClick() {
    StopBtn->SetVisible(true);
    StopBtn->SetEnabled(true);
    DoneBtn->SetVisible(false);
    DoneBtn->SetEnabled(false);
    StatusPanel->SetVisible(false);
    DeletePointerTable();
}

// The editor is opened on the imported entries, which it finds through the pointer table. The
// pointers are left in place, so the button can be used again.
void TImportFileCommentForm::EditCmtsBtnClick() {
    cataloging::TCommentEditorSpec view;
    view.FilterMode = cataloging::cefImported;
    cataloging::ShowFileCommentEditor(view);
}

void ShowImportFileCommentForm() {
    catalog::ShowModalForm<TImportFileCommentForm>();
}

}  // namespace tools
