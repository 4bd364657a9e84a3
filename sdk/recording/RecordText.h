// RecordText.h - the texts carried in the extension area of a frame record.
//
// The extension area is a run of blocks: byBlockType (u8), 4 uninterpreted bytes, wBlockSize
// (u16), then wBlockSize body bytes. The body of a text block (type 1) is byItemCount (u8) and
// that many text items back to back: 12 uninterpreted bytes, wTextSize (u16), then the
// zero-terminated text; the next item starts 14 + wTextSize bytes on (15 when wTextSize is 0
// or 1). Blocks of other types are skipped by their size.
#ifndef VELMAR_RECORDTEXT_H
#define VELMAR_RECORDTEXT_H

#include <cstdint>
#include <string>

// Joins, without separators and in order, the texts of every item of every text block in the
// ulLength bytes at pbyArea. Reads nothing outside them: a block or item cut by the end
// contributes what lies inside, and a text without its zero byte inside stops at the end.
// An area of length 0 gives the empty string; pbyArea may then be null.
std::string ExtractRecordText(const std::uint8_t* pbyArea, std::uint32_t ulLength);

#endif  // VELMAR_RECORDTEXT_H
