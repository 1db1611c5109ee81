#pragma once
// The catalog that start-up opens after the user chose the catalog data folder (the remembered one
// was missing or none was set). The current catalog opens as usual when its tables lie in the
// chosen folder. Otherwise no catalog is current, the user is told so, and the catalogs whose tables
// lie in the chosen folder are offered in the catalog picker, where a new one may be made; a
// catalog is never made there unasked.

#include <string>
#include <vector>

namespace app {

// The catalogs defined in CatalogConfigs whose summary or entry table lies in the folder, in the
// configuration's order.
std::vector<std::string> CatalogsInFolder(const std::string& Folder);

// Run between the program tables and the opening of the current catalog; sets CurrentCatalogName
// to what the user picked (empty when nothing was picked).
void OfferCatalogsInChosenFolder();

}  // namespace app
