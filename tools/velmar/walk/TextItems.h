// TextItems.h - the text items of a frame record, each on its own.
//
// The SDK joins a record's texts without a separator; a recorder's clock text and a camera
// name then run together. The tool reads the items apart, by the same rules.
#ifndef VELMAR_TOOL_TEXTITEMS_H
#define VELMAR_TOOL_TEXTITEMS_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tool {

// The texts of every item of every text block of the extension area in headerArea (the
// 64-byte header and the extension bytes after it; wExtSize is read from it), in order.
// Reads nothing outside the span.
std::vector<std::string> ListRecordTexts(std::span<const std::uint8_t> headerArea);
// The texts one after another, " | " between them.
std::string JoinTexts(const std::vector<std::string>& texts);

}  // namespace tool

#endif  // VELMAR_TOOL_TEXTITEMS_H
