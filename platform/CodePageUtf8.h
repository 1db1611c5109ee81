#pragma once
// The UTF-8 text check, for bytes that come in pieces (a file read block by block); IsUtf8Text in
// CodePage.h runs the same check over a whole string.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Whether the bytes fed so far are UTF-8 text: well formed throughout (no overlong form,
// surrogate or value past U+10FFFF, no sequence cut off at the end) and not plain ASCII. A
// sequence may be split between two pieces.
class TUtf8Check {
public:
    void Feed(std::string_view Bytes);
    void Feed(const char* Bytes, std::size_t Count) { Feed(std::string_view(Bytes, Count)); }
    // False from the first byte that breaks the form on; feeding more changes nothing then.
    bool Valid() const { return FValid; }
    bool IsUtf8Text() const { return FValid && FMissing == 0 && FNonAscii; }

private:
    bool FValid = true, FNonAscii = false;
    int FMissing = 0;                   // continuation bytes still due
    uint8_t FLow = 0x80, FHigh = 0xBF;  // the range of the next continuation byte
};

}  // namespace platform
