#pragma once
// A fixture for tests of operations between two catalogs: drive D: (a temporary folder) serves as
// program and catalog data folder, with the catalog configurations and two catalogs, SRC (the
// current one) and DST, made through the program's own store.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogStore.h"
#include "catalog/Globals.h"
#include "catalog/ProgramTables.h"
#include "dbsql/components/DbTable.h"
#include "dbsql/testsupport/DbTestTable.h"
#include "framework/data/Fields.h"
#include "framework/ui/testsupport/FormDriver.h"

namespace catalog::testsupport {

struct TTwoCatalogsFixture : dbsql::testsupport::SessionFixture {
    framework::TFormDriver Driver;
    // Whether both catalogs keep an activity log (set before SetUp).
    bool KeepActivityLogs = false;
    // Whether AddVolume gives a volume's record a comment of its own ("disk <label>").
    bool VolumeComments = false;

    void SetUp() override {
        SessionFixture::SetUp();
        Driver.Strict = false;
        ProgramFolder = "D:\\";
        CatalogDataFolder = "D:\\";
        auto t = Table("CatalogConfigs");
        DefineTable(*t, CatalogConfigsSchema());
        t->CreateTable();
        for (const char* name : {"SRC", "DST"}) {
            CurrentCatalogName = name;
            TCatalogStore store;
            store.CreateCatalogConfig(false, {30, 60, 20});
            store.OpenCatalog(true);
            if (KeepActivityLogs) SetKeepActivityLog(name, true);
        }
        CurrentCatalogName = "SRC";
    }
    void TearDown() override {
        CurrentCatalogName.clear();
        ProgramFolder.clear();
        CatalogDataFolder.clear();
        SessionFixture::TearDown();
    }
    std::unique_ptr<dbsql::TDbTable> Table(const std::string& name) {
        auto t = std::make_unique<dbsql::TDbTable>();
        t->SetDatabaseName("D:\\");
        t->SetTableName(name);
        return t;
    }
    // A volume with a record (unless Record is false) and the named entries, each with a comment
    // ("about <file>").
    void AddVolume(const std::string& Catalog, const std::string& Label,
                   const std::vector<std::string>& Files, bool Record = true) {
        auto cat = Table(Catalog + "_CAT");
        cat->Open();
        for (const std::string& f : Files) {
            cat->Append();
            cat->FieldByName("FileName")->SetAsString(f);
            cat->FieldByName("VolumeLabel")->SetAsString(Label);
            cat->FieldByName("FolderName")->SetAsString("\\");
            cat->FieldByName("Comment")->SetAsString("about " + f);
            cat->Post();
        }
        if (!Record) return;
        auto sum = Table(Catalog + "_SUM");
        sum->Open();
        sum->Append();
        sum->FieldByName("CatalogVolumeLabel")->SetAsString(Label);
        sum->FieldByName("ActualVolumeLabel")->SetAsString(Label);
        sum->FieldByName("FilesOnDisk")->SetAsInteger(int32_t(Files.size()));
        if (VolumeComments) sum->FieldByName("Comment")->SetAsString("disk " + Label);
        sum->Post();
    }
    void Open(const std::string& Catalog) {
        CurrentCatalogName = Catalog;
        TCatalogStore().OpenCatalog(true);
    }
    void SetKeepActivityLog(const std::string& Catalog, bool On) {
        auto cfg = Table("CatalogConfigs");
        cfg->Open();
        ASSERT_TRUE(cfg->FindKey({framework::Variant(Catalog)}));
        cfg->Edit();
        cfg->FieldByName("KeepActivityLog")->SetAsBoolean(On);
        cfg->Post();
        cfg->Close();
    }
    // The texts of the boxes shown, in their order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& s : Driver.Shown) out.push_back(s.Text);
        return out;
    }
};

}  // namespace catalog::testsupport
