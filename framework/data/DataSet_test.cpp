// Behaviour of the dataset framework over the in-memory test dataset: states and events,
// navigation and the buffer ring, editing with error events, bookmarks, searching and filters.
// What every dataset shows is in testsupport/DataSetBehaviour.h, run here over the in-memory one.

#include "framework/data/DataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/Stream.h"
#include "framework/data/DataSource.h"
#include "framework/testsupport/DataSetBehaviour.h"
#include "framework/testsupport/MemDataSet.h"

using namespace framework;
using framework::testsupport::DataSetBehaviour;
using framework::testsupport::TMemDataSet;

namespace {

// A table of people: ID, Name (required), City.
void DefinePeople(TMemDataSet& ds) {
    // Records are filled by position in this order, so a list of two values sets ID and Name and
    // leaves City null.
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("Name", ftString, 20, true);
    ds.FieldDefs.Add("City", ftString, 20);
}

// Odd numbers live in Oslo and even ones in Bergen. Each append leaves the dataset on the new
// record, so the closing First() is what makes tests start on ID 1.
void AddPeople(TMemDataSet& ds, int count) {
    for (int i = 1; i <= count; ++i)
        ds.AppendRecord(
            {Variant(i), Variant("Person " + std::to_string(i)), Variant(i % 2 ? "Oslo" : "Bergen")});
    ds.First();
}

// Opens a data set with records 1..count whose Name fields read "Person <n>".
struct People : ::testing::Test {
    TMemDataSet ds;
    // The definitions must be in place before the dataset opens, and the dataset must be open
    // before records can be appended, so the three calls keep this order.
    void Open(int count) {
        DefinePeople(ds);
        ds.Open();
        AddPeople(ds, count);
    }
    // Reads whatever record is current, so after a navigation call it tells where the dataset
    // stands.
    int Id() { return ds.FieldByName("ID")->AsInteger(); }
};

// Records every dataset event and every state change seen by a data source.
struct EventLog {
    // Declared before source and therefore destroyed after it, so a state change reported while
    // source goes away would still find a live list.
    std::vector<std::string> items;
    TDataSource source;
    // Held by reference: the dataset has to be alive when the log is destroyed, because the
    // destructor writes to its events.
    TDataSet& ds;

    // The handlers capture this log, so each event set in the constructor has to be in this list
    // as well. An event added to one and not the other would leave the dataset calling into a
    // destroyed object. The handler on source needs no reset, since source dies with the log.
    ~EventLog() {
        // The dataset may outlive the log (and fires close events when it goes).
        for (auto* e : {&ds.BeforeInsert, &ds.AfterInsert, &ds.BeforeEdit, &ds.AfterEdit, &ds.BeforePost,
                        &ds.AfterPost, &ds.BeforeCancel, &ds.AfterCancel, &ds.BeforeDelete, &ds.AfterDelete,
                        &ds.BeforeScroll, &ds.AfterScroll, &ds.OnNewRecord, &ds.BeforeOpen, &ds.AfterOpen,
                        &ds.BeforeClose, &ds.AfterClose, &ds.BeforeRefresh, &ds.AfterRefresh})
            *e = nullptr;
    }

    // Takes over the event slots, replacing handlers set earlier, so a test that wants its own
    // handler for one of these events cannot also rely on the log for it.
    explicit EventLog(TDataSet& d) : ds(d) {
        // The inner lambda keeps only the pointer to the name, which is enough because the names
        // passed in are string literals and live as long as the program.
        auto add = [this](const char* name) { return [this, name](TDataSet*) { items.push_back(name); }; };
        ds.BeforeInsert = add("BeforeInsert");
        ds.AfterInsert = add("AfterInsert");
        ds.BeforeEdit = add("BeforeEdit");
        ds.AfterEdit = add("AfterEdit");
        ds.BeforePost = add("BeforePost");
        ds.AfterPost = add("AfterPost");
        ds.BeforeCancel = add("BeforeCancel");
        ds.AfterCancel = add("AfterCancel");
        ds.BeforeDelete = add("BeforeDelete");
        ds.AfterDelete = add("AfterDelete");
        ds.BeforeScroll = add("BeforeScroll");
        ds.AfterScroll = add("AfterScroll");
        ds.OnNewRecord = add("OnNewRecord");
        ds.BeforeOpen = add("BeforeOpen");
        ds.AfterOpen = add("AfterOpen");
        ds.BeforeClose = add("BeforeClose");
        ds.AfterClose = add("AfterClose");
        ds.BeforeRefresh = add("BeforeRefresh");
        ds.AfterRefresh = add("AfterRefresh");
        // Attached before OnStateChange is set, so a state change reported by attaching itself
        // does not enter the log.
        source.SetDataSet(&ds);
        source.OnStateChange = [this](TObject* s) {
            // Indexed by the numeric value of the state, so the order must follow TDataSetState
            // exactly; a state added there needs its name at the same place here.
            static const char* const names[] = {"inactive", "browse",   "edit",      "insert",
                                                "setkey",   "calc",     "filter",    "newvalue",
                                                "oldvalue", "curvalue", "blockread", "internalcalc"};
            items.push_back(std::string("state:") + names[static_cast<TDataSource*>(s)->State()]);
        };
    }
    // Joins the entries with single spaces and empties the list, so each call returns only what
    // happened since the last one. The entries "BeforeEdit", "state:edit" and "AfterEdit" come
    // back as "BeforeEdit state:edit AfterEdit".
    std::string Take() {
        std::string out;
        for (auto& s : items) out += (out.empty() ? "" : " ") + s;
        items.clear();
        return out;
    }
};

}  // namespace

TEST_F(People, EditingOperationsMoveThroughStatesAndFireEventsInOrder) {
    Open(3);
    EventLog log(ds);
    ds.Next();
    // Throws away what Next() logged, so the first step is compared with its own events only.
    log.Take();
    struct Step {
        const char* what;
        std::function<void()> run;
        const char* events;
        TDataSetState state;
    };
    // The steps form one sequence, each starting from the state and record the previous one left,
    // so they cannot be reordered or run alone. State entries appear only where the state really
    // changes: delete and refresh begin and end in browse and therefore log none. Posts and
    // cancels log no scroll events here, while insert, append and delete do.
    std::vector<Step> steps = {
        {"insert", [&] { ds.Insert(); },
         "BeforeInsert BeforeScroll state:insert OnNewRecord AfterInsert AfterScroll", dsInsert},
        {"post insert",
         [&] {
             // Both fields are set because Name is required; City may stay null.
             ds.FieldByName("ID")->SetAsInteger(10);
             ds.FieldByName("Name")->SetAsString("New");
             ds.Post();
         },
         "BeforePost state:browse AfterPost", dsBrowse},
        {"append", [&] { ds.Append(); },
         "BeforeInsert BeforeScroll state:insert OnNewRecord AfterInsert AfterScroll", dsInsert},
        {"cancel append", [&] { ds.Cancel(); }, "BeforeCancel state:browse AfterCancel", dsBrowse},
        {"edit", [&] { ds.Edit(); }, "BeforeEdit state:edit AfterEdit", dsEdit},
        {"post edit",
         [&] {
             ds.FieldByName("City")->SetAsString("Rome");
             ds.Post();
         },
         "BeforePost state:browse AfterPost", dsBrowse},
        {"edit again", [&] { ds.Edit(); }, "BeforeEdit state:edit AfterEdit", dsEdit},
        {"cancel edit", [&] { ds.Cancel(); }, "BeforeCancel state:browse AfterCancel", dsBrowse},
        {"delete", [&] { ds.Delete(); }, "BeforeDelete BeforeScroll AfterDelete AfterScroll", dsBrowse},
        {"refresh", [&] { ds.Refresh(); }, "BeforeRefresh AfterRefresh", dsBrowse},
        {"close", [&] { ds.Close(); }, "BeforeClose state:inactive AfterClose", dsInactive},
        {"open", [&] { ds.Open(); }, "BeforeOpen state:browse AfterOpen AfterScroll", dsBrowse},
    };
    for (auto& step : steps) {
        step.run();
        // Take() also clears the log, so a step that fails does not spill its events into the next
        // comparison.
        EXPECT_EQ(log.Take(), step.events) << step.what;
        EXPECT_EQ(ds.State(), step.state) << step.what;
    }
    // 10 went in before 2; the cancelled append left the dataset on the last record, 3, which was
    // then edited and deleted.
    std::vector<int> ids;
    // Walking the records after the close and open steps also shows that the in-memory records
    // survive closing the dataset.
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    EXPECT_EQ(ids, (std::vector<int>{1, 10, 2}));
}

TEST_F(People, InsertPlacesTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
    Open(3);
    ds.Next();  // on 2
    // InsertRecord inserts, fills and posts in one call. Standing on 2, it puts 20 between 1 and 2
    // and stays on it; the append that follows ignores that position and goes behind 3.
    ds.InsertRecord({Variant(20), Variant("Inserted")});
    EXPECT_EQ(Id(), 20);
    ds.AppendRecord({Variant(30), Variant("Appended")});
    EXPECT_EQ(Id(), 30);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    EXPECT_EQ(ids, (std::vector<int>{1, 20, 2, 3, 30}));
}

// People that count how often the cursor was sent back to a buffered record, and how often that
// had happened when a post reached the store.
struct CountingPeople : TMemDataSet {
    int Moves = 0;
    // Stays -1 until a post reaches the store, which tells "no post" apart from "a post after no
    // moves".
    int MovesAtPost = -1;
    void InternalSetToRecord(TRecordBuffer buffer) override {
        ++Moves;
        TMemDataSet::InternalSetToRecord(buffer);
    }
    // The count is copied before the base class stores the record, so moves made during or after
    // the store do not show up in MovesAtPost.
    void InternalPost() override {
        MovesAtPost = Moves;
        TMemDataSet::InternalPost();
    }
};

// A record inserted while the cursor stands on the current record goes in before it without first
// sending the cursor back there; where a window of rows left the cursor elsewhere, it goes back.
// Either way the new record is shown and the walk goes on from it.
TEST(DataSetInsert, APostSendsTheCursorBackOnlyWhenItLeftTheCurrentRecord) {
    // Steps picks the current record, Steps + 1, and the new record must land right before it.
    struct Case {
        int Window;  // rows of a data link; 0: none
        int Steps;   // Next() calls after First()
        int MovesAtPost;
        std::vector<int> Ids;
    };
    // With a window of 3, filling the rows reads on to record 3 and leaves the cursor there. At 0
    // or 1 steps the current record is 1 or 2, so one move back is needed before the store; at 2
    // steps the current record is 3, where the cursor already stands, so none is. Without a window
    // the cursor stays with the current record and the count is 0 throughout.
    const Case cases[] = {{0, 0, 0, {20, 1, 2, 3}},
                          {0, 1, 0, {1, 20, 2, 3}},
                          {0, 2, 0, {1, 2, 20, 3}},
                          {3, 0, 1, {20, 1, 2, 3}},
                          {3, 1, 1, {1, 20, 2, 3}},
                          {3, 2, 0, {1, 2, 20, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.Window) + ", steps " + std::to_string(c.Steps));
        CountingPeople ds;
        DefinePeople(ds);
        ds.Open();
        AddPeople(ds, 3);
        // Declared after ds, so the link and the source are destroyed before the dataset they
        // point at.
        TDataSource source;
        TDataLink rows;
        if (c.Window > 0) {
            source.SetDataSet(&ds);
            rows.SetDataSource(&source);
            // This is what makes the dataset buffer several rows, and so lets the cursor and the
            // current record part.
            rows.SetBufferCount(c.Window);
        }
        ds.First();
        for (int i = 0; i < c.Steps; ++i) ds.Next();
        // The record the new one goes in front of, hence the one a single Next() from the new
        // record must reach.
        const int after = ds.FieldByName("ID")->AsInteger();
        // Opening, loading and navigating may have moved the cursor too; from here only moves
        // caused by the insert count.
        ds.Moves = 0;
        ds.InsertRecord({Variant(20), Variant("Inserted")});
        EXPECT_EQ(ds.MovesAtPost, c.MovesAtPost);
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 20);
        ds.Next();
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), after);
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
        EXPECT_EQ(ids, c.Ids);
        // Takes the link off while source and ds are both still alive.
        rows.SetDataSource(nullptr);
    }
}

// Without repositioning, a posted new record is stored but the dataset stands on no record (its
// start and end) until it moves; a failed post stays in insert mode, and posted changes to a record
// still show it.
TEST_F(People, PostsOfNewRecordsWithoutRepositioningLeaveTheDatasetOnNoRecord) {
    Open(2);
    ds.SetRepositionOnPost(false);
    ds.Last();
    // Last() stood on 2, so this insert has a current record to go before. After the post there is
    // none, which shows as Bof and Eof both true in browse state.
    ds.InsertRecord({Variant(3), Variant("Three")});
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    ds.Insert();  // nothing buffered to stand before: the next one goes in all the same
    ds.FieldByName("ID")->SetAsInteger(4);
    ds.FieldByName("Name")->SetAsString("Four");
    // Makes just the next post fail. The second Post() succeeds without the fields being set
    // again, so the failed one must have kept the values in the insert buffer.
    ds.FailingPosts = 1;
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Post();
    EXPECT_EQ(ds.StoredCount(), 4);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    // Only the number of records is checked: the two from Open plus 3 and 4.
    EXPECT_EQ(ids.size(), 4u);
    ds.First();
    // Posting an edit, unlike posting an insert, keeps its record current even though
    // repositioning is still off.
    ds.Edit();
    ds.FieldByName("City")->SetAsString("Tromso");
    ds.Post();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("City")->AsString(), "Tromso");
}

// People whose store may claim to place new records by itself, counting the cursor's trips to the
// end of the records and to buffered records before each post reaches the store.
struct PlacingPeople : TMemDataSet {
    bool OwnPlace = false;
    int Trips = 0;
    // Gets one entry per post, in order of the posts.
    std::vector<int> TripsAtPost;
    // Only the answer to the dataset is switched; the base class still stores at the cursor
    // whatever is claimed here. That is why the cases with OwnPlace set leave the resulting order
    // unchecked.
    bool InsertsInOwnPlace() override { return OwnPlace; }
    void InternalLast() override {
        ++Trips;
        TMemDataSet::InternalLast();
    }
    void InternalSetToRecord(TRecordBuffer buffer) override {
        ++Trips;
        TMemDataSet::InternalSetToRecord(buffer);
    }
    // Trips is saved and zeroed before the base class stores the record, so trips made after one
    // post count towards the next.
    void InternalPost() override {
        TripsAtPost.push_back(Trips);
        Trips = 0;
        TMemDataSet::InternalPost();
    }
};

// A record appended after Last() and one inserted after it: only a store that places a new record
// by itself, posted without repositioning, takes the cursor nowhere first; any other post still
// sends the cursor where the new record goes (the end, for the second post without repositioning:
// the dataset stands on no record), and the in-memory store puts the records there.
TEST(DataSetInsert, APostWithoutRepositioningSendsTheCursorOnlyToAStoreThatNeedsIt) {
    struct Case {
        bool OwnPlace, Reposition;
        std::vector<int> TripsAtPost;
        std::vector<int> Ids;  // the store's order where the cursor's place decides it
    };
    // With repositioning, the append makes one trip to the end and leaves the dataset on 3, so 4
    // goes in before it with no further trip: 1, 2, 4, 3. Without repositioning the dataset stands
    // on no record after the append, so 4 needs a second trip to the end: 1, 2, 3, 4. Only the
    // case with its own place and no repositioning makes no trip at all.
    const Case cases[] = {{false, false, {1, 1}, {1, 2, 3, 4}},
                          {false, true, {1, 0}, {1, 2, 4, 3}},
                          {true, false, {0, 0}, {}},
                          {true, true, {1, 0}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.OwnPlace ? "own place" : "cursor's place") +
                     (c.Reposition ? ", repositioning" : ", staying"));
        PlacingPeople ds;
        DefinePeople(ds);
        ds.Open();
        AddPeople(ds, 2);
        // Set after loading, so records 1 and 2 are stored in the same way in each case.
        ds.OwnPlace = c.OwnPlace;
        ds.SetRepositionOnPost(c.Reposition);
        ds.Last();
        // Loading two people and calling Last() have already left counts and entries behind; both
        // are cleared so that only the two posts below are compared.
        ds.Trips = 0;
        ds.TripsAtPost.clear();
        ds.AppendRecord({Variant(3), Variant("Three")});
        ds.InsertRecord({Variant(4), Variant("Four")});
        EXPECT_EQ(ds.TripsAtPost, c.TripsAtPost);
        std::vector<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("ID")->AsInteger());
        EXPECT_EQ(ids.size(), 4u);
        // An empty list means the case makes no claim about the order.
        if (!c.Ids.empty()) {
            EXPECT_EQ(ids, c.Ids);
        }
    }
}

TEST_F(People, PostErrorEventDecidesBetweenFailAbortAndRetry) {
    // The number of failures is also the number of times the error event must fire, once per
    // failed attempt.
    struct Case {
        TDataAction action;
        int failures;
        bool throwsDatabaseError, throwsAbort;
        TDataSetState stateAfter;
        int attempts, storedAfter;
    };
    // For daRetry, two failing posts mean attempts 1 and 2 fail and ask the event, and attempt 3
    // stores the record: 3 attempts, 2 records. The other two actions give up after the first
    // attempt, leave the single original record and stay in insert state, so the user's input is
    // not lost; they differ only in the exception that comes out.
    const Case cases[] = {
        {daFail, 1, true, false, dsInsert, 1, 1},
        {daAbort, 1, false, true, dsInsert, 1, 1},
        {daRetry, 2, false, false, dsBrowse, 3, 2},
    };
    for (const Case& c : cases) {
        TMemDataSet t;
        DefinePeople(t);
        t.Open();
        AddPeople(t, 1);
        int events = 0;
        std::string message;
        t.OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
            ++events;
            message = e.Message;
            // The event answers through this reference, and Post() acts on the value once the
            // handler returns.
            action = c.action;
        };
        t.Append();
        t.FieldByName("ID")->SetAsInteger(2);
        t.FieldByName("Name")->SetAsString("Two");
        t.FailingPosts = c.failures;
        // Loading the first person was a post as well, so the counter starts again here.
        t.PostAttempts = 0;
        bool dbError = false, aborted = false;
        // The two exceptions are caught separately because which of them arrives is what tells
        // daFail from daAbort.
        try {
            t.Post();
        } catch (const EAbort&) {
            aborted = true;
        } catch (const EDatabaseError&) {
            dbError = true;
        }
        EXPECT_EQ(dbError, c.throwsDatabaseError) << int(c.action);
        EXPECT_EQ(aborted, c.throwsAbort) << int(c.action);
        EXPECT_EQ(t.State(), c.stateAfter) << int(c.action);
        EXPECT_EQ(t.PostAttempts, c.attempts) << int(c.action);
        EXPECT_EQ(t.StoredCount(), c.storedAfter) << int(c.action);
        EXPECT_EQ(events, c.failures) << int(c.action);
        EXPECT_EQ(message, "Key violation");
    }
}

TEST_F(People, EditErrorEventRetriesUntilTheRecordCanBeLocked) {
    Open(2);
    int asked = 0;
    ds.OnEditError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
        EXPECT_EQ(e.Message, "Record locked by another user");
        // The first Edit() fails twice, asked becomes 1 and 2, both answers are retry, and the
        // third attempt succeeds. In the second Edit() the first failure makes asked 3, so the
        // answer is fail and the exception comes out after a single question, although more
        // failures were lined up.
        action = ++asked < 3 ? daRetry : daFail;
    };
    ds.FailingEdits = 2;
    ds.Edit();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    ds.FailingEdits = 5;
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(People, DeleteErrorEventWithAbortKeepsTheRecord) {
    Open(2);
    ds.OnDeleteError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
    ds.FailingDeletes = 1;
    // An abort still leaves Delete() through an exception, but EAbort rather than the database
    // error.
    EXPECT_THROW(ds.Delete(), EAbort);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(Id(), 1);
    // The single failure is used up, so this delete goes through, and the dataset moves to the
    // record that followed the deleted one.
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(Id(), 2);
}

TEST_F(People, ReadOnlyDatasetRefusesEditing) {
    Open(1);
    // Set only after Open(1), since loading the person needs to append.
    ds.ReadOnly = true;
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetFields, LookupFieldShowsTheLookedUpValue) {
    TMemDataSet cities;
    cities.FieldDefs.Add("Code", ftString, 3);
    cities.FieldDefs.Add("CityName", ftString, 20);
    cities.Open();
    cities.AppendRecord({Variant("OSL"), Variant("Oslo")});
    cities.AppendRecord({Variant("BGO"), Variant("Bergen")});

    TMemDataSet people;
    people.FieldDefs.Add("ID", ftInteger);
    people.FieldDefs.Add("CityCode", ftString, 3);
    // Fields are added by hand here because a lookup field has no column among the definitions;
    // the two stored columns then need their fields added too.
    people.AddField<TIntegerField>("ID");
    people.AddField<TStringField>("CityCode")->SetSize(3);
    auto* city = people.AddField<TStringField>("City", fkLookup);
    // The value of KeyFields in people is searched for in LookupKeyFields of cities, and
    // LookupResultField of the match becomes the value: "BGO" gives "Bergen".
    city->SetLookupDataSet(&cities);
    city->KeyFields = "CityCode";
    city->LookupKeyFields = "Code";
    city->LookupResultField = "CityName";
    people.Open();
    people.AppendRecord({Variant(1), Variant("BGO")});
    people.AppendRecord({Variant(2), Variant("OSL")});
    people.AppendRecord({Variant(3), Variant("XXX")});
    people.AppendRecord({Variant(4)});

    // The last two are empty for different reasons: "XXX" has no matching city, and record 4 has a
    // null key. Both must read as null, not merely as empty text.
    const char* expected[] = {"Bergen", "Oslo", "", ""};
    int i = 0;
    for (people.First(); !people.Eof(); people.Next(), ++i) {
        EXPECT_EQ(city->AsString(), expected[i]) << i;
        EXPECT_EQ(city->IsNull(), expected[i][0] == '\0') << i;
    }
    // Changing the key while editing looks the value up again.
    people.First();
    people.Edit();
    // The lookup follows the value in the edit buffer, before any post, and Cancel() brings back
    // the old key together with its city.
    people.FieldByName("CityCode")->SetAsString("OSL");
    EXPECT_EQ(city->AsString(), "Oslo");
    people.Cancel();
    EXPECT_EQ(city->AsString(), "Bergen");
    // The lookup dataset was not moved.
    EXPECT_EQ(cities.FieldByName("Code")->AsString(), "BGO");  // still the last one appended
}

TEST(DataSetFields, CalculatedFieldIsRecomputedOnScrollAndOnChange) {
    TMemDataSet ds;
    ds.FieldDefs.Add("Qty", ftInteger);
    ds.FieldDefs.Add("Price", ftFloat);
    ds.AddField<TIntegerField>("Qty");
    ds.AddField<TFloatField>("Price");
    auto* total = ds.AddField<TFloatField>("Total", fkCalculated);
    int calls = 0;
    // Runs with the dataset switched to dsCalcFields, the state in which a calculated field may be
    // written; the same write from browse state is refused at the end of the test.
    ds.OnCalcFields = [&](TDataSet* d) {
        ++calls;
        EXPECT_EQ(d->State(), dsCalcFields);
        total->SetAsFloat(d->FieldByName("Qty")->AsInteger() * d->FieldByName("Price")->AsFloat());
    };
    ds.Open();
    ds.AppendRecord({Variant(2), Variant(1.5)});
    ds.AppendRecord({Variant(3), Variant(2.0)});
    ds.AppendRecord({Variant(4), Variant(0.25)});
    std::vector<double> totals;
    for (ds.First(); !ds.Eof(); ds.Next()) totals.push_back(total->AsFloat());
    // 2 * 1.5 = 3, 3 * 2.0 = 6 and 4 * 0.25 = 1.
    EXPECT_EQ(totals, (std::vector<double>{3.0, 6.0, 1.0}));
    ds.First();
    ds.Edit();
    // Zeroed after Edit(), so a call counted below comes from changing Qty or from reading the
    // total after it. How many calls there are is left open; at least one is needed to get 10 *
    // 1.5 = 15.
    calls = 0;
    ds.FieldByName("Qty")->SetAsInteger(10);
    EXPECT_EQ(total->AsFloat(), 15.0);
    EXPECT_GE(calls, 1);
    ds.Post();
    EXPECT_EQ(total->AsFloat(), 15.0);
    // Writing a calculated field outside OnCalcFields is refused.
    EXPECT_THROW(total->SetAsFloat(1), EDatabaseError);
}

TEST_F(People, FilterRecordHandlerHidesRecordsAndDrivesFindFirstAndFindNext) {
    Open(9);
    int threshold = 0;
    ds.SetOnFilterRecordValue([&](TDataSet* d, bool& accept) {
        EXPECT_EQ(d->State(), dsFilter);
        // With threshold 0 this accepts 3, 6 and 9; with 3 it accepts only 6 and 9.
        accept = d->FieldByName("ID")->AsInteger() % 3 == 0 && d->FieldByName("ID")->AsInteger() > threshold;
    });
    // Not filtered: FindFirst/FindNext walk the matching records while all stay visible.
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(Id(), 3);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(Id(), 6);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(Id(), 9);
    // A search that finds nothing returns false and leaves the current record where it was.
    EXPECT_FALSE(ds.FindNext());
    EXPECT_EQ(Id(), 9);
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(Id(), 6);
    EXPECT_EQ(ds.RecordCount(), 9);

    ds.SetFilteredValue(true);
    EXPECT_EQ(Id(), 3);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    EXPECT_EQ(ids, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(ds.RecordCount(), 3);
    // The dataset cannot notice a change to a captured variable, so the filter has to be set again
    // before the new threshold shows in the current record.
    threshold = 3;
    ds.SetFilteredValue(true);  // setting it again goes back to the first record
    EXPECT_EQ(Id(), 6);
    ds.SetFilteredValue(false);
    EXPECT_EQ(Id(), 1);
    EXPECT_EQ(ds.RecordCount(), 9);
}

TEST_F(People, FilterHandlerThatFailsStillAnswersAndTheWalkGoesOn) {
    Open(4);
    ds.SetOnFilterRecordValue([&](TDataSet* d, bool& accept) {
        if (d->FieldByName("ID")->AsInteger() == 2) {
            // The answer is given before the exception, and it counts: 2 is hidden. For the other
            // records the handler never touches accept and they stay visible, so it comes in as
            // true.
            accept = false;
            throw EDatabaseError("handler failed");
        }
    });
    ds.SetFilteredValue(true);
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(Id());
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4}));
    // The exception never reaches the loop; the dataset swallows it and counts it here.
    EXPECT_GT(ds.HandledExceptions, 0);
}

TEST(DataSetFields, PersistentFieldOfTheWrongTypeIsRefusedAtOpen) {
    TMemDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.AddField<TStringField>("ID");
    try {
        ds.Open();
        // Reached only if Open() did not throw. In the message, "expecting" names the type of the
        // added field and "actual" the type of the definition.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Type mismatch for field 'ID', expecting: String actual: Integer");
    }
    EXPECT_FALSE(ds.Active());
}

TEST(DataSetBlobs, StreamsReadAndWriteTheValueOfTheRecordBeingEdited) {
    TMemDataSet ds;
    ds.FieldDefs.Add("ID", ftInteger);
    ds.FieldDefs.Add("Notes", ftMemo);
    ds.Open();
    ds.AppendRecord({Variant(1), Variant("first note")});
    auto* notes = static_cast<TBlobField*>(ds.FieldByName("Notes"));
    {
        auto in = ds.CreateBlobStream(notes, bmRead);
        // "first note" is 10 bytes long.
        EXPECT_EQ(in->Size(), 10);
        char buf[5] = {};
        EXPECT_EQ(in->Read(buf, 5), 5);
        EXPECT_EQ(std::string(buf, 5), "first");
        EXPECT_THROW(in->Write("x", 1), EStreamError);
    }
    EXPECT_THROW(ds.CreateBlobStream(notes, bmWrite), EDatabaseError);  // not editing
    ds.Edit();
    {
        auto out = ds.CreateBlobStream(notes, bmReadWrite);
        // This mode starts with the existing value, so without the seek the write would begin at
        // the start and overwrite it. Appending 9 bytes to 10 gives the 19 checked below.
        out->Seek(0, soFromEnd);
        out->WriteBuffer(" and more", 9);
    }
    ds.Post();
    EXPECT_EQ(notes->AsString(), "first note and more");
    EXPECT_EQ(notes->BlobSize(), 19);
    ds.Edit();
    {
        auto out = ds.CreateBlobStream(notes, bmWrite);  // starts empty
        out->WriteBuffer("new", 3);
    }
    TMemoryStream saved;
    // Saves the value as it stands in the edit, the 3 bytes of "new", although nothing has been
    // posted.
    notes->SaveToStream(&saved);
    EXPECT_EQ(saved.Size(), 3);
    ds.Cancel();
    EXPECT_EQ(notes->AsString(), "first note and more");  // the cancelled write is gone
    ds.Edit();
    TMemoryStream source;
    source.WriteBuffer("loaded", 6);
    // The stream's position is at its end after the write, yet the whole content is loaded, so
    // callers need not rewind first.
    notes->LoadFromStream(&source);
    ds.Post();
    EXPECT_EQ(notes->AsString(), "loaded");
}

TEST(DataSetFields, LookupFieldForgetsAFreedLookupDataset) {
    auto cities = std::make_unique<TMemDataSet>();
    cities->FieldDefs.Add("Code", ftString, 3);
    cities->FieldDefs.Add("CityName", ftString, 20);
    cities->Open();
    cities->AppendRecord({Variant("OSL"), Variant("Oslo")});
    TMemDataSet people;
    people.FieldDefs.Add("CityCode", ftString, 3);
    people.AddField<TStringField>("CityCode")->SetSize(3);
    auto* city = people.AddField<TStringField>("City", fkLookup);
    city->SetLookupDataSet(cities.get());
    city->KeyFields = "CityCode";
    city->LookupKeyFields = "Code";
    city->LookupResultField = "CityName";
    people.Open();
    people.AppendRecord({Variant("OSL")});
    EXPECT_EQ(city->AsString(), "Oslo");
    // Closed before the lookup dataset is freed, so no open dataset loses its lookup source here;
    // the missing source is noticed at the next Open().
    people.Close();
    cities.reset();
    // The field drops its pointer when the dataset is destroyed instead of keeping a dangling one.
    EXPECT_EQ(city->LookupDataSet(), nullptr);
    try {
        people.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Lookup information for field 'City' is incomplete");
    }
}

namespace {

// Lets the shared behaviour tests run over the in-memory dataset, using the same people table as
// the tests above. The dataset is a member, so the reference handed out is valid only as long as
// this object.
class TMemPeople : public framework::testsupport::TPeopleSource {
public:
    TDataSet& DataSet() override { return ds; }
    void Define() override {
        // The check makes a repeated call harmless; without it a second one would add ID, Name and
        // City again.
        if (ds.FieldDefs.Count() == 0) DefinePeople(ds);
    }

private:
    TMemDataSet ds;
};

}  // namespace

// The parameter carries a factory rather than a dataset, so each call builds a fresh, empty source
// and no records carry over from one use to the next.
INSTANTIATE_TEST_SUITE_P(Mem, DataSetBehaviour,
                         ::testing::Values(framework::testsupport::TPeopleSourceParam{
                             "Mem", [] { return std::make_unique<TMemPeople>(); }}),
                         framework::testsupport::PeopleSourceName);
