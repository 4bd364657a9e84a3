// PictureCaption.cpp - the caption font and its drawing.
#include "PictureCaption.h"

#include <algorithm>
#include <cstring>

namespace tool {

namespace {

// Draws short texts into RGB pixels from a fixed bitmap font. A caller can take a scale from
// CaptionScaleFor, which tries CaptionWidth at falling scales, and pass it to DrawCaption, which
// looks up each character with Glyph and fills nScale x nScale pixels per set font bit. kAdvance
// is one more than kGlyphWidth, which leaves a blank column between characters.
constexpr int kGlyphWidth = 3, kGlyphHeight = 5, kAdvance = 4;

// Five rows of three bits, the leftmost pixel in the highest bit.
const std::uint8_t* Glyph(char ch) noexcept {
    static constexpr std::uint8_t kDigits[10][kGlyphHeight] = {
        {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
        {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    };
    static constexpr std::uint8_t kColon[kGlyphHeight] = {0, 2, 0, 2, 0};
    static constexpr std::uint8_t kDot[kGlyphHeight] = {0, 0, 0, 0, 2};
    static constexpr std::uint8_t kDash[kGlyphHeight] = {0, 0, 7, 0, 0};
    if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
    if (ch == ':') return kColon;
    if (ch == '.') return kDot;
    if (ch == '-') return kDash;
    return nullptr;
}

}  // namespace

int CaptionWidth(std::string_view text, int nScale) noexcept {
    if (text.empty()) return 0;
    // The last character has no gap after it: five characters at scale 2 take (5 * 4 - 1) * 2 = 38
    // pixels.
    return (static_cast<int>(text.size()) * kAdvance - (kAdvance - kGlyphWidth)) * nScale;
}

int CaptionScaleFor(std::string_view text, int nWidth) noexcept {
    int nScale = 4;
    while (nScale > 1 && CaptionWidth(text, nScale) > nWidth) --nScale;
    return nScale;
}

void DrawCaption(RgbPicture& picture, int nLeft, int nTop, std::string_view text, int nScale, std::uint8_t byLevel) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* pbyRows = Glyph(text[i]);
        if (!pbyRows) continue;
        const int nGlyphLeft = nLeft + static_cast<int>(i) * kAdvance * nScale;
        for (int y = 0; y < kGlyphHeight * nScale; ++y) {
            const int nY = nTop + y;
            if (nY < 0 || nY >= picture.nHeight) continue;
            for (int x = 0; x < kGlyphWidth * nScale; ++x) {
                const int nX = nGlyphLeft + x;
                if (nX < 0 || nX >= picture.nWidth) continue;
                // Integer division maps nScale pixels to one font bit: at scale 2, x = 0 and 1
                // test bit 2, x = 4 and 5 test bit 0.
                if (((pbyRows[y / nScale] >> (kGlyphWidth - 1 - x / nScale)) & 1) == 0) continue;
                // Three equal bytes make a grey. memset checks no bounds: the clipping above keeps
                // the offset inside as long as pixels holds nWidth * nHeight * 3 bytes.
                std::memset(picture.pixels.data() + (static_cast<std::size_t>(nY) * picture.nWidth + nX) * 3, byLevel, 3);
            }
        }
    }
}

}  // namespace tool
