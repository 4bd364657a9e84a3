// VidInfoScan.cpp - the whole-recording analysis: one walk over every frame record.
//
// The scan opens the recording through the same operations as the exports, under a handle no
// host knows, and classifies every payload with a parser of its own. It gathers per-record
// facts in growable lists, turns them into the exact arrays of VID_INFO_DETAIL once the walk is
// done, and writes the host's record in one piece only then. Every allocation goes through
// ScanMemory.h; running out of memory releases everything and answers KIVSDK_E_IO.
//
// The frames arrive one by one, each with the bytes its walk reads (CFrameReader.h), at the
// frame's own offsets. The scan trusts no size a file claims. Each frame is loaded into a
// buffer no larger than what the file holds from the frame's offset on; the scan tracks where
// the current record lies in those loaded bytes and reads header fields, header copy, text
// area and payload only inside them.
//
// Every header copy can be read by its own header's dwHeaderSize + wExtSize (and holds at least
// the fixed header); what the record did not deliver of that length is zeros. The zeros are
// memory no file byte backs, so their total is bounded by twice the file's length, wherever the
// records that need them lie; a file that would need more is refused like an allocation that
// failed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <IVideoStreamParser.h>

#include "CRecordLists.h"
#include "CFrameReader.h"
#include "CVDSFile.h"
#include "RecordText.h"
#include "ScanMemory.h"
#include "VdsFormat.h"
#include "VdsFrameRecord.h"
#include "VidInfoDetail.h"
#include "api/CVelmarApp.h"

namespace {

using vidinfo::CScanAllocator;
using vidinfo::NewScanArray;

using PictureCountTable =
    std::map<std::int32_t, std::int32_t, std::less<std::int32_t>, CScanAllocator<std::pair<const std::int32_t, std::int32_t>>>;

constexpr std::uint64_t kHeaderBytes = VDS_FRAME_HEADER_SIZE;  // 64
// Zeros the header copies may add beyond the fixed header, per byte of the file: a record cut
// off a few bytes into its extension (a recording cut short) needs far less.
constexpr std::uint64_t kPaddingPerFileByte = 2;

// The low 32 bits of x truncated toward zero to 64 bits; callers keep x inside that range.
std::int32_t TruncateLow32(double dValue) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(dValue)));
}

// The scan's private parser. Close runs only after a successful Init; Nalora frees the object.
class CScanParser {
public:
    CScanParser() = default;
    CScanParser(const CScanParser&) = delete;
    CScanParser& operator=(const CScanParser&) = delete;
    ~CScanParser() { Release(); }

    [[nodiscard]] bool Create() {
        m_pParser = CreateVideoStreamParser(kFourccH264);
        return m_pParser != nullptr;
    }
    [[nodiscard]] bool Init() {
        m_bInitialised = m_pParser->Init();
        return m_bInitialised;
    }
    void Release() noexcept {
        if (m_pParser == nullptr) return;
        if (m_bInitialised) m_pParser->Close();
        DestroyVideoStreamParser(m_pParser);
        m_pParser = nullptr;
        m_bInitialised = false;
    }
    IVideoStreamParser* operator->() const noexcept { return m_pParser; }

private:
    IVideoStreamParser* m_pParser = nullptr;
    bool m_bInitialised = false;
};

// The recording the scan opened, closed on every exit; the close result is not used.
class CScanRecording {
public:
    explicit CScanRecording(std::int64_t hFile) noexcept : m_hFile(hFile) {}
    CScanRecording(const CScanRecording&) = delete;
    CScanRecording& operator=(const CScanRecording&) = delete;
    ~CScanRecording() { Close(); }

    void Close() noexcept {
        if (m_hFile == KIVSDK_INVALID_HANDLE) return;
        try {
            static_cast<void>(App().CloseFile(m_hFile));
        } catch (...) {
            // The analysis is complete or already failing; a failed close changes neither.
        }
        m_hFile = KIVSDK_INVALID_HANDLE;
    }
    std::int64_t Handle() const noexcept { return m_hFile; }

private:
    std::int64_t m_hFile;
};

class CVidInfoScan {
public:
    std::int32_t Run(const char* pszPath, VID_INFO_DETAIL& hostInfo);

private:
    void WalkFrame(std::int32_t nFrame, const vidinfo::FrameView& frame);
    // Walks the record at ullPos of the frame's loaded bytes. Returns false when the record
    // ends the frame (unreadable, or not inside the loaded bytes); otherwise ullNext is where
    // the next record starts.
    bool WalkRecord(const vidinfo::FrameView& frame, std::uint64_t ullPos, std::uint64_t& ullNext);
    // Classifies the payload from the ulLength bytes of it that decide its class.
    std::int32_t ClassifyPayload(const std::uint8_t* pbyPayload, std::uint32_t ulLength);
    std::uint8_t* AddHeaderCopy(const std::uint8_t* pbyRecord, std::uint64_t ullDelivered);
    char* AddText(std::span<const std::uint8_t> area);
    void Summarise();
    void HandOver(VID_INFO_DETAIL& hostInfo) noexcept;

    CScanParser m_parser;
    std::shared_ptr<CVDSFile> m_pFile;  // the recording's file object, looked up once
    VID_INFO_DETAIL m_result{};

    std::unique_ptr<std::int32_t[]> m_plFrameRecordCounts;
    std::unique_ptr<std::int32_t[]> m_plFrameDataSizes;
    std::string m_strText;    // the current record's text; its storage is reused

    vidinfo::CRecordLists m_lists;
    PictureCountTable m_pictureCounts;

    std::uint32_t m_ulPictures = 0;  // P: usable pictures over the whole recording
    std::uint64_t m_ullFileBytes = 0;     // the recording's length
    std::uint64_t m_ullPaddingBytes = 0;  // zeros added to header copies beyond the fixed header
    std::size_t m_ulFramePayloads = 0;    // payloads of the current frame classified so far
    std::int32_t m_lFramePictures = 0;
    std::int32_t m_lFrameRecords = 0;
    bool m_bHaveFirstStamp = false;
    VDS_STAMP m_first;
    VDS_STAMP m_last;

    // The summary arrays, allocated before anything is handed over.
    std::unique_ptr<std::int32_t[]> m_plPictureCounts;
    std::unique_ptr<std::int32_t[]> m_plPictureCountFrames;
};

std::int32_t CVidInfoScan::Run(const char* pszPath, VID_INFO_DETAIL& hostInfo) {
    if (!m_parser.Create()) return KIVSDK_E_IO;
    if (!m_parser.Init()) {
        m_parser.Release();  // an uninitialised parser is destroyed without Close
        return KIVSDK_E_IO;
    }
    CScanRecording recording(App().OpenFile(pszPath));
    if (recording.Handle() == KIVSDK_INVALID_HANDLE) return KIVSDK_E_NOTOPEN;
    const std::int32_t lFrameCount = App().GetFrameNumber(recording.Handle());
    m_pFile = App().FileObject(recording.Handle());
    m_ullFileBytes = m_pFile ? m_pFile->GetFileLength() : 0;

    m_result = VID_INFO_DETAIL{};
    m_result.lFrameCount = lFrameCount;
    if (lFrameCount > 0) {
        m_plFrameRecordCounts = NewScanArray<std::int32_t>(static_cast<std::uint32_t>(lFrameCount));
        m_plFrameDataSizes = NewScanArray<std::int32_t>(static_cast<std::uint32_t>(lFrameCount));
        // Usually one record a frame; never more room than the file has records (each starts
        // with at least one byte of a 64-byte header in a frame of its own or after another).
        m_lists.Reserve(std::min<std::uint64_t>(static_cast<std::uint32_t>(lFrameCount), m_ullFileBytes / kHeaderBytes + 1));
    }
    {
        // The file object is gone or closed only when a host closed the scan's own handle: then
        // no frame delivers anything, as the reading calls would answer.
        vidinfo::CFrameReader reader(m_pFile, lFrameCount);
        vidinfo::FrameView frame;
        for (std::int32_t nFrame = 0; reader.Next(frame); ++nFrame) WalkFrame(nFrame, frame);
    }

    Summarise();
    HandOver(hostInfo);
    m_pFile.reset();
    recording.Close();
    m_parser.Release();
    return KIVSDK_OK;
}

void CVidInfoScan::WalkFrame(std::int32_t nFrame, const vidinfo::FrameView& frame) {
    m_lFrameRecords = 0;
    m_lFramePictures = 0;
    m_ulFramePayloads = 0;
    m_plFrameDataSizes[nFrame] = static_cast<std::int32_t>(frame.ulSize);
    // The records are walked inside the bytes that arrived.
    const std::uint32_t ulLoaded = frame.ulLoaded;
    const std::uint8_t* pbyFrame = frame.pbyFrame;
    std::uint64_t ullPos = 0;
    while (ulLoaded > 0) {
        std::uint64_t ullNext = 0;
        if (!WalkRecord(frame, ullPos, ullNext) || ullNext >= ulLoaded) break;
        // The next record is walked only when its header and extension lie inside the loaded
        // bytes, as the reading calls bring a record's header only then.
        const std::uint64_t ullRemaining = ulLoaded - ullNext;
        VDS_FRAME_RECORD next;
        if (!DecodeFrameRecord({pbyFrame + ullNext, static_cast<std::size_t>(ullRemaining)}, next) ||
            ullRemaining < next.HeadSize())
            break;
        ullPos = ullNext;
    }
    m_plFrameRecordCounts[nFrame] = m_lFrameRecords;
    ++m_pictureCounts[m_lFramePictures];
}

bool CVidInfoScan::WalkRecord(const vidinfo::FrameView& frame, std::uint64_t ullPos, std::uint64_t& ullNext) {
    const std::uint8_t* pbyRecord = frame.pbyFrame + ullPos;
    const std::uint64_t ullRemaining = frame.ulLoaded - ullPos;
    // A record cut off inside its 64-byte header has no fields to trust: it counts with what
    // was delivered of it and adds nothing to the sums or time stamps.
    VDS_FRAME_RECORD record;
    const bool bWholeHeader = DecodeFrameRecord({pbyRecord, static_cast<std::size_t>(ullRemaining)}, record);
    const std::uint32_t ulHeaderSize = record.dwHeaderSize;
    const std::uint32_t ulDataSize = record.dwDataSize;
    const std::uint16_t wExtSize = record.wExtSize;

    // What the payload read delivers: a record with a 64-byte header whose extension and
    // payload lie inside the loaded bytes. Its payload is classified where it lies.
    const bool bReadable = record.Readable();
    // An unreadable record ends the frame; it still counts, with no picture. Of a frame read
    // sparse, the payload's head that was read classifies it as the whole payload would.
    std::uint32_t ulClassified = ulDataSize;
    if (bReadable && frame.pulPayloadLengths != nullptr)
        ulClassified = m_ulFramePayloads < frame.ulPayloadLengths ? frame.pulPayloadLengths[m_ulFramePayloads++] : 0;
    const std::int32_t lType = bReadable ? ClassifyPayload(record.payload.data(), ulClassified) : KIVSDK_FRAME_NONE;
    const VID_RESOLUTION resolution{m_parser->GetWidth(), m_parser->GetHeight()};

    ++m_result.dwRecordCount;
    ++m_lFrameRecords;
    if (bWholeHeader) {
        if (!m_bHaveFirstStamp) m_first = record.stamp;
        m_bHaveFirstStamp = true;
        m_last = record.stamp;
    }

    std::uint8_t* pHeaderCopy = AddHeaderCopy(pbyRecord, ullRemaining);
    m_result.dwTotalDataSize += ulDataSize;
    m_result.dwTotalExtSize += wExtSize;

    char* pszText = AddText(record.textArea);
    m_lists.Add(pHeaderCopy, pszText, lType, resolution);

    if (!bReadable) return false;
    ullNext = ullPos + ulHeaderSize + wExtSize + ulDataSize;
    return true;
}

std::int32_t CVidInfoScan::ClassifyPayload(const std::uint8_t* pbyPayload, std::uint32_t ulLength) {
    bool bKeyFrame = false;
    bool bNoPicture = false;
    const bool bParsed = m_parser->ParseFrame(pbyPayload, ulLength, &bKeyFrame, &bNoPicture);
    if (!bParsed || bNoPicture) return KIVSDK_FRAME_NONE;
    ++m_ulPictures;
    ++m_lFramePictures;
    return bKeyFrame ? KIVSDK_FRAME_KEY : KIVSDK_FRAME_NONKEY;
}

std::uint8_t* CVidInfoScan::AddHeaderCopy(const std::uint8_t* pbyRecord, std::uint64_t ullDelivered) {
    // The block carries no length: hosts find it from the header the copy holds, the record's
    // delivered bytes followed by zeros. It holds that header's dwHeaderSize + wExtSize bytes of
    // the record, as many as arrived, and zeros up to that length, or up to the fixed header.
    std::uint8_t abyHead[kHeaderBytes] = {};
    std::memcpy(abyHead, pbyRecord, static_cast<std::size_t>(std::min(ullDelivered, kHeaderBytes)));
    VDS_FRAME_RECORD head;
    (void)DecodeFrameRecord(abyHead, head);  // 64 bytes: always a header
    const std::uint64_t ullOwnLength = std::uint64_t{head.dwHeaderSize} + head.wExtSize;
    const std::uint64_t ullBlock = std::max(ullOwnLength, kHeaderBytes);
    const std::uint64_t ullCopied = std::min(ullOwnLength, ullDelivered);
    // Zeros beyond the fixed header are bounded by the file's length; hostile headers that ask
    // for more fail the analysis as running out of memory does.
    m_ullPaddingBytes += ullBlock - std::max(ullCopied, kHeaderBytes);
    if (m_ullPaddingBytes > kPaddingPerFileByte * m_ullFileBytes || ullBlock > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    const auto ulBlock = static_cast<std::size_t>(ullBlock);
    const auto ulCopied = static_cast<std::size_t>(ullCopied);
    std::uint8_t* pCopy = m_lists.NewHeaderCopy(ulBlock);
    if (ulCopied != 0) std::memcpy(pCopy, pbyRecord, ulCopied);
    std::memset(pCopy + ulCopied, 0, ulBlock - ulCopied);
    return pCopy;
}

char* CVidInfoScan::AddText(std::span<const std::uint8_t> area) {
    ExtractRecordText(area, m_strText);
    return m_lists.CopyText(m_strText);
}

void CVidInfoScan::Summarise() {
    const double dSpan = m_last.Seconds() - m_first.Seconds();
    // P fits 32 bits and the span exceeds 1e-7, so the quotient stays far inside 64 bits.
    if (dSpan > 1e-7) m_result.lPicturesPerSecond = TruncateLow32(static_cast<double>(m_ulPictures) / dSpan + 0.5);
    if (m_result.lFrameCount != 0) {
        m_result.lAvgPicturesPerFrame =
            TruncateLow32(static_cast<double>(m_ulPictures) / m_result.lFrameCount + 0.5);
        m_result.dwPictureCountKinds = static_cast<std::uint32_t>(m_pictureCounts.size());
        if (m_result.dwPictureCountKinds > 0) {
            m_plPictureCounts = NewScanArray<std::int32_t>(m_result.dwPictureCountKinds);
            m_plPictureCountFrames = NewScanArray<std::int32_t>(m_result.dwPictureCountKinds);
            std::size_t j = 0;
            for (const auto& [lPictures, lFrames] : m_pictureCounts) {
                m_plPictureCounts[j] = lPictures;
                m_plPictureCountFrames[j] = lFrames;
                ++j;
            }
        }
    }
    m_lists.PrepareHandOver();
}

// Nothing here can fail: every block exists already and only changes owner.
void CVidInfoScan::HandOver(VID_INFO_DETAIL& hostInfo) noexcept {
    m_result.plFrameRecordCounts = m_plFrameRecordCounts.release();
    m_result.plFrameDataSizes = m_plFrameDataSizes.release();
    m_lists.HandOver(m_result);
    m_result.plPictureCounts = m_plPictureCounts.release();
    m_result.plPictureCountFrames = m_plPictureCountFrames.release();
    hostInfo = m_result;
    m_result = VID_INFO_DETAIL{};  // the host owns the lists now
}

}  // namespace

std::int32_t GetVidInfoDetail(const char* pszPath, VID_INFO_DETAIL* pInfo) {
    if (pInfo == nullptr) return KIVSDK_E_INVALIDARG;
    try {
        CVidInfoScan scan;
        return scan.Run(pszPath, *pInfo);
    } catch (...) {
        // Out of memory (or any other failure thrown on the way): the scan's members and guards
        // have released the parser, the recording and every list; the host's record is untouched.
        return KIVSDK_E_IO;
    }
}
