// Feeds arbitrary bytes to the TAR and GZIP readers and to the archive signature tests: the TAR
// header walk (long-name records, extended headers, sparse maps) with the header and data of every
// entry (an extraction that ends without an error wrote exactly the size listed), the
// GZIP headers and the inflation of every member, and the ZIP end record search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/archive/ArcErrors.h"
#include "codecs/archive/TarGzip.h"
#include "codecs/deflate/DeflateEngine.h"
#include "framework/core/Stream.h"

namespace {
struct Input : framework::TMemoryStream {
    Input(const uint8_t* data, size_t size) {
        if (size) WriteBuffer(data, static_cast<int32_t>(size));
        SetPosition(0);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input s(data, size);
    try {
        codecs::TarSignatureTest(&s);
        codecs::TArcTarStreamHelper tar(&s);
        int n = 0;
        for (bool found = tar.FindFirstItem(); found && n < 64; found = tar.FindNextItem(), ++n) {
            codecs::TArcTarItem item;
            tar.ReadItem(item);
            item.GetDosDate();
            item.GetDosTime();
            // A memory stream holds a sparse file's holes as zeros: only sizes a run can hold in
            // memory. A larger one is refused by a destination that cannot hold it.
            framework::TMemoryStream out;
            if (tar.EntrySize > (int64_t(1) << 22)) {
                if (tar.EntrySparse != codecs::TArcTarStreamHelper::TSparse::None &&
                    tar.EntrySize > INT32_MAX) {
                    try {
                        tar.ExtractItemData(&out);
                        std::abort();
                    } catch (const framework::Exception&) {
                    }
                    if (out.Size() != 0) std::abort();
                }
                continue;
            }
            try {
                tar.ExtractItemData(&out);
                if (tar.EntryUnreadable || out.Size() != tar.EntrySize) std::abort();
            } catch (const framework::EReadError&) {
            } catch (const codecs::EArcReadError&) {
            }
        }
    } catch (const framework::Exception&) {
    }
    try {
        codecs::GzipSignatureTest(&s);
    } catch (const framework::Exception&) {
    }
    try {
        codecs::TArcGzipStreamHelper gz(&s);
        if (gz.FindFirstItem()) {
            framework::TMemoryStream out;
            gz.TestOnly = true;
            gz.ExtractItemData(&out);
            gz.Item->GetDosDate();
            gz.ReadTail();
        }
    } catch (const framework::Exception&) {
    }
    try {
        s.SetPosition(0);
        codecs::ZipSignatureTest(&s);
        codecs::SfxSignatureTest(&s);
    } catch (const framework::Exception&) {
    }
    return 0;
}
