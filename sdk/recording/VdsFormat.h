// VdsFormat.h - the on-disk records of a recording file and the file layer's result codes.
//
// Everything is little-endian. The file is: VDS_FILE_HEADER (196 bytes), nStreamCount
// VDS_STREAM_ENTRY (84 bytes each), the body (frames and blocks, located only by the
// tables), and the frame index (nStreamCount x lRecordFrameCount VDS_INDEX_ENTRY, 12 bytes
// each, stream-major): directly after the stream table in layout 1, the file's tail in
// layout 2.
#ifndef VELMAR_VDSFORMAT_H
#define VELMAR_VDSFORMAT_H

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the records are read in place on little-endian hosts");

// File-layer result codes.
inline constexpr std::int32_t VDS_OK = 0;
inline constexpr std::int32_t VDS_E_IO = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t VDS_E_BADFILE = static_cast<std::int32_t>(0x80000002u);
inline constexpr std::int32_t VDS_E_NOMEMORY = static_cast<std::int32_t>(0x80000003u);
inline constexpr std::int32_t VDS_E_ALREADYOPEN = static_cast<std::int32_t>(0x80000006u);
inline constexpr std::int32_t VDS_E_NOTOPEN = static_cast<std::int32_t>(0x80000007u);
inline constexpr std::int32_t VDS_E_INVALIDARG = static_cast<std::int32_t>(0x80000008u);
inline constexpr std::int32_t VDS_E_BADINDEX = static_cast<std::int32_t>(0x80000009u);

inline constexpr std::uint32_t VDS_MAGIC = 0x5134544Bu;  // the bytes "KT4Q" read as one word
inline constexpr std::uint32_t VDS_VERSION_1 = 0x00010000u;  // index right after the stream table
inline constexpr std::uint32_t VDS_VERSION_2 = 0x00020000u;  // index at the end of the file

struct VDS_FILE_HEADER {
    std::uint32_t dwMagic;
    std::uint32_t lFrameCount;        // frames begun; one count shared by all streams
    std::uint32_t lRecordFrameCount;  // index slots per stream
    std::uint32_t dwVersion;
    std::uint32_t nStreamCount;
    std::uint32_t dwRateNumerator;
    std::uint32_t dwRateDenominator;
    std::uint32_t dwStartTime;
    std::uint32_t dwEndTime;
    std::uint8_t byReserved[152];
    std::uint32_t dwExtraOffset;
    std::uint32_t dwExtraSize;
};
static_assert(sizeof(VDS_FILE_HEADER) == 196);
static_assert(offsetof(VDS_FILE_HEADER, dwExtraOffset) == 188);

struct VDS_STREAM_ENTRY {
    std::uint32_t dwStreamType;
    std::uint32_t dwStreamParam;
    std::uint32_t dwReserved;
    std::uint32_t dwInfoOffset;  // the info pair stores offset before size
    std::uint32_t dwInfoSize;
    std::uint8_t byReserved[56];
    std::uint32_t dwFormatSize;  // the format pair stores size before offset
    std::uint32_t dwFormatOffset;
};
static_assert(sizeof(VDS_STREAM_ENTRY) == 84);
static_assert(offsetof(VDS_STREAM_ENTRY, dwFormatSize) == 76);

struct VDS_INDEX_ENTRY {
    std::uint32_t dwReserved;
    std::uint32_t dwFrameSize;    // 0 = no frame
    std::uint32_t dwFrameOffset;  // 0 = no frame
};
static_assert(sizeof(VDS_INDEX_ENTRY) == 12);

#pragma pack(push, 1)
// The first 64 bytes of a frame record. The extension area starts at byte 63 (the header's
// last byte) and runs to byte 64 + wExtSize; the payload follows it.
struct VDS_FRAME_HEADER {
    std::uint32_t dwHeaderSize;  // always 64 in readable records
    std::uint8_t byReserved1[4];
    std::int32_t dwTimeSec;      // whole seconds, signed
    std::uint8_t byReserved2[4];
    std::uint16_t wTimeMs;
    std::uint8_t byReserved3[10];
    std::uint32_t dwDataSize;    // payload bytes
    std::uint8_t byReserved4[29];
    std::uint16_t wExtSize;      // bytes by which header and extension exceed 64
    std::uint8_t byExtFirst;     // first byte of the extension area
};

// An extension block; type 1 is a text block whose body is byItemCount VDS_TEXT_ITEMs.
struct VDS_EXT_BLOCK {
    std::uint8_t byBlockType;
    std::uint8_t byReserved[4];
    std::uint16_t wBlockSize;  // body size; the next block starts at 7 + wBlockSize
};

struct VDS_TEXT_ITEM {
    std::uint8_t byReserved[12];
    std::uint16_t wTextSize;  // the next item starts at 14 + wTextSize (15 when 0 or 1)
};
#pragma pack(pop)
static_assert(sizeof(VDS_FRAME_HEADER) == 64);
static_assert(offsetof(VDS_FRAME_HEADER, dwTimeSec) == 8);
static_assert(offsetof(VDS_FRAME_HEADER, wTimeMs) == 16);
static_assert(offsetof(VDS_FRAME_HEADER, dwDataSize) == 28);
static_assert(offsetof(VDS_FRAME_HEADER, wExtSize) == 61);
static_assert(sizeof(VDS_EXT_BLOCK) == 7);
static_assert(sizeof(VDS_TEXT_ITEM) == 14);

inline constexpr std::uint32_t VDS_FRAME_HEADER_SIZE = 64;
inline constexpr std::uint8_t VDS_EXT_BLOCK_TEXT = 1;

#endif  // VELMAR_VDSFORMAT_H
