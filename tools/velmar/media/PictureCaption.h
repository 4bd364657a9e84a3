// PictureCaption.h - a time of day drawn into RGB pixels, for the captions of a sheet.
//
// A built-in 3 x 5 pixel font of the digits, ':', '.' and '-', scaled by whole pixels: no
// font file or text library is needed, and every build draws the same pixels.
#ifndef VELMAR_TOOL_PICTURECAPTION_H
#define VELMAR_TOOL_PICTURECAPTION_H

#include <cstdint>
#include <string_view>

#include "MediaLibraries.h"

namespace tool {

// The width and height of the text at a scale (characters 4 x nScale apart).
int CaptionWidth(std::string_view text, int nScale) noexcept;
constexpr int CaptionHeight(int nScale) noexcept { return 5 * nScale; }
// The largest scale from 1 to 4 at which the text fits nWidth pixels (1 if none does).
int CaptionScaleFor(std::string_view text, int nWidth) noexcept;
// Draws the text with its top left corner at (nLeft, nTop) in one grey level; what falls
// outside the picture is not drawn. Characters the font lacks leave a space.
void DrawCaption(RgbPicture& picture, int nLeft, int nTop, std::string_view text, int nScale, std::uint8_t byLevel);

}  // namespace tool

#endif  // VELMAR_TOOL_PICTURECAPTION_H
