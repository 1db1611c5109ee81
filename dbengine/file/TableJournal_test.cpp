// The journal's bytes: what is written reads back; a journal cut at any length keeps exactly the
// entries written whole before the cut; a flipped bit anywhere is caught; names are relative to
// the table's folder and never carry a drive.

#include "dbengine/file/TableJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace dbengine {
namespace {

// Two sections, every kind of entry: what an index rebuild and a flush within it would write.
std::vector<uint8_t> SampleJournal(std::vector<size_t>* entryEnds = nullptr) {
    TJournalEncoder e(0x5A17C0DE, 0);
    e.Prefix();
    auto end = [&] {
        if (entryEnds != nullptr) entryEnds->push_back(e.Bytes.size());
    };
    e.Header(jkIndexRebuild);
    end();
    e.DropOnFailure("T.IBK");
    end();
    e.State({"T.IBK", true, 24576, 0x11, 0xABCDEF01});
    end();
    e.Restore("T.IBK", "T.IDX");
    end();
    e.Move("T.DAT~", "T.DAT", true);
    end();
    e.Move("T.DAT", "..\\TMP\\12340.DAT", false);
    end();
    e.DropOnSuccess("T.IBK");
    end();
    e.Mark(jmArmed);
    end();
    e.Header(jkFlush);
    end();
    e.State({"T.DAT", true, 2476, 3, 0});
    end();
    e.Appended("T.DAT", 2476, 600, 0x600DF00D);
    end();
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint8_t replaced[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    e.Patch("T.DAT", 127, bytes, sizeof bytes, 2476, JournalPieceSums(127, replaced, sizeof replaced, 2476));
    end();
    e.Size("T.DAT", 2048);
    end();
    e.Mark(jmDone);
    end();
    e.Mark(jmArmed);
    end();
    return e.Bytes;
}

TEST(TableJournalFormat, WhatIsWrittenReadsBack) {
    const std::vector<uint8_t> bytes = SampleJournal();
    const TJournalImage image = DecodeJournal(bytes.data(), bytes.size());
    ASSERT_EQ(image.State, TJournalState::Whole) << image.Problem;
    EXPECT_EQ(image.ValidLength, bytes.size());
    EXPECT_EQ(image.Salt, 0x5A17C0DEu);
    ASSERT_EQ(image.Sections.size(), 2u);
    const TJournalSection& rebuild = image.Sections[0];
    EXPECT_EQ(rebuild.Kind, jkIndexRebuild);
    EXPECT_EQ(rebuild.Start, 0u);
    ASSERT_EQ(rebuild.Files.size(), 1u);
    EXPECT_EQ(rebuild.Files[0].Size, 24576);
    EXPECT_EQ(rebuild.Files[0].Sum, 0xABCDEF01u);
    ASSERT_NE(rebuild.StateOf("t.ibk"), nullptr);
    ASSERT_EQ(rebuild.Restores.size(), 1u);
    EXPECT_EQ(rebuild.Restores[0].To, "T.IDX");
    ASSERT_EQ(rebuild.Moves.size(), 2u);
    EXPECT_TRUE(rebuild.Moves[0].AfterCommit);
    EXPECT_EQ(rebuild.Moves[1].To, "..\\TMP\\12340.DAT");
    EXPECT_EQ(rebuild.DropOnFailure, std::vector<std::string>{"T.IBK"});
    EXPECT_EQ(rebuild.DropOnSuccess, std::vector<std::string>{"T.IBK"});
    EXPECT_TRUE(rebuild.Has(jmArmed));
    EXPECT_FALSE(rebuild.Has(jmDone));
    const TJournalSection& flush = image.Sections[1];
    EXPECT_EQ(flush.Kind, jkFlush);
    EXPECT_GT(flush.Start, 0u);
    ASSERT_EQ(flush.Patches.size(), 1u);
    EXPECT_EQ(flush.Patches[0].Offset, 127);
    EXPECT_EQ(flush.Patches[0].Bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(flush.Patches[0].NotedSize, 2476);
    const uint8_t replaced[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(flush.Patches[0].BeforeSums,
              (std::vector<uint32_t>{JournalPieceSum(replaced, sizeof replaced)}));
    ASSERT_EQ(flush.Appends.size(), 1u);
    EXPECT_EQ(flush.Appends[0].File, "T.DAT");
    EXPECT_EQ(flush.Appends[0].Offset, 2476);
    EXPECT_EQ(flush.Appends[0].Length, 600);
    EXPECT_EQ(flush.Appends[0].Sum, 0x600DF00Du);
    ASSERT_EQ(flush.Sizes.size(), 1u);
    EXPECT_EQ(flush.Sizes[0].Size, 2048);
    EXPECT_TRUE(flush.Has(jmDone) && flush.Has(jmArmed));
}

// A kill may cut a journal anywhere while it is written: what was written whole before the cut
// holds, the cut entry does not, and the cut is never taken for damage.
TEST(TableJournalFormat, ACutAtAnyLengthKeepsTheEntriesBeforeIt) {
    std::vector<size_t> ends;
    const std::vector<uint8_t> bytes = SampleJournal(&ends);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const TJournalImage image = DecodeJournal(bytes.data(), length);
        ASSERT_NE(image.State, TJournalState::Damaged) << image.Problem;
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= length) ++whole;
        EXPECT_EQ(image.NextSequence, whole);
        const size_t valid = whole > 0                     ? ends[whole - 1]
                             : length >= JournalPrefixSize ? JournalPrefixSize
                                                           : 0;
        EXPECT_EQ(image.ValidLength, valid);
        const bool atEnd = whole > 0 && ends[whole - 1] == length;
        if (length < JournalPrefixSize)
            EXPECT_EQ(image.State, TJournalState::Empty);
        else
            EXPECT_EQ(image.State,
                      atEnd || length == JournalPrefixSize ? TJournalState::Whole : TJournalState::Partial);
        // The marks of the first section are only there when written whole.
        const bool armed = !image.Sections.empty() && image.Sections[0].Has(jmArmed);
        EXPECT_EQ(armed, whole >= 8);
    }
}

// Whatever byte a flip lands on, in the signature, the salt, an entry's header, its bytes or a
// checksum, the journal is damaged: never read as another journal, never as one cut short.
TEST(TableJournalFormat, AFlippedBitAnywhereIsCaught) {
    const std::vector<uint8_t> bytes = SampleJournal();
    for (size_t at = 0; at < bytes.size(); ++at)
        for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
            std::vector<uint8_t> flipped = bytes;
            flipped[at] ^= bit;
            const TJournalImage image = DecodeJournal(flipped.data(), flipped.size());
            EXPECT_EQ(image.State, TJournalState::Damaged) << "byte " << at << " bit " << int(bit);
        }
}

// An entry of another journal of the same name (another salt) does not continue this one, nor
// does an entry out of sequence.
TEST(TableJournalFormat, EntriesOfAnotherJournalOrOutOfSequenceAreDamage) {
    TJournalEncoder mine(1, 0);
    mine.Prefix();
    mine.Header(jkFlush);
    TJournalEncoder other(2, 1);
    other.Mark(jmArmed);
    std::vector<uint8_t> mixed = mine.Bytes;
    mixed.insert(mixed.end(), other.Bytes.begin(), other.Bytes.end());
    EXPECT_EQ(DecodeJournal(mixed.data(), mixed.size()).State, TJournalState::Damaged);
    TJournalEncoder skipped(1, 2);
    skipped.Mark(jmArmed);
    std::vector<uint8_t> gap = mine.Bytes;
    gap.insert(gap.end(), skipped.Bytes.begin(), skipped.Bytes.end());
    EXPECT_EQ(DecodeJournal(gap.data(), gap.size()).State, TJournalState::Damaged);
    // An entry before any section, or a name with a drive, is no journal of ours either.
    TJournalEncoder headless(1, 0);
    headless.Prefix();
    headless.Mark(jmArmed);
    EXPECT_EQ(DecodeJournal(headless.Bytes.data(), headless.Bytes.size()).State, TJournalState::Damaged);
    TJournalEncoder drive(1, 0);
    drive.Prefix();
    drive.Header(jkRename);
    drive.DropOnFailure("D:\\T.DAT");
    EXPECT_EQ(DecodeJournal(drive.Bytes.data(), drive.Bytes.size()).State, TJournalState::Damaged);
    // Bytes that do not start as a journal at all.
    const std::string old = "KSWAP1\nEND\n";
    EXPECT_EQ(DecodeJournal(reinterpret_cast<const uint8_t*>(old.data()), old.size()).State,
              TJournalState::Damaged);
}

// A journal written from the file's start over a spent one, longer, that the file still holds:
// the spent one's bytes past it are not taken for its entries nor for damage, cut anywhere it
// keeps exactly the entries written whole before the cut, and the same bytes after a journal
// written into an empty file are damage, as before.
TEST(TableJournalFormat, AJournalWrittenOverASpentOneEndsWhereItsOwnEntriesDo) {
    const std::vector<uint8_t> spent = SampleJournal();
    std::vector<size_t> ends;
    auto over = [&](bool overSpent) {
        ends.clear();
        TJournalEncoder e(0x0BADCAFE, 0);
        e.Prefix(overSpent);
        e.Header(jkFlush);
        ends.push_back(e.Bytes.size());
        e.State({"T.DAT", true, 2476, 3, 0});
        ends.push_back(e.Bytes.size());
        const uint8_t bytes[] = {1, 2, 3, 4};
        const uint8_t replaced[] = {4, 3, 2, 1};
        e.PatchOver("T.DAT", 40, bytes, sizeof bytes, 2476, replaced);
        ends.push_back(e.Bytes.size());
        e.Mark(jmArmed);
        ends.push_back(e.Bytes.size());
        return e.Bytes;
    };
    const std::vector<uint8_t> mine = over(true);
    ASSERT_LT(mine.size(), spent.size());
    for (size_t length = JournalPrefixSize; length <= mine.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> file = spent;
        std::copy(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(length), file.begin());
        const TJournalImage image = DecodeJournal(file.data(), file.size());
        ASSERT_NE(image.State, TJournalState::Damaged) << image.Problem;
        size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= length) ++whole;
        EXPECT_EQ(image.NextSequence, whole);
        EXPECT_EQ(image.ValidLength, whole > 0 ? ends[whole - 1] : JournalPrefixSize);
        EXPECT_EQ(image.Salt, 0x0BADCAFEu);
        ASSERT_EQ(image.Sections.size(), whole > 0 ? 1u : 0u);
        if (whole > 0) {
            EXPECT_EQ(image.Sections[0].Kind, jkFlush);
        }
        EXPECT_EQ(!image.Sections.empty() && image.Sections[0].Has(jmArmed), whole == ends.size());
        EXPECT_EQ(image.Sections.empty() ? 0u : image.Sections[0].Patches.size(), whole >= 3 ? 1u : 0u);
    }
    std::vector<uint8_t> file = spent;
    const std::vector<uint8_t> intoEmpty = over(false);
    std::copy(intoEmpty.begin(), intoEmpty.end(), file.begin());
    EXPECT_EQ(DecodeJournal(file.data(), file.size()).State, TJournalState::Damaged);
    // Alone in a file, it reads as any journal does.
    const TJournalImage alone = DecodeJournal(mine.data(), mine.size());
    EXPECT_EQ(alone.State, TJournalState::Whole) << alone.Problem;
    EXPECT_EQ(alone.ValidLength, mine.size());
}

// A patch whose checksums are worked out from the bytes it replaces is the entry of the same patch
// given JournalPieceSums of them: one piece or several, a range cut by the noted length, one
// wholly past it.
TEST(TableJournalFormat, APatchOverTheBytesItReplacesCarriesTheirPieceSums) {
    struct Case {
        int64_t Offset;
        size_t Count;
        int64_t NotedSize;
        size_t Pieces;
    } cases[] = {{127, 9, 2476, 1},     {500, 30, 10000, 2}, {0, 1024, 1024, 2},
                 {1000, 2000, 1800, 3}, {1023, 2, 1024, 1},  {4000, 100, 3000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        std::vector<uint8_t> bytes(c.Count), before(c.Count);
        for (size_t i = 0; i < c.Count; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
            before[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        TJournalEncoder given(0x5A17C0DE, 0), worked(0x5A17C0DE, 0);
        for (TJournalEncoder* e : {&given, &worked}) {
            e->Prefix();
            e->Header(jkFlush);
        }
        const std::vector<uint32_t> sums = JournalPieceSums(c.Offset, before.data(), c.Count, c.NotedSize);
        ASSERT_EQ(sums.size(), c.Pieces);
        given.Patch("T.DAT", c.Offset, bytes.data(), c.Count, c.NotedSize, sums);
        worked.PatchOver("T.DAT", c.Offset, bytes.data(), c.Count, c.NotedSize, before.data());
        EXPECT_EQ(worked.Bytes, given.Bytes);
        EXPECT_EQ(worked.NextSequence(), given.NextSequence());
        worked.Mark(jmArmed);
        const TJournalImage image = DecodeJournal(worked.Bytes.data(), worked.Bytes.size());
        ASSERT_EQ(image.State, TJournalState::Whole) << image.Problem;
        ASSERT_EQ(image.Sections.size(), 1u);
        ASSERT_EQ(image.Sections[0].Patches.size(), 1u);
        const TJournalPatch& patch = image.Sections[0].Patches[0];
        EXPECT_EQ(patch.Offset, c.Offset);
        EXPECT_EQ(patch.NotedSize, c.NotedSize);
        EXPECT_EQ(patch.BeforeSums, sums);
        EXPECT_EQ(patch.Bytes, bytes);
    }
}

TEST(TableJournalNames, RelativeToTheTablesFolderNeverByDrive) {
    struct TCase {
        const char* Folder;
        const char* Name;
        const char* Relative;
    } cases[] = {
        {"D:\\CAT\\", "D:\\CAT\\T.DAT", "T.DAT"},
        {"D:\\CAT\\", "d:\\cat\\T.DBK", "T.DBK"},
        {"D:\\CAT\\", "D:\\CAT\\OLD\\T.DBK", "OLD\\T.DBK"},
        {"D:\\CAT\\", "D:\\KORVANE\\TMP\\12340.DAT", "..\\KORVANE\\TMP\\12340.DAT"},
        {"D:\\", "D:\\TMP\\12340.DAT", "TMP\\12340.DAT"},
        {"D:\\A\\B\\", "D:\\T.DAT", "..\\..\\T.DAT"},
        {"D:\\CAT\\", "E:\\CAT\\T.DAT", ""},
        {"D:\\CAT\\", "\\\\SERVER\\SHARE\\T.DAT", ""},
        {"D:\\CAT\\", "D:\\CAT\\..\\T.DAT", ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(RelativeName(c.Folder, c.Name), c.Relative) << c.Name;
    for (const char* bad : {"", "D:\\T.DAT", "D:T.DAT", "\\T.DAT", "T\\..\\U.DAT", "..", "..\\", "T.DAT\\",
                            "A\\\\B", "A/B", ".\\T.DAT"})
        EXPECT_FALSE(IsJournalName(bad)) << bad;
    for (const char* good : {"T.DAT", "T.DAT~", "..\\TMP\\1.DAT", "OLD\\T.DBK"})
        EXPECT_TRUE(IsJournalName(good)) << good;
    // A journal's names are made full from wherever its table's folder is now.
    const TTableJournal journal("E:\\CAT\\T.DAT");
    EXPECT_EQ(journal.FileName(), "E:\\CAT\\T.JNL");
    EXPECT_EQ(journal.Own(".IDX"), "T.IDX");
    EXPECT_EQ(journal.Full("T.DAT~"), "E:\\CAT\\T.DAT~");
    EXPECT_EQ(journal.Full("..\\KORVANE\\TMP\\1.DAT"), "E:\\KORVANE\\TMP\\1.DAT");
    EXPECT_EQ(TableJournalName("D:\\CAT\\T"), "D:\\CAT\\T.JNL");
}

// Work names beside a table's files stay within the 255 bytes of a name on the disk (a letter
// above ASCII counted as it may grow there), keep the file's extension and their own suffix, and
// are the same for every spelling of the table's name; short names only gain the suffix.
TEST(TableJournalNames, WorkNamesStayWithinTheDisksNameLimit) {
    EXPECT_EQ(WorkFileName("D:\\CAT\\T.DAT", ".NEW"), "D:\\CAT\\T.DAT.NEW");
    const std::string fits = std::string(247, 'a') + ".DAT";
    EXPECT_EQ(WorkFileName("D:\\" + fits, ".NEW"), "D:\\" + fits + ".NEW");
    auto diskBytes = [](const std::string& name) {
        return platform::AnsiToUtf8(name.substr(name.find_last_of('\\') + 1)).size();
    };
    struct TLong {
        std::string Name;
        const char* Extension;
    };
    const TLong longNames[] = {{std::string(251, 'a') + ".DAT", ".DAT"},
                               {std::string(251, 'a') + ".IDX", ".IDX"},
                               {std::string(126, '\xE9') + ".DAT", ".DAT"},
                               {std::string(122, '\xE9') + "\x80\x80"
                                                           "a.DAT",
                                ".DAT"},
                               {std::string(255, 'a'), ""}};
    for (const TLong& l : longNames)
        for (const std::string suffix : {".NEW", "~", ".DAT~"}) {
            SCOPED_TRACE(l.Name.size());
            const std::string work = WorkFileName("D:\\CAT\\" + l.Name, suffix);
            EXPECT_EQ(work.rfind("D:\\CAT\\" + l.Name.substr(0, 40), 0), 0u) << work;
            EXPECT_LE(diskBytes(work), 255u) << work;
            EXPECT_TRUE(work.ends_with(std::string(l.Extension) + suffix)) << work;
            EXPECT_EQ(work[work.size() - suffix.size() - std::string(l.Extension).size() - 9], '~') << work;
            std::string upper = l.Name;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            const std::string other = WorkFileName("D:\\CAT\\" + upper, suffix);
            const size_t mark = suffix.size() + std::string(l.Extension).size() + 9;
            ASSERT_EQ(other.size(), work.size());
            EXPECT_EQ(other.substr(other.size() - mark), work.substr(work.size() - mark));
        }
    // Two long names that differ only past the part kept get work names of their own.
    EXPECT_NE(WorkFileName(std::string(250, 'a') + "b.DAT", ".NEW"),
              WorkFileName(std::string(250, 'a') + "c.DAT", ".NEW"));
    const TTableJournal journal("D:\\CAT\\" + std::string(251, 'a') + ".DAT");
    EXPECT_EQ(journal.Own(".DAT"), std::string(251, 'a') + ".DAT");
    EXPECT_LE(journal.Own(".DAT~").size(), 255u);
    // A name of letters that take two bytes on the disk is counted so: the table's own names
    // (254 bytes there) are its files', and only a longer work name is shortened.
    const std::string accented(125, '\xE9');
    const TTableJournal longer("D:\\CAT\\" + accented + ".DAT");
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".IBK", ".DBK"})
        EXPECT_EQ(longer.Own(extension), accented + extension);
    EXPECT_EQ(longer.Own(".DAT~"), accented + ".DAT~");
    // Longer, it keeps as many whole letters as the disk's 255 bytes leave room for.
    const std::string work = WorkFileName("D:\\CAT\\" + accented + ".DAT", ".NEW");
    EXPECT_EQ(work.substr(0, 7 + 119), "D:\\CAT\\" + accented.substr(0, 119));
    EXPECT_EQ(work[7 + 119], '~');
    EXPECT_EQ(diskBytes(work), 255u);
}

}  // namespace
}  // namespace dbengine
