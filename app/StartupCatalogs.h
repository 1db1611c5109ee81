#pragma once
// The catalog that start-up opens after the user chose the catalog data folder (the remembered one
// was missing or none was set). The current catalog opens as usual when its tables lie in the
// chosen folder. Otherwise no catalog is current, the user is told so, and the catalogs whose tables
// lie in the chosen folder are offered in the catalog picker, where a new one may be made; a
// catalog is never made there unasked. A change of the folder from the menu ends the same way.

#include <string>
#include <vector>

namespace app {

// The catalogs defined in CatalogConfigs whose summary or entry table lies in the folder, in the
// configuration's order.
std::vector<std::string> CatalogsInFolder(const std::string& Folder);

// Run between the program tables and the opening of the current catalog; sets CurrentCatalogName
// to what the user picked (empty when nothing was picked). At start-up a folder without catalogs,
// with none remembered either, is a first run and offers nothing; a folder chosen from the menu
// (FromMenu) always ends with the current catalog there or the picker.
void OfferCatalogsInChosenFolder(bool FromMenu = false);

}  // namespace app
