// What a statement's failures say where the engine's own words would name a file or table the user
// never sees: a full disk while a SELECT fills the table INTO names, a language this machine lacks.

#include <gtest/gtest.h>

#include <string>

#include "dbsql/testsupport/SqlTableTest.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace dbsql {
namespace {

using dbengine::testsupport::Field;
using dbengine::testsupport::Index;

class StatementTextsTest : public SqlTableTest {
protected:
    void SetUp() override {
        SqlTableTest::SetUp();
        MakeTable("A", {Field(1, "K", dbengine::fldInteger), Field(2, "V", dbengine::fldInteger)},
                  Index("", {1}, true), {}, {{"1", "10"}, {"2", "20"}});
    }
};

// Every write of the table's files made aside fails with a full disk (the journal's too, and the
// same with the other code a full disk has): the error names the INTO table and says why.
TEST_F(StatementTextsTest, AFullDiskDuringSelectIntoSaysSoAndNamesTheStatementsTable) {
    for (const uint32_t code : {platform::ERROR_DISK_FULL, 39u}) {
        SCOPED_TRACE(code);
        std::string error;
        {
            platform::TScopedFileFault full(
                [code](platform::TFileOperation op, const std::string& path, int64_t, uint32_t) {
                    return op == platform::TFileOperation::Write && path.find(".NEW") != std::string::npos
                               ? platform::TFileFault{code, 0}
                               : platform::TFileFault{};
                });
            error = ExecuteError("Select K, V Into \"R\" From \"A\"");
        }
        EXPECT_EQ(error, "Engine Error # 9222 Error writing to the table 'R': the disk is full");
        EXPECT_FALSE(Exists("R.DAT")) << "nothing of the table made";
    }
    EXPECT_EQ(ExecuteError("Select K, V Into \"R\" From \"A\""), "(none)");
    EXPECT_EQ(TableRows("R"), (TRows{"1|10", "2|20"}));
}

// A language whose driver this machine lacks: the INTO table is named, and without INTO the
// language (the result table's made-up name means nothing to the user).
TEST_F(StatementTextsTest, AMissingLanguageNamesTheStatementsTableOrTheLanguage) {
    EXPECT_EQ(
        Error("Select K From \"A\" Language 'German (Standard)'"),
        "Engine Error # 15879 The language driver for the language 'German (Standard)' is not available or "
        "installed");
    EXPECT_EQ(ExecuteError("Select K Into \"R\" From \"A\" Language 'German (Standard)'"),
              "Engine Error # 15878 The language driver for the table 'R' is not available or installed");
}

}  // namespace
}  // namespace dbsql
