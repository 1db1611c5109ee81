#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "dbengine/file/FileHandler.h"
#include "dbengine/file/FileList.h"
#include "dbengine/file/TableJournal.h"
#include "dbengine/testsupport/EngineRun.h"
#include "dbengine/testsupport/ErrorCode.h"
#include "dbengine/util/EngineError.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/testsupport/ChildProcess.h"
#include "platform/testsupport/TestDrives.h"

namespace dbengine {
namespace {

using dbengine::testsupport::CodeOf;

using platform::testsupport::ReadNativeFile;
using platform::testsupport::RunInChildProcess;
using platform::testsupport::TScopedDrives;
using platform::testsupport::TTempFolder;

// Makes every file operation of the given kind fail while it lives.
platform::TScopedFileFault FailEveryFileOperation(platform::TFileOperation failing) {
    return platform::TScopedFileFault(
        [failing](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
            platform::TFileFault result;
            if (op == failing) result.Error = platform::ERROR_ACCESS_DENIED;
            return result;
        });
}

// A file and the bytes it must hold: each write and each new end made on both.
struct TModelledFile {
    TFileHandler& File;
    std::string Expected;

    void WriteAt(int64_t at, size_t length, char fill) {
        const std::string bytes(length, fill);
        File.WriteAt(at, bytes.data(), static_cast<uint32_t>(length));
        if (Expected.size() < size_t(at) + length) Expected.resize(size_t(at) + length, '\0');
        Expected.replace(size_t(at), length, bytes);
    }
    void SetEnd(int64_t end) {
        File.SeekFile(0, end);
        File.TruncateFile();
        Expected.resize(size_t(end), '\0');
    }
};

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeEngine(); }
    void TearDown() override { FinalizeEngine(); }

    // A handler for a file of the test drive (or of the in-memory database).
    std::unique_ptr<TFileHandler> Handler(const std::string& name, bool inMemory = false,
                                          bool exclusive = false, bool temporary = false) {
        auto h = std::make_unique<TFileHandler>();
        h->FileName = inMemory ? name : "D:\\" + name;
        h->InMemory = inMemory;
        h->Exclusive = exclusive;
        h->Temporary = temporary;
        return h;
    }
    static void Write(TFileHandler& h, std::string_view text) {
        h.WriteBuffer(text.data(), static_cast<uint32_t>(text.size()));
    }
    static std::string ReadAll(TFileHandler& h) {
        std::string s(static_cast<size_t>(h.GetFileSize()), '\0');
        h.ReadAt(0, s.data(), static_cast<uint32_t>(s.size()));
        return s;
    }

    TTempFolder root;
    TScopedDrives drives{"D=" + root.Path()};
};

TEST_F(FileLayerTest, NamesDifferingInCaseAndBlanksShareOneFileObject) {
    root.WriteFile("Orders.DAT", "data");
    auto a = Handler("orders.DAT ");
    a->FileName = "  " + a->FileName;
    auto b = Handler("ORDERS.dat");
    a->OpenFile();
    b->OpenFile();
    ASSERT_EQ(a->File, b->File);
    EXPECT_EQ(a->File->HandleCount, 2);
    EXPECT_NE(a->HandleNo, b->HandleNo);
    EXPECT_EQ(EngineFileList()->Count(), 1u);
    // One operating-system handle: a lock through one handler conflicts with the other.
    EXPECT_TRUE(a->LockFileRange(true, 0xFFFFFFFF, 1));
    EXPECT_FALSE(b->LockFileRange(true, 0xFFFFFFFF, 1));
    EXPECT_TRUE(a->LockFileRange(false, 0xFFFFFFFF, 1));
    a->CloseFile();
    EXPECT_EQ(b->File->HandleCount, 1);
    b->CloseFile();
    EXPECT_EQ(EngineFileList()->Count(), 0u);
}

TEST_F(FileLayerTest, ExclusiveUseAndFilesInUseRefuseCreateRenameDelete) {
    root.WriteFile("T.DAT", "content");
    auto shared = Handler("T.DAT");
    shared->OpenFile();
    auto exclusive = Handler("t.dat", false, true);
    EXPECT_EQ(CodeOf([&] { exclusive->OpenFile(); }), DBE_OSEACCES);
    EXPECT_FALSE(exclusive->IsOpen);

    auto other = Handler("T.DAT");
    EXPECT_EQ(CodeOf([&] { other->CreateFile(); }), DBE_OSEACCES);
    EXPECT_EQ(CodeOf([&] { other->RenameFile("D:\\U.DAT"); }), DBE_OSEACCES);
    EXPECT_EQ(CodeOf([&] { other->DeleteFile(); }), DBE_OSEACCES);
    EXPECT_EQ(other->FileName, "D:\\T.DAT");
    shared->CloseFile();
    EXPECT_EQ(ReadNativeFile(root / "T.DAT"), "content");

    exclusive->OpenFile();
    EXPECT_EQ(CodeOf([&] { other->OpenFile(); }), DBE_OSEACCES);
    try {
        other->OpenFile();
    } catch (const EDbEngineError& e) {
        EXPECT_EQ(e.Message, "Engine Error # 11013 Access denied to table 'D:\\T.DAT'");
    }
    exclusive->CloseFile();

    // Another process holding the file exclusively refuses this one (and the reverse).
    exclusive->OpenFile();
    int childResult = RunInChildProcess([] {
        TFileList list;  // the child's own registry: its opens go to the operating system
        bool ro = false, roa = false;
        TAbstractFile* f = nullptr;
        return -list.OpenFile("D:\\T.DAT", false, false, false, ro, roa, f);
    });
    EXPECT_EQ(childResult & 0xFF, DBE_OSEACCES & 0xFF);
    exclusive->CloseFile();

    // Without handles, rename and delete go through.
    other->RenameFile("D:\\U.DAT");
    EXPECT_EQ(other->FileName, "D:\\U.DAT");
    EXPECT_EQ(ReadNativeFile(root / "U.DAT"), "content");
    other->DeleteFile();
    EXPECT_FALSE(other->FileExists());
    EXPECT_EQ(CodeOf([&] { other->OpenFile(); }), DBE_OSENOENT);
    EXPECT_EQ(CodeOf([&] { other->DeleteFile(); }), DBE_OSENOENT);
}

// The lock bytes processes draw for their shared slots and wait marks: a child made by fork draws
// other bytes than its parent (the same ones would meet at every try), whatever seed the program
// gives its own random numbers.
TEST_F(FileLayerTest, AForkedChildDrawsOtherLockBytesThanItsParent) {
    framework::RandSeed = 7;
    // The generator seeded before the fork: the child starts from this process's state.
    (void)TFileHandler::DrawLockByte(65536);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int child = RunInChildProcess([&] {
        framework::RandSeed = 7;
        uint32_t drawn[8];
        for (uint32_t& d : drawn) d = TFileHandler::DrawLockByte(65536);
        return write(report[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn) ? 0 : 1;
    });
    close(report[1]);
    uint32_t theirs[8] = {}, ours[8] = {};
    ASSERT_EQ(read(report[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    close(report[0]);
    ASSERT_EQ(child, 0);
    for (uint32_t& d : ours) d = TFileHandler::DrawLockByte(65536);
    EXPECT_NE(std::vector<uint32_t>(ours, ours + 8), std::vector<uint32_t>(theirs, theirs + 8));
    for (const uint32_t d : ours) EXPECT_LT(d, 65536u);
    for (int k = 0; k < 1000; ++k) EXPECT_LT(TFileHandler::DrawLockByte(256), 256u);
}

TEST_F(FileLayerTest, MemoryFiles) {
    auto never = Handler("NEVER.DAT", true);
    EXPECT_EQ(CodeOf([&] { never->OpenFile(); }), DBE_OSENOENT);
    EXPECT_FALSE(never->FileExists());

    auto kept = Handler("KEPT.DAT", true);
    kept->CreateFile();
    Write(*kept, "0123456789");
    EXPECT_EQ(kept->SeekFile(2, -3), 7);
    char tail[3];
    kept->ReadBuffer(tail, 3);
    EXPECT_EQ(std::string(tail, 3), "789");
    EXPECT_EQ(kept->SeekFile(1, -100), -1);  // before the start: refused
    EXPECT_EQ(kept->SeekFile(1, 0), 10);
    kept->CloseFile();
    ASSERT_TRUE(kept->FileExists());
    kept->OpenFile();
    EXPECT_EQ(ReadAll(*kept), "0123456789");
    // The in-memory and the disk file of one name are different files.
    EXPECT_FALSE(Handler("KEPT.DAT")->FileExists());

    // Locks of a memory file: overlaps refused, exact unlock only.
    EXPECT_TRUE(kept->LockFileRange(true, 100, 10));
    EXPECT_FALSE(kept->LockFileRange(true, 109, 5));
    EXPECT_FALSE(kept->LockFileRange(true, 95, 6));
    EXPECT_TRUE(kept->LockFileRange(true, 110, 5));
    EXPECT_FALSE(kept->LockFileRange(false, 100, 5));
    EXPECT_FALSE(kept->LockFileRange(false, 101, 10));
    EXPECT_TRUE(kept->LockFileRange(false, 100, 10));
    EXPECT_FALSE(kept->LockFileRange(false, 100, 10));
    kept->CloseFile();

    auto temp = Handler("TEMP.DAT", true, false, true);
    temp->CreateFile();
    Write(*temp, "x");
    temp->CloseFile();
    EXPECT_FALSE(temp->FileExists());
    EXPECT_EQ(CodeOf([&] { temp->OpenFile(); }), DBE_OSENOENT);

    // Rename and delete of memory files.
    kept->RenameFile("MOVED.DAT");
    EXPECT_FALSE(Handler("KEPT.DAT", true)->FileExists());
    auto moved = Handler("moved.dat", true);
    moved->OpenFile();
    EXPECT_EQ(ReadAll(*moved), "0123456789");
    moved->CloseFile();
    moved->DeleteFile();
    EXPECT_FALSE(moved->FileExists());
}

TEST_F(FileLayerTest, MemoryFileGrowthTruncationAndExtension) {
    auto f = Handler("GROW.DAT", true);
    f->CreateFile();
    auto* memory = dynamic_cast<TMemoryFile*>(f->File);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->Capacity(), 0);
    std::string block(5000, 'a');
    Write(*f, block);
    EXPECT_EQ(memory->Capacity(), 8192);
    EXPECT_EQ(f->GetFileSize(), 5000);
    f->SeekFile(0, 10);
    f->TruncateFile();
    EXPECT_EQ(f->GetFileSize(), 10);
    EXPECT_EQ(memory->Capacity(), 8192);  // blocks never shrink while in use
    f->SeekFile(0, 20);
    f->TruncateFile();  // extends with zeros
    EXPECT_EQ(ReadAll(*f), std::string(10, 'a') + std::string(10, '\0'));
    f->SeekFile(0, 0);
    f->TruncateFile();
    EXPECT_EQ(f->GetFileSize(), 0);
    EXPECT_EQ(memory->Capacity(), 0);
    f->CloseFile();
}

// A memory file that grows past several blocks, some of them large, by writes that leave gaps
// and by extensions after a cut: every byte written reads back and every gap reads as zeros.
TEST_F(FileLayerTest, MemoryFileKeepsItsBytesAcrossLargeGrowth) {
    auto f = Handler("LARGE.DAT", true);
    f->CreateFile();
    TModelledFile model{*f, {}};
    const struct {
        int64_t At;
        size_t Length;
        char Fill;
    } writes[] = {{0, 3000, 'a'},      {10000, 5000, 'b'}, {1 << 20, 700000, 'c'},
                  {5 << 20, 100, 'd'}, {2000, 9000, 'e'},  {(5 << 20) + 50, 4 << 20, 'f'},
                  {12 << 20, 1, 'g'}};
    for (const auto& w : writes) model.WriteAt(w.At, w.Length, w.Fill);
    EXPECT_EQ(f->GetFileSize(), int64_t(model.Expected.size()));
    EXPECT_TRUE(ReadAll(*f) == model.Expected);
    // Cut inside the data, then extended again: what lay past the cut is gone.
    model.SetEnd(6 << 20);
    model.SetEnd(8 << 20);
    model.WriteAt((8 << 20) - 10, 20, 'h');
    EXPECT_TRUE(ReadAll(*f) == model.Expected);
    // Growth no memory can hold is the engine's write error, and the file stays as it was.
    constexpr int64_t kBeyondMemory = int64_t(1) << 62;
    EXPECT_EQ(CodeOf([&] { f->WriteAt(kBeyondMemory, "x", 1); }), DBE_WRITEERR);
    EXPECT_EQ(CodeOf([&] {
                  f->SeekFile(0, kBeyondMemory);
                  f->TruncateFile();
              }),
              DBE_WRITEERR);
    EXPECT_EQ(f->GetFileSize(), int64_t(model.Expected.size()));
    EXPECT_TRUE(ReadAll(*f) == model.Expected);
    f->CloseFile();
    f->DeleteFile();
}

// A small memory file lives on the heap and moves to pages of its own once it outgrows the heap's
// limit, or into a spare block: bytes a cut left on the heap never show through, neither where
// the file grows on the heap nor where it moved, and every byte written reads back.
TEST_F(FileLayerTest, MemoryFileMovingFromTheHeapKeepsItsBytesAndShowsNothingCut) {
    const struct {
        const char* Name;
        bool SpareFirst;  // a large spare block waits for the move
    } cases[] = {{"onto pages of its own", false}, {"into a spare block", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreeSpareMemoryBlocks();
        if (c.SpareFirst) {
            auto old = Handler("OLDHEAP.DAT", true);
            old->CreateFile();
            const std::string filled(4 << 20, '\xCD');
            old->WriteAt(0, filled.data(), static_cast<uint32_t>(filled.size()));
            old->CloseFile();
            old->DeleteFile();
            ASSERT_EQ(SpareMemoryBlockCount(), 1u);
        }
        auto f = Handler("HEAP.DAT", true);
        f->CreateFile();
        auto* memory = dynamic_cast<TMemoryFile*>(f->File);
        ASSERT_NE(memory, nullptr);
        TModelledFile model{*f, {}};
        model.WriteAt(0, 100000, 'a');
        EXPECT_LE(memory->Capacity(), HeapMemoryBlockLimit);
        model.SetEnd(10);
        model.SetEnd(150000);  // grows on the heap over what the cut left
        EXPECT_TRUE(ReadAll(*f) == model.Expected);
        model.WriteAt(20, 200000, 'b');
        model.SetEnd(30);
        model.WriteAt((2 << 20) + 7, 5, 'c');  // moves off the heap, past a gap
        EXPECT_GT(memory->Capacity(), HeapMemoryBlockLimit);
        EXPECT_TRUE(ReadAll(*f) == model.Expected);
        model.SetEnd(40);
        model.SetEnd(3 << 20);
        EXPECT_TRUE(ReadAll(*f) == model.Expected);
        f->CloseFile();
        f->DeleteFile();
    }
    FreeSpareMemoryBlocks();
}

// A large memory file given up leaves its block spare, and the next file that grows large works
// in it: whatever the last file wrote there never shows through, neither in a gap a write leaves
// nor where a cut file is extended again, and a cut that keeps the block leaves nothing behind.
TEST_F(FileLayerTest, SpareMemoryBlocksNeverShowWhatTheirLastFileHeld) {
    FreeSpareMemoryBlocks();
    constexpr int64_t kLarge = 6 << 20;
    {
        auto old = Handler("OLD.DAT", true);
        old->CreateFile();
        const std::string filled(kLarge, '\xAB');
        old->WriteAt(0, filled.data(), static_cast<uint32_t>(filled.size()));
        old->CloseFile();
        old->DeleteFile();
    }
    ASSERT_EQ(SpareMemoryBlockCount(), 1u);
    const int64_t spareBytes = SpareMemoryBlockBytes();
    EXPECT_GE(spareBytes, kLarge);

    auto f = Handler("NEW.DAT", true);
    f->CreateFile();
    TModelledFile model{*f, {}};
    model.WriteAt(0, 100, 'a');
    model.WriteAt(1 << 20, 10, 'b');  // grows into the spare block, past a gap
    EXPECT_EQ(SpareMemoryBlockCount(), 0u);
    EXPECT_EQ(dynamic_cast<TMemoryFile*>(f->File)->Capacity(), spareBytes);
    model.WriteAt((3 << 20) + 5, 1, 'c');
    model.SetEnd(200);      // a cut inside the data
    model.SetEnd(2 << 20);  // and an extension over what the cut left
    model.WriteAt((4 << 20) + 1, 3, 'd');
    EXPECT_TRUE(ReadAll(*f) == model.Expected);
    // Bytes the file never wrote past its end read as zeros once the end moves over them.
    model.SetEnd(kLarge);
    EXPECT_TRUE(ReadAll(*f) == model.Expected);
    f->CloseFile();
    f->DeleteFile();
    EXPECT_EQ(SpareMemoryBlockCount(), 1u);

    // Small files leave the spares alone; blocks past the limits go back to the system.
    auto small = Handler("SMALL.DAT", true);
    small->CreateFile();
    Write(*small, "small");
    EXPECT_EQ(SpareMemoryBlockCount(), 1u);
    small->CloseFile();
    small->DeleteFile();
    std::vector<std::unique_ptr<TFileHandler>> many;
    for (size_t i = 0; i < MaxSpareMemoryBlocks + 2; ++i) {
        many.push_back(Handler("G" + std::to_string(i) + ".DAT", true));
        many.back()->CreateFile();
        many.back()->WriteAt(kLarge, "x", 1);
    }
    for (auto& g : many) {
        g->CloseFile();
        g->DeleteFile();
    }
    EXPECT_EQ(SpareMemoryBlockCount(), MaxSpareMemoryBlocks);
    EXPECT_LE(SpareMemoryBlockCount(), MaxSpareMemoryBlocks);
    EXPECT_LE(SpareMemoryBlockBytes(), MaxSpareMemoryBytes);
    FreeSpareMemoryBlocks();
    EXPECT_EQ(SpareMemoryBlockCount(), 0u);
}

// An empty buffer written by mistake changes nothing; only TruncateFile sets the end.
TEST_F(FileLayerTest, WritingZeroBytesNeverTruncates) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory);
        auto f = Handler("Z.DAT", inMemory);
        f->CreateFile();
        Write(*f, "0123456789");
        f->WriteAt(4, "", 0);
        f->SeekFile(0, 2);
        f->WriteBuffer(nullptr, 0);
        EXPECT_EQ(f->GetFileSize(), 10);
        EXPECT_EQ(ReadAll(*f), "0123456789");
        f->SeekFile(0, 4);
        f->TruncateFile();
        EXPECT_EQ(ReadAll(*f), "0123");
        f->CloseFile();
        f->DeleteFile();
    }
}

TEST_F(FileLayerTest, WriteJournalPutsTheFileBackByteForByte) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory);
        auto f = Handler("J.DAT", inMemory);
        f->CreateFile();
        Write(*f, "0123456789");
        f->BeginWriteJournal();
        EXPECT_FALSE(f->JournalWrote());
        f->WriteAt(2, "ab", 2);
        f->WriteAt(1, "XYZ", 3);     // overlaps the first write
        f->WriteAt(8, "PQRSTU", 6);  // runs past the end
        f->WriteAt(2, "cd", 2);      // the same range again keeps its first image
        f->WriteAt(20, "far", 3);    // past the end with a gap
        EXPECT_TRUE(f->JournalWrote());
        EXPECT_EQ(f->GetFileSize(), 23);
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_FALSE(f->Journaling());
        EXPECT_EQ(ReadAll(*f), "0123456789");
        // Ended, the journal keeps nothing: the writes stay.
        f->BeginWriteJournal();
        f->WriteAt(0, "kept", 4);
        f->EndWriteJournal();
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_EQ(ReadAll(*f), "kept456789");
        f->CloseFile();
        f->DeleteFile();
    }
}

// A write across several known ranges leaves each of them holding the written bytes, and one
// that reaches past them is known afterwards as written; what a later read takes from memory is
// always what the file holds.
TEST_F(FileLayerTest, WritesAcrossKnownRangesKeepThemCurrent) {
    auto failReads = [] { return FailEveryFileOperation(platform::TFileOperation::Read); };
    auto f = Handler("K.DAT");
    f->CreateFile();
    Write(*f, "0123456789ABCDEF");
    f->NoteStoredBytes(0, "0123", 4);
    f->TrustStoredBytes(true);
    char buf[5] = {};
    for (int64_t at : {4, 8, 12}) f->ReadAt(at, buf, 4);
    ASSERT_EQ(f->KnownRangeCount(), 3u);
    f->WriteAt(6, "wxyz", 4);   // the ranges at 4 and 8 cover it
    f->WriteAt(14, "pqrs", 4);  // past the end of what is known
    struct TRead {
        int64_t Offset;
        const char* Bytes;
    };
    for (const TRead& r : {TRead{4, "45wx"}, TRead{8, "yzAB"}, TRead{14, "pqrs"}}) {
        SCOPED_TRACE(r.Offset);
        auto fault = failReads();
        std::memset(buf, 0, sizeof buf);
        f->ReadAt(r.Offset, buf, 4);
        EXPECT_STREQ(buf, r.Bytes);
    }
    std::memset(buf, 0, sizeof buf);
    f->ReadAt(12, buf, 4);  // the range at 12 was forgotten by the write that overlapped it
    EXPECT_STREQ(buf, "CDpq");
    f->CloseFile();
    f->DeleteFile();
}

// The journal takes bytes it already knows (a trusted image of a range, what was read before
// the first write) instead of reading them again; reads that fail show which writes still read.
TEST_F(FileLayerTest, WriteJournalUsesKnownBytesOnlyWhileTheyAreCurrent) {
    auto failReads = [] { return FailEveryFileOperation(platform::TFileOperation::Read); };
    struct TCase {
        const char* Name;
        std::function<void(TFileHandler&)> Before;  // before the journal begins
        int64_t Offset;
        const char* Bytes;
        bool NeedsRead;  // whether the journal must read the range it replaces
    };
    const std::vector<TCase> cases = {
        {"trusted image",
         [](TFileHandler& f) {
             f.NoteStoredBytes(0, "0123", 4);
             f.TrustStoredBytes(true);
         },
         1, "ab", false},
        {"untrusted image", [](TFileHandler& f) { f.NoteStoredBytes(0, "0123", 4); }, 1, "ab", true},
        {"image outside the write",
         [](TFileHandler& f) {
             f.NoteStoredBytes(0, "0123", 4);
             f.TrustStoredBytes(true);
         },
         3, "ab", true},
        {"image dropped by an overlapping write",
         [](TFileHandler& f) {
             f.NoteStoredBytes(0, "0123", 4);
             f.TrustStoredBytes(true);
             f.WriteAt(2, "23", 2);
         },
         0, "ab", true},
        {"image following a write of its range",
         [](TFileHandler& f) {
             f.NoteStoredBytes(0, "0123", 4);
             f.TrustStoredBytes(true);
             f.WriteAt(0, "0123", 4);
         },
         0, "ab", false},
        {"image kept by a write beside it",
         [](TFileHandler& f) {
             f.NoteStoredBytes(0, "0123", 4);
             f.TrustStoredBytes(true);
             f.WriteAt(4, "45", 2);
         },
         0, "ab", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Handler("K.DAT");
        f->CreateFile();
        Write(*f, "0123456789");
        c.Before(*f);
        f->BeginWriteJournal();
        {
            auto fault = failReads();
            if (c.NeedsRead) {
                EXPECT_EQ(CodeOf([&] { f->WriteAt(c.Offset, c.Bytes, 2); }), DBE_WRITEERR);
            } else {
                f->WriteAt(c.Offset, c.Bytes, 2);
            }
        }
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_EQ(ReadAll(*f), "0123456789");
        f->CloseFile();
        f->DeleteFile();
    }

    // What the journal's reads returned before its first write is what it puts back.
    auto f = Handler("R.DAT");
    f->CreateFile();
    Write(*f, "0123456789");
    f->BeginWriteJournal();
    char buf[4];
    f->ReadAt(4, buf, 4);
    {
        auto fault = failReads();
        f->WriteAt(5, "xy", 2);
        f->WriteAt(10, "tail", 4);
    }
    f->WriteAt(0, "AB", 2);
    f->ReadAt(0, buf, 4);  // after a write: not taken as the start's bytes
    {
        auto fault = failReads();
        EXPECT_EQ(CodeOf([&] { f->WriteAt(2, "C", 1); }), DBE_WRITEERR);
    }
    EXPECT_TRUE(f->TakeBackWrites());
    EXPECT_EQ(ReadAll(*f), "0123456789");

    // Ranges kept ahead of their writes, in any order and past the end, need no read at the write.
    f->BeginWriteJournal();
    std::vector<std::pair<int64_t, uint32_t>> ranges = {{6, 2}, {1, 2}, {9, 4}};
    f->KeepBeforeWrites(ranges);
    {
        auto fault = failReads();
        f->WriteAt(9, "WXYZ", 4);
        f->WriteAt(1, "ab", 2);
        f->WriteAt(6, "cd", 2);
        EXPECT_EQ(CodeOf([&] { f->WriteAt(4, "e", 1); }), DBE_WRITEERR);
    }
    EXPECT_TRUE(f->TakeBackWrites());
    EXPECT_EQ(ReadAll(*f), "0123456789");
    f->CloseFile();
    f->DeleteFile();
}

// A range whose bytes earlier ranges kept between them needs no read; thousands of scattered,
// overlapping writes (a large commit) are all put back.
TEST_F(FileLayerTest, WriteJournalKeepsEachByteOnceAcrossManyRanges) {
    auto f = Handler("M.DAT");
    f->CreateFile();
    std::string original(50000, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>('A' + i % 23);
    Write(*f, original);
    f->BeginWriteJournal();
    f->WriteAt(10, "abcd", 4);
    f->WriteAt(14, "efgh", 4);
    f->WriteAt(30, "ij", 2);
    {
        auto fault = FailEveryFileOperation(platform::TFileOperation::Read);
        f->WriteAt(12, "WXYZ", 4);                                          // across the first two ranges
        f->WriteAt(10, "12345678", 8);                                      // exactly both
        EXPECT_EQ(CodeOf([&] { f->WriteAt(17, "PQ", 2); }), DBE_WRITEERR);  // byte 18 is not kept
        EXPECT_EQ(CodeOf([&] { f->WriteAt(9, "PQ", 2); }), DBE_WRITEERR);   // nor is byte 9
    }
    // More ranges apart than a commit's usual number, then writes over them and between them.
    for (int i = 0; i < 1500; ++i) f->WriteAt(20000 + 16 * i, "xy", 2);
    std::mt19937 random(20261211u);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(1 + random() % 200, static_cast<char>('a' + i % 26));
        f->WriteAt(static_cast<int64_t>(random() % 52000), bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_TRUE(f->TakeBackWrites());
    EXPECT_TRUE(ReadAll(*f) == original);
    f->CloseFile();
    f->DeleteFile();
}

// A range known exactly (a unit read or written, the header image) goes to the journal whole at
// its write, and the write gives the handler the new bytes; whatever order of reads, writes,
// failures and put-backs follows, reads (from memory or not) return the file's bytes and the
// journal puts the file back. A second edit reuses the first one's buffers.
TEST_F(FileLayerTest, WriteJournalTakesOverKnownRangesWhole) {
    auto failReads = [] { return FailEveryFileOperation(platform::TFileOperation::Read); };
    const std::string original = "0123456789ABCDEFGHIJ";
    struct TCase {
        const char* Name;
        std::function<void(TFileHandler&)> Before;  // trusted, before the journal
        std::function<void(TFileHandler&)> Edit;    // within the journal, file reads failing
        const char* Written;                        // the file after the edit
    };
    const std::vector<TCase> cases = {
        {"known unit", [](TFileHandler&) {}, [](TFileHandler& f) { f.WriteAt(4, "abcd", 4); },
         "0123abcd89ABCDEFGHIJ"},
        {"header image", [](TFileHandler&) {}, [](TFileHandler& f) { f.WriteAt(0, "wxyz", 4); },
         "wxyz456789ABCDEFGHIJ"},
        {"image and unit, twice each", [](TFileHandler&) {},
         [](TFileHandler& f) {
             f.WriteAt(0, "wxyz", 4);
             f.WriteAt(4, "abcd", 4);
             f.WriteAt(0, "WXYZ", 4);
             f.WriteAt(4, "ABCD", 4);
         },
         "WXYZABCD89ABCDEFGHIJ"},
        {"units written together, then one alone",
         [](TFileHandler& f) {
             f.WriteAt(8, "ijklmnop", 8);
             EXPECT_EQ(f.KnownRangeCount(), 3u);  // 4, 8 and 12
         },
         [](TFileHandler& f) { f.WriteAt(12, "QRST", 4); }, "01234567ijklQRSTGHIJ"},
        {"kept ahead of a write across both",
         [](TFileHandler& f) {
             char bytes[4];
             f.ReadAt(8, bytes, 4);
         },
         [](TFileHandler& f) {
             std::vector<std::pair<int64_t, uint32_t>> ranges = {{8, 4}, {4, 4}};
             f.KeepBeforeWrites(ranges);
             f.WriteAt(4, "abcdefgh", 8);
         },
         "0123abcdefghCDEFGHIJ"},
        {"kept ahead, then written in part", [](TFileHandler&) {},
         [](TFileHandler& f) {
             std::vector<std::pair<int64_t, uint32_t>> ranges = {{4, 4}};
             f.KeepBeforeWrites(ranges);
             f.WriteAt(5, "x", 1);
         },
         "01234x6789ABCDEFGHIJ"},
        {"kept ahead, then not written", [](TFileHandler&) {},
         [](TFileHandler& f) {
             std::vector<std::pair<int64_t, uint32_t>> ranges = {{4, 4}};
             f.KeepBeforeWrites(ranges);
             f.WriteAt(0, "wxyz", 4);
         },
         "wxyz456789ABCDEFGHIJ"},
        {"unit written past the end", [](TFileHandler&) {},
         [](TFileHandler& f) {
             f.WriteAt(20, "tail", 4);
             f.WriteAt(20, "TAIL", 4);
         },
         "0123456789ABCDEFGHIJTAIL"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Handler("U.DAT");
        f->CreateFile();
        Write(*f, original);
        f->CloseFile();
        f->OpenFile();
        f->KnownUnit = 4;
        f->NoteStoredBytes(0, "0123", 4);
        f->TrustStoredBytes(true);
        char unit[5] = {};
        f->ReadAt(4, unit, 4);
        auto other = Handler("U.DAT");
        other->OpenFile();
        c.Before(*f);
        const std::string before = ReadAll(*other);
        auto readsMatch = [&](const std::string& file) {
            for (size_t at = 0; at + 4 <= file.size(); at += 4) {
                std::memset(unit, 0, sizeof unit);
                f->ReadAt(static_cast<int64_t>(at), unit, 4);
                EXPECT_EQ(std::string(unit), file.substr(at, 4)) << "at " << at;
            }
        };
        // Put back, then written for good: the second round runs on the first one's buffers.
        for (bool putBack : {true, false}) {
            f->BeginWriteJournal();
            {
                auto fault = failReads();
                c.Edit(*f);
            }
            EXPECT_EQ(ReadAll(*other), c.Written);
            readsMatch(c.Written);
            if (putBack) {
                EXPECT_TRUE(f->TakeBackWrites());
                EXPECT_EQ(ReadAll(*other), before);
                readsMatch(before);
            } else {
                f->EndWriteJournal();
            }
        }
        EXPECT_EQ(ReadAll(*other), c.Written);
        // The image and the unit at 4 are still served from memory.
        {
            auto fault = failReads();
            f->ReadAt(0, unit, 4);
            EXPECT_EQ(std::string(unit), std::string(c.Written, 4));
            f->ReadAt(4, unit, 4);
            EXPECT_EQ(std::string(unit), std::string(c.Written + 4, 4));
        }
        other->CloseFile();
        f->CloseFile();
        f->DeleteFile();
    }

    // A range handed over ahead of its write is read from the file until the write comes.
    {
        auto f = Handler("P.DAT");
        f->CreateFile();
        Write(*f, original);
        f->NoteStoredBytes(0, "0123", 4);
        f->TrustStoredBytes(true);
        char unit[5] = {};
        f->ReadAt(4, unit, 4);
        f->BeginWriteJournal();
        std::vector<std::pair<int64_t, uint32_t>> ranges = {{4, 4}};
        f->KeepBeforeWrites(ranges);
        std::memset(unit, 0, sizeof unit);
        f->ReadAt(4, unit, 4);
        EXPECT_STREQ(unit, "4567");
        f->WriteAt(4, "abcd", 4);
        {
            auto fault = failReads();
            f->ReadAt(4, unit, 4);
            EXPECT_STREQ(unit, "abcd");
        }
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_EQ(ReadAll(*f), original);
        f->CloseFile();
        f->DeleteFile();
    }

    // A write that fails after its range went to the journal leaves nothing stale behind: the
    // range is read from the file again, and the journal still puts it back.
    for (int64_t at : {0, 4}) {
        SCOPED_TRACE(at);
        auto f = Handler("F.DAT");
        f->CreateFile();
        Write(*f, original);
        f->NoteStoredBytes(0, "0123", 4);
        f->TrustStoredBytes(true);
        char unit[5] = {};
        f->ReadAt(4, unit, 4);
        f->BeginWriteJournal();
        {
            auto fault = FailEveryFileOperation(platform::TFileOperation::Write);
            EXPECT_EQ(CodeOf([&] { f->WriteAt(at, "!!!!", 4); }), DBE_WRITEERR);
        }
        {
            auto fault = failReads();
            EXPECT_EQ(CodeOf([&] { f->ReadAt(at, unit, 4); }), DBE_READERR);
        }
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_EQ(ReadAll(*f), original);
        std::memset(unit, 0, sizeof unit);
        f->ReadAt(at, unit, 4);
        EXPECT_EQ(std::string(unit), original.substr(static_cast<size_t>(at), 4));
        f->CloseFile();
        f->DeleteFile();
    }
}

// While trusted, a handler serves reads of the ranges it last read or wrote from memory, and the
// journal takes its images from them; they follow the handler's own writes and are forgotten once
// the header is seen changed by another writer, or a change cannot be followed. Reads that fail
// show which reads still reach the file.
TEST_F(FileLayerTest, KnownRangesAreUsedOnlyWhileTheyAreTheFilesBytes) {
    auto failReads = [] { return FailEveryFileOperation(platform::TFileOperation::Read); };
    struct TCase {
        const char* Name;
        // Runs after the trusted handler read "4567" at 4 and the trust was withdrawn; `other`
        // is a second handler of the same file.
        std::function<void(TFileHandler& f, TFileHandler& other)> Between;
        bool Trusted;      // whether the handler is trusted again for the read
        bool FromMemory;   // whether the read of 4..8 needs no file read
        const char* Seen;  // what that read returns
    };
    const std::vector<TCase> cases = {
        {"unchanged", [](TFileHandler&, TFileHandler&) {}, true, true, "4567"},
        {"not trusted", [](TFileHandler&, TFileHandler&) {}, false, false, "4567"},
        {"header read again unchanged",
         [](TFileHandler& f, TFileHandler&) { f.NoteStoredBytes(0, "0123", 4); }, true, true, "4567"},
        {"another writer, header read again",
         [](TFileHandler& f, TFileHandler& other) {
             other.WriteAt(4, "wxyz", 4);
             other.WriteAt(0, "ABCD", 4);
             f.NoteStoredBytes(0, "ABCD", 4);
         },
         true, false, "wxyz"},
        {"own write of the range", [](TFileHandler& f, TFileHandler&) { f.WriteAt(5, "ab", 2); }, true, true,
         "4ab7"},
        {"own write across the range", [](TFileHandler& f, TFileHandler&) { f.WriteAt(2, "abcdefgh", 8); },
         true, true, "cdef"},
        {"failed own write",
         [](TFileHandler& f, TFileHandler&) {
             auto fault = FailEveryFileOperation(platform::TFileOperation::Write);
             EXPECT_EQ(CodeOf([&] { f.WriteAt(5, "ab", 2); }), DBE_WRITEERR);
         },
         // The failing write still reached the file (as a full disk may leave it): what the file
         // holds is read.
         true, false, "4ab7"},
        {"truncated and written again",
         [](TFileHandler& f, TFileHandler& other) {
             f.SeekFile(0, 4);
             f.TruncateFile();
             other.WriteAt(4, "WXYZ", 4);
         },
         true, false, "WXYZ"},
        {"write at the current position",
         [](TFileHandler& f, TFileHandler&) {
             f.SeekFile(0, 6);
             f.WriteBuffer("!", 1);
         },
         true, false, "45!7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Handler("N.DAT");
        f->CreateFile();
        Write(*f, "0123456789");
        f->CloseFile();
        f->OpenFile();
        auto other = Handler("N.DAT");
        other->OpenFile();
        f->NoteStoredBytes(0, "0123", 4);
        f->TrustStoredBytes(true);
        char buf[5] = {};
        f->ReadAt(4, buf, 4);
        EXPECT_EQ(f->KnownRangeCount(), 1u);
        f->TrustStoredBytes(false);
        c.Between(*f, *other);
        f->TrustStoredBytes(c.Trusted);
        std::memset(buf, 0, sizeof buf);
        if (c.FromMemory) {
            auto fault = failReads();
            f->ReadAt(4, buf, 4);
        } else {
            {
                auto fault = failReads();
                EXPECT_EQ(CodeOf([&] { f->ReadAt(4, buf, 4); }), DBE_READERR);
            }
            f->ReadAt(4, buf, 4);
        }
        EXPECT_STREQ(buf, c.Seen);
        // The journal's image of a known range needs no read either, and is put back.
        if (c.FromMemory) {
            const std::string before = ReadAll(*other);
            f->BeginWriteJournal();
            {
                auto fault = failReads();
                f->WriteAt(4, "JJ", 2);
            }
            EXPECT_TRUE(f->TakeBackWrites());
            EXPECT_EQ(ReadAll(*other), before);
        }
        other->CloseFile();
        f->CloseFile();
        f->DeleteFile();
    }

    // However many ranges are read, the memory they hold stays within its limit.
    auto f = Handler("L.DAT");
    f->CreateFile();
    std::string page(4096, 'p');
    for (int i = 0; i < 200; ++i) f->WriteAt(int64_t(i) * 4096, page.data(), 4096);
    f->NoteStoredBytes(0, page.data(), 16);
    f->TrustStoredBytes(true);
    for (int i = 0; i < 200; ++i) f->ReadAt(int64_t(i) * 4096, page.data(), 4096);
    EXPECT_LE(f->KnownBytes(), TFileHandler::MaxKnownBytes);
    EXPECT_GT(f->KnownRangeCount(), 0u);
    {
        // The most recently read page is among those kept.
        auto fault = failReads();
        f->ReadAt(199 * 4096, page.data(), 4096);
    }
    f->CloseFile();
    f->DeleteFile();

    // A handler given a larger limit (an index file's) keeps every page an interval commit read,
    // and its journal then takes all their images without a read.
    auto g = Handler("M.DAT");
    g->KnownLimit = 1024 * 1024;
    g->CreateFile();
    for (int i = 0; i < 200; ++i) g->WriteAt(int64_t(i) * 4096, page.data(), 4096);
    const std::string before = ReadAll(*g);
    g->NoteStoredBytes(0, page.data(), 16);
    g->TrustStoredBytes(true);
    for (int i = 0; i < 200; ++i) g->ReadAt(int64_t(i) * 4096, page.data(), 4096);
    EXPECT_EQ(g->KnownBytes(), 200u * 4096);
    g->BeginWriteJournal();
    {
        auto fault = failReads();
        std::vector<std::pair<int64_t, uint32_t>> pages;
        for (int i = 0; i < 200; i += 2) pages.emplace_back(int64_t(i) * 4096, 4096);
        g->KeepBeforeWrites(pages);
        std::string changed(4096, 'c');
        for (int i = 0; i < 200; i += 2) g->WriteAt(int64_t(i) * 4096, changed.data(), 4096);
    }
    EXPECT_TRUE(g->TakeBackWrites());
    // Not trusted, the handler reads what the file holds.
    g->TrustStoredBytes(false);
    EXPECT_EQ(ReadAll(*g), before);
    g->CloseFile();
    g->DeleteFile();
}

// The stored bytes of a range are copied from known ranges only when, while trusted, they hold
// every byte of it, one after the other; they follow the handler's own writes.
// A reader that lends its buffer (an index file's page reads) gets the file's bytes whether the
// known ranges took the buffer's bytes, were full and copied them, or served the read; writes and
// trims in between leave no range showing another range's or an old buffer's bytes.
TEST_F(FileLayerTest, ReadsLendingTheirBufferAlwaysGiveTheFilesBytes) {
    constexpr uint32_t unit = 4096;
    constexpr int units = 40;
    struct TCase {
        const char* Name;
        bool Trusted;
        size_t Limit;  // the known ranges' memory, in units
    };
    const TCase cases[] = {
        {"trusted, ranges trimmed often", true, 6},
        {"trusted, every range kept", true, units + 1},
        {"not trusted", false, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Handler("B.DAT");
        f->KnownLimit = c.Limit * unit;
        f->CreateFile();
        TModelledFile model{*f, {}};
        for (int i = 0; i < units; ++i)
            model.WriteAt(int64_t(i) * unit, unit, static_cast<char>('A' + i % 26));
        // The last unit is short: read past the end, it comes back short.
        model.SetEnd(int64_t(units) * unit - 100);
        f->NoteStoredBytes(0, model.Expected.data(), 16);
        f->TrustStoredBytes(c.Trusted);
        std::mt19937 random(7);
        std::vector<uint8_t> buffer;
        for (int step = 0; step < 600; ++step) {
            const int i = static_cast<int>(random() % units);
            const int64_t at = int64_t(i) * unit;
            if (random() % 4 == 0) {
                model.WriteAt(at + random() % 100, 1 + random() % 200, static_cast<char>('a' + step % 26));
                continue;
            }
            uint32_t got = 0;
            const uint8_t* bytes = f->ReadTakingBuffer(at, buffer, unit, true, got);
            const size_t expected = std::min<size_t>(unit, model.Expected.size() - size_t(at));
            ASSERT_EQ(got, expected) << "unit " << i;
            ASSERT_EQ(std::memcmp(bytes, model.Expected.data() + at, got), 0)
                << "unit " << i << ", step " << step;
            if (c.Trusted && got == unit) {
                // Just read while trusted: known now, so read again without the file.
                auto fault = FailEveryFileOperation(platform::TFileOperation::Read);
                std::string again(unit, '\0');
                f->ReadAt(at, again.data(), unit);
                ASSERT_EQ(again, model.Expected.substr(size_t(at), unit)) << "unit " << i;
            }
            ASSERT_LE(f->KnownBytes(), f->KnownLimit);
        }
        f->TrustStoredBytes(false);
        EXPECT_EQ(ReadAll(*f), model.Expected);
        f->CloseFile();
        f->DeleteFile();
    }
}

TEST_F(FileLayerTest, KnownBytesAreCopiedOnlyWhereKnownRangesCoverTheWholeRange) {
    auto f = Handler("K.DAT");
    f->CreateFile();
    const std::string start = "0123456789abcdefghij";
    f->WriteAt(0, start.data(), static_cast<uint32_t>(start.size()));
    f->NoteStoredBytes(0, start.data(), 4);
    f->TrustStoredBytes(true);
    char b[8];
    f->ReadAt(4, b, 4);   // 4..8 known
    f->ReadAt(8, b, 4);   // 8..12 known
    f->ReadAt(14, b, 4);  // 14..18 known, 12..14 not
    struct TCase {
        const char* Name;
        int64_t Offset;
        uint32_t Count;
        const char* Bytes;  // null: not copied
    } cases[] = {
        {"within one range", 5, 2, "56"},          {"across two ranges end to end", 6, 5, "6789a"},
        {"into a hole", 10, 4, nullptr},           {"past the last range", 16, 4, nullptr},
        {"before the first range", 2, 4, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out(c.Count, '?');
        const bool copied = f->CopyKnownBytes(c.Offset, c.Count, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(copied, c.Bytes != nullptr);
        if (c.Bytes != nullptr) {
            EXPECT_EQ(out, c.Bytes);
        }
    }
    std::string out(4, '?');
    f->WriteAt(7, "XY", 2);
    EXPECT_TRUE(f->CopyKnownBytes(6, 4, reinterpret_cast<uint8_t*>(out.data())));
    EXPECT_EQ(out, "6XY9");
    f->TrustStoredBytes(false);
    EXPECT_FALSE(f->CopyKnownBytes(6, 4, reinterpret_cast<uint8_t*>(out.data())));
    f->CloseFile();
    f->DeleteFile();
}

// A kept write carries the stored bytes it replaces only where the handler knows them exactly:
// trusted, known ranges over all of it, and no kept write over any of its bytes before (the known
// ranges follow kept writes, so they then hold the kept bytes, not the file's). Written, the
// kept bytes are the stored ones of the next staging.
TEST_F(FileLayerTest, KeptWritesCarryTheStoredBytesTheyReplaceOnlyWhereKnownExactly) {
    auto f = Handler("S.DAT");
    f->CreateFile();
    const std::string start = "0123456789abcdefghij";
    f->WriteAt(0, start.data(), static_cast<uint32_t>(start.size()));
    f->NoteStoredBytes(0, start.data(), 4);
    f->TrustStoredBytes(true);
    char b[8];
    f->ReadAt(0, b, 8);  // 0..8 known
    f->ReadAt(8, b, 8);  // 8..16 known, 16..20 not
    f->BeginStagedWrites(true);
    struct TWrite {
        int64_t Offset;
        const char* Bytes;
    } writes[] = {
        {0, "AB"},    // known: "01"
        {1, "CD"},    // over the kept write at 0: none
        {4, "WXYZ"},  // known: "4567"
        {4, "wxyz"},  // the same range again: none
        {10, "QQ"},   // known: "ab"
        {15, "RR"},   // 16 is not known: none
        {22, "TT"},   // past the end: none
    };
    for (const TWrite& w : writes) f->WriteAt(w.Offset, w.Bytes, static_cast<uint32_t>(std::strlen(w.Bytes)));
    std::vector<TFileHandler::TStagedWrite> images;
    std::vector<TFileHandler::TStagedWrite> kept = f->TakeStagedWrites(&images);
    EXPECT_EQ(kept.size(), std::size(writes));
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& i : images) got.emplace_back(i.Offset, std::string(i.Bytes.begin(), i.Bytes.end()));
    const std::vector<std::pair<int64_t, std::string>> expected = {{0, "01"}, {4, "4567"}, {10, "ab"}};
    EXPECT_EQ(got, expected);
    // The file holds what it held.
    std::string stored(20, '?');
    f->ReadStoredAt(0, stored.data(), 20);
    EXPECT_EQ(stored, start);

    // Written, the kept bytes are what the next staging knows as stored.
    f->WriteStagedWrites(std::move(kept));
    f->BeginStagedWrites(true);
    f->WriteAt(4, "4567", 4);
    f->TakeStagedWrites(&images);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(std::string(images[0].Bytes.begin(), images[0].Bytes.end()), "wxyz");

    // Without the trust nothing is known.
    f->TrustStoredBytes(false);
    f->BeginStagedWrites(true);
    f->WriteAt(0, "ab", 2);
    f->TakeStagedWrites(&images);
    EXPECT_TRUE(images.empty());
    f->CloseFile();
    f->DeleteFile();
}

// A kept write over bytes the handler knows is cut to the parts that change them, each with the
// bytes it replaces: parts a small gap apart stay one, a write of the stored bytes keeps nothing,
// and reads, the known ranges and the file once written all hold the whole write.
TEST_F(FileLayerTest, KeptWritesOverKnownBytesKeepOnlyThePartsThatChange) {
    auto f = Handler("C.DAT");
    f->CreateFile();
    const std::string start(3 * TFileHandler::KeptWriteGap, '.');
    f->WriteAt(0, start.data(), static_cast<uint32_t>(start.size()));
    f->NoteStoredBytes(0, start.data(), 4);
    f->TrustStoredBytes(true);
    std::string expected = start;
    auto read = [&](int64_t at, size_t count) {
        std::string out(count, '?');
        f->ReadAt(at, out.data(), static_cast<uint32_t>(count));
        return out;
    };
    // All known now, as two ranges end to end at 6000.
    EXPECT_EQ(read(0, 6000), start.substr(0, 6000));
    EXPECT_EQ(read(6000, start.size() - 6000), start.substr(6000));
    f->BeginStagedWrites();
    struct TCase {
        const char* Name;
        int64_t Offset;
        size_t Length;
        std::vector<std::pair<size_t, std::string>> Changes;  // within the write
        std::vector<std::pair<int64_t, size_t>> Kept;         // offset, length
    };
    const size_t gap = TFileHandler::KeptWriteGap;
    const TCase cases[] = {
        {"the stored bytes again", 100, 200, {}, {}},
        {"one change, cut to its eight-byte words", 1000, 300, {{21, "ab"}}, {{1016, 8}}},
        {"changes a small gap apart, one part", 2000, 1000, {{0, "x"}, {900, "yz"}}, {{2000, 904}}},
        {"changes a large gap apart, two parts, over both known ranges",
         int64_t(gap) + 104,
         gap + 96,
         {{0, "p"}, {gap + 90, "qrs"}},
         {{int64_t(gap) + 104, 8}, {int64_t(gap) + 104 + int64_t(gap) + 88, 8}}},
        {"a change in the last bytes, cut at the byte", 9000, 13, {{11, "t"}}, {{9011, 1}}},
    };
    size_t expectedKept = 0;
    for (const TCase& c : cases) {
        std::string bytes = expected.substr(size_t(c.Offset), c.Length);
        for (const auto& [at, text] : c.Changes) bytes.replace(at, text.size(), text);
        expected.replace(size_t(c.Offset), c.Length, bytes);
        f->WriteAt(c.Offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
        expectedKept += c.Kept.size();
    }
    // Reads see every write, whether from the known ranges or from the file under the kept parts.
    EXPECT_EQ(read(0, expected.size()), expected);
    std::vector<TFileHandler::TStagedWrite> images;
    std::vector<TFileHandler::TStagedWrite> kept = f->TakeStagedWrites(&images);
    ASSERT_EQ(kept.size(), expectedKept);
    ASSERT_EQ(images.size(), expectedKept);
    size_t k = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [offset, length] : c.Kept) {
            EXPECT_EQ(kept[k].Offset, offset);
            EXPECT_EQ(std::string(kept[k].Bytes.begin(), kept[k].Bytes.end()),
                      expected.substr(size_t(offset), length));
            EXPECT_EQ(images[k].Offset, offset);
            EXPECT_EQ(std::string(images[k].Bytes.begin(), images[k].Bytes.end()),
                      start.substr(size_t(offset), length));
            ++k;
        }
    }
    f->WriteStagedWrites(std::move(kept));
    std::string stored(expected.size(), '?');
    f->ReadStoredAt(0, stored.data(), static_cast<uint32_t>(stored.size()));
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(read(0, expected.size()), expected);
    f->CloseFile();
    f->DeleteFile();
}

// The changed parts of two byte strings against the rule they are cut by: the eight-byte words
// (and last few bytes) that differ, joined where fewer than `gap` bytes apart.
// Noting appends: writes past the length at the start go to the file at once and are noted as
// ranges with the checksums of their bytes (joined where one follows another); a write reaching
// across that length is kept up to it and appended from it; a write over bytes appended before
// makes the checksums stale; a cut puts the file back to its length at the start.
TEST_F(FileLayerTest, NotedAppendsGoToTheFileAtOnceWithTheirChecksums) {
    auto f = Handler("A.DAT");
    f->CreateFile();
    const std::string start(1000, '.');
    f->WriteAt(0, start.data(), static_cast<uint32_t>(start.size()));
    auto sum = [](const std::string& bytes) {
        return JournalAppendSum(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    struct TWrite {
        int64_t Offset;
        std::string Bytes;
    };
    struct TCase {
        const char* Name;
        std::vector<TWrite> Writes;
        std::vector<TFileHandler::TAppendedRange> Ranges;  // the sums are of the file's bytes
        bool Exact;
        size_t Kept;  // kept writes
    };
    const std::string a(300, 'a'), b(200, 'b'), c(100, 'c');
    const TCase cases[] = {
        {"one after another, joined", {{1000, a}, {1300, b}}, {{1000, 500, 0}}, true, 0},
        {"apart, two ranges", {{1000, a}, {1400, b}}, {{1000, 300, 0}, {1400, 200, 0}}, true, 0},
        {"across the length: kept up to it", {{900, a}}, {{1000, 200, 0}}, true, 1},
        {"over bytes appended before", {{1000, a}, {1100, c}}, {{1000, 300, 0}, {1100, 100, 0}}, false, 0},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        f->BeginStagedWrites(false, true);
        EXPECT_EQ(f->StagedBaseLength(), 1000);
        int announced = 0;
        f->BeforeFirstAppend = [&] { ++announced; };
        std::string expected = start;
        for (const TWrite& w : t.Writes) {
            f->WriteAt(w.Offset, w.Bytes.data(), static_cast<uint32_t>(w.Bytes.size()));
            if (expected.size() < w.Offset + w.Bytes.size()) expected.resize(w.Offset + w.Bytes.size(), '\0');
            expected.replace(static_cast<size_t>(w.Offset), w.Bytes.size(), w.Bytes);
        }
        EXPECT_EQ(announced, 1);
        // What the file holds: everything past the length at the start, nothing kept before it.
        const std::string stored = ReadNativeFile(root / "A.DAT");
        EXPECT_EQ(stored.size(), expected.size());
        EXPECT_EQ(stored.substr(0, 1000), start);
        EXPECT_EQ(stored.substr(1000), expected.substr(1000));
        std::vector<TFileHandler::TAppendedRange> ranges;
        EXPECT_EQ(f->TakeAppendedRanges(ranges), t.Exact);
        ASSERT_EQ(ranges.size(), t.Ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].Offset, t.Ranges[i].Offset);
            EXPECT_EQ(ranges[i].Length, t.Ranges[i].Length);
            if (t.Exact) {
                EXPECT_EQ(ranges[i].Sum, sum(expected.substr(static_cast<size_t>(ranges[i].Offset),
                                                             static_cast<size_t>(ranges[i].Length))));
            }
        }
        EXPECT_EQ(f->TakeStagedWrites().size(), t.Kept);
        // A commit that fails before its journal: the file as it was.
        EXPECT_TRUE(f->CutStagedAppends());
        EXPECT_EQ(ReadNativeFile(root / "A.DAT"), start);
        EXPECT_EQ(f->StagedBaseLength(), -1);
        f->DropStagedWrites();
    }
}

// Bytes of a file as stored, and as changed by up to changes - 1 runs of every length (up to
// shortRun or longRun bytes, alike often), some far apart, some side by side.
std::pair<std::string, std::string> RandomlyChangedBytes(std::mt19937& random, size_t size, int changes,
                                                         size_t shortRun, size_t longRun) {
    std::string stored(size, '\0');
    for (char& c : stored) c = static_cast<char>(random() % 4);
    std::string now = stored;
    const int count = static_cast<int>(random() % static_cast<unsigned>(changes));
    for (int c = 0; c < count && size > 0; ++c) {
        const size_t at = random() % size;
        const size_t length = std::min<size_t>(size - at, 1 + random() % (random() % 2 ? shortRun : longRun));
        for (size_t i = at; i < at + length; ++i) now[i] = static_cast<char>(now[i] ^ (1 + random() % 3));
    }
    return {stored, now};
}

TEST(ChangedSpansTest, CutsAtTheWordsThatDifferAndJoinsSmallGaps) {
    auto reference = [](const std::string& now, const std::string& stored, size_t gap) {
        std::vector<std::pair<size_t, size_t>> spans;
        for (size_t at = 0; at < now.size();) {
            const size_t step = at + 8 <= now.size() ? 8 : 1;
            if (now.compare(at, step, stored, at, step) != 0) {
                if (!spans.empty() && at - spans.back().second < gap)
                    spans.back().second = at + step;
                else
                    spans.emplace_back(at, at + step);
            }
            at += step;
        }
        return spans;
    };
    std::vector<std::pair<size_t, size_t>> spans;
    // The edges by hand: changes in the last few bytes alone, in the first and last word, in one
    // word, and changed words exactly a gap apart or closer.
    struct TCase {
        size_t Size;
        std::vector<size_t> Changed;
        size_t Gap;
    };
    const TCase cases[] = {
        {5, {4}, 64},
        {13, {3, 12}, 64},
        {13, {12}, 9},
        {16, {9, 14}, 64},
        {4096, {0, 4095}, TFileHandler::KeptWriteGap},
        {8200, {0, 8199}, TFileHandler::KeptWriteGap},
        {200, {7, 72}, 64},
        {200, {7, 71}, 64},
        {200, {0, 8, 80, 150}, 64},
        {9, {8}, 9},
        {4100, {4096, 4099}, 64},
        {64, {}, 64},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.Size << ", gap " << c.Gap);
        std::string stored(c.Size, 'a'), now = stored;
        for (size_t at : c.Changed) now[at] = 'b';
        ChangedSpans(reinterpret_cast<const uint8_t*>(now.data()),
                     reinterpret_cast<const uint8_t*>(stored.data()), c.Size, c.Gap, spans);
        EXPECT_EQ(spans, reference(now, stored, c.Gap));
    }
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const size_t size = random() % 5000;
        const auto [stored, now] = RandomlyChangedBytes(random, size, 6, 3, 700);
        for (size_t gap : {size_t{9}, size_t{64}, TFileHandler::KeptWriteGap}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", size " << size << ", gap " << gap);
            ChangedSpans(reinterpret_cast<const uint8_t*>(now.data()),
                         reinterpret_cast<const uint8_t*>(stored.data()), size, gap, spans);
            ASSERT_EQ(spans, reference(now, stored, gap));
        }
    }
}

// A commit notes the parts of a write that change the file fine-grained and writes them joined
// across shorter runs of unchanged bytes: the parts joined are the ones the coarser cut gives, so
// no changed byte is left out of the writes and no long unchanged run is written.
TEST(ChangedSpansTest, JoiningFinePartsGivesTheCoarseParts) {
    using TSpans = std::vector<std::pair<size_t, size_t>>;
    TSpans joined;
    struct TCase {
        TSpans Parts;
        size_t Gap;
        TSpans Expected;
    };
    const TCase cases[] = {
        {{}, 64, {}},
        {{{8, 16}}, 64, {{8, 16}}},
        // Exactly a gap apart stays apart; one byte closer is joined.
        {{{0, 8}, {72, 80}}, 64, {{0, 8}, {72, 80}}},
        {{{0, 8}, {71, 80}}, 64, {{0, 80}}},
        // The first and the last of three far apart, the middle one close to the last.
        {{{0, 8}, {5000, 5008}, {5100, 5101}}, 4096, {{0, 8}, {5000, 5101}}},
        {{{0, 8}, {4000, 4008}, {8000, 8008}}, 4096, {{0, 8008}}},
    };
    for (const TCase& c : cases) {
        JoinChangedSpans(c.Parts.data(), c.Parts.size(), c.Gap, joined);
        EXPECT_EQ(joined, c.Expected);
    }
    std::mt19937 random(11);
    TSpans fine, coarse;
    for (int round = 0; round < 300; ++round) {
        const size_t size = random() % 20000;
        const auto [stored, now] = RandomlyChangedBytes(random, size, 12, 9, 300);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", size " << size);
        const auto* n = reinterpret_cast<const uint8_t*>(now.data());
        const auto* s = reinterpret_cast<const uint8_t*>(stored.data());
        ChangedSpans(n, s, size, 64, fine);
        ChangedSpans(n, s, size, TFileHandler::KeptWriteGap, coarse);
        JoinChangedSpans(fine.data(), fine.size(), TFileHandler::KeptWriteGap, joined);
        ASSERT_EQ(joined, coarse);
    }
}

// What a settled handler (a shared lock keeps writers out) reads becomes known when the trust
// begins, so that the journal of an edit that follows its search needs no read of what the search
// read; only while the header is seen unchanged in between, and only the last few small reads.
// Reads that fail show which writes still read their before-images.
TEST_F(FileLayerTest, ReadsWhileSettledServeTheJournalOfTheEditThatFollows) {
    auto failReads = [] { return FailEveryFileOperation(platform::TFileOperation::Read); };
    const std::string start = "01234567" + std::string(TFileHandler::MaxSettledRead + 64, '.');
    struct TCase {
        const char* Name;
        // Runs while settled, after the read of "4567" at 4.
        std::function<void(TFileHandler& f)> Settled;
        // Runs after the settling ended; `other` is a second handler of the same file.
        std::function<void(TFileHandler& f, TFileHandler& other)> Between;
        bool FromMemory;  // whether the journal's image of 4..8 needs no read
    };
    auto nothing = [](TFileHandler&, TFileHandler&) {};
    auto noRead = [](TFileHandler&) {};
    const std::vector<TCase> cases = {
        {"unchanged", noRead, nothing, true},
        {"header read again unchanged", noRead,
         [](TFileHandler& f, TFileHandler&) { f.NoteStoredBytes(0, "0123", 4); }, true},
        {"another writer, header read again", noRead,
         [](TFileHandler& f, TFileHandler& other) {
             other.WriteAt(4, "wxyz", 4);
             other.WriteAt(0, "ABCD", 4);
             f.NoteStoredBytes(0, "ABCD", 4);
         },
         false},
        {"own write of the range", noRead, [](TFileHandler& f, TFileHandler&) { f.WriteAt(5, "ab", 2); },
         false},
        {"truncated", noRead,
         [](TFileHandler& f, TFileHandler&) {
             f.SeekFile(0, 64);
             f.TruncateFile();
         },
         false},
        {"more small reads since than are kept",
         [](TFileHandler& f) {
             char b[4];
             for (size_t k = 0; k < TFileHandler::MaxSettledReads; ++k) f.ReadAt(8 + 4 * int64_t(k), b, 4);
         },
         nothing, false},
        {"a large read since is not kept in place of it",
         [](TFileHandler& f) {
             std::string b(TFileHandler::MaxSettledRead + 1, '\0');
             f.ReadAt(8, b.data(), static_cast<uint32_t>(b.size()));
         },
         nothing, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = Handler("S.DAT");
        f->CreateFile();
        Write(*f, start);
        f->CloseFile();
        f->OpenFile();
        auto other = Handler("S.DAT");
        other->OpenFile();
        f->NoteStoredBytes(0, "0123", 4);
        f->SettleStoredBytes(true);
        char buf[5] = {};
        f->ReadAt(4, buf, 4);
        c.Settled(*f);
        f->SettleStoredBytes(false);
        EXPECT_EQ(f->KnownRangeCount(), 0u);  // kept aside, not known yet
        c.Between(*f, *other);
        const std::string before = ReadAll(*other);
        f->TrustStoredBytes(true);
        f->BeginWriteJournal();
        if (c.FromMemory) {
            auto fault = failReads();
            f->WriteAt(4, "JJ", 2);
        } else {
            {
                auto fault = failReads();
                EXPECT_EQ(CodeOf([&] { f->WriteAt(4, "JJ", 2); }), DBE_WRITEERR);
            }
            f->WriteAt(4, "JJ", 2);
        }
        EXPECT_TRUE(f->TakeBackWrites());
        EXPECT_EQ(ReadAll(*other), before);
        other->CloseFile();
        f->CloseFile();
        f->DeleteFile();
    }

    // A large read is not kept, and neither is any read of a handler that is not settled.
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "large read" : "not settled");
        auto f = Handler("S.DAT");
        f->CreateFile();
        Write(*f, start);
        f->NoteStoredBytes(0, "0123", 4);
        f->SettleStoredBytes(settled);
        std::string b(settled ? TFileHandler::MaxSettledRead + 1 : 4, '\0');
        f->ReadAt(4, b.data(), static_cast<uint32_t>(b.size()));
        f->SettleStoredBytes(false);
        f->TrustStoredBytes(true);
        f->BeginWriteJournal();
        {
            auto fault = failReads();
            EXPECT_EQ(CodeOf([&] { f->WriteAt(4, "JJ", 2); }), DBE_WRITEERR);
        }
        f->EndWriteJournal();
        f->CloseFile();
        f->DeleteFile();
    }

    // While settled, ranges known from an earlier trust serve reads.
    auto f = Handler("S.DAT");
    f->CreateFile();
    Write(*f, start);
    f->NoteStoredBytes(0, "0123", 4);
    f->TrustStoredBytes(true);
    char buf[5] = {};
    f->ReadAt(4, buf, 4);
    f->TrustStoredBytes(false);
    f->SettleStoredBytes(true);
    std::memset(buf, 0, sizeof buf);
    {
        auto fault = failReads();
        f->ReadAt(4, buf, 4);
    }
    EXPECT_STREQ(buf, "4567");
    f->CloseFile();
    f->DeleteFile();
}

TEST_F(FileLayerTest, ReadOnlyByAttributeAndBySharing) {
    std::string path = root.WriteFile("RO.DAT", "locked");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    auto ro = Handler("RO.DAT");
    ro->OpenFile();
    EXPECT_TRUE(ro->ReadOnly);
    EXPECT_TRUE(ro->ReadOnlyByAttribute);
    EXPECT_EQ(CodeOf([&] { Write(*ro, "x"); }), DBE_WRITEERR);
    EXPECT_EQ(ReadAll(*ro), "locked");
    ro->CloseFile();
    chmod(path.c_str(), 0644);

    root.WriteFile("DW.DAT", "shared");
    // Another handle reads and denies writing to everybody else.
    platform::HANDLE other = platform::CreateFile("D:\\DW.DAT", platform::GENERIC_READ,
                                                  platform::FILE_SHARE_READ, platform::OPEN_EXISTING, 0);
    ASSERT_NE(other, platform::INVALID_HANDLE_VALUE);
    auto dw = Handler("DW.DAT");
    dw->OpenFile();
    EXPECT_TRUE(dw->ReadOnly);
    EXPECT_FALSE(dw->ReadOnlyByAttribute);
    dw->CloseFile();
    platform::CloseHandle(other);
    dw->OpenFile();
    EXPECT_FALSE(dw->ReadOnly);
    dw->CloseFile();
}

TEST_F(FileLayerTest, ShortReadsAndFailedWrites) {
    auto f = Handler("IO.DAT");
    f->CreateFile();
    Write(*f, "abc");
    char buf[8];
    EXPECT_EQ(CodeOf([&] { f->ReadAt(1, buf, 8); }), DBE_READERR);
    EXPECT_EQ(f->ReadAt(1, buf, 8, true), 2u);
    EXPECT_EQ(f->ReadAt(3, buf, 8, true), 0u);
    {
        platform::TScopedFileFault fault(
            [](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                platform::TFileFault result;
                if (op == platform::TFileOperation::Write) {
                    result.Error = platform::ERROR_DISK_FULL;
                    result.Limit = 1;
                }
                return result;
            });
        try {
            f->WriteAt(0, "xyz", 3);
            FAIL();
        } catch (const EDbEngineError& e) {
            EXPECT_EQ(e.ErrorCode, DBE_WRITEERR);
            EXPECT_EQ(e.ErrorTable, "D:\\IO.DAT");
            EXPECT_EQ(e.Message, "Engine Error # 9218 Error writing to the table 'D:\\IO.DAT'");
        }
    }
    {
        platform::TScopedFileFault fault(
            [](platform::TFileOperation op, const std::string&, int64_t, uint32_t) {
                platform::TFileFault result;
                if (op == platform::TFileOperation::Flush) result.Error = platform::ERROR_IO_DEVICE;
                return result;
            });
        EXPECT_EQ(CodeOf([&] { f->FlushFile(); }), DBE_WRITEERR);
    }
    f->FlushFile();
    f->CloseFile();
    // No file held.
    EXPECT_EQ(CodeOf([&] { f->ReadBuffer(buf, 1); }), DBE_READERR);
    EXPECT_EQ(CodeOf([&] { f->WriteBuffer("x", 1); }), DBE_WRITEERR);
    EXPECT_EQ(f->SeekFile(0, 5), 0);
    EXPECT_EQ(f->GetFileSize(), 0);
    EXPECT_FALSE(f->LockFileRange(true, 0, 1));
    f->FlushFile();
}

TEST_F(FileLayerTest, TemporaryPhysicalFileIsRemovedAtItsLastClose) {
    root.WriteFile("TMP1.DAT", "scratch");
    auto a = Handler("TMP1.DAT", false, false, true);
    auto b = Handler("TMP1.DAT", false, false, true);
    a->OpenFile();
    b->OpenFile();
    a->CloseFile();
    EXPECT_EQ(ReadNativeFile(root / "TMP1.DAT"), "scratch");
    b->CloseFile();
    EXPECT_FALSE(Handler("TMP1.DAT")->FileExists());
}

// Inflates concatenated zlib streams one by one; the sizes of the inflated streams.
std::vector<size_t> InflateStreams(const std::string& data, std::string& out) {
    std::vector<size_t> sizes;
    size_t pos = 0;
    while (pos < data.size()) {
        z_stream s{};
        inflateInit(&s);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
        s.avail_in = static_cast<uInt>(data.size() - pos);
        std::string chunk(1 << 17, '\0');
        s.next_out = reinterpret_cast<Bytef*>(chunk.data());
        s.avail_out = static_cast<uInt>(chunk.size());
        int rc = inflate(&s, Z_FINISH);
        size_t produced = chunk.size() - s.avail_out;
        pos += (data.size() - pos) - s.avail_in;
        inflateEnd(&s);
        if (rc != Z_STREAM_END) return {};
        out.append(chunk.data(), produced);
        sizes.push_back(produced);
    }
    return sizes;
}

TEST_F(FileLayerTest, CopiesWithProgressAndCompression) {
    std::vector<int> reports;
    auto progress = [&](void* data, int percent) {
        EXPECT_EQ(data, &reports);
        reports.push_back(percent);
    };
    // An empty file: nothing written, no progress.
    auto empty = Handler("EMPTY.DAT");
    empty->CreateFile();
    empty->CopyToFile("D:\\EMPTY2.DAT", true, 10, progress, &reports);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ReadNativeFile(root / "EMPTY2.DAT"), "");
    empty->CloseFile();

    // Ten chunks of 64 KiB and a bit: progress each time it has grown by 25.
    std::string content;
    for (int i = 0; i < 10 * 65536 + 100; ++i) content += static_cast<char>('a' + i % 23);
    root.WriteFile("BIG.DAT", content);
    auto big = Handler("BIG.DAT");
    big->OpenFile();
    big->CopyToFile("D:\\BIG2.DAT", false, 25, progress, &reports);
    EXPECT_EQ(reports, (std::vector<int>{29, 59, 89}));
    EXPECT_EQ(ReadNativeFile(root / "BIG2.DAT"), content);
    // The destination stays listed without handles until it is opened again.
    TAbstractFile* dest = EngineFileList()->Find("D:\\BIG2.DAT", false);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->HandleCount, 0);

    reports.clear();
    big->CopyToFile("D:\\BIG3.DAT", true, 0, progress, &reports);
    EXPECT_EQ(reports.size(), 11u);  // step 0: a report after every chunk
    std::string inflated;
    auto sizes = InflateStreams(ReadNativeFile(root / "BIG3.DAT"), inflated);
    ASSERT_EQ(sizes.size(), 11u);
    EXPECT_EQ(sizes.front(), 65536u);
    EXPECT_EQ(sizes.back(), 100u);
    EXPECT_EQ(inflated, content);

    // Exactly one chunk: the second, empty read ends the copy and writes nothing.
    root.WriteFile("ONE.DAT", content.substr(0, 65536));
    auto one = Handler("ONE.DAT");
    one->OpenFile();
    one->CopyToFile("D:\\ONE2.DAT", true, 1, nullptr, nullptr);
    inflated.clear();
    EXPECT_EQ(InflateStreams(ReadNativeFile(root / "ONE2.DAT"), inflated).size(), 1u);
    one->CloseFile();

    // Copy from a named file into this one, from position 0 without truncating first.
    root.WriteFile("SMALL.DAT", "xyz");
    big->CopyFromFile("D:\\SMALL.DAT", false, 10, nullptr, nullptr);
    EXPECT_EQ(ReadAll(*big).substr(0, 5), "xyzde");
    EXPECT_EQ(big->GetFileSize(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(CodeOf([&] { big->CopyFromFile("D:\\NONE.DAT", false, 10, nullptr, nullptr); }), DBE_OSENOENT);
    big->CloseFile();

    // Memory to memory.
    auto mem = Handler("M.DAT", true);
    mem->CreateFile();
    Write(*mem, "memory");
    mem->CopyToFile("M2.DAT", false, 10, nullptr, nullptr);
    mem->CloseFile();
    auto mem2 = Handler("M2.DAT", true);
    mem2->OpenFile();
    EXPECT_EQ(ReadAll(*mem2), "memory");
    mem2->CloseFile();
}

TEST_F(FileLayerTest, FileListIsBoundToTheEngine) {
    FinalizeEngine();
    EXPECT_EQ(EngineFileList(), nullptr);
    auto f = Handler("X.DAT", true);
    EXPECT_EQ(CodeOf([&] { f->CreateFile(); }), DBE_NOTINITIALIZED);
    InitializeEngine();
    f->CreateFile();
    f->CloseFile();
    EXPECT_TRUE(f->FileExists());
}

}  // namespace
}  // namespace dbengine
