// Verification and repair of a data file of unknown bytes: verification changes nothing; a repair
// that refuses (a language this system lacks, a record layout it cannot trust) changes nothing
// either; and unless a problem was reported as one that cannot be fixed, the repaired header and
// descriptors pass the open check and verify clean.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbengine/cursor/DataCursor.h"
#include "dbengine/data/DataFile.h"
#include "dbengine/session/DataTable.h"
#include "dbengine/session/Engine.h"
#include "dbengine/util/EngineError.h"

#include "EngineFuzz.h"

using namespace dbengine;

namespace {

// Takes the input, stored as the in-memory "FUZZ.DAT", through three openings by separate
// TDataFile objects, so each stage starts from the file and not from fields left by the one
// before. The first verifies without fixing, the second repairs and writes back, the third checks
// what was written. Input that Open turns down with an engine error skips the first two stages,
// and with them the third. The flag unfixable, set from log text or by a refused repair, holds
// back the third.
bool Open(TDataFile& file) {
    file.FileName = "FUZZ.DAT";
    file.InMemory = true;
    try {
        file.OpenFile();
    } catch (const EDbEngineError&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::StartEngineOnce();
    TDataTable table(nullptr, nullptr);
    table.TableName = "FUZZ";
    fuzzsupport::PutDataFile(table, data, size);
    bool unfixable = false;
    TDataCursor cursor(nullptr);
    // The callback hears both the verification and the repair, so either can set unfixable. It
    // matches the message wording: if the engine's text changes, this search must change with it.
    cursor.SetLogCallback([&](TDataCursor&, const std::string& text) {
        if (std::getenv("FUZZ_LOG") != nullptr) std::fprintf(stderr, "%s\n", text.c_str());
        if (text.find("cannot be fixed") != std::string::npos) unfixable = true;
    });
    {
        TDataFile file(&table);
        if (Open(file)) {
            const int64_t before = file.GetFileSize();
            try {
                file.VerifyHeader(cursor, true);
            } catch (const EDbEngineError& e) {
                // The catch lies inside the open block, so the file is still closed after a
                // tolerated error.
                if (e.ErrorCode != DBE_CANNOTLOADLDDRV) __builtin_trap();
            }
            if (file.GetFileSize() != before) __builtin_trap();
            file.CloseFile();
        }
    }
    {
        TDataFile file(&table);
        if (Open(file)) {
            try {
                file.VerifyHeader(cursor, false);
            } catch (const EDbEngineError& e) {
                if (e.ErrorCode != DBE_CANNOTLOADLDDRV && e.ErrorCode != DBE_HEADERCORRUPT) __builtin_trap();
                // Refused before anything was written.
                std::string now(static_cast<size_t>(file.GetFileSize()), '\0');
                // Comparing lengths first lets the read below fill the buffer exactly; an empty
                // file needs no read.
                if (now.size() != size) __builtin_trap();
                if (!now.empty()) file.ReadAt(0, now.data(), static_cast<uint32_t>(now.size()));
                if (now.compare(0, now.size(), reinterpret_cast<const char*>(data), size) != 0)
                    __builtin_trap();
                // Closing here keeps the IsOpen block below from writing a header after a refusal.
                file.CloseFile();
                unfixable = true;
            }
        }
        if (file.IsOpen) {
            // Header and descriptors must reach the file before the close, because the next object
            // reads them from there.
            file.WriteHeader(false);
            file.WriteDescriptors();
            file.CloseFile();
            if (!unfixable) {
                TDataFile again(&table);
                if (!Open(again)) __builtin_trap();
                try {
                    again.CheckHeader();
                } catch (const EDbEngineError& e) {
                    if (e.ErrorCode != DBE_CANNOTLOADLDDRV) {
                        std::fprintf(stderr,
                                     "repaired header fails its check: %d (record size %u, %u fields)\n",
                                     e.ErrorCode, again.RecordSize(), again.FieldCount());
                        if (std::getenv("FUZZ_LOG") != nullptr) {
                            for (const auto& d : again.Descriptors)
                                std::fprintf(stderr,
                                             "  len %zu %d [%s] type %u size %u value %u dec %u offset %u\n",
                                             d.Name.size(), d.FieldNo, d.Name.c_str(), d.FieldType, d.Size,
                                             d.ValueSize, d.Decimals, d.Offset);
                            std::fprintf(stderr, "  next %d free %d file %lld\n", again.Header.NextRecordNo,
                                         again.Header.FirstFreeRecord,
                                         static_cast<long long>(again.GetFileSize()));
                        }
                        __builtin_trap();
                    }
                }
                // Here a false return, not only an exception, counts as failure: the repair may
                // leave nothing to report.
                if (!again.VerifyHeader(cursor, true)) __builtin_trap();
                again.CloseFile();
            }
        }
    }
    // The in-memory file outlives the objects that opened it, so it is deleted by name before the
    // next input.
    TDataFile cleanup(&table);
    cleanup.FileName = "FUZZ.DAT";
    cleanup.InMemory = true;
    cleanup.DeleteFile();
    return 0;
}
