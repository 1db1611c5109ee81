/*
 * Checks that form placement and component properties survive from one form instance to the next
 * as text in a registry-backed store. The test form builds its own store, optional state objects
 * and a set of controls; many tests change values, free the form so that it saves, then create a
 * new one and compare. Others write the stored text first to see how it is parsed, or attach a
 * state by hand and call Restore and Save themselves. In that second style Restore must come
 * before Save, since a state that has not restored writes nothing. The fixture supplies the user
 * environment and message driver, and gathers exceptions that reach the application.
 */
#include "controls/entry/CtlState.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controls/entry/CtlMessages.h"
#include "framework/core/SysUtils.h"
#include "framework/stdctrls/CheckBox.h"
#include "framework/stdctrls/Edit.h"
#include "framework/stdctrls/ExtCtrls.h"
#include "framework/stdctrls/Label.h"
#include "framework/stdctrls/Memo.h"
#include "framework/stdctrls/TypInfo.h"
#include "framework/ui/Forms.h"
#include "framework/ui/Windows.h"
#include "framework/ui/testsupport/FormDriver.h"
#include "platform/Registry.h"
#include "platform/testsupport/UserEnv.h"

namespace entry {
namespace {

using namespace framework;
using platform::testsupport::ReadTextFile;
using platform::testsupport::ScopedUserEnv;
using platform::testsupport::WriteTextFile;

// ---- Components with the kinds of published properties a window keeps ----

enum TGradientDirection { dHorizontal, dVertical };

class TTestGradient : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    TColor FromColor = clBlue;
    TColor ToColor = clBlack;
    // Starts at dVertical, which is 1, so a stored name that matches no enum value can be seen to
    // leave the property alone instead of setting it to 0.
    TGradientDirection Direction = dVertical;
};

// Not a control, so it has no parent; the form creates and names it directly instead of going
// through Add.
class TTestTips : public TComponent {
public:
    using TComponent::TComponent;
    bool ShowAtStart = false;
};

// Null is kept apart from Text: a default-constructed value is null, while TTestVariant("") holds
// an empty string and is not null.
struct TTestVariant {
    TTestVariant() = default;
    explicit TTestVariant(const std::string& S) : Text(S), Null(false) {}
    bool IsNull() const { return Null; }
    const std::string& AsString() const { return Text; }
    std::string Text;
    bool Null = true;
};

// One property of every kind the state reads and writes by text.
class TTestKinds : public TComponent {
public:
    using TComponent::TComponent;
    // Non-zero at the start, so a blank stored value that restores as character 0 shows up as a
    // change.
    char Ch = 'x';
    // A plain char in memory, but registered with tkWChar, so it goes through the wide character
    // kind.
    char WCh = 'w';
    float Single = 0;
    double Double = 0;
    long double Extended = 0;
    Currency Curr = Currency::FromRaw(0);
    // Braces are needed to reach the explicit string constructor; the property therefore starts
    // non-null.
    TTestVariant Var{"v"};
    // Starts at 5 so that unreadable text, which must give 0, can be told from a value left
    // untouched.
    int32_t Count = 5;
};

// A published collection: its items' properties are kept as "Cols[i].Width".
class TTestColumn : public TObject {
public:
    int32_t Width = 10;
};
class TTestColumns : public TObject {
public:
    int Count() const { return static_cast<int>(Items_.size()); }
    // at() throws std::out_of_range for a bad index, and a negative one becomes a huge size_t and
    // is caught the same way. The pointer refers into the vector, so adding items could invalidate
    // it.
    TObject* Items(int i) { return &Items_.at(static_cast<size_t>(i)); }
    // Two items exist from the start, so "Cols[1]" names a real one.
    std::vector<TTestColumn> Items_{TTestColumn{}, TTestColumn{}};
};
class TTestGrid : public TComponent {
public:
    using TComponent::TComponent;
    // The accessor is what the collection property is registered with; the test itself sets widths
    // straight through Cols_.
    TTestColumns& Cols() { return Cols_; }
    TTestColumns Cols_;
};

// The lambda runs once, when this constant is initialised, so the types are registered a single
// time however many forms are created. A new test property has to be added here to be reachable by
// its text name.
const bool kRegistered = [] {
    // The direction names stand in the order of the enum, dHorizontal as 0 and dVertical as 1; the
    // tests compare both the names and the numbers.
    RegisterPublished<TTestGradient>(
        3, {IntField<TTestGradient, TColor>("FromColor", &TTestGradient::FromColor),
            IntField<TTestGradient, TColor>("ToColor", &TTestGradient::ToColor),
            EnumField<TTestGradient, TGradientDirection>("Direction", {"dHorizontal", "dVertical"},
                                                         &TTestGradient::Direction)});
    RegisterPublished<TTestTips>(2, {BoolField<TTestTips>("ShowAtStart", &TTestTips::ShowAtStart)});
    // OnChange has no field behind it. It is registered so that a test can list an event among the
    // stored properties and find that nothing is written for it.
    RegisterPublished<TTestKinds>(
        2, {CharField<TTestKinds, char>("Ch", &TTestKinds::Ch),
            CharField<TTestKinds, char>("WCh", &TTestKinds::WCh, tkWChar),
            FloatField<TTestKinds, float>("Single", ftSingle, &TTestKinds::Single),
            FloatField<TTestKinds, double>("Double", ftDouble, &TTestKinds::Double),
            FloatField<TTestKinds, long double>("Extended", ftExtended, &TTestKinds::Extended),
            CurrencyField<TTestKinds>("Curr", &TTestKinds::Curr),
            VariantField<TTestKinds, TTestVariant>("Var", &TTestKinds::Var),
            IntField<TTestKinds, int32_t>("Count", &TTestKinds::Count), MethodProp<TTestKinds>("OnChange")});
    RegisterPublished<TTestColumn>(0, {IntField<TTestColumn, int32_t>("Width", &TTestColumn::Width)});
    RegisterPublished<TTestGrid>(2, {CollectionProp<TTestGrid, TTestColumns>("Cols", &TTestGrid::Cols)});
    return true;
}();

// The main window's kind of form: a store, a component state and the controls it keeps. The form
// state is added by the tests that want it.
class TMainForm : public TForm {
public:
    // The two flags are independent. With both false the form has a store and controls but no
    // state, and a test can attach its own with another section or property list.
    explicit TMainForm(TComponent* AOwner, bool WithFormState = false, bool WithComponentState = true)
        : TForm(AOwner) {
        (void)kRegistered;
        // Created ahead of the states because they are pointed at it through SetStorage below.
        Store = NewComponent<TCtlRegistryStore>(this);
        Store->SetName("Store");
        DDirname = Add<TLabel>("DDirname");
        ActiveCatalogName = Add<TLabel>("ActiveCatalogName");
        Panel1 = Add<TPanel>("Panel1");
        Gradient = Add<TTestGradient>("Gradient");
        Grid = Add<TPanel>("Grid");
        Tips = NewComponent<TTestTips>(this);
        Tips->SetName("Tips");
        Cafe = Add<TLabel>("Cafe");
        Empty = Add<TLabel>("Empty");
        Memo1 = Add<TMemo>("Memo1");
        // These lines stand for the designed content: tests that expect the stored list to be
        // ignored look for exactly this text.
        Memo1->Lines().SetText("designed one\r\ndesigned two\r\n");
        Check1 = Add<TCheckBox>("Check1");
        Kinds = NewComponent<TTestKinds>(this);
        Kinds->SetName("Kinds");
        Edit1 = Add<TEdit>("Edit1");
        Edit2 = Add<TEdit>("Edit2");
        // A designed caption that is not empty lets a restored "" be told from a caption that was
        // never restored.
        Empty->SetCaption("designed");
        if (WithFormState) {
            FormState = NewComponent<TCtlFormState>(this);
            FormState->SetStorage(Store);
            FormState->SetSection("TMainFormPlacement");
        }
        // No section is set here, so the state falls back to the form's class name, and its values
        // are found under "TMainForm". The form state above has a section of its own, which keeps
        // the two sets apart.
        if (WithComponentState) {
            State = NewComponent<TCtlComponentState>(this);
            State->SetStorage(Store);
            // One "Component.Property" per line, and the values are stored in this order.
            // DDirname.Caption being first matters to the failed save test, which expects the
            // error to name it.
            State->StoredProperties().SetText(
                "DDirname.Caption\nActiveCatalogName.Caption\nPanel1.Visible\nPanel1.Color\n"
                "Gradient.FromColor\nGradient.ToColor\nGradient.Direction\nGrid.Font\n"
                "Tips.ShowAtStart\nCafe.Caption\nEmpty.Caption\nMemo1.Lines\n");
        }
        // The caption is logged as it is when the event fires. An empty one in the log proves that
        // the stored caption had not been restored yet.
        OnCreate = [this](TObject*) { Log.push_back("form create, caption " + DDirname->Caption()); };
        OnDestroy = [this](TObject*) { Log.push_back("form destroy"); };
    }
    template <class T>
    T* Add(const std::string& Name) {
        // The name must match the one used in the stored property lines, because that is how a
        // line finds its component.
        T* c = NewComponent<T>(this);
        c->SetName(Name);
        c->SetParent(this);
        return c;
    }
    // Plain pointers to components owned by the form: they must not be used once the form is
    // freed. FormState and State stay null unless the matching constructor flag was set.
    TCtlRegistryStore* Store;
    TCtlFormState* FormState = nullptr;
    TCtlComponentState* State = nullptr;
    TLabel *DDirname, *ActiveCatalogName, *Cafe, *Empty;
    TPanel *Panel1, *Grid;
    TTestGradient* Gradient;
    TTestTips* Tips;
    TMemo* Memo1;
    TCheckBox* Check1;
    TTestKinds* Kinds;
    TEdit *Edit1, *Edit2;
    // Lives inside the form, so it is readable only while the form exists. The hook order test
    // needs entries made during Free and therefore logs to a vector outside the form.
    std::vector<std::string> Log;
};

class CtlStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures the fixture, so it has to be removed before the fixture goes away.
        Application->OnException = [this](TObject*, const std::exception& E) { Errors.push_back(E.what()); };
    }
    // Also cleans up after a test that stopped early at an ASSERT. Pending messages run before the
    // Minimized check because one of them may be a request to minimize the application, which
    // would otherwise leak into the next test.
    void TearDown() override {
        Application->OnException = nullptr;
        platform::SetRegistryWriteHook(nullptr);
        Driver.RunPending();
        if (Application->Minimized()) Application->Restore();
    }
    // Application becomes the owner, so the tests free the form themselves; that Free is also what
    // makes the form save.
    template <class... A>
    TMainForm* NewForm(A... Args) {
        return TCustomForm::Create<TMainForm>(Application, Args...);
    }
    // Reads through an ini object of its own, not the form's store, so it sees what was really
    // stored. The default "?" separates a missing value from one stored as an empty string.
    static std::string Value(const std::string& Section, const std::string& Name,
                             const std::string& Default = "?") {
        platform::TRegIniFile ini("Software\\Korvane");
        return ini.ReadString(Section, Name, Default);
    }
    static void SetValue(const std::string& Section, const std::string& Name, const std::string& V) {
        platform::TRegIniFile ini("Software\\Korvane");
        ini.WriteString(Section, Name, V);
    }
    // Callers compare the names in order, so a change in the order of writing fails the tests. A
    // section without values gives an empty list.
    static std::vector<std::string> ValueNames(const std::string& Section) {
        platform::TRegIniFile ini("Software\\Korvane");
        return ini.ReadSection(Section);
    }
    // Declared first, so it is built before the driver and destroyed after it.
    ScopedUserEnv Env;
    TFormDriver Driver;
    std::vector<std::string> Errors;
};

// ---- Round trip of the main window's values ----

TEST_F(CtlStateTest, MainWindowValuesComeBackInTheNextInstance) {
    TMainForm* f = NewForm();
    f->DDirname->SetCaption("D:\\Catalogs\\My Disks");
    // The double space checks that inner blanks are not collapsed on the way through the store.
    f->ActiveCatalogName->SetCaption("Photos  2003");
    f->Panel1->SetVisible(false);
    f->Panel1->SetColor(clBtnFace);
    f->Gradient->FromColor = clRed;
    f->Gradient->ToColor = 0x123456;
    f->Gradient->Direction = dHorizontal;
    f->Grid->Font().Name = "Courier New";
    f->Grid->Font().SetSize(14);
    f->Grid->Font().Style = fsBold;
    f->Grid->Font().Color = clMaroon;
    f->Tips->ShowAtStart = true;
    // The bytes E9 and 80 are not valid UTF-8 here, so any recoding of the text on the way to the
    // file or back would show.
    f->Cafe->SetCaption("Caf\xE9 \x80");
    f->Empty->SetCaption("");
    f->Memo1->Lines().SetText("  first  \r\nsecond\r\n");
    // There is no explicit Save: freeing the form without a close query has to write the values.
    f->Free();
    EXPECT_TRUE(Errors.empty());

    EXPECT_NE(ReadTextFile(platform::RegistryFileName(platform::HKEY_CURRENT_USER))
                  .find("[Software\\Korvane\\TMainForm]"),
              std::string::npos);
    // The single line Grid.Font becomes seven values, FontCharset to FontStyle. Memo1.Lines is
    // missing from this list because a string list gets a section of its own, checked further
    // down.
    EXPECT_EQ(ValueNames("TMainForm"),
              (std::vector<std::string>{
                  "DDirname.Caption", "ActiveCatalogName.Caption", "Panel1.Visible", "Panel1.Color",
                  "Gradient.FromColor", "Gradient.ToColor", "Gradient.Direction", "Grid.FontCharset",
                  "Grid.FontColor", "Grid.FontHeight", "Grid.FontName", "Grid.FontPitch", "Grid.FontSize",
                  "Grid.FontStyle", "Tips.ShowAtStart", "Cafe.Caption", "Empty.Caption"}));
    // Colours are stored as signed decimals: clBtnFace is 0x8000000F, which as a signed 32-bit
    // number is -2147483648 + 15 = -2147483633.
    EXPECT_EQ(Value("TMainForm", "Panel1.Color"), "-2147483633");
    EXPECT_EQ(Value("TMainForm", "Gradient.Direction"), "dHorizontal");
    EXPECT_EQ(Value("TMainForm", "Grid.FontStyle"), "[fsBold]");
    EXPECT_EQ(Value("TMainForm", "Tips.ShowAtStart"), "True");
    EXPECT_EQ(Value("TMainForm", "Empty.Caption"), "");
    // Items are numbered from 0, so two lines give Item0 and Item1 beside the Count.
    EXPECT_EQ(ValueNames("TMainForm.Memo1.Lines"), (std::vector<std::string>{"Count", "Item0", "Item1"}));
    EXPECT_EQ(Value("TMainForm.Memo1.Lines", "Item0"), "  first  ");

    TMainForm* g = NewForm();
    EXPECT_EQ(g->DDirname->Caption(), "D:\\Catalogs\\My Disks");
    EXPECT_EQ(g->ActiveCatalogName->Caption(), "Photos  2003");
    EXPECT_FALSE(g->Panel1->Visible());
    EXPECT_EQ(g->Panel1->Color(), clBtnFace);
    EXPECT_EQ(g->Gradient->FromColor, clRed);
    EXPECT_EQ(g->Gradient->ToColor, 0x123456);
    EXPECT_EQ(g->Gradient->Direction, dHorizontal);
    EXPECT_EQ(g->Grid->Font().Name, "Courier New");
    EXPECT_EQ(g->Grid->Font().Size(), 14);
    EXPECT_EQ(g->Grid->Font().Style, fsBold);
    EXPECT_EQ(g->Grid->Font().Color, clMaroon);
    EXPECT_TRUE(g->Tips->ShowAtStart);
    EXPECT_EQ(g->Cafe->Caption(), "Caf\xE9 \x80");
    EXPECT_EQ(g->Empty->Caption(), "") << "an empty value is not a missing one";
    EXPECT_EQ(g->Memo1->Lines().Text(), "  first  \r\nsecond\r\n");
    // The form's own OnCreate ran before the restore.
    EXPECT_EQ(g->Log, (std::vector<std::string>{"form create, caption "}));
    g->Free();
}

// A stored count is taken at its word up to the limit, and the lines it names but the store lacks
// come back empty. Restoring that many lines into a memo takes one pass over its text.
TEST_F(CtlStateTest, AMemoTakesAsManyLinesAsTheStoredCountAllows) {
    SetValue("TMainForm.Memo1.Lines", "Count", std::to_string(entry::CtlMaxStoredLines));
    SetValue("TMainForm.Memo1.Lines", "Item1", "second");
    SetValue("TMainForm.Memo1.Lines", "Item" + std::to_string(entry::CtlMaxStoredLines - 1), "last");
    TMainForm* f = NewForm();
    EXPECT_EQ(f->Memo1->Lines().Count(), entry::CtlMaxStoredLines);
    EXPECT_EQ(f->Memo1->Lines().Get(0), "");
    EXPECT_EQ(f->Memo1->Lines().Get(1), "second");
    EXPECT_EQ(f->Memo1->Lines().Get(entry::CtlMaxStoredLines - 1), "last");
    // Not saved back: that writes the values one by one, each durably.
    f->State->SetActive(false);
    f->Free();
    EXPECT_TRUE(Errors.empty());
}

// An emptied list leaves no Count behind, so the next instance cannot tell it from a list that was
// never saved and keeps its designed lines. This differs from a caption, where an empty value is
// stored and restored.
TEST_F(CtlStateTest, EmptiedListWritesNoLinesAndTheDesignedLinesSurvive) {
    TMainForm* f = NewForm();
    f->Memo1->Lines().SetText("kept\r\n");
    f->Free();
    TMainForm* g = NewForm();
    EXPECT_EQ(g->Memo1->Lines().Text(), "kept\r\n");
    g->Memo1->Lines().Clear();
    g->Free();
    EXPECT_TRUE(ValueNames("TMainForm.Memo1.Lines").empty());
    TMainForm* h = NewForm();
    EXPECT_EQ(h->Memo1->Lines().Text(), "designed one\r\ndesigned two\r\n");
    h->Free();
}

// Each case stores one text, restores a single property from it and compares the result as a
// string, which lets all kinds share one table.
TEST_F(CtlStateTest, ComponentValuesByKind) {
    struct Case {
        const char* Name;
        const char* Stored;
        std::function<std::string(TMainForm*)> Read;
        const char* Expected;
    };
    // Booleans and enum names match in any letter case, but "yes" is not true. An unknown enum
    // name leaves the old value, here 1, while an unreadable integer or one too big for 32 bits,
    // such as 99999999999, gives 0. The 5 for Grid.Font is fsBold and fsUnderline combined.
    const std::vector<Case> cases{
        {"Check1.Checked", "TRUE", [](TMainForm* f) { return f->Check1->Checked() ? "on" : "off"; }, "on"},
        {"Check1.Checked", "yes", [](TMainForm* f) { return f->Check1->Checked() ? "on" : "off"; }, "off"},
        {"Kinds.Ch", "   ", [](TMainForm* f) { return std::to_string(int(f->Kinds->Ch)); }, "0"},
        {"Kinds.Ch", "qrs", [](TMainForm* f) { return std::string(1, f->Kinds->Ch); }, "q"},
        {"Kinds.WCh", "", [](TMainForm* f) { return std::to_string(int(f->Kinds->WCh)); }, "0"},
        {"Gradient.Direction", "dDiagonal",
         [](TMainForm* f) { return std::to_string(f->Gradient->Direction); }, "1"},
        {"Gradient.Direction", "DHORIZONTAL",
         [](TMainForm* f) { return std::to_string(f->Gradient->Direction); }, "0"},
        {"Kinds.Double", "1.5e", [](TMainForm* f) { return std::to_string(f->Kinds->Double); }, "0.000000"},
        {"Kinds.Double", " 2.25 ", [](TMainForm* f) { return std::to_string(f->Kinds->Double); }, "2.250000"},
        {"Kinds.Count", "many", [](TMainForm* f) { return std::to_string(f->Kinds->Count); }, "0"},
        {"Kinds.Count", "99999999999", [](TMainForm* f) { return std::to_string(f->Kinds->Count); }, "0"},
        {"Grid.Font", "", [](TMainForm* f) { return std::to_string(f->Grid->Font().Style); }, "5"},
        {"Kinds.Var", "text", [](TMainForm* f) { return f->Kinds->Var.Text; }, "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "=" + c.Stored);
        std::string name = c.Name;
        // A font is stored in parts, so this case writes the style value by hand and its Stored
        // text is not used.
        if (name == "Grid.Font") {
            // Set words that name no style are skipped.
            SetValue("TKinds", "Grid.FontStyle", "[fsBold, fsNothing,fsUnderline]");
        } else {
            SetValue("TKinds", name, c.Stored);
        }
        // The form is created without a state; the one added below comes after creation, so it is
        // restored by an explicit call.
        TMainForm* f = NewForm(false, false);
        auto* state = NewComponent<TCtlComponentState>(f);
        state->SetSection("TKinds");
        state->SetStorage(f->Store);
        state->StoredProperties().SetText(name + "\n");
        state->Restore();
        EXPECT_EQ(c.Read(f), c.Expected);
        f->Free();
        // The cases share one section, so it is emptied to keep one case's value from reaching the
        // next.
        platform::TRegIniFile("Software\\Korvane").EraseSection("TKinds");
    }
}

// Precision follows the kind of float: one third comes out with 7 digits for single, 15 for double
// and 18 for extended.
TEST_F(CtlStateTest, FloatsAndCharactersAreWrittenByTheirKind) {
    TMainForm* f = NewForm(false, false);
    f->Kinds->Single = 1.0f / 3;
    f->Kinds->Double = 1.0 / 3;
    f->Kinds->Extended = 1.0L / 3;
    // The raw value counts ten-thousandths, so this is 922337203685.4775. With 16 significant
    // digits it would lose its last one if written with a double's 15.
    f->Kinds->Curr = Currency::FromRaw(9223372036854775LL);
    f->Kinds->Ch = 'Z';
    f->Kinds->WCh = ' ';
    f->Kinds->Var = TTestVariant();
    auto* state = NewComponent<TCtlComponentState>(f);
    state->SetSection("TKinds");
    state->SetStorage(f->Store);
    state->StoredProperties().SetText(
        "Kinds.Single\nKinds.Double\nKinds.Extended\nKinds.Curr\nKinds.Ch\n"
        "Kinds.WCh\nKinds.Var\nKinds.OnChange\n");
    // Needed because Save does nothing on a state that has not restored. The section is still
    // empty, so the values set above stay as they are.
    state->Restore();
    state->Save();
    EXPECT_EQ(Value("TKinds", "Kinds.Single"), "0.3333333");
    EXPECT_EQ(Value("TKinds", "Kinds.Double"), "0.333333333333333");
    EXPECT_EQ(Value("TKinds", "Kinds.Extended"), "0.333333333333333333");
    EXPECT_EQ(Value("TKinds", "Kinds.Curr"), "922337203685.4775");
    EXPECT_EQ(Value("TKinds", "Kinds.Ch"), "Z");
    EXPECT_EQ(Value("TKinds", "Kinds.WCh"), "") << "a blank wide character is written, trimmed";
    EXPECT_EQ(Value("TKinds", "Kinds.Var"), "?") << "an empty variant is not written";
    EXPECT_EQ(Value("TKinds", "Kinds.OnChange"), "?") << "events have no text";
    f->Free();
}

TEST_F(CtlStateTest, CollectionItemsAndRenamedComponentsKeepTheirValues) {
    TMainForm* f = NewForm(false, false);
    auto* grid = NewComponent<TTestGrid>(f);
    grid->SetName("Header");
    // Item 1 gets a width other than the default 10, so the stored 77 can only have come from that
    // item.
    grid->Cols_.Items_[1].Width = 77;
    auto* state = NewComponent<TCtlComponentState>(f);
    state->SetSection("TCols");
    state->SetStorage(f->Store);
    TStringList lines;
    // Only the first line names a component that exists on the form; the others cover an unknown
    // component and a line without a property.
    lines.SetText("Header.Cols[1].Width\nNobody.Caption\nbroken line\n");
    state->SetStoredProperties(&lines);
    EXPECT_EQ(state->StoredProperties().Count(), 1) << "lines naming no component are dropped";
    state->Restore();
    // Renamed between Restore and Save: the stored line is tied to the component, not to its old
    // text, so the value is written under the new name.
    grid->SetName("Columns");
    state->Save();
    EXPECT_EQ(state->StoredProperties()[0], "Columns.Cols[1].Width");
    EXPECT_EQ(Value("TCols", "Columns.Cols[1].Width"), "77");
    // A component that goes takes its line with it.
    grid->Free();
    EXPECT_EQ(state->StoredProperties().Count(), 0);
    f->Free();
}

// ---- Hooks ----

TEST_F(CtlStateTest, HooksChainInLoadOrderAndSaveOnce) {
    // Declared outside the form because entries are still added while the form is being destroyed.
    std::vector<std::string> log;
    class TTwoStates : public TForm {
    public:
        TTwoStates(TComponent* AOwner, std::vector<std::string>* Log) : TForm(AOwner) {
            auto* store = NewComponent<TCtlRegistryStore>(this);
            // The loop variable is captured by value; it points to a string literal, so the
            // handlers can use it long after the loop.
            for (const char* name : {"A", "B"}) {
                auto* s = NewComponent<TCtlComponentState>(this);
                s->SetStorage(store);
                s->OnRestoreState = [Log, name](TObject*) { Log->push_back(std::string("restore ") + name); };
                s->OnSaveState = [Log, name](TObject*) { Log->push_back(std::string("save ") + name); };
            }
            OnCreate = [Log](TObject*) { Log->push_back("create"); };
            OnCloseQuery = [this, Log](TObject*, bool& CanClose) {
                Log->push_back("close query");
                CanClose = Allow;
            };
            OnDestroy = [Log](TObject*) { Log->push_back("destroy"); };
        }
        // Starts false, so the first close query is refused; the second half of the test turns it
        // on.
        bool Allow = false;
    };
    auto* f = TCustomForm::Create<TTwoStates>(Application, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"create", "restore A", "restore B"}));
    log.clear();
    EXPECT_FALSE(f->CloseQuery());
    EXPECT_EQ(log, (std::vector<std::string>{"close query"})) << "a refused close saves nothing";
    log.clear();
    // The last close was refused, so the save happens on destruction. The states then run in
    // reverse order, B before A, and both before the form's own OnDestroy, while the controls'
    // values can still be read.
    f->Free();
    EXPECT_EQ(log, (std::vector<std::string>{"save B", "save A", "destroy"}));

    log.clear();
    f = TCustomForm::Create<TTwoStates>(Application, &log);
    f->Allow = true;
    log.clear();
    // An accepted close query saves at once, in load order. The later Free must add nothing but
    // "destroy".
    EXPECT_TRUE(f->CloseQuery());
    f->Free();
    EXPECT_EQ(log, (std::vector<std::string>{"close query", "save A", "save B", "destroy"}))
        << "saved once, on close";
}

TEST_F(CtlStateTest, AStateThatNeverRestoredOrHasNoStorageWritesNothing) {
    TMainForm* f = NewForm(false, false);
    auto* state = NewComponent<TCtlComponentState>(f);
    state->SetStorage(f->Store);
    state->StoredProperties().SetText("DDirname.Caption\n");
    f->DDirname->SetCaption("not restored");
    // Called without a Restore, so neither the Saved flag nor the store may change. This keeps
    // designed values from overwriting stored ones the state never read.
    state->Save();
    EXPECT_FALSE(state->Saved());
    EXPECT_EQ(Value("TMainForm", "DDirname.Caption"), "?");

    // Without storage both calls must pass quietly and leave the store untouched.
    state->SetStorage(nullptr);
    state->Restore();
    state->Save();
    EXPECT_EQ(Value("TMainForm", "DDirname.Caption"), "?");

    // The store going away makes the state inactive.
    state->SetStorage(f->Store);
    // The state must drop its pointer when the store is freed first; f->Store itself dangles from
    // here on.
    f->Store->Free();
    EXPECT_FALSE(state->Active());
    EXPECT_EQ(state->Storage(), nullptr);
    f->Free();
}

TEST_F(CtlStateTest, StateOnlyOnFormsAndFrames) {
    TComponent plain(nullptr);
    try {
        TCtlFormState s(&plain);
        FAIL() << "no exception";
    } catch (const ECtlException& e) {
        EXPECT_STREQ(e.what(), "This component can only be used on forms");
    }
    // On a frame it works on the frame's owner.
    TMainForm* f = NewForm(false, false);
    // The default section is the class name of the form that owns the frame, not that of the
    // frame.
    auto* frame = NewComponent<TFrame>(f);
    auto* state = NewComponent<TCtlComponentState>(frame);
    EXPECT_EQ(state->Section(), "TMainForm");
    f->Free();
}

TEST_F(CtlStateTest, KeyNameDefaultsToTheProgramAndDropsBackslashes) {
    TCtlRegistryStore store(nullptr);
    EXPECT_EQ(store.KeyName(), "Software\\Korvane");
    // Leading and trailing backslashes are removed, however many there are; the one inside the
    // path stays.
    store.SetKeyName("\\\\Software\\Other\\\\");
    EXPECT_EQ(store.KeyName(), "Software\\Other");
    // Opens are counted: two opens and one close leave the store open, the second close brings the
    // count to 0, and a further close leaves it at 0 instead of going negative.
    store.OpenStore();
    store.OpenStore();
    store.WriteString("S", "N", "v");
    store.CloseStore();
    EXPECT_EQ(store.ReadString("S", "N", "d"), "v") << "still open after the inner close";
    // The stored "v" is not a number, so the caller's default comes back.
    EXPECT_EQ(store.ReadInteger("S", "N", 7), 7);
    store.CloseStore();
    EXPECT_EQ(store.OpenCount(), 0);
    store.CloseStore();
    EXPECT_EQ(store.OpenCount(), 0);
}

TEST_F(CtlStateTest, SectionSharedByTwoFormsKeepsBothSetsOfValues) {
    std::vector<TCtlComponentState*> states;
    // Each form has its own store object, but both states use the same section with a different
    // property.
    auto make = [&states](const std::string& Line) {
        TMainForm* f = TCustomForm::Create<TMainForm>(Application, false, false);
        auto* s = NewComponent<TCtlComponentState>(f);
        s->SetSection("Printed Report");
        s->SetStorage(f->Store);
        s->StoredProperties().SetText(Line + "\n");
        s->Restore();
        states.push_back(s);
        return f;
    };
    TMainForm* a = make("DDirname.Caption");
    TMainForm* b = make("Cafe.Caption");
    a->DDirname->SetCaption("from a");
    b->Cafe->SetCaption("from b");
    // Both states restored before either saved, so the second save must write its own value
    // without clearing the section the first one has just filled.
    states[0]->Save();
    states[1]->Save();
    a->Free();
    b->Free();
    EXPECT_EQ(Value("Printed Report", "DDirname.Caption"), "from a");
    EXPECT_EQ(Value("Printed Report", "Cafe.Caption"), "from b");
}

// ---- Errors ----

TEST_F(CtlStateTest, DamagedSettingsFileOpensTheWindowWithDesignedValues) {
    const std::string file = platform::RegistryFileName(platform::HKEY_CURRENT_USER);
    TMainForm* f = NewForm();
    f->Free();
    // The damage covers an unclosed name, a line without an equals sign and an unclosed value. The
    // Count is far over the limit: it is not cut down to it, but the whole list is ignored,
    // although Item0 can be read.
    WriteTextFile(file,
                  "; Korvane registry\n\n[Software\\Korvane\\TMainForm]\n\"DDirname.Caption\n"
                  "ActiveCatalogName.Caption \"no equals\"\n\"Panel1.Visible\"=\"Fa\n"
                  "\n[Software\\Korvane\\TMainForm.Memo1.Lines]\n\"Count\"=\"999999999\"\n\"Item0\"=\"x\"\n");
    TMainForm* g = NewForm();
    EXPECT_EQ(g->DDirname->Caption(), "");
    EXPECT_TRUE(g->Panel1->Visible());
    EXPECT_EQ(g->Memo1->Lines().Text(), "designed one\r\ndesigned two\r\n");
    g->Free();
    EXPECT_TRUE(Errors.empty());

    // A negative count is treated like one that is too large: the designed lines stay.
    WriteTextFile(file,
                  "; Korvane registry\n\n[Software\\Korvane\\TMainForm.Memo1.Lines]\n\"Count\"=\"-3\"\n");
    g = NewForm();
    EXPECT_EQ(g->Memo1->Lines().Text(), "designed one\r\ndesigned two\r\n");
    g->Free();
}

// Installed as the registry write hook, so it runs in the middle of a save. The path must match
// the temporary name exactly, process id included, or the write would succeed.
void UnlinkTemporaryFile() {
    // The settings file is written to "<file>.<pid>.tmp" and renamed: without it the write fails.
    ::unlink(
        (platform::RegistryFileName(platform::HKEY_CURRENT_USER) + "." + std::to_string(::getpid()) + ".tmp")
            .c_str());
}

TEST_F(CtlStateTest, AFailedSaveReachesTheApplicationAndTheFormStillCloses) {
    TMainForm* f = NewForm();
    platform::SetRegistryWriteHook(&UnlinkTemporaryFile);
    f->Free();
    // Removed before the checks, because a failed ASSERT leaves the test at once, and the next
    // form has to be able to write.
    platform::SetRegistryWriteHook(nullptr);
    // Several values are due to be saved, yet one error is expected, naming the first of them.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Failed to set data for 'DDirname.Caption'");
    TMainForm* g = NewForm();
    EXPECT_EQ(g->Log.size(), 1u);
    g->Free();
}

// ---- Form state ----

class FormStateTest : public CtlStateTest {
protected:
    TMainForm* NewPlaced(TFormBorderStyle Border = bsSizeable,
                         TCtlFormStateOptions Options = fsState | fsPosition) {
        TMainForm* f = NewForm(true, false);
        f->SetBorderStyle(Border);
        f->FormState->Options = Options;
        return f;
    }
    static std::string Placement() { return Value("TMainFormPlacement", "NormalPos"); }
};

TEST_F(FormStateTest, PlacementWrittenInOrderAndRestored) {
    TMainForm* f = NewForm(true, false);
    // Set after creation, so here the options affect what is saved, not what was restored.
    f->FormState->Options = fsState | fsPosition | fsActiveControl | fsColor;
    f->SetBounds(30, 40, 400, 300);
    f->SetColor(clTeal);
    f->SetActiveControl(f->Edit2);
    f->Free();
    EXPECT_EQ(ValueNames("TMainFormPlacement"),
              (std::vector<std::string>{"Flags", "ShowCmd", "NormalPos", "PixelsPerInch", "Color",
                                        "ActiveControl"}));
    // NormalPos holds left, top, right and bottom, not a size: 30 + 400 = 430 and 40 + 300 = 340.
    EXPECT_EQ(Placement(), "30,40,430,340");
    EXPECT_EQ(Value("TMainFormPlacement", "ShowCmd"), "1");
    EXPECT_EQ(Value("TMainFormPlacement", "PixelsPerInch"), "96");

    // The next instance: fsColor and fsActiveControl are set in its constructor's options, as the
    // designed form would have them.
    class TPlaced : public TMainForm {
    public:
        explicit TPlaced(TComponent* AOwner) : TMainForm(AOwner, true, false) {
            FormState->Options = fsState | fsPosition | fsActiveControl | fsColor;
        }
    };
    auto* g = TCustomForm::Create<TPlaced>(Application);
    EXPECT_EQ(g->BoundsRect(), Rect(30, 40, 430, 340));
    EXPECT_EQ(g->Color(), clTeal);
    EXPECT_EQ(g->ActiveControl(), g->Edit2);
    EXPECT_EQ(g->WindowState(), wsNormal);
    g->Free();
}

// The stored 120 pixels per inch differ from the current 96, so position and show state are both
// ignored; the window stays at 50,60 with right 50 + 320 = 370 and is not maximized. The active
// control does not depend on resolution and is still restored.
TEST_F(FormStateTest, OtherResolutionKeepsDesignedPlacementButRestoresActiveControl) {
    SetValue("TMainFormPlacement", "PixelsPerInch", "120");
    SetValue("TMainFormPlacement", "NormalPos", "5,6,205,106");
    SetValue("TMainFormPlacement", "ShowCmd", "3");
    SetValue("TMainFormPlacement", "ActiveControl", "Edit2");
    class TPlaced : public TMainForm {
    public:
        explicit TPlaced(TComponent* AOwner) : TMainForm(AOwner, true, false) {
            FormState->Options = fsState | fsPosition | fsActiveControl;
            SetBounds(50, 60, 320, 240);
        }
    };
    auto* g = TCustomForm::Create<TPlaced>(Application);
    EXPECT_EQ(g->BoundsRect(), Rect(50, 60, 370, 300));
    EXPECT_EQ(g->WindowState(), wsNormal);
    EXPECT_EQ(g->ActiveControl(), g->Edit2);
    g->Free();
}

TEST_F(FormStateTest, ShowStatesAndFixedBorders) {
    struct Case {
        const char* NormalPos;
        const char* ShowCmd;
        TFormBorderStyle Border;
        TRect Bounds;
        TWindowState State;
    };
    // Dialog and single borders take the position but keep the designed 320 by 240, so 10,20 gives
    // 330,260. In "10 20 x 420" blanks separate the numbers, and the unreadable third one falls
    // back to the designed right edge, 320. The last case has a width that does not fit in 32
    // bits.
    const std::vector<Case> cases{
        {"10,20,510,420", "3", bsSizeable, Rect(10, 20, 510, 420), wsMaximized},
        {"10,20,510,420", "1", bsDialog, Rect(10, 20, 330, 260), wsNormal},
        {"10,20,510,420", "", bsSingle, Rect(10, 20, 330, 260), wsNormal},
        {"10 20 x 420", "1", bsSizeable, Rect(10, 20, 320, 420), wsNormal},
        // Missing NormalPos: show state and colour are skipped.
        {"", "3", bsSizeable, Rect(0, 0, 320, 240), wsNormal},
        // Too large to be a window: the designed placement stays.
        {"0,0,40000,300", "1", bsSizeable, Rect(0, 0, 320, 240), wsNormal},
        {"-2147483648,0,2147483647,300", "1", bsSizeable, Rect(0, 0, 320, 240), wsNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.NormalPos);
        platform::TRegIniFile("Software\\Korvane").EraseSection("TMainFormPlacement");
        // An empty text in the table means the value is absent, so nothing is written for it.
        if (*c.NormalPos) SetValue("TMainFormPlacement", "NormalPos", c.NormalPos);
        if (*c.ShowCmd) SetValue("TMainFormPlacement", "ShowCmd", c.ShowCmd);
        SetValue("TMainFormPlacement", "Color", "255");
        class TPlaced : public TMainForm {
        public:
            TPlaced(TComponent* AOwner, TFormBorderStyle Border) : TMainForm(AOwner, true, false) {
                FormState->Options = fsState | fsPosition | fsColor;
                SetBorderStyle(Border);
                // Bounds set in the constructor play the part of the designed placement, which the
                // rejected cases must keep.
                SetBounds(0, 0, 320, 240);
            }
        };
        auto* g = TCustomForm::Create<TPlaced>(Application, c.Border);
        // Normal bounds are compared because the maximized case has to remember the size it
        // returns to.
        EXPECT_EQ(g->NormalBounds(), c.Bounds);
        EXPECT_EQ(g->WindowState(), c.State);
        // 255 is clRed. The colour depends on NormalPos being present, not on its being usable:
        // the oversized placements are refused but their colour is still applied.
        EXPECT_EQ(g->Color() == clRed, *c.NormalPos != 0);
        g->Free();
    }
}

TEST_F(FormStateTest, PositionOnlyAndDefaultMonitor) {
    class TPlaced : public TMainForm {
    public:
        explicit TPlaced(TComponent* AOwner) : TMainForm(AOwner, true, false) {
            FormState->Options = fsPosition | fsNoSize | fsDefaultMonitor | fsState;
            SetBounds(0, 0, 320, 240);
        }
    };
    // Blanks after the commas are accepted; the save further down writes the value back without
    // them.
    SetValue("TMainFormPlacement", "NormalPos", "10, 20, 510,420");
    SetValue("TMainFormPlacement", "DefaultMonitor", "1");
    auto* g = TCustomForm::Create<TPlaced>(Application);
    EXPECT_EQ(g->BoundsRect(), Rect(10, 20, 330, 260)) << "fsNoSize takes the position only";
    EXPECT_EQ(g->DefaultMonitor, dmPrimary);
    g->Free();
    EXPECT_EQ(Value("TMainFormPlacement", "DefaultMonitor"), "1");
    // The save writes the bounds the form really had, so the stored right edge changes from 510 to
    // 10 + 320 = 330.
    EXPECT_EQ(Value("TMainFormPlacement", "NormalPos"), "10,20,330,260");

    SetValue("TMainFormPlacement", "DefaultMonitor", "9");
    g = TCustomForm::Create<TPlaced>(Application);
    EXPECT_EQ(g->DefaultMonitor, dmActiveForm) << "a bad monitor is ignored";
    g->Free();
}

TEST_F(FormStateTest, OffScreenPlacementIsMovedIntoTheWorkArea) {
    // The size, 300 by 200, is reasonable and only the position is off screen, so the window is
    // moved rather than rejected and its width must survive.
    SetValue("TMainFormPlacement", "NormalPos", "30000,30000,30300,30200");
    TMainForm* g = NewForm(true, false);
    TRect work = Screen->WorkAreaRect();
    EXPECT_LE(g->Left() + g->Width(), work.Right);
    EXPECT_LE(g->Top() + g->Height(), work.Bottom);
    EXPECT_EQ(g->Width(), 300);
    g->Free();
}

TEST_F(FormStateTest, MainFormSavedMinimizedRestoresByMinimizingTheApplication) {
    // CreateForm below has to make its form the main form, which calls for there being none yet.
    ASSERT_EQ(Application->MainForm(), nullptr) << "the tests' application has no main form";
    class TPlacedMain : public TMainForm {
    public:
        explicit TPlacedMain(TComponent* AOwner) : TMainForm(AOwner, true, false) {}
    };
    TPlacedMain* main = nullptr;
    Application->CreateForm(main);
    main->FormState->Options = fsState | fsPosition;
    Application->Minimize();
    // The form itself is not minimized, but for the main form the application's minimized state is
    // what gets stored, as ShowCmd 2.
    main->FormState->Save();
    EXPECT_EQ(Value("TMainFormPlacement", "ShowCmd"), "2");
    Application->Restore();
    EXPECT_FALSE(Application->Minimized());

    main->FormState->Restore();
    EXPECT_EQ(main->WindowState(), wsNormal) << "the main form itself is not minimized";
    // The request to minimize is left pending by Restore, so it takes effect only once the
    // messages have run.
    Driver.RunPending();
    EXPECT_TRUE(Application->Minimized()) << "the application window was asked to minimize";
    Application->Restore();

    // Another form saved minimized restores minimized itself.
    TMainForm* other = NewForm(true, false);
    other->FormState->Restore();
    EXPECT_EQ(other->WindowState(), wsMinimized);
    other->Free();
    main->Free();
}

}  // namespace
}  // namespace entry
