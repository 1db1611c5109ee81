/*
 * Exercises the object lists, their storage as a form property, the buffered stream and some small
 * path, string and percentage helpers. The list tests share an item type with an integer key and a
 * one-letter tag, and a list ordered by that key, so a whole list can be checked as a short string
 * of tags. The property test first registers the item class, since items are stored and created by
 * class name. It then checks the stored bytes, a round trip and the refusals.
 */
#include "codecs/zip/ZipContainers.h"

#include <gtest/gtest.h>

#include "codecs/testsupport/TestFiles.h"
#include "framework/testsupport/MemFiler.h"
#include "platform/Paths.h"

namespace codecs {
namespace {

// An item with a key, and a list sorted by that key.
class TKeyed : public framework::TObject {
public:
    TKeyed(int key, char tag) : Key(key), Tag(tag) {}
    int Key;
    char Tag;
};

class TKeyedList : public TSortedObjectList {
public:
    // Both keys are cast back to TKeyed, so the items serve as their own keys. The plain
    // difference orders them; it cannot overflow with the small keys used here.
    int Compare(const void* itemKey, const void* key) const override {
        return static_cast<const TKeyed*>(itemKey)->Key - static_cast<const TKeyed*>(key)->Key;
    }
    std::string Tags() const {
        std::string s;
        for (int i = 0; i < Count(); ++i) s += static_cast<TKeyed*>(Get(i))->Tag;
        return s;
    }
};

TEST(ZipContainers, ListGrowthAndIndexErrors) {
    TObjectList list;
    std::vector<int> capacities;
    for (int i = 0; i < 20; ++i) {
        list.Add(new TKeyed(i, 'x'));
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // The capacity doubles when the fifth, ninth and seventeenth items find the list full, so 20
    // items end with room for 32.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32}));
    try {
        list.Get(20);
        ADD_FAILURE();
    } catch (const framework::EListError& e) {
        EXPECT_EQ(e.Message, "List index out of bounds (20)");
    }
    EXPECT_THROW(list.Insert(21, nullptr), framework::EListError);
    framework::TObject* first = list.First();
    EXPECT_EQ(list.Neighbour(first, 1), list.Get(1));
    EXPECT_EQ(list.Neighbour(first, -1), nullptr);
    EXPECT_EQ(list.Neighbour(nullptr, -1), list.Last());
    // It lives on the stack and has the first item's key, yet the search fails: items are matched
    // by pointer.
    TKeyed stranger(0, 's');
    EXPECT_THROW(list.Neighbour(&stranger, 1), framework::EListError);
}

TEST(ZipContainers, SortedListDuplicates) {
    TKeyedList ignore;
    ignore.Duplicates = dupIgnore;
    ignore.Add(new TKeyed(5, 'A'));
    // The unique_ptr frees the dropped item; had the list kept it too, it would be deleted twice.
    auto equal = std::make_unique<TKeyed>(5, 'B');
    ignore.Add(equal.get());  // dropped: the caller keeps it
    EXPECT_EQ(ignore.Tags(), "A");

    TKeyedList accept;
    accept.Duplicates = dupAccept;
    for (auto [key, tag] : std::vector<std::pair<int, char>>{{5, 'A'}, {1, 'x'}, {5, 'B'}, {9, 'z'}})
        accept.Add(new TKeyed(key, tag));
    // Adding 5A, 1x, 5B and 9z gives A, xA, xBA and then xBAz.
    EXPECT_EQ(accept.Tags(), "xBAz");  // the later equal item goes first

    TKeyedList error;
    error.Duplicates = dupError;
    error.Add(new TKeyed(5, 'A'));
    // The throwing Add must not take the item over, since this pointer frees it.
    auto again = std::make_unique<TKeyed>(5, 'B');
    try {
        error.Add(again.get());
        ADD_FAILURE();
    } catch (const framework::EListError& e) {
        EXPECT_EQ(e.Message, "Duplicate Object index");
    }
    try {
        error.Put(0, nullptr);
        ADD_FAILURE();
    } catch (const framework::EListError& e) {
        EXPECT_EQ(e.Message, "Cannot <Put> an Object in a sorted list!");
    }
}

// A form keeps a list as its binary property "ObjectContainer": the items by class name, each
// through its class's save and load routines.
TEST(ZipContainers, ListsAreStoredAsTheObjectContainerProperty) {
    RegisterListClass(TKeyed(0, ' ').ClassName(), {[] { return new TKeyed(0, ' '); },
                                                   [](framework::TObject* o, framework::TStream* s) {
                                                       auto* k = static_cast<TKeyed*>(o);
                                                       // Tag and key must be read in the order in which the
                                                       // save routine writes them.
                                                       s->ReadBuffer(&k->Tag, 1);
                                                       uint8_t key = 0;
                                                       s->ReadBuffer(&key, 1);
                                                       k->Key = key;
                                                   },
                                                   [](framework::TObject* o, framework::TStream* s) {
                                                       auto* k = static_cast<TKeyed*>(o);
                                                       // The key is stored in one byte, so only 0 to 255
                                                       // survive the trip: 300 would come back as 44.
                                                       const uint8_t key = static_cast<uint8_t>(k->Key);
                                                       s->WriteBuffer(&k->Tag, 1);
                                                       s->WriteBuffer(&key, 1);
                                                   }});
    const std::string name = TKeyed(0, ' ').ClassName();

    TKeyedList empty;
    framework::TMemFiler none;
    none.Writer().WriteProperties(&empty);
    EXPECT_EQ(none.Bytes(), "") << "an empty list is not stored";

    TKeyedList list;
    list.Duplicates = dupAccept;
    // The keys arrive as 3, 1, 2, 4, but the list holds and stores them as 1 to 4, hence ABCD
    // after reading.
    for (auto [key, tag] : {std::pair{3, 'C'}, {1, 'A'}, {2, 'B'}, {4, 'D'}}) list.Add(new TKeyed(key, tag));
    framework::TMemFiler filer;
    filer.Writer().WriteProperties(&list);
    const std::string bytes = filer.Bytes();
    // Property name, binary value type and length, then the sorted list's duplicates rule, the
    // owning flag and the count.
    ASSERT_GT(bytes.size(), 16u + 1 + 4 + 6);
    // The first byte, 15, is the length of the name that follows.
    EXPECT_EQ(bytes.substr(0, 16), "\x0FObjectContainer");
    // Offset 21 is 16 bytes of name, 1 of type and 4 of length. The explicit size 6 keeps the zero
    // bytes, at which the literal would otherwise end.
    EXPECT_EQ(bytes.substr(21, 6), std::string("\x01\x01\x04\x00\x00\x00", 6));
    EXPECT_EQ(bytes.substr(27, 1 + name.size()), static_cast<char>(name.size()) + name);

    TKeyedList read;
    // Both settings differ from the stored ones, so the checks below show that reading replaces
    // them.
    read.OwnsObjects = false;
    read.Duplicates = dupIgnore;
    filer.Reader().ReadProperty(&read);
    EXPECT_EQ(read.Tags(), "ABCD");
    EXPECT_EQ(read.Duplicates, dupAccept);
    EXPECT_TRUE(read.OwnsObjects);

    // What cannot be stored or read back says which class.
    class TStranger : public framework::TObject {};
    TObjectList odd;
    odd.Add(new TStranger);
    framework::TMemFiler refused;
    try {
        refused.Writer().WriteProperties(&odd);
        ADD_FAILURE();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message, "Source Class <" + TStranger().ClassName() + "> not registered");
    }
    TObjectList holes;
    holes.Add(nullptr);
    framework::TMemFiler nil;
    try {
        nil.Writer().WriteProperties(&holes);
        ADD_FAILURE() << "a nil item is stored";
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message, "Nil Source Class!");
    }

    std::string unknown = bytes;
    // Byte 27 holds the name's length and stays as it is, so the reader still takes a whole name
    // and fails at the class lookup.
    unknown[28] = 'Q';  // the first item's class name
    framework::TMemoryStream stream;
    stream.WriteBuffer(unknown.data(), static_cast<int32_t>(unknown.size()));
    stream.SetPosition(0);
    framework::TReader reader(&stream);
    TKeyedList wrong;
    try {
        reader.ReadProperty(&wrong);
        ADD_FAILURE();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message.substr(0, 8), "Class <Q");
    }
}

TEST(ZipContainers, BufferedStreamPositions) {
    framework::TStringStream under(std::string("0123456789ABCDEFGHIJ"));
    TS_BufferStream s(&under, 8);
    EXPECT_EQ(s.Seek(5, framework::soFromEnd), 15);
    // The sign of an offset from the end is ignored: 5 and -5 both give 20 - 5 = 15.
    EXPECT_EQ(s.Seek(-5, framework::soFromEnd), 15);
    s.Seek(0, framework::soFromBeginning);
    char buf[4];
    ASSERT_EQ(s.Read(buf, 3), 3);  // the buffer now holds read-ahead
    EXPECT_EQ(s.Position(), 3);
    s.Write("xy", 2);  // continues at the logical position, not after the read-ahead
    EXPECT_EQ(s.Position(), 5);
    s.Seek(0, framework::soFromBeginning);
    char all[20];
    ASSERT_EQ(s.Read(all, 20), 20);
    EXPECT_EQ(std::string(all, 20), "012xy56789ABCDEFGHIJ");
    s.PutBack('!');
    EXPECT_EQ(s.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '!');
    // A direct read goes on from the logical position, past the read-ahead and after what a write
    // left in the buffer; buffered reads go on behind it.
    s.Seek(2, framework::soFromBeginning);
    ASSERT_EQ(s.Read(buf, 2), 2);
    ASSERT_EQ(s.ReadDirect(all, 6), 6);
    EXPECT_EQ(std::string(all, 6), "y56789");
    ASSERT_EQ(s.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "AB");
    s.Write("!?", 2);
    ASSERT_EQ(s.ReadDirect(all, 20), 6);
    EXPECT_EQ(std::string(all, 6), "EFGHIJ");
    s.Seek(10, framework::soFromBeginning);
    ASSERT_EQ(s.Read(all, 10), 10);
    // The last byte is still J: the byte put back earlier was not written to the data.
    EXPECT_EQ(std::string(all, 10), "AB!?EFGHIJ");
    TS_BufferStream fresh(&under, 8);
    EXPECT_THROW(fresh.PutBack('x'), framework::EStreamError);
    EXPECT_THROW(fresh.Seek(0, static_cast<framework::TSeekOrigin>(7)), framework::EStreamError);
}

TEST(ZipContainers, SmallRoutines) {
    // Each row is whole, part and expected percent. A whole of zero or less gives 0, 66.67 rounds
    // to 67, and 20 of 10 is capped at 100.
    const int32_t cases[][3] = {{200, 50, 25}, {0, 5, 0}, {-1, 5, 0}, {3, 1, 33}, {3, 2, 67}, {10, 20, 100}};
    for (auto& c : cases) EXPECT_EQ(Percentage(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(Percentage64(int64_t(1) << 40, int64_t(1) << 39), 50);
    EXPECT_EQ(RightStr("abcdef", 2), "ef");
    EXPECT_EQ(RightStr("ab", 5), "ab");
    EXPECT_EQ(LeftStr("abcdef", 2), "ab");
    std::string p = "a/b/c";
    SlashesToBackslashes(p);
    EXPECT_EQ(p, "a\\b\\c");
    testing::TempDir dir;
    // Three levels are missing, so the parents must be created along with the last one.
    const std::string deep = platform::NativeToWindowsPath(dir.Path().string()) + "\\x\\y\\z";
    EXPECT_TRUE(ForceDirs(deep));
    EXPECT_TRUE(DirExists(deep));
    EXPECT_FALSE(FileExistsCheck(deep));
}

}  // namespace
}  // namespace codecs
