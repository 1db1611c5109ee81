#pragma once
// Marks that tell other Korvanes what this process uses: a catalog it has open (its current
// catalog, a catalog an operation writes), and a work table it made (a report's result table, the
// tagged entries of the catalog manager, the cleanup window's list) for as long as that table
// lives, open or closed between two uses.
//
// Each mark is a lock on a byte of CatalogOperations.RUN in the program folder, taken through one
// handle of the process, so the kernel lets every mark go however the process ends. A catalog is
// marked by every process that holds it (each on a byte of its own in the catalog's range); a work
// table by its one owner. A process that cannot write the program folder marks nothing (it opens
// catalogs read-only and makes nothing others could remove).

#include <cstdint>
#include <string>

namespace catalog {

// This process's mark on a catalog, counted: several holders of one catalog share the mark.
class TCatalogHold {
public:
    TCatalogHold() = default;
    explicit TCatalogHold(const std::string& Catalog) { Hold(Catalog); }
    ~TCatalogHold() { Release(); }
    TCatalogHold(const TCatalogHold&) = delete;
    TCatalogHold& operator=(const TCatalogHold&) = delete;

    // Holds Catalog (letting go of the one held before, if another); an empty name holds nothing.
    void Hold(const std::string& Catalog);
    void Release() noexcept;
    const std::string& Catalog() const { return FCatalog; }

private:
    std::string FCatalog;
    std::string FPath;  // the file its mark is in
};

// Whether another process holds a mark on the catalog (its letter case aside).
bool CatalogHeldElsewhere(const std::string& Catalog);

// The hold of this process's current catalog: the opening of a catalog points it at the catalog it
// opens, a failed opening and a deletion of the current catalog let it go.
TCatalogHold& CurrentCatalogHold();

// The box of a catalog that another Korvane has open, for a command that would delete, rename or
// replace it: nothing of the catalog was touched.
std::string CatalogOpenElsewhereText(const std::string& Catalog);

// The owner's mark on a work table, held from before the table is made until after it is deleted.
class TWorkTableMark {
public:
    TWorkTableMark() = default;
    explicit TWorkTableMark(const std::string& Table) { Hold(Table); }
    ~TWorkTableMark() { Release(); }
    TWorkTableMark(const TWorkTableMark&) = delete;
    TWorkTableMark& operator=(const TWorkTableMark&) = delete;

    void Hold(const std::string& Table);
    void Release() noexcept;
    const std::string& Table() const { return FTable; }

private:
    std::string FTable;
    std::string FPath;
};

// Whether a process (this one included) holds the work table's mark: its owner still runs.
bool WorkTableOwned(const std::string& Table);

// The name a catalog's tables move aside to while it is deleted (its suffixes follow), and the
// catalog such a name was made for (false for any other name).
std::string DeletedCatalogTable(const std::string& Catalog);
bool DeletedCatalogOf(const std::string& Table, std::string& Catalog);

// The ending this program gives the work tables named once per folder ("TaggedEntries",
// "Temp001"), so that two programs never meet in one: "_" and a number of this process's own.
std::string ProgramTableSuffix();
// Name with this program's suffix.
std::string ProgramTableName(const std::string& Name);

}  // namespace catalog
