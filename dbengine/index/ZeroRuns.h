#pragma once
// A compact in-memory form for index page images: runs of zeros left out. Fixed-width keys are
// mostly padding, so a compressed leaf's stored image packs to well under half its size; the form
// is the engine's own and never reaches a file.
//
// Packed form: tokens, each two little-endian 16-bit counts (literal bytes L, zeros Z) followed
// by the L literal bytes; unpacking writes the literals, then Z zeros, token after token, and
// zeros from the last token's end up to the image's size.

#include <cstddef>
#include <cstdint>

namespace dbengine {

// The most bytes PackZeroRuns writes for an image of size bytes.
constexpr size_t MaxZeroRunsPacked(size_t size) {
    return size + 4;
}

// Packs the first size bytes of image (at most 65,535) into out, which has room for
// MaxZeroRunsPacked(size) bytes, and returns the packed size. Every run of zeros that holds an
// 8-byte word aligned on the image (every run of 15 or more) is left out, and so are the zeros
// that end the image; shorter runs stay among the literal bytes (a token costs four).
size_t PackZeroRuns(const uint8_t* image, size_t size, uint8_t* out);

// Unpacks packed (packedSize bytes) into out, size bytes in all (the bytes past the last token
// are zeros); false when the packed bytes do not make up whole tokens or their counts pass size.
bool UnpackZeroRuns(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t size);

}  // namespace dbengine
