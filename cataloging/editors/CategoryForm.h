#pragma once
// File categories: the editor of the program table Categories (also the picker through which
// other windows choose a category), the one-category prompt of the category report and the
// printed list of categories.

#include <string>

#include "framework/ui/Forms.h"

namespace framework {
class TBitBtn;
class TDataSource;
class TDBNavigator;
class TEdit;
class TLabel;
class TRadioButton;
class TGroupBox;
class TReport;
class TReportBand;
}  // namespace framework
namespace dbsql {
class TDbTable;
}
namespace grid {
class TCtlDbTable;
}

namespace cataloging {

class TCategoryForm : public framework::TForm {
public:
    explicit TCategoryForm(framework::TComponent* AOwner);
    int HelpContext = 45;
    static constexpr const char* DuplicateCodeText = "Category Code Already Exists - Please Change It";
    // A new or changed category posted without a code (the table's own wording of its required field).
    static constexpr const char* CodeRequiredText = "Field 'Code' must have a value";
    // Closing the window while a category's changes are not posted.
    static constexpr const char* LoseChangesText =
        "The Current Category Has Been Changed - Do You Want To Lose The Changes?";

    dbsql::TDbTable* CategoryTable;
    framework::TDataSource* CategorySource;
    grid::TCtlDbTable* Grid;
    framework::TDBNavigator *MoveNavigator, *EditNavigator;
    framework::TGroupBox* SortGroup;
    framework::TRadioButton *SortByCode, *SortByDescription;
    framework::TBitBtn *SelectBtn, *CloseBtn, *PrintBtn, *HelpBtn;

    // As the editor of the Cataloging command: no "&Select Category".
    void UseAsEditor();
    void SortChanged();
    void SelectClick();
    void PrintClick();

    // Closing asks before a category's unposted changes are lost; Yes drops them.
    bool CloseQuery() override;

    // Why the categories cannot be changed when the program folder may not be written; said once,
    // when the user first tries to change one.
    static std::string ReadOnlyText();

protected:
    void DoShow() override;
    void DoClose(framework::TCloseAction& Action) override;
    // Posts the row a cell editor's Return left in edit, and a changed row on Return in the grid.
    void WndProc(framework::TMessage& Message) override;

private:
    // A row in edit whose record or open cell editor holds changes.
    bool RowChanged() const;
    // Posts the row in edit; a refused post has said why and keeps the row.
    void PostEditedRow();
    // Puts the focus in the grid's Code column.
    void FocusCode();
    // Widens the description column to the grid's room.
    void FitColumns();
    // A key that would change a category while the table may not be changed: says why, once.
    void RefuseChange(uint16_t& Key);
    bool FToldReadOnly = false;
};

// Asks for the category of a report: Code (empty: entries without a category) and its Description.
class TGetCategoryForm : public framework::TForm {
public:
    explicit TGetCategoryForm(framework::TComponent* AOwner);
    int HelpContext = 46;
    static constexpr const char* NoCategoryText = "No Category";

    dbsql::TDbTable* CategoryTable;
    framework::TEdit* Code;
    framework::TEdit* Description;
    framework::TBitBtn *ListBtn, *OKBtn, *CancelBtn, *HelpBtn;

    void CodeExit();
    void ListClick();

protected:
    void DoShow() override;
    void DoClose(framework::TCloseAction& Action) override;
};

// The printed list of categories (Letter, portrait, two columns, printed also when empty) over its
// own table on Categories.
class TPrintCategoryListForm : public framework::TForm {
public:
    explicit TPrintCategoryListForm(framework::TComponent* AOwner);
    dbsql::TDbTable* CategoryTable;
    framework::TReport* Report;
    framework::TReportBand *HeaderBand, *DetailBand;
    // Opens the table in the program folder in the order of the index (empty: by code).
    void OpenTable(const std::string& IndexName);

private:
    bool FGreyLine = false;
};

// Runs the printer set-up dialog and, on OK, prints the list in the order of the index.
void PrintCategoryList(const std::string& IndexName);

}  // namespace cataloging
