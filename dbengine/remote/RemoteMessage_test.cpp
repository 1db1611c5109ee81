/*
 * Pins the wire format of remote messages byte by byte. Requests are built with TRemoteRequest and
 * copied out for comparison with literal bytes. Replies are put together independently of it, then
 * loaded, decoded and read parameter by parameter, so an error shared by writer and reader cannot
 * cancel itself out. The failure cases expect one and the same engine error whether the header,
 * the zlib stream or a single parameter is damaged.
 */
#include "dbengine/remote/RemoteMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/util/Coding.h"
#include "dbengine/util/EngineError.h"
#include "dbengine/util/EngineUtils.h"

namespace dbengine {
namespace {

using Bytes = std::vector<uint8_t>;

// Call after FinishRequest, which fills in the header and the total length. The result is a copy,
// so it outlives the next BeginRequest on the same buffer.
Bytes Wire(const TRemoteRequest& r) {
    return Bytes(r.Data(), r.Data() + r.TotalLength());
}

// A message as a server would send it: header, then each parameter with its length.
Bytes Message(uint16_t code, const std::vector<std::string>& params, bool compress = false) {
    Bytes body;
    for (auto& p : params) {
        uint8_t len[4];
        PutUInt32(len, static_cast<uint32_t>(p.size()));
        body.insert(body.end(), len, len + 4);
        body.insert(body.end(), p.begin(), p.end());
    }
    // Compression comes after the parameters are framed, so their length fields lie inside the
    // stream and the header below counts the compressed bytes.
    if (compress && !body.empty()) body = CompressBuffer(body.data(), body.size());
    // (Sized whole at once: GCC 12 at -O2 warns of an insert past a 10-byte vector's end.)
    Bytes m(10 + body.size());
    PutUInt32(m.data(), static_cast<uint32_t>(10 + body.size()));
    PutUInt16(m.data() + 4, code);
    PutUInt32(m.data() + 6, static_cast<uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), m.begin() + 10);
    return m;
}

// Both calls get the true size of the bytes, so a length mismatch can only come from header fields
// a test has altered.
void Decode(TRemoteReply& reply, const Bytes& m, bool compressed = false) {
    reply.SetMessage(m.data(), static_cast<uint32_t>(m.size()));
    reply.DecodeReply(static_cast<uint32_t>(m.size()), compressed);
}

TEST(RemoteRequest, FramesParametersByteForByte) {
    TRemoteRequest r;
    r.SetRequestCode(REQUEST_SETTOBEGIN);
    r.BeginRequest();
    r.FinishRequest(false);
    EXPECT_EQ(Wire(r), (Bytes{10, 0, 0, 0, 20, 0, 0, 0, 0, 0}));

    r.SetRequestCode(REQUEST_OPENDATADIR);
    r.BeginRequest();
    r.AddRequestParam("abc", 3);
    r.FinishRequest(false);
    // Body 4 + 3 = 7 bytes, total 10 + 7 = 17.
    EXPECT_EQ(Wire(r), (Bytes{17, 0, 0, 0, 5, 0, 7, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));

    // Numbers in their own width, little-endian; the buffer is reused from the start.
    r.SetRequestCode(REQUEST_COMMITTXN);
    r.BeginRequest();
    r.AddRequestByte(0xAB);
    r.AddRequestWord(0x1234);
    r.AddRequestInt32(-2);
    r.AddRequestInt64(32400);
    r.FinishRequest(false);
    // Each number costs its width plus a 4-byte length: 5 + 6 + 8 + 12 = 31, total 41. -2 travels
    // as two's complement, and 32400 is 0x7E90, so 0x90 comes first.
    EXPECT_EQ(Wire(r), (Bytes{41, 0, 0, 0, 12,   0,    31,   0,    0, 0,  //
                              1,  0, 0, 0, 0xAB,                          //
                              2,  0, 0, 0, 0x34, 0x12,                    //
                              4,  0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,        //
                              8,  0, 0, 0, 0x90, 0x7E, 0,    0,    0, 0, 0, 0}));
}

TEST(RemoteRequest, CompressedBodyIsAZlibStreamWithItsOwnLengths) {
    TRemoteRequest r;
    r.SetRequestCode(REQUEST_ADDPASSWORD);
    r.BeginRequest();
    std::string text(1000, 'x');
    r.AddRequestParam(text);
    r.FinishRequest(true);
    Bytes w = Wire(r);
    ASSERT_GT(w.size(), 10u);
    // A loose bound: 1004 nearly uniform bytes shrink far below it, without tying the test to
    // zlib's exact output.
    EXPECT_LT(w.size(), 100u);
    EXPECT_EQ(GetUInt32(w.data()), w.size());
    EXPECT_EQ(GetUInt16(w.data() + 4), REQUEST_ADDPASSWORD);
    EXPECT_EQ(GetUInt32(w.data() + 6), w.size() - 10);
    EXPECT_EQ(w[10], 0x78);  // zlib stream header
    Bytes plain = UncompressBuffer(w.data() + 10, w.size() - 10);
    ASSERT_EQ(plain.size(), 1004u);
    EXPECT_EQ(GetUInt32(plain.data()), 1000u);
    EXPECT_EQ(std::string(plain.begin() + 4, plain.end()), text);

    // An empty body has nothing to compress and stays empty.
    r.BeginRequest();
    r.FinishRequest(true);
    EXPECT_EQ(r.TotalLength(), 10u);
}

TEST(RemoteReply, ReadsParametersOfAPlainOrCompressedReply) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        TRemoteReply reply;
        std::string longText(300, 'L');
        // The numbers are given with explicit lengths because a plain literal would end at its
        // first zero byte. 0x7670 is 30320.
        Decode(reply,
               Message(0,
                       {std::string("\x07\x00\x00\x00", 4), std::string("\x70\x76\0\0\0\0\0\0", 8), "x",
                        longText},
                       compressed),
               compressed);
        EXPECT_EQ(reply.GetReplyCode(), 0);
        // The header is rewritten to the inflated sizes.
        EXPECT_EQ(reply.TotalLength(), 10u + 8 + 12 + 5 + 304);
        EXPECT_EQ(reply.BodyLength(), 8u + 12 + 5 + 304);
        EXPECT_EQ(reply.ReadReplyInt32(), 7);
        EXPECT_EQ(reply.ReadReplyInt64(), 30320);
        uint8_t one[1];
        // A capacity exactly equal to the parameter's length is enough.
        EXPECT_EQ(reply.ReadReplyParam(one, 1), 1u);
        EXPECT_EQ(one[0], 'x');
        // Only the returned text is cut: the read position passes all 300 characters, so no
        // parameter is left afterwards.
        EXPECT_EQ(reply.ReadReplyString(255), std::string(255, 'L'));
        EXPECT_FALSE(reply.HasReplyParam());
    }
}

TEST(RemoteReply, DamagedRepliesRaise15002AndReadNothingBeyondTheirEnd) {
    struct Case {
        const char* what;
        Bytes message;
        bool compressed;
        std::function<void(TRemoteReply&)> read;
    };
    auto readString = [](TRemoteReply& r) { r.ReadReplyString(255); };
    Bytes longer = Message(0, {"abcd"});
    PutUInt32(longer.data() + 10, 100);  // announces 100 bytes, 4 follow
    Bytes shortLength = Message(0, {});
    shortLength.insert(shortLength.end(), {3, 0});  // half a length field
    // The header is made to agree with the 12 bytes held, so decoding succeeds and the failure has
    // to come from reading the parameter.
    PutUInt32(shortLength.data(), 12);
    PutUInt32(shortLength.data() + 6, 2);
    Bytes totalMismatch = Message(0, {"ab"});
    // 16 bytes are held; only the total is wrong here, and only the body length (3 instead of 6)
    // in the next case.
    PutUInt32(totalMismatch.data(), 99);
    Bytes bodyMismatch = Message(0, {"ab"});
    PutUInt32(bodyMismatch.data() + 6, 3);
    Bytes notZlib = Message(0, {"plain, not a stream"});
    Bytes hugeLength = Message(0, {"abcd"});
    // The data starts at 14, and 14 + 0xFFFFFFFF in 32 bits is 13, which would pass a naive check
    // against the total of 18.
    PutUInt32(hugeLength.data() + 10, 0xFFFFFFFF);  // length + position must not wrap around
    // A null read marks a message that decoding itself must refuse.
    const Case cases[] = {
        {"parameter longer than the rest", longer, false, readString},
        {"length field cut short", shortLength, false, readString},
        {"length wraps around", hugeLength, false, readString},
        {"no parameter left", Message(0, {}), false, readString},
        {"total length differs from bytes held", totalMismatch, false, nullptr},
        {"body length differs from total", bodyMismatch, false, nullptr},
        {"shorter than a header", Bytes{9, 0, 0, 0, 0}, false, nullptr},
        {"compressed body is not a zlib stream", notZlib, true, nullptr},
        {"number of the wrong width", Message(0, {"ab"}), false, [](TRemoteReply& r) { r.ReadReplyInt32(); }},
        {"parameter larger than the destination", Message(0, {"12345678"}), false,
         [](TRemoteReply& r) {
             uint8_t four[4];
             r.ReadReplyParam(four, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRemoteReply reply;
        try {
            Decode(reply, c.message, c.compressed);
            // Leaves the test here, since calling an empty std::function would throw an exception
            // the handler below does not catch.
            ASSERT_TRUE(c.read) << "decoding should have failed";
            c.read(reply);
            ADD_FAILURE() << "no error";
        } catch (const EDbEngineError& e) {
            EXPECT_EQ(e.ErrorCode, DBE_UNCOMPRESS);
            EXPECT_EQ(std::string(e.what()), "Engine Error # 15002 Error uncompressing data");
        }
    }
}

TEST(RemoteReply, AFailedReadLeavesTheParameterToReadAgain) {
    TRemoteReply reply;
    Decode(reply, Message(0, {"12345678"}));
    uint8_t four[4];
    // Neither a destination too small nor a wrong width may move the read position, or the last
    // read would find nothing.
    EXPECT_THROW(reply.ReadReplyParam(four, 4), EDbEngineError);
    EXPECT_THROW(reply.ReadReplyInt32(), EDbEngineError);
    // '1' is 0x31 and comes first, so it is the lowest byte.
    EXPECT_EQ(reply.ReadReplyInt64(), 0x3837363534333231);
}

TEST(RemoteRequest, NamesOfRequestCodes) {
    EXPECT_EQ(GetRemoteRequestName(0), "REQUEST_RECONNECT");
    EXPECT_EQ(GetRemoteRequestName(82), "REQUEST_CONNECTPARAMS");
    EXPECT_EQ(GetRemoteRequestName(116), "REQUEST_EXPORTTABLE");
    // Both ends of the unused range are checked, then the codes on either side of it and the first
    // one past the last request, so a name table shifted by one entry would show.
    EXPECT_EQ(GetRemoteRequestName(117), "");
    EXPECT_EQ(GetRemoteRequestName(119), "");
    EXPECT_EQ(GetRemoteRequestName(120), "REQUEST_TEXTINDEXPARAMS");
    EXPECT_EQ(GetRemoteRequestName(138), "REQUEST_DELETERECORDBLOCK");
    EXPECT_EQ(GetRemoteRequestName(139), "");
}

}  // namespace
}  // namespace dbengine
