/*
 * Builds archive images in memory, each from a list of member descriptions. A builder fills a
 * member's header at fixed little-endian offsets with Put16 and Put32, then appends header, name
 * and data to the growing image, so the image's size at any moment is the offset of what comes
 * next; the formats that store offsets rely on this. Patterned filler stands for the packed data
 * and checksum fields stay zero, except in ZIP, which carries real data and a real CRC.
 * MemberArchives pairs the images with the directory readers that are to parse them.
 */
#include "cataloging/testsupport/ArchiveBuilders.h"

#include <algorithm>

#include "cataloging/archives/ArchiveReaders.h"
#include "codecs/deflate/Checksum.h"
#include "codecs/deflate/DeflateEngine.h"
#include "framework/core/Stream.h"

namespace cataloging::testsupport {

using platform::PutUInt16;
using platform::PutUInt32;

namespace {

// Grows B with zeros when the field lies beyond its end and never shrinks it, so a header can
// start out empty: a write at 0 into an empty vector leaves two bytes.
void Put16(TBytes& B, size_t At, uint16_t V) {
    if (B.size() < At + 2) B.resize(At + 2);
    PutUInt16(B.data() + At, V);
}
void Put32(TBytes& B, size_t At, uint32_t V) {
    if (B.size() < At + 4) B.resize(At + 4);
    PutUInt32(B.data() + At, V);
}
void Append(TBytes& B, const std::string& S) {
    B.insert(B.end(), S.begin(), S.end());
}
void Append(TBytes& B, const TBytes& S) {
    B.insert(B.end(), S.begin(), S.end());
}
// The bytes cycle through 0x30 to 0x36, so filler never contains the 0x1A or 0x60 that begins a
// header in some of these formats.
TBytes Data(uint32_t N) {
    TBytes d(N);
    for (uint32_t i = 0; i < N; ++i) d[i] = static_cast<uint8_t>(0x30 + i % 7);
    return d;
}
// Pads with zeros and cuts at N. A text of N or more characters leaves no terminating zero: in a
// 13-byte field, a name of up to 12 characters keeps one.
TBytes Field(const std::string& S, size_t N) {
    TBytes f(N, 0);
    std::copy_n(S.begin(), std::min(S.size(), N), f.begin());
    return f;
}

}  // namespace

// Seven bits of years since 1980, four of month, five of day: 1 October 1994 is 14 << 9 | 10 << 5
// | 1 = 0x1D41. Nothing is range-checked, so an oversized part spills into its neighbour.
uint16_t DosDate(int Year, int Month, int Day) {
    return static_cast<uint16_t>((Year - 1980) << 9 | Month << 5 | Day);
}
// Seconds are stored halved, so an odd second is lost. 12:00:00 gives 12 << 11 = 0x6000.
uint16_t DosTime(int Hour, int Min, int Sec) {
    return static_cast<uint16_t>(Hour << 11 | Min << 5 | Sec / 2);
}

TBytes ArcArchive(const std::vector<TMember>& Members, bool WithEnd) {
    TBytes b;
    for (const TMember& m : Members) {
        // Offsets in h count from the name, after the 0x1A and the method byte. The date precedes
        // the time here, the reverse of HYP, LZH and SQZ.
        TBytes h = Field(m.Name, 13);
        Put32(h, 13, m.Packed);
        Put16(h, 17, m.Date);
        Put16(h, 19, m.Time);
        Put16(h, 21, 0);
        Put32(h, 23, m.Size);
        b.push_back(0x1A);
        b.push_back(8);
        Append(b, h);
        Append(b, Data(m.Packed));
    }
    if (WithEnd) Append(b, TBytes{0x1A, 0});
    return b;
}

TBytes HypArchive(const std::vector<TMember>& Members) {
    TBytes b;
    for (const TMember& m : Members) {
        TBytes h(21, 0);
        h[0] = 'S';
        h[1] = 'T';
        Put32(h, 3, m.Packed);
        Put32(h, 7, m.Size);
        Put16(h, 11, m.Time);
        Put16(h, 13, m.Date);
        h[19] = static_cast<uint8_t>(m.Attribute);
        // The length takes one byte, so a name may have at most 255 characters.
        h[20] = static_cast<uint8_t>(m.Name.size());
        b.push_back(0x1A);
        Append(b, h);
        Append(b, m.Name);
        Append(b, Data(m.Packed));
    }
    return b;
}

TBytes LzhArchive(const std::vector<TMember>& Members) {
    TBytes b;
    for (const TMember& m : Members) {
        TBytes h(22, 0);
        // Bytes 2 to 21 make 20, then come the name and two CRC bytes: a 5-character name gives
        // 27. The sum must fit one byte, which limits names to 233 characters.
        h[0] =
            static_cast<uint8_t>(20 + m.Name.size() + 2);  // bytes from offset 2, with a CRC after the name
        std::copy_n("-lh5-", 5, h.begin() + 2);
        Put32(h, 7, m.Packed);
        Put32(h, 11, m.Size);
        Put16(h, 15, m.Time);
        Put16(h, 17, m.Date);
        h[19] = static_cast<uint8_t>(m.Attribute);
        h[21] = static_cast<uint8_t>(m.Name.size());
        Append(b, h);
        Append(b, m.Name);
        Append(b, TBytes{0, 0});  // CRC
        Append(b, Data(m.Packed));
    }
    // A zero where the next header's size would stand ends the archive.
    b.push_back(0);
    return b;
}

TBytes SqzArchive(const std::vector<TMember>& Members) {
    TBytes b{'H', 'L', 'S', 'Q', 'Z', '1', '0', 0};
    // A special block before the members.
    Append(b, TBytes{1, 3, 0, 'x', 'y', 'z'});
    for (const TMember& m : Members) {
        TBytes h(19, 0);
        Put32(h, 2, m.Packed);
        Put32(h, 6, m.Size);
        Put16(h, 10, m.Time);
        Put16(h, 12, m.Date);
        h[14] = static_cast<uint8_t>(m.Attribute);
        // Counts the name and 18 of the 19 bytes in h; the first byte of h is left out. Members
        // thus begin with 18 or more, unlike the special block's 1 and the closing 0.
        b.push_back(static_cast<uint8_t>(18 + m.Name.size()));
        Append(b, h);
        Append(b, m.Name);
        Append(b, Data(m.Packed));
    }
    b.push_back(0);
    return b;
}

TBytes ZooArchive(const std::vector<TMember>& Members) {
    constexpr uint32_t tag = 0xFDC4A7DC;
    TBytes b = Field("ZOO 2.10 Archive.\x1A", 20);
    Put32(b, 20, tag);
    // Offset of the first entry, right behind this 34-byte header. With no members, the empty last
    // entry stands there.
    Put32(b, 24, 34);
    b.resize(34, 0);
    // Entries first, each 58 bytes plus its data; the comments after the last, empty entry.
    std::vector<size_t> entryAt;
    // The first pass only reserves entries and lays down data, because the links and comment
    // offsets are not known until all entries have their places.
    for (const TMember& m : Members) {
        entryAt.push_back(b.size());
        b.resize(b.size() + 58, 0);
        Append(b, Data(m.Packed));
    }
    const size_t last = b.size();
    b.resize(b.size() + 58, 0);
    Put32(b, last, tag);
    for (size_t i = 0; i < Members.size(); ++i) {
        const TMember& m = Members[i];
        const size_t e = entryAt[i];
        Put32(b, e, tag);
        // With the first entry at 34 and 10 bytes of data, the next one is at 34 + 58 + 10 = 102.
        // The last member links to the empty entry, whose own link stays zero.
        Put32(b, e + 6, static_cast<uint32_t>(i + 1 < Members.size() ? entryAt[i + 1] : last));
        Put16(b, e + 14, m.Date);
        Put16(b, e + 16, m.Time);
        Put32(b, e + 20, m.Size);
        Put32(b, e + 24, m.Packed);
        const TBytes name = Field(m.Name, 13);
        std::copy(name.begin(), name.end(), b.begin() + static_cast<long>(e + 38));
        if (!m.Comment.empty()) {
            // The offset must be taken before the comment is appended. Without a comment, offset
            // and length both stay zero.
            Put32(b, e + 32, static_cast<uint32_t>(b.size()));
            Put16(b, e + 36, static_cast<uint16_t>(m.Comment.size()));
            Append(b, m.Comment);
        }
    }
    return b;
}

TBytes ArjArchive(const std::string& MainComment, const std::vector<TMember>& Members) {
    TBytes b;
    // Writes the main header when M is null, leaving times and sizes zero and adding no data;
    // otherwise a member's header and its data.
    const auto header = [&b](const std::string& Name, const std::string& Comment, const TMember* M) {
        TBytes fixed(30, 0);
        fixed[0] = 30;  // first header size
        if (M) {
            Put16(fixed, 8, M->Time);
            Put16(fixed, 10, M->Date);
            Put32(fixed, 12, M->Packed);
            Put32(fixed, 16, M->Size);
        }
        TBytes basic = fixed;
        Append(basic, Name);
        basic.push_back(0);
        Append(basic, Comment);
        basic.push_back(0);
        Append(b, TBytes{0x60, 0xEA});
        TBytes size;
        // Covers the fixed part, both strings and their zeros, but not the marker, this size or
        // the CRC: a 1-character name without comment gives 30 + 2 + 1 = 33.
        Put16(size, 0, static_cast<uint16_t>(basic.size()));
        Append(b, size);
        Append(b, basic);
        Append(b, TBytes{0, 0, 0, 0});  // CRC
        Append(b, TBytes{0, 0});        // no extended header
        if (M) Append(b, Data(M->Packed));
    };
    header("ARCHIVE.ARJ", MainComment, nullptr);
    for (const TMember& m : Members) header(m.Name, m.Comment, &m);
    // A header size of zero after the marker ends the archive.
    Append(b, TBytes{0x60, 0xEA, 0, 0});
    return b;
}

TBytes RarArchive(const std::vector<TMember>& Members, const TBytes& Tail) {
    TBytes b{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Append(b, TBytes{0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});  // archive header
    for (const TMember& m : Members) {
        TBytes h(32, 0);
        h[2] = 0x74;
        // This flag says that a data size follows the common header fields, so the block extends
        // past its header by the packed size at 7.
        Put16(h, 3, 0x8000);
        Put16(h, 5, static_cast<uint16_t>(32 + m.Name.size()));
        Put32(h, 7, m.Packed);
        Put32(h, 11, m.Size);
        // One 32-bit value with the date in the high half: the default stamp becomes 0x1D416000.
        Put32(h, 20, static_cast<uint32_t>(m.Date) << 16 | m.Time);
        Put16(h, 26, static_cast<uint16_t>(m.Name.size()));
        Put32(h, 28, m.Attribute);
        Append(b, h);
        Append(b, m.Name);
        Append(b, Data(m.Packed));
    }
    Append(b, Tail);
    return b;
}

TBytes DwcArchive(const std::vector<TMember>& Members) {
    TBytes b;
    TBytes dir;
    for (const TMember& m : Members) {
        TBytes e = Field(m.Name, 13);
        Put32(e, 13, m.Size);
        Put32(e, 17, 781012800);  // 1 October 1994 12:00 UTC
        Put32(e, 21, m.Packed);
        // Must run before the data is appended, since b's size is then the member's offset.
        // Entries gather in dir because the directory follows all the data.
        Put32(e, 25, static_cast<uint32_t>(b.size()));
        e.resize(34, 0);
        e[30] = static_cast<uint8_t>(m.Comment.size());
        Append(b, Data(m.Packed));
        Append(b, m.Comment);
        Append(dir, e);
    }
    Append(b, dir);
    // The trailer closes the file, with the member count at 20 and "DWC" as its last three bytes.
    TBytes t(27, 0);
    Put32(t, 20, static_cast<uint32_t>(Members.size()));
    std::copy_n("DWC", 3, t.begin() + 24);
    Append(b, t);
    return b;
}

TBytes LbrArchive(int16_t DirSectors, const std::vector<TMember>& Members) {
    // Blanks fill the directory record's name, bytes 1 to 11, and stay there; the bytes after it
    // are overwritten below.
    TBytes b(32, ' ');
    b[0] = 0;
    Put16(b, 12, 0);
    Put16(b, 14, static_cast<uint16_t>(DirSectors));
    b.resize(32, 0);
    for (size_t i = 12; i < 32; ++i)
        if (i >= 16) b[i] = 0;
    for (const TMember& m : Members) {
        TBytes r(32, 0);
        r[0] = m.Status;
        const TBytes name = Field(m.Name, 11);
        std::copy(name.begin(), name.end(), r.begin() + 1);
        // Size and Packed are cut to 16 bits. No member data is written, only directory records.
        Put16(r, 14, static_cast<uint16_t>(m.Size));
        Put16(r, 18, static_cast<uint16_t>(m.Packed));
        Put16(r, 22, m.Time);
        r[26] = static_cast<uint8_t>(m.Attribute);
        Append(b, r);
    }
    return b;
}

// The ARJ reader takes a third argument, so a lambda without captures, which converts to the plain
// function pointer, supplies it.
std::vector<TBuiltArchive> MemberArchives(const std::string& Stem, const std::vector<TMember>& Members) {
    return {
        {Stem + ".ARC", ArcArchive(Members, true), ReadArcDirectory},
        {Stem + ".HYP", HypArchive(Members), ReadHypDirectory},
        {Stem + ".LZH", LzhArchive(Members), ReadLzhDirectory},
        {Stem + ".SQZ", SqzArchive(Members), ReadSqzDirectory},
        {Stem + ".ZOO", ZooArchive(Members), ReadZooDirectory},
        {Stem + ".RAR", RarArchive(Members, {}), ReadRarDirectory},
        {Stem + ".ARJ", ArjArchive("main", Members),
         [](TArchiveRun& R, const TArchiveArgs& A) { ReadArjDirectory(R, A, false); }},
    };
}

TBytes ZipArchive(const std::vector<TZipMember>& Members) {
    TBytes b, central;
    for (const TZipMember& m : Members) {
        std::string data = m.Data;
        if (m.Deflated) {
            framework::TMemoryStream in, out;
            if (!m.Data.empty()) in.WriteBuffer(m.Data.data(), static_cast<int32_t>(m.Data.size()));
            // Writing leaves the position at the end; without the rewind, Deflate would find
            // nothing to read.
            in.SetPosition(0);
            codecs::TArcDeflateHelper helper;
            codecs::Deflate(&in, &out, &helper);
            data.assign(out.Memory(), static_cast<size_t>(out.Size()));
        }
        // Taken over the uncompressed data, also for deflated members, with the usual all-ones
        // start and final inversion.
        const uint32_t crc = ~codecs::UpdateCRC32(0xFFFFFFFF, m.Data.data(), m.Data.size());
        const uint32_t size =
            static_cast<uint32_t>(m.DeclaredSize < 0 ? int64_t(m.Data.size()) : m.DeclaredSize);
        // The central entry needs the position of the local header, so this is read before the
        // loop appends that header.
        const uint32_t offset = static_cast<uint32_t>(b.size());
        // Both headers share one run of fields, but the central one has two extra bytes after its
        // signature, which moves the rest: the CRC is at 14 locally and at 16 centrally.
        for (TBytes* out : {&b, &central}) {
            const bool local = out == &b;
            TBytes h;
            Put32(h, 0, local ? 0x04034B50 : 0x02014B50);
            size_t at = 4;
            if (!local) {
                Put16(h, at, static_cast<uint16_t>(m.Host << 8 | 20));
                at += 2;
            }
            Put16(h, at, 20);
            Put16(h, at + 2, 0);
            Put16(h, at + 4, m.Deflated ? 8 : 0);
            Put16(h, at + 6, DosTime(12, 0, 0));
            Put16(h, at + 8, DosDate(1994, 10, 1));
            Put32(h, at + 10, crc);
            // The packed size is the real one even when DeclaredSize overrides the uncompressed
            // size.
            Put32(h, at + 14, static_cast<uint32_t>(data.size()));
            Put32(h, at + 18, size);
            Put16(h, at + 22, static_cast<uint16_t>(m.Name.size()));
            Put16(h, at + 24, 0);
            if (!local) {
                Put16(h, at + 26, 0);  // comment
                Put16(h, at + 28, 0);  // disk
                Put16(h, at + 30, 0);  // internal attributes
                Put32(h, at + 32, m.External);
                Put32(h, at + 36, offset);
            }
            Append(*out, h);
            Append(*out, m.Name);
        }
        Append(b, data);
    }
    // Taken before the directory is appended, when b ends exactly where it will start.
    const uint32_t centralAt = static_cast<uint32_t>(b.size());
    Append(b, central);
    TBytes end;
    Put32(end, 0, 0x06054B50);
    Put16(end, 4, 0);
    Put16(end, 6, 0);
    Put16(end, 8, static_cast<uint16_t>(Members.size()));
    Put16(end, 10, static_cast<uint16_t>(Members.size()));
    Put32(end, 12, static_cast<uint32_t>(central.size()));
    Put32(end, 16, centralAt);
    Put16(end, 20, 0);
    Append(b, end);
    return b;
}

}  // namespace cataloging::testsupport
