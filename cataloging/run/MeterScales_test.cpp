// The scales beside the cataloguing window's longest-name meters read the lengths the meters are
// filled against: the catalog's own name sizes.

#include <string>
#include <vector>

#include "cataloging/testsupport/RunFixture.h"
#include "controls/entry/CtlMeter.h"
#include "framework/stdctrls/Label.h"

namespace cataloging {
namespace {

using framework::TForm;
using framework::TLabel;
using runtest::CatalogRunTest;
using TScaleMarks = std::vector<std::string>;

// The marks of a meter's scale, bottom to top.
TScaleMarks MeterScaleOf(TForm& Form, const std::string& Meter) {
    TScaleMarks marks;
    for (int i = 0;
         auto* label = dynamic_cast<TLabel*>(Form.FindComponent(Meter + "Scale" + std::to_string(i))); ++i)
        marks.push_back(label->Caption());
    return marks;
}

// A catalog of 80, 200 and 16 characters: a name of 20 characters fills a quarter of the file-name
// meter, and the scale beside it reads 20 there. A window that has read no catalog yet shows the
// largest sizes a catalog holds.
TEST_F(CatalogRunTest, TheMetersScalesReadTheCatalogsOwnSizes) {
    MakeCatalogRecord({80, 200, 16});
    Disk.WriteFile(std::string(16, 'N') + ".TXT", "twenty letters");
    runtest::TRecordingRun& f = RunForm("D:\\", true, true);
    EXPECT_EQ(MeterScaleOf(f, "LongestFileNameMeter"), (TScaleMarks{"0", "50", "100", "150", "200"}));
    EXPECT_EQ(MeterScaleOf(f, "LongestArchiveNameMeter"), (TScaleMarks{"0", "30", "60", "90"}));
    catalog::StopRequested = false;
    ASSERT_TRUE(f.CatalogDisk());
    if (const char* Dir = std::getenv("KORVANE_GRABS"))
        Driver.Grab(f, std::string(Dir) + "/meter-scales.png");
    EXPECT_EQ(MeterScaleOf(f, "LongestFileNameMeter"), (TScaleMarks{"0", "20", "40", "60", "80"}));
    EXPECT_EQ(MeterScaleOf(f, "LongestFolderNameMeter"), (TScaleMarks{"0", "50", "100", "150", "200"}));
    EXPECT_EQ(MeterScaleOf(f, "LongestArchiveNameMeter"), (TScaleMarks{"0", "5", "11", "16"}));
    EXPECT_EQ(f.LongestFileNameMeter->Percent(), 25);
}

}  // namespace
}  // namespace cataloging
