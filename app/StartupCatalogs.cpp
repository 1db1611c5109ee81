/*
 * Checks the current catalog against the catalog data folder and, when its tables are not there,
 * lets the user pick another. The configuration table supplies the candidate names, and
 * CatalogTablesIn decides both which count as found and whether a pick is accepted. The result is
 * left in the global CurrentCatalogName, so ProgramFolder and CatalogDataFolder must be set
 * beforehand.
 */
#include "app/StartupCatalogs.h"

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "catalog/SelectCatalogForm.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/Fields.h"
#include "framework/stdctrls/Dialogs.h"

namespace app {

using namespace framework;
using namespace catalog;

std::vector<std::string> CatalogsInFolder(const std::string& Folder) {
    std::vector<std::string> found;
    dbsql::TDbTable configs;
    configs.SetDatabaseName(ProgramFolder);
    configs.SetTableName(CatalogConfigsSchema().TableName);
    // Without a configuration table the result is empty, and Open is not reached.
    if (!configs.Exists()) return found;
    configs.Open();
    for (configs.First(); !configs.Eof(); configs.Next()) {
        const std::string name = Trim(configs.FieldByName("CatalogName")->AsString());
        if (CatalogTablesIn(Folder, name)) found.push_back(name);
    }
    configs.Close();
    return found;
}

void OfferCatalogsInChosenFolder(bool FromMenu) {
    const std::string current = Trim(CurrentCatalogName);
    const std::string folder = CatalogDataFolder;
    if (!current.empty() && CatalogTablesIn(folder, current)) return;
    const std::vector<std::string> found = CatalogsInFolder(folder);
    // A first run, with nothing remembered and nothing in the folder, has nothing to offer.
    if (current.empty() && found.empty() && !FromMenu) return;
    // Cleared before the dialogs, so that cancelling the picker or an exception leaves no catalog
    // current; the message uses the trimmed copy taken above.
    CurrentCatalogName.clear();

    // A missing current catalog comes first: with "Books" remembered and two others found, the
    // text names "Books" and then asks for a selection.
    std::string text =
        !current.empty() ? "The Catalog \"" + current + "\" Is Not In The Folder Chosen For Your Catalog Data"
        : found.empty()  ? "No Catalog Is In The Folder Chosen For Your Catalog Data"
                         : "Catalogs Were Found In The Folder Chosen For Your Catalog Data";
    text += "\r\n\r\n(" + folder + ")\r\n\r\n";
    if (found.empty())
        text +=
            "No Catalog Was Found There, And No Catalog Is Open.  You Can Create A New Catalog There In "
            "The Next Dialog Box, Or Close It And Choose Another Folder With \"Folder For Catalogs\".";
    else
        text +=
            "No Catalog Is Open.  Select One Of The Catalogs Found There In The Next Dialog Box, Or "
            "Create A New One.";
    MessageDlg(text, mtInformation, {mbOK}, 0);

    // The picker lists the catalogs in the folder only (a catalog made there joins them), so that
    // none is opened, and made anew empty, where its tables are not.
    auto* picker = TCustomForm::Create<TSelectCatalogForm>(Application);
    try {
        picker->MakeCurrent = false;
        picker->ShowOnlyCatalogsIn(folder);
        if (picker->ShowModal() == mrOk) {
            const std::string picked = picker->PickedCatalogName();
            // OK with no name, or with a catalog whose tables lie elsewhere, leaves the current
            // name empty.
            if (!picked.empty() && CatalogTablesIn(folder, picked)) CurrentCatalogName = picked;
        }
    } catch (...) {
        picker->Free();
        throw;
    }
    picker->Free();
}

}  // namespace app
