// CFrameWalker.cpp - walks the frame records of a recording with the SDK's reading calls.
#include "CFrameWalker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "recovery/ErrorText.h"
#include "RecordText.h"
#include "VdsFormat.h"
#include "VdsFrameRecord.h"

namespace tool {

namespace {

// Reads the header fields of the record at pbyHeader, which has ullLeft bytes of the frame
// from its start on, into record; what is wrong with it, if anything, in words.
std::optional<std::pair<RecordFault, std::string>> ReadRecordHead(const std::uint8_t* pbyHeader, std::uint64_t ullLeft,
                                                                   RecordView& record) {
    VDS_FRAME_RECORD decoded;
    if (!DecodeFrameRecord({pbyHeader, static_cast<std::size_t>(std::min<std::uint64_t>(ullLeft, SIZE_MAX))}, decoded))
        return std::pair{RecordFault::kHeaderCut,
                         "only " + std::to_string(ullLeft) + " bytes left in the frame, too few for a 64-byte header"};
    record.dwHeaderSize = decoded.dwHeaderSize;
    record.lTimeSec = decoded.stamp.lSec;
    record.wTimeMs = decoded.stamp.wMs;
    record.dwDataSize = decoded.dwDataSize;
    record.wExtSize = decoded.wExtSize;
    if (record.dwHeaderSize != VDS_FRAME_HEADER_SIZE)
        return std::pair{RecordFault::kHeaderSize, "header size " + std::to_string(record.dwHeaderSize) + ", not 64"};
    const std::uint64_t ullRecordSize = VDS_FRAME_HEADER_SIZE + std::uint64_t{record.wExtSize} + record.dwDataSize;
    if (ullRecordSize > ullLeft)
        return std::pair{RecordFault::kOverrun,
                         "record of " + std::to_string(ullRecordSize) + " bytes (64 + extension " +
                             std::to_string(record.wExtSize) + " + payload " + std::to_string(record.dwDataSize) +
                             ") overruns its frame: " + std::to_string(ullLeft) + " bytes left"};
    return std::nullopt;
}

// Says once per run that the tool, not the SDK, tells the pictures of the stream.
void NoteRefusedLevel(std::uint32_t ulLevelIdc) {
    static std::atomic<bool> bNoted{false};
    if (bNoted.exchange(true)) return;
    ReportError("note: the SDK does not accept the stream's level " + std::to_string(ulLevelIdc / 10) + "." +
                std::to_string(ulLevelIdc % 10) + " (it reads levels up to 5.1): its pictures are told by the "
                "tool's own reading of the stream");
}

}  // namespace

std::string RecordView::Text() const {
    VDS_FRAME_RECORD decoded;
    std::string strText;
    if (DecodeFrameRecord(header, decoded)) ExtractRecordText(decoded.textArea, strText);
    return strText;
}

const char* FrameTypeName(std::int32_t nFrameType) {
    switch (nFrameType) {
    case KIVSDK_FRAME_KEY: return "key";
    case KIVSDK_FRAME_NONKEY: return "non-key";
    default: return "none";
    }
}

CFrameWalker::CFrameWalker(const CRecordingHandle& recording, std::uint64_t ullFileLength, bool bClassify)
    : m_hFile(recording.Handle()), m_ullFileLength(ullFileLength), m_bClassify(bClassify) {}

FrameResult CFrameWalker::WalkFrame(std::int32_t nFrame, const RecordVisitor& visit) {
    FrameResult result;
    const auto fail = [&](RecordFault fault, std::uint32_t ulOffset, std::string strText) {
        result.problem = RecordProblem{nFrame, result.ulRecords, ulOffset, fault, std::move(strText)};
        return result;
    };

    std::int32_t lSize = 0;
    result.nCode = KivSDK_ReadDataSize(m_hFile, nFrame, &lSize);
    if (result.nCode != KIVSDK_OK) return result;
    result.lFrameSize = lSize;
    if (lSize == 0) return result;  // a frame never written holds no record
    if (lSize < 0 || static_cast<std::uint64_t>(lSize) > m_ullFileLength)
        return fail(RecordFault::kFrameTooLarge, 0,
                    "frame size " + std::to_string(static_cast<std::uint32_t>(lSize)) +
                        " is larger than the whole file (" + std::to_string(m_ullFileLength) + " bytes)");

    m_frame.assign(static_cast<std::size_t>(lSize), 0);
    result.nCode = KivSDK_ReadDataInfo(m_hFile, nFrame, m_frame.data(), lSize);
    if (result.nCode != KIVSDK_OK) return result;

    const std::uint64_t ullFrameSize = static_cast<std::uint64_t>(lSize);
    std::uint64_t ullPos = 0;
    while (ullPos < ullFrameSize) {
        const std::uint32_t ulOffset = static_cast<std::uint32_t>(ullPos);
        const std::uint64_t ullLeft = ullFrameSize - ullPos;
        // The current record's header and extension sit at the start of the buffer.
        RecordView record;
        record.nFrame = nFrame;
        record.ulRecord = result.ulRecords;
        record.ulOffset = ulOffset;
        if (auto fault = ReadRecordHead(m_frame.data(), ullLeft, record)) return fail(fault->first, ulOffset, fault->second);
        const std::uint64_t ullHeaderArea = VDS_FRAME_HEADER_SIZE + std::uint64_t{record.wExtSize};

        // The SDK refuses a null buffer, so an empty payload still gets one byte of room.
        m_payload.resize(record.dwDataSize == 0 ? 1 : record.dwDataSize);
        const std::int32_t nRead = KivSDK_ReadData(m_hFile, m_payload.data(), 0);
        if (nRead != KIVSDK_OK)
            return fail(RecordFault::kReadFailed, ulOffset, "the payload cannot be read: " + SdkCodeText(nRead));
        record.header = std::span<const std::uint8_t>(m_frame.data(), static_cast<std::size_t>(ullHeaderArea));
        record.payload = std::span<const std::uint8_t>(m_payload.data(), record.dwDataSize);
        if (m_bClassify) {
            const std::int32_t lPayloadSize = static_cast<std::int32_t>(record.dwDataSize);
            KivSDK_GetFrameType(m_hFile, m_payload.data(), lPayloadSize, &record.nFrameType);
            // An empty payload changes nothing in the parser: this only reads the size it now holds.
            KivSDK_GetFrameResolution(m_hFile, nullptr, 0, &record.lWidth, &record.lHeight);
            const std::optional<ClassifiedPicture> own = m_ownReading.Classify(record.payload);
            if (own && record.nFrameType == KIVSDK_FRAME_NONE && m_ownReading.LevelRefusedBySdk()) {
                record.nFrameType = own->bKey ? KIVSDK_FRAME_KEY : KIVSDK_FRAME_NONKEY;
                record.lWidth = own->lWidth;
                record.lHeight = own->lHeight;
                NoteRefusedLevel(m_ownReading.LevelIdc());
            }
        }
        visit(record);
        ++result.ulRecords;
        ullPos += ullHeaderArea + record.dwDataSize;

        const std::int32_t nNext = KivSDK_ReadDataInfo(m_hFile, nFrame, m_frame.data(), lSize);
        if (nNext == KIVSDK_E_ENDOFFRAME) break;
        if (nNext == KIVSDK_E_BADRECORD && ullPos < ullFrameSize) {
            // Refused, the next record was not copied: it still lies intact at its place in the
            // frame (every copy so far went to bytes before it), so say what is wrong with it.
            RecordView refused;
            if (auto fault = ReadRecordHead(m_frame.data() + ullPos, ullFrameSize - ullPos, refused))
                return fail(fault->first, static_cast<std::uint32_t>(ullPos), fault->second);
        }
        if (nNext != KIVSDK_OK) {
            result.nCode = nNext;
            break;
        }
    }
    return result;
}

}  // namespace tool
