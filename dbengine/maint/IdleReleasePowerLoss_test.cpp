// A process that edits a shared table under the setting that forces writes to the disk keeps the
// table's locks and its edit's spent journal after the edit; once the process sits idle, its keeper thread
// cuts the journal and lets the locks go, by the keeper's own clock (no test policy: the file-fault hook set
// here only notes what is done). A power loss at any point of that release leaves a table that opens without
// repair, verifies clean and holds the edit whole, and the next writer goes on. A power loss keeps of every
// file what its last flush put on the disk and, of the writes and cuts made since, those in any order the
// disk chose: each point is tried with none of them, all, the first k, all but one and one alone (the
// folder's entries are taken to reach the disk at once).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/file/FileList.h"
#include "dbengine/session/DataSession.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/LockKeeper.h"
#include "dbengine/testsupport/NameSerialMemo.h"
#include "dbengine/testsupport/TableFixture.h"
#include "dbengine/util/Coding.h"
#include "framework/core/Seams.h"
#include "platform/Files.h"
#include "platform/testsupport/ChildProcess.h"

namespace dbengine {
namespace {

class IdleReleasePowerLossTest : public testsupport::TableFixture,
                                 protected testsupport::NameSerialMemoEdits {
protected:
    // One file operation on the table's folder: 'W' a write (with the bytes it put down), 'T' a
    // cut to Position, 'F' a flush, 'X' a delete, 'O' an open that may create (Position: its
    // disposition); 'E' marks the edit's end (the operations after it are the release's).
    struct TOperation {
        char Kind;
        std::string File;
        int64_t Position = 0;
        std::string Bytes;
    };
    using TFolderFiles = std::map<std::string, std::string>;
    // Name -> Count and memo.
    using TContents = std::map<std::string, std::pair<int32_t, std::string>>;

    void SetUp() override {
        TableFixture::SetUp();
        framework::SetSleepHandler({});
        CreateTableFrom("K", Definition(true));
        TDataCursor c(Database);
        c.SetTableName("K");
        c.OpenCursor();
        for (int32_t i = 1; i <= 12; ++i) Insert(c, "R" + std::to_string(i), i, Start);
    }
    void TearDown() override {
        lockkeeper::SetIdleRelease(std::chrono::milliseconds(5));
        TableFixture::TearDown();
    }

    // A record with Count `count` and, every third Count, a memo; noted in `contents`.
    static void Insert(TDataCursor& c, const std::string& name, int32_t count, TContents& contents) {
        const std::string memo =
            count % 3 == 0 ? MemoOf(name, count, 900 + static_cast<size_t>(count) * 50) : "";
        std::vector<uint8_t> b(c.GetRecordSize());
        c.ClearRecordBuffer(b.data());
        PutText(c, 1, b.data(), name);
        uint8_t v[4];
        PutInt32(v, count);
        c.PutField(2, b.data(), v, false, false);
        if (!memo.empty()) PutMemo(c, b.data(), memo);
        c.InsertRecord(b.data(), false);
        contents[name] = {count, memo};
    }

    TFolderFiles Folder() const {
        TFolderFiles files;
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            files[e.path().filename().string()] = Bytes(e.path().filename().string());
        return files;
    }
    void PutFolder(const TFolderFiles& files) {
        for (const auto& e : std::filesystem::directory_iterator(Root.Path()))
            std::filesystem::remove(e.path());
        for (const auto& [name, bytes] : files) {
            std::ofstream out(Root / name, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // In a child with an engine state of its own, its writes forced to the disk: one insert, then
    // idle until the keeper thread has let the kept locks go. The operations of both on the
    // table's folder, in order, with the edit's end marked.
    std::vector<TOperation> Trace() {
        platform::testsupport::TTempFolder traceFolder;
        const std::string tracePath = traceFolder / "trace";
        const std::string folder = Root.Path() + "/";
        const int status = platform::testsupport::RunInChildProcess([&] {
            std::ofstream out(tracePath, std::ios::binary);
            std::mutex guard;
            auto put = [&](char kind, const std::string& file, int64_t position, const std::string& bytes) {
                const uint32_t sizes[2] = {static_cast<uint32_t>(file.size()),
                                           static_cast<uint32_t>(bytes.size())};
                out.put(kind);
                out.write(reinterpret_cast<const char*>(sizes), sizeof sizes);
                out.write(reinterpret_cast<const char*>(&position), sizeof position);
                out << file << bytes;
                out.flush();
            };
            // A write's bytes, and whether an open made its file, are read at the next operation
            // (the hook is asked before each).
            std::optional<TOperation> last;
            auto settle = [&] {
                if (!last) return;
                const std::string path = folder + last->File;
                if (last->Kind == 'W') {
                    std::ifstream in(path, std::ios::binary);
                    std::string bytes(last->Bytes.size(), '\0');
                    in.seekg(last->Position);
                    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
                    put('W', last->File, last->Position, bytes);
                } else if (last->Kind == 'O' && std::filesystem::exists(path)) {
                    put('O', last->File, last->Position, {});
                }
                last.reset();
            };
            platform::SetFileFaultHook([&](platform::TFileOperation op, const std::string& native,
                                           int64_t position, uint32_t count) {
                using Op = platform::TFileOperation;
                std::lock_guard<std::mutex> lock(guard);
                settle();
                if (!native.starts_with(folder)) return platform::TFileFault{};
                const std::string file = native.substr(folder.size());
                if (op == Op::Write)
                    last = TOperation{'W', file, position, std::string(count, '\0')};
                else if (op == Op::SetEndOfFile)
                    put('T', file, position, {});
                else if (op == Op::Flush)
                    put('F', file, 0, {});
                else if (op == Op::Delete)
                    put('X', file, 0, {});
                else if (op == Op::Open && position != platform::OPEN_EXISTING)
                    last = TOperation{'O', file, position, {}};
                else if (op == Op::Rename)
                    put('R', file, 0, {});
                return platform::TFileFault{};
            });
            FreeEngineFileList();
            CreateEngineFileList();
            auto* session = new TDataSession(false);  // the child ends with _exit: nothing is freed
            session->ForceBufferFlush = true;
            TDataDirectory* db = session->OpenDataDirectory("D:\\", "D:\\", false);
            auto* c = new TDataCursor(db);
            c->SetTableName("K");
            c->OpenCursor();
            TContents ignored;
            Insert(*c, "H", 3, ignored);
            const bool kept = c->GetTable()->KeepsLocks();
            {
                std::lock_guard<std::mutex> lock(guard);
                settle();
                put('E', {}, kept ? 1 : 0, {});
            }
            // The keeper's own release, by its clock: nothing here asks for it.
            while (c->GetTable()->KeepsLocks()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(guard);
            settle();
            return 0;
        });
        EXPECT_EQ(status, 0);
        std::vector<TOperation> trace;
        std::ifstream in(tracePath, std::ios::binary);
        for (char kind; in.get(kind);) {
            uint32_t sizes[2];
            TOperation o;
            o.Kind = kind;
            in.read(reinterpret_cast<char*>(sizes), sizeof sizes);
            in.read(reinterpret_cast<char*>(&o.Position), sizeof o.Position);
            o.File.resize(sizes[0]);
            o.Bytes.resize(sizes[1]);
            in.read(o.File.data(), sizes[0]);
            in.read(o.Bytes.data(), sizes[1]);
            trace.push_back(std::move(o));
        }
        return trace;
    }

    static void ApplyTo(std::optional<std::string>& file, const TOperation& o) {
        if (o.Kind == 'X') {
            file.reset();
        } else if (o.Kind == 'W') {
            if (!file) file = std::string();
            const size_t end = static_cast<size_t>(o.Position) + o.Bytes.size();
            if (file->size() < end) file->resize(end, '\0');
            file->replace(static_cast<size_t>(o.Position), o.Bytes.size(), o.Bytes);
        } else if (o.Kind == 'T' && file) {
            file->resize(static_cast<size_t>(o.Position), '\0');
        }
    }

    // The table as the folder holds it: opened as any open does (every header check, a journal
    // left played back), every record with its memo walked in the primary order, the walk as
    // long as the record count; what is wrong goes to `shown`.
    TContents Contents(std::string& shown) {
        TContents contents;
        try {
            TDataCursor c(Database);
            c.SetTableName("K");
            c.OpenCursor();
            std::vector<uint8_t> b(c.GetRecordSize());
            c.SetToBegin();
            int32_t walked = 0;
            for (TEngineErrorCode code; (code = c.GetNextRecord(b.data())) != DBE_EOF; ++walked) {
                if (code != 0) {
                    shown += "error " + std::to_string(code) + " walking; ";
                    break;
                }
                contents[TextOf(c, 1, b.data())] = {IntegerOf(c, 2, b.data()), ReadMemo(c, 3, b.data())};
            }
            if (walked != c.GetTableRecordCount())
                shown += std::to_string(walked) + " walked, " + std::to_string(c.GetTableRecordCount()) +
                         " counted; ";
        } catch (const EDbEngineError& e) {
            shown += e.what();
        }
        return contents;
    }

    TContents Start;
};

// The release is the journal's cut and its flush: the points are before either (the journal whole
// on the disk, played back over the edit made), with the cut and without it, and after both.
TEST_F(IdleReleasePowerLossTest, APowerLossAnywhereInTheKeepersIdleReleaseLeavesTheEditWhole) {
    const TFolderFiles startFolder = Folder();
    TContents after = Start;
    after["H"] = {3, MemoOf("H", 3, 900 + 3 * 50)};
    int states = 0;
    const std::vector<TOperation> trace = Trace();
    ASSERT_FALSE(trace.empty());
    size_t edited = trace.size();
    for (size_t i = 0; i < trace.size() && edited == trace.size(); ++i)
        if (trace[i].Kind == 'E') edited = i;
    ASSERT_LT(edited, trace.size()) << "the edit did not end";
    ASSERT_EQ(trace[edited].Position, 1) << "the edit's locks were not kept";
    bool cut = false;
    for (size_t i = edited + 1; i < trace.size(); ++i) {
        EXPECT_NE(trace[i].Kind, 'R') << "a rename in the release";
        cut = cut || (trace[i].Kind == 'T' && trace[i].File.ends_with(".JNL"));
    }
    EXPECT_TRUE(cut) << "the release did not cut the spent journal";
    // What each file holds on the disk for sure, and the writes and cuts made since its last
    // flush.
    std::map<std::string, std::optional<std::string>> durable;
    for (const auto& [name, bytes] : startFolder) durable[name] = bytes;
    std::vector<std::pair<std::string, TOperation>> pending;
    std::set<size_t> tried;
    for (size_t at = 0; at <= trace.size(); ++at) {
        // Every point from the edit's end on: only the release follows.
        if (at > edited) {
            SCOPED_TRACE("power lost before operation " + std::to_string(at) + " of " +
                         std::to_string(trace.size()) + " (the release's from " + std::to_string(edited + 1) +
                         ")");
            std::vector<std::vector<bool>> picks;
            const size_t k = pending.size();
            for (size_t j = 0; j <= k; ++j) {
                std::vector<bool> p(k, false);
                for (size_t i = 0; i < j; ++i) p[i] = true;
                picks.push_back(p);
            }
            for (size_t j = 0; j < k; ++j) {
                std::vector<bool> but(k, true), alone(k, false);
                but[j] = false;
                alone[j] = true;
                picks.push_back(but);
                picks.push_back(alone);
            }
            for (const std::vector<bool>& p : picks) {
                std::map<std::string, std::optional<std::string>> files = durable;
                for (size_t i = 0; i < k; ++i)
                    if (p[i]) ApplyTo(files[pending[i].first], pending[i].second);
                TFolderFiles folder;
                std::string key;
                for (const auto& [name, bytes] : files)
                    if (bytes) {
                        folder[name] = *bytes;
                        key += name + '\0' + std::to_string(bytes->size()) + '\0' + *bytes;
                    }
                if (!tried.insert(std::hash<std::string>{}(key)).second) continue;
                ++states;
                PutFolder(folder);
                std::string shown;
                const TContents got = Contents(shown);
                EXPECT_EQ(shown, "") << "the table does not open whole without repair";
                EXPECT_TRUE(got == after) << "the edit made under forced writes is not whole";
                EXPECT_EQ(VerifyLog("K", true), std::vector<std::string>{});
                // The next writer goes on.
                TContents more = got;
                try {
                    TDataCursor c(Database);
                    c.SetTableName("K");
                    c.OpenCursor();
                    Insert(c, "Z", 6, more);
                } catch (const EDbEngineError& e) {
                    ADD_FAILURE() << "an insert after it: " << e.what();
                }
                shown.clear();
                EXPECT_TRUE(Contents(shown) == more);
                EXPECT_EQ(shown, "");
                EXPECT_EQ(VerifyLog("K", true), std::vector<std::string>{}) << "after the next insert";
                if (HasFailure()) return;
            }
        }
        if (at == trace.size()) break;
        const TOperation& o = trace[at];
        if (o.Kind == 'E') continue;
        if (o.Kind == 'F') {
            auto& file = durable[o.File];
            for (auto it = pending.begin(); it != pending.end();)
                if (it->first == o.File) {
                    ApplyTo(file, it->second);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
        } else if (o.Kind == 'X' ||
                   (o.Kind == 'O' && (o.Position == platform::CREATE_ALWAYS ||
                                      o.Position == platform::TRUNCATE_EXISTING || !durable[o.File]))) {
            // Names reach the disk at once; what was pending for the file goes with it.
            for (auto it = pending.begin(); it != pending.end();)
                it = it->first == o.File ? pending.erase(it) : std::next(it);
            if (o.Kind == 'X')
                durable[o.File].reset();
            else
                durable[o.File] = std::string();
        } else if (o.Kind != 'O') {
            pending.push_back({o.File, o});
        }
    }
    EXPECT_GE(states, 2) << "the journal whole and cut";
    RecordProperty("states", states);
}

}  // namespace
}  // namespace dbengine
