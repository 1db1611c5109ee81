#pragma once
// Record edits for test tables whose field 1 is a name (the primary key), field 2 a serial
// number and field 3 a memo, made through a cursor already open on the table. A failed step
// throws, so that they serve in a child process as well as in the test itself.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/blob/BlobBuffer.h"
#include "dbengine/cursor/DataCursor.h"
#include "dbengine/index/IndexFormat.h"
#include "dbengine/util/Coding.h"

namespace dbengine::testsupport {

struct NameSerialMemoEdits {
    // A memo whose bytes tell its record and version.
    static std::string MemoOf(const std::string& name, int version, size_t length) {
        std::string memo;
        const std::string word = name + "/" + std::to_string(version) + " ";
        while (memo.size() < length) memo += word;
        memo.resize(length);
        return memo;
    }

    // Field `field` of the record set to `text` (at most 255 bytes).
    static void PutText(TDataCursor& c, uint16_t field, uint8_t* record, const std::string& text) {
        std::vector<uint8_t> v(256, 0);
        std::memcpy(v.data(), text.data(), text.size());
        c.PutField(field, record, v.data(), false, false);
    }

    // The memo of the record (field 3) set to `memo`.
    static void PutMemo(TDataCursor& c, uint8_t* record, const std::string& memo) {
        int32_t size = 0;
        if (c.OpenBlob(3, record, BlobOpenWrite, false, true, size) != 0 ||
            c.TruncateBlob(3, record, 0, false) != 0)
            throw std::runtime_error("memo");
        if (!memo.empty() && c.PutBlob(3, record, 0, reinterpret_cast<const uint8_t*>(memo.data()),
                                       static_cast<int32_t>(memo.size()), false) != 0)
            throw std::runtime_error("memo");
    }

    // The cursor on the record of that name, in the primary order; its key fields.
    static std::vector<uint8_t> Find(TDataCursor& c, const std::string& name) {
        std::vector<uint8_t> b(c.GetRecordSize());
        c.InitRecord(b.data());
        PutText(c, 1, b.data(), name);
        c.SetIndexNumber(PrimaryIndex);
        if (!c.FindKey(false, b.data(), 1, false, 0, b.data()))
            throw std::runtime_error("not found: " + name);
        return b;
    }

    // The record of that name given a new serial number and memo.
    static void Modify(TDataCursor& c, const std::string& name, int32_t serial, const std::string& memo) {
        std::vector<uint8_t> b = Find(c, name);
        if (c.GetCurrentRecord(b.data(), true) != 0) throw std::runtime_error("lock");
        uint8_t v[4];
        PutInt32(v, serial);
        c.PutField(2, b.data(), v, false, false);
        PutMemo(c, b.data(), memo);
        c.ModifyRecord(b.data(), true, false);
    }

    // The record of that name deleted.
    static void Delete(TDataCursor& c, const std::string& name) {
        std::vector<uint8_t> b = Find(c, name);
        if (c.GetCurrentRecord(b.data(), false) != 0) throw std::runtime_error("read");
        c.DeleteRecord(b.data(), false);
    }
};

}  // namespace dbengine::testsupport
