#pragma once
// A run of text as a printed page should place it: its glyphs at their outlines' advances, drawn
// as one run with no kerning, in a one-page PDF of its own. A printed page's pixels are compared
// against the same text drawn so, both pictures made by the same rasterizer.

#include <string>
#include <vector>

namespace framework {

// Writes the PDF: a page of 96 pixels an inch, the runs one under another, the top of run k at
// (8, 8 + 3 k PixelSize) pixels, in the family at the pixel size. Returns false when the file
// cannot be written.
bool WriteOutlineRunPdf(const std::string& Path, const std::vector<std::string>& Texts,
                        const std::string& Family, int PixelSize);

}  // namespace framework
