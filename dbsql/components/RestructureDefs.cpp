/*
 * Holds the editable field and index definitions that describe a table's structure. Update fills a
 * list through a cursor the table passes to a callback, turning engine descriptors into class
 * library types; callers then edit the items in place or change the list. Loading indexes depends
 * on the field list, because the engine identifies key fields by number while an index item stores
 * their names. Each list owns its items, and its Loaded flag decides whether the next Update reads
 * the table again, so Update belongs before a set of edits, not after it.
 */
#include "dbsql/components/RestructureDefs.h"

#include "dbengine/cursor/DataCursor.h"
#include "dbsql/components/DbDataSet.h"
#include "dbsql/components/DbTable.h"
#include "framework/core/SysUtils.h"
#include "framework/data/DataSet.h"

namespace dbsql {

using namespace framework;

namespace {

// Size means a length for strings and bytes but the scale for BCD, so BCD accepts 0 while a string
// of size 0 is refused. The types in the default branch have a fixed layout or none to state, and
// a nonzero size is an error: ftInteger with 4 raises, with 0 it passes.
void CheckFieldSize(TFieldType type, uint16_t size) {
    bool ok = false;
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftBytes:
        case ftVarBytes:
            ok = size >= 1 && size <= dbengine::MaxFieldSize;
            break;
        case ftBCD:
            ok = size <= 32;
            break;
        default:
            ok = size == 0;
            break;
    }
    if (!ok) DatabaseError(dbmsg::SInvalidFieldSize);
}

// Lookups shared by both lists: an item by position ("Field index out of range." outside), and
// the position of a name without regard to case (-1 when absent).
template <class T>
T* ItemAt(const std::vector<std::unique_ptr<T>>& items, int index) {
    // The test is made on the signed value, before the cast to size_t would turn -1 into a huge
    // position.
    if (index < 0 || index >= int(items.size())) DatabaseError(dbtmsg::SFieldIndexError);
    return items[size_t(index)].get();
}

template <class T>
int IndexOfName(const std::vector<std::unique_ptr<T>>& items, const std::string& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (AnsiSameText(items[i]->Name, name)) return int(i);
    return -1;
}

}  // namespace

TRestructureFieldDef::TRestructureFieldDef(TRestructureFieldDefs* owner, int32_t fieldNo,
                                           const std::string& name, TFieldType dataType, uint16_t size,
                                           bool required, const std::string& defaultValue,
                                           const std::string& minimumValue, const std::string& maximumValue,
                                           const std::string& description, uint8_t charCase)
    : Owner(owner),
      Name(name),
      DataType(dataType),
      Required(required),
      Size(size),
      FieldNo(fieldNo),
      DefaultValue(defaultValue),
      MinimumValue(minimumValue),
      MaximumValue(maximumValue),
      Description(description),
      CharCase(charCase) {}

// ---- Field definitions ---------------------------------------------------------------------------

TRestructureFieldDef* TRestructureFieldDefs::Add(int32_t fieldNo, const std::string& name,
                                                 TFieldType dataType, uint16_t size, bool required,
                                                 const std::string& defaultValue,
                                                 const std::string& minimumValue,
                                                 const std::string& maximumValue,
                                                 const std::string& description, uint8_t charCase) {
    // All three checks run before the list is touched, so a refused definition leaves both the
    // items and Loaded as they were. The size is checked first and is the error reported when
    // several things are wrong.
    CheckFieldSize(dataType, size);
    if (name.empty()) DatabaseError(dbrmsg::SFieldNameMissing);
    if (IndexOf(name) >= 0) DatabaseError(FmtMsg(dbmsg::SDuplicateFieldName, {name}));
    Items.push_back(std::make_unique<TRestructureFieldDef>(this, fieldNo, name, dataType, size, required,
                                                           defaultValue, minimumValue, maximumValue,
                                                           description, charCase));
    Loaded = false;
    return Items.back().get();
}

// Destroys the items, so pointers obtained from Add, GetItem or FieldByName are dead afterwards.
// The same holds after an Update that reloads, since it calls Clear.
void TRestructureFieldDefs::Clear() {
    while (!Items.empty()) Items.pop_back();
    Loaded = false;
}

void TRestructureFieldDefs::Update() {
    // Editing an item through its pointer does not reset Loaded, so such edits survive this call;
    // Add and Clear do reset it.
    if (Loaded) return;
    Table->WithDefinitionCursor(dbfFieldList, [this](dbengine::TDataCursor& c) {
        // Clearing inside the callback keeps the old items if the table fails before it hands over
        // a cursor.
        Clear();
        // Engine field numbers run from 1 to the count inclusive.
        for (uint16_t i = 1; i <= c.GetFieldCount(); ++i) {
            dbengine::TFieldDescriptor d;
            c.GetFieldDesc(i, d);
            TFieldType type;
            // Leaves out hidden columns and those whose engine type has no class library
            // counterpart; type is usable only after the conversion succeeded.
            if (d.Hidden || !FrameworkFieldType(d.FieldType, d.SubType, type)) continue;
            uint16_t size = 0;
            // Other types keep size 0, the one value CheckFieldSize accepts for them, so a loaded
            // item can be passed to Add again.
            if (d.FieldType == dbengine::fldString || d.FieldType == dbengine::fldBytes ||
                d.FieldType == dbengine::fldVarBytes)
                size = d.Size;
            else if (d.FieldType == dbengine::fldBCD)
                size = d.Decimals;
            Items.push_back(std::make_unique<TRestructureFieldDef>(
                this, d.FieldNo, d.Name, type, size, d.Required != 0, d.DefaultValue, d.MinValue, d.MaxValue,
                d.Description, d.CharCase));
        }
    });
    // Set last because Clear resets it, and so that an exception while loading leaves the list
    // marked as not loaded.
    Loaded = true;
}

TRestructureFieldDef* TRestructureFieldDefs::GetItem(int index) const {
    return ItemAt(Items, index);
}

int TRestructureFieldDefs::IndexOf(const std::string& name) const {
    return IndexOfName(Items, name);
}

TRestructureFieldDef* TRestructureFieldDefs::FieldByName(const std::string& name) const {
    int at = IndexOf(name);
    if (at < 0) DatabaseError(FmtMsg(dbmsg::SFieldNotFound, {name}));
    return Items[size_t(at)].get();
}

// ---- Index definitions ---------------------------------------------------------------------------

TRestructureIndexDef* TRestructureIndexDefs::Add(const std::string& name, const std::string& fields,
                                                 TIndexOptions options, uint8_t compression) {
    if (IndexOf(name) >= 0) DatabaseError(FmtMsg(dbrmsg::SDuplicateIndexName, {name}));
    auto item = std::make_unique<TRestructureIndexDef>();
    item->Owner = this;
    item->Name = name;
    item->Fields = fields;
    item->Options = options;
    item->Compression = compression;
    Items.push_back(std::move(item));
    Loaded = false;
    return Items.back().get();
}

void TRestructureIndexDefs::Clear() {
    while (!Items.empty()) Items.pop_back();
    Loaded = false;
}

void TRestructureIndexDefs::Update() {
    if (Loaded) return;
    TRestructureFieldDefs& fields = Table->RestructureFieldDefs;
    // Must come before the loop below, which looks up names in this list. A list that already has
    // items is used as it stands, including unapplied edits.
    if (fields.Count() == 0) fields.Update();
    Table->WithDefinitionCursor(dbfIndexList, [&](dbengine::TDataCursor& c) {
        Clear();
        // Number 0 is the primary index and the secondary ones follow from 1. With an internal
        // primary index the loop starts at 1, so that index never enters the list.
        for (int i = c.HasInternalPrimaryIndex() ? 1 : 0; i <= c.GetSecondaryIndexCount(); ++i) {
            dbengine::TIndexDescriptor d = c.GetIndexDesc(uint8_t(i));
            TIndexOptions options = i == 0 ? TIndexOptions(ixPrimary) : 0;
            if (d.Descending != 0) options |= ixDescending;
            if (d.CaseInsensitive != 0) options |= ixCaseInsensitive;
            if (d.Unique != 0) options |= ixUnique;
            std::string names;
            for (int k = 0; k < d.FieldCount; ++k) {
                // Field numbers count from 1 and list positions from 0: number 3 becomes position
                // 2. Numbers outside the list are skipped and leave no empty name between
                // separators.
                int at = d.FieldNumbers[size_t(k)] - 1;
                if (at < 0 || at >= fields.Count()) continue;
                names += (names.empty() ? "" : ";") + fields.GetItem(at)->Name;
            }
            // Unlike the field loading, this goes through the checking Add, so two indexes with
            // the same name raise an error. Add also resets Loaded, which is why the flag is set
            // after the callback.
            Add(d.Name, names, options, d.Compression);
        }
    });
    Loaded = true;
}

TRestructureIndexDef* TRestructureIndexDefs::GetItem(int index) const {
    return ItemAt(Items, index);
}

int TRestructureIndexDefs::IndexOf(const std::string& name) const {
    return IndexOfName(Items, name);
}

void TRestructureIndexDefs::Delete(int index) {
    // Called for its range check alone; erasing at a bad position would be undefined behaviour.
    GetItem(index);
    Items.erase(Items.begin() + index);
    Loaded = false;
}

void TRestructureIndexDefs::Assign(const TRestructureIndexDefs& other) {
    // Without this, Clear would empty the source before it is copied.
    if (&other == this) return;
    Clear();
    for (const auto& item : other.Items) Add(item->Name, item->Fields, item->Options, item->Compression);
}

void TRestructureIndexDefs::MoveToFront(int index) {
    GetItem(index);
    // Ownership moves while the object stays where it is, so pointers to the item remain valid.
    // Position 2 of A, B, C gives C, A, B, the others keeping their order.
    auto item = std::move(Items[size_t(index)]);
    Items.erase(Items.begin() + index);
    Items.insert(Items.begin(), std::move(item));
}

}  // namespace dbsql
