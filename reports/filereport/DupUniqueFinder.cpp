/*
 * Turns stored file names into comparison keys, builds the ordered catalog query, and sets up the
 * dialog for the two options. The query sorts by the name as stored while a key may be shortened,
 * so a walk that compares neighbours matches shortened keys only where their full names sort next
 * to each other. The dialog keeps its two check boxes through ComponentState and Store, and
 * applies the rule between them on each click and again on show.
 */
#include "reports/filereport/DupUniqueFinder.h"

#include <string_view>

#include "catalog/FormParts.h"
#include "catalog/TextHelpers.h"
#include "controls/entry/CtlState.h"
#include "framework/stdctrls/Buttons.h"
#include "framework/stdctrls/CheckBox.h"

namespace reports {

using namespace framework;

std::string DupUniqueKey(const std::string& FileName, bool UseVersions, bool ForUnique) {
    if (!UseVersions) return FileName;
    const size_t cut = FileName.find_last_of(":\\");
    const std::string name = cut == std::string::npos ? FileName : FileName.substr(cut + 1);
    const size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // Dots are stripped too because the base may hold inner ones: A.1.TXT has the base A.1, loses
    // "1" and then ".", and gives ATXT. The size test in the loop also keeps back() off an empty
    // base, as in .TXT.
    const std::string_view strip =
        ForUnique ? std::string_view("0123456789.") : std::string_view("0123456789-._");
    while (base.size() > 1 && strip.find(base.back()) != std::string_view::npos) base.pop_back();
    return base + ext;
}

// FileSize comes straight after FileName when sizes count; ordered by folder first, a file of
// another size could stand between two equal ones and part them.
std::vector<std::string> DupUniqueSql(const std::string& CatalogName, bool UseFileSize, bool AnswerInMemory) {
    // A catalog open read-only: the sorted answer is kept in memory, not written beside the catalog.
    return {"Select * " + std::string(AnswerInMemory ? "Into MEMORY " : "") + "From \"" +
                catalog::QuoteForSql(CatalogName + "_CAT") + "\"",
            UseFileSize ? "Order By FileName, FileSize, FolderName, ArchiveID, Tag"
                        : "Order By FileName, VolumeLabel, FolderName, ArchiveID"};
}

TGetDupUniqueFileReportSpecsForm::TGetDupUniqueFileReportSpecsForm(TComponent* AOwner) : TForm(AOwner) {
    SetName("GetDupUniqueFileReportSpecsForm");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetCaption("Duplicate File Report Specifications");
    SetClientSize(340, 120);
    auto check = [this](const char* Name, const char* Caption, int Top) {
        auto* c = NewComponent<TCheckBox>(this);
        c->SetName(Name);
        c->SetParent(this);
        c->SetCaption(Caption);
        c->SetBounds(16, Top, 300, 17);
        return c;
    };
    UseVersions = check("UseVersions", "Use \"Versions\" Feature", 16);
    UseFileSize = check("UseFileSize", "Use FileSize As An Additional Criteria", 40);
    BitBtn1 = catalog::NewDialogButton(*this, *this, "BitBtn1", bkOK, 16, 80);
    BitBtn2 = catalog::NewDialogButton(*this, *this, "BitBtn2", bkCancel, 124, 80);
    BitBtn3 = catalog::NewDialogButton(*this, *this, "BitBtn3", bkHelp, 232, 80);
    Store = NewComponent<entry::TCtlRegistryStore>(this);
    Store->SetName("Store");
    ComponentState = NewComponent<entry::TCtlComponentState>(this);
    ComponentState->SetName("ComponentState");
    ComponentState->SetStorage(Store);
    ComponentState->SetSection("TGetDupUniqueFileReportSpecsForm");
    // These names must match the ones given to the check boxes above.
    ComponentState->StoredProperties().SetText("UseFileSize.Checked\nUseVersions.Checked\n");
    UseVersions->OnClick = [this](TObject*) { UseVersionsClick(); };
    OnShow = [this](TObject*) { FormShow(); };
}

void TGetDupUniqueFileReportSpecsForm::FormShow() {
    UseVersionsClick();
}

// Unchecking versions enables the size option again but does not bring back a tick that was
// cleared.
void TGetDupUniqueFileReportSpecsForm::UseVersionsClick() {
    if (UseVersions->Checked()) UseFileSize->SetChecked(false);
    UseFileSize->SetEnabled(!UseVersions->Checked());
}

}  // namespace reports
