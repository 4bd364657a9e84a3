// CFrameWalker.h - walks the frame records of a recording with the SDK's reading calls.
//
// For each frame: KivSDK_ReadDataSize, KivSDK_ReadDataInfo to load it, then for each record
// KivSDK_ReadData for its payload and KivSDK_ReadDataInfo for the next header, as the public
// header describes. The walker checks each header against the bytes left in the frame before
// it asks the SDK for the payload, so a damaged record ends the walk of its frame with a
// problem instead of a read outside a buffer. Optionally it classifies each payload with the
// handle's parser (KivSDK_GetFrameType) and reads the picture size the parser then holds;
// where the SDK refuses the stream's level and so sees no picture, the tool's own reading
// (CPictureClassifier) classifies it, and a note says so once.
#ifndef VELMAR_TOOL_CFRAMEWALKER_H
#define VELMAR_TOOL_CFRAMEWALKER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CRecordingHandle.h"
#include "h264/CPictureClassifier.h"
#include "VdsFrameRecord.h"

namespace tool {

// One frame record as the walk delivers it; the spans are valid only during the visit.
struct RecordView {
    std::int32_t nFrame = 0;
    std::uint32_t ulRecord = 0;  // position in the frame, from 0
    std::uint32_t ulOffset = 0;  // byte offset in the frame
    std::uint32_t dwHeaderSize = 0;
    std::int32_t lTimeSec = 0;
    std::uint16_t wTimeMs = 0;
    std::uint16_t wExtSize = 0;
    std::uint32_t dwDataSize = 0;
    std::span<const std::uint8_t> header;   // header and extension area: 64 + wExtSize bytes
    std::span<const std::uint8_t> payload;  // dwDataSize bytes
    // Set when the walker classifies, else KIVSDK_FRAME_NONE and 0 x 0.
    std::int32_t nFrameType = KIVSDK_FRAME_NONE;
    std::int32_t lWidth = 0;
    std::int32_t lHeight = 0;

    // The record's time stamp in milliseconds since 1970.
    std::int64_t StampMs() const noexcept { return VDS_STAMP{lTimeSec, wTimeMs}.Ms(); }
    // The joined texts of the extension area's text items (empty without extension bytes).
    std::string Text() const;
};

enum class RecordFault {
    kFrameTooLarge,  // the frame's stored size is negative or larger than the whole file
    kHeaderCut,      // fewer than 64 bytes are left for the next header
    kHeaderSize,     // dwHeaderSize is not 64
    kOverrun,        // header, extension and payload run past the end of the frame
    kReadFailed,     // the SDK refused the payload
};

struct RecordProblem {
    std::int32_t nFrame = 0;
    std::uint32_t ulRecord = 0;
    std::uint32_t ulOffset = 0;
    RecordFault fault = RecordFault::kReadFailed;
    std::string strText;  // what is wrong, in words
};

struct FrameResult {
    std::int32_t nCode = KIVSDK_OK;  // the SDK code when the frame could not be measured or loaded
    std::int32_t lFrameSize = 0;
    std::uint32_t ulRecords = 0;     // records delivered
    std::optional<RecordProblem> problem;  // the damage that ended the walk of the frame early
};

class CFrameWalker {
public:
    using RecordVisitor = std::function<void(const RecordView&)>;

    // ullFileLength bounds the frame sizes the walker will allocate for.
    CFrameWalker(const CRecordingHandle& recording, std::uint64_t ullFileLength, bool bClassify);

    FrameResult WalkFrame(std::int32_t nFrame, const RecordVisitor& visit);

private:
    std::int64_t m_hFile;
    std::uint64_t m_ullFileLength;
    bool m_bClassify;
    CPictureClassifier m_ownReading;  // for the pictures of levels the SDK refuses
    std::vector<std::uint8_t> m_frame;
    std::vector<std::uint8_t> m_payload;
};

// Short names of the frame types: "key", "non-key", "none".
const char* FrameTypeName(std::int32_t nFrameType);

}  // namespace tool

#endif  // VELMAR_TOOL_CFRAMEWALKER_H
