// CVDSFile.cpp - reading and writing recording files.
//
// The header, stream table and index live in memory while a file is open. Sizes taken from
// a file are widened to 64 bits and compared with the file's real length before anything is
// allocated, so a damaged or hostile header can neither wrap a size nor make us allocate
// more than the file could back.
#include "CVDSFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

#include "TraceLine.h"
#include "VdsLayout.h"

namespace {

// A file-layer cause reads "ERROR: <cause>\n", the cause sometimes with a space at its end.
constexpr std::string_view kCausePrefix = "ERROR: ";

using Guard = std::lock_guard<platform::CRecursiveLock>;

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kHeaderBytes = sizeof(VDS_FILE_HEADER);
constexpr std::uint64_t kStreamEntryBytes = sizeof(VDS_STREAM_ENTRY);
constexpr std::uint64_t kIndexEntryBytes = sizeof(VDS_INDEX_ENTRY);
constexpr std::uint32_t kGrowthStep = 10;  // index slots added per stream and growth step

// The OS error number as a result of AppendData and WriteStreamInfo. A failure that left no
// number (or one that would read as a code) must not pass for success, so it becomes VDS_E_IO.
std::int32_t LastErrorResult(std::uint32_t dwError) noexcept {
    return dwError != 0 && dwError <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
               ? static_cast<std::int32_t>(dwError)
               : VDS_E_IO;
}

// The opening checks of the per-stream block reads: the object must be open and the stream
// must exist. A refused read clears the caller's size.
template <class Size>
std::int32_t RefuseStreamRead(bool bOpen, bool bStreamExists, Size* pSize) noexcept {
    if (bOpen && bStreamExists) return VDS_OK;
    *pSize = 0;
    return bOpen ? VDS_E_INVALIDARG : VDS_E_NOTOPEN;
}

}  // namespace

CVDSFile::CVDSFile() noexcept : m_header{} {}

// Destroying an open object closes it (a writer's tables are written back); the call is bound
// statically, as a derived class is already gone here.
CVDSFile::~CVDSFile() {
    if (m_nOpened != 0) CVDSFile::CloseFile();
}

VDS_STREAM_ENTRY* CVDSFile::StreamEntry(std::uint32_t nStreamNo) const noexcept {
    return reinterpret_cast<VDS_STREAM_ENTRY*>(m_pStreamTable.Data()) + nStreamNo;
}

VDS_INDEX_ENTRY* CVDSFile::IndexEntry(std::uint32_t nStreamNo, std::uint32_t ulPos) const noexcept {
    // Callers have checked nStreamNo < nStreamCount and ulPos < lRecordFrameCount, and the
    // block holds exactly nStreamCount x lRecordFrameCount entries.
    const std::uint64_t ullEntry = std::uint64_t{nStreamNo} * m_header.lRecordFrameCount + ulPos;
    return reinterpret_cast<VDS_INDEX_ENTRY*>(m_pIndex.Data()) + ullEntry;
}

VDS_INDEX_ENTRY CVDSFile::FrameEntry(std::uint32_t nStreamNo, std::uint32_t ulPos) const noexcept {
    // Offset 0 is the index's "no frame" (the order rule skips such entries): whatever size it
    // stores, it reads as zero bytes, like a zero entry.
    const VDS_INDEX_ENTRY& entry = *IndexEntry(nStreamNo, ulPos);
    return entry.dwFrameOffset == 0 ? VDS_INDEX_ENTRY{} : entry;
}

void CVDSFile::ReleaseFile(bool bClose) noexcept {
    if (m_pFile && bClose) (void)m_pFile->Close();
    m_pFile.reset();
    m_nOpened = 0;
    m_ullFileLength = 0;
    m_pStreamTable.Reset();
    m_pIndex.Reset();
}

std::int32_t CVDSFile::ReadAt(std::uint32_t dwOffset, void* pBuffer, std::uint32_t ulCount,
                              std::uint32_t* pulRead) noexcept {
    std::uint32_t ulRead = 0;
    if (pulRead != nullptr) *pulRead = 0;
    if (!m_pFile->ReadAt(dwOffset, pBuffer, ulCount, ulRead)) return VDS_E_IO;
    if (pulRead != nullptr) *pulRead = ulRead;
    return VDS_OK;
}

// ---------------------------------------------------------------------------------------------
// Reading

std::int32_t CVDSFile::Open(const char* pszPath) {
    Guard guard(m_lock);
    if (m_nOpened != 0) return VDS_E_ALREADYOPEN;
    if (!platform::QueryFileStatus(pszPath)) return VDS_E_NOTOPEN;
    m_pFile = platform::CreatePlatformFile();
    if (!m_pFile) return VDS_E_NOMEMORY;
    std::int32_t nResult = VDS_E_NOMEMORY;
    try {
        nResult = LoadTables(pszPath);
    } catch (...) {
        nResult = VDS_E_NOMEMORY;  // only storing the path allocates
    }
    if (nResult != VDS_OK) ReleaseFile(/*bClose=*/true);
    return nResult;
}

std::int32_t CVDSFile::LoadTables(const char* pszPath) {
    if (!m_pFile->Open(pszPath, platform::OpenMode::ReadShared)) {
        m_pFile.reset();  // never opened: destroyed without a close
        return VDS_E_BADFILE;
    }
    std::uint64_t ullLength = 0;
    if (!m_pFile->Seek(0, platform::SeekFrom::End) || !m_pFile->GetPosition(ullLength) ||
        !m_pFile->Seek(0, platform::SeekFrom::Begin))
        return VDS_E_IO;
    m_ullFileLength = ullLength;

    // From here m_header holds this file's fields, whatever the outcome.
    m_bHeaderFromFile = true;
    m_bTimeRangeSetWhileClosed = false;
    std::uint32_t ulRead = 0;
    if (!m_pFile->Read(&m_header, sizeof m_header, ulRead)) return VDS_E_IO;

    // The layout's steps answer the first failure; the tables are read between them, so that
    // a failed read is told in the order the checks need the bytes.
    std::int32_t nFault = VDS_OK;
    const auto stopAtFirst = [&nFault](const VDS_LAYOUT_FAULT& fault) {
        nFault = fault.nCode;
        return false;
    };
    VDS_LAYOUT layout;
    if (!CheckVdsHeader(std::span(reinterpret_cast<const std::uint8_t*>(&m_header), ulRead), ullLength, layout,
                        stopAtFirst))
        return nFault;
    m_pStreamTable = platform::CTableBlock::Allocate(layout.ullTableBytes);  // 0 streams: an empty block
    if (!m_pStreamTable) return VDS_E_NOMEMORY;
    if (!m_pFile->Read(m_pStreamTable.Data(), static_cast<std::uint32_t>(layout.ullTableBytes), ulRead)) return VDS_E_IO;
    if (ulRead < layout.ullTableBytes) return VDS_E_BADFILE;

    if (!PlaceVdsIndex(layout, stopAtFirst)) return nFault;
    m_pIndex = platform::CTableBlock::Allocate(layout.ullIndexBytes);
    if (!m_pIndex) return VDS_E_NOMEMORY;
    // Layout 1 keeps the index right after the stream table, where the file now stands;
    // layout 2 makes it the file's tail.
    if (layout.bIndexAtTail && !m_pFile->Seek(-static_cast<std::int64_t>(layout.ullIndexBytes), platform::SeekFrom::End))
        return VDS_E_IO;
    if (!m_pFile->Read(m_pIndex.Data(), static_cast<std::uint32_t>(layout.ullIndexBytes), ulRead)) return VDS_E_IO;
    if (ulRead < layout.ullIndexBytes) return VDS_E_BADFILE;

    if (!CheckVdsFrameCount(m_header, stopAtFirst)) return nFault;

    m_strFileName = pszPath;
    m_nOpened = 1;
    return ValidateIndex();
}

void CVDSFile::CloseFile() {
    Guard guard(m_lock);
    if (m_nOpened == 0 || !m_pFile) return;
    bool bOk = true;
    if (m_nOpened == 2) bOk = WriteBack();
    // A failed write-back still closes the file, as a failed close still releases it.
    if (!m_pFile->Close()) bOk = false;
    m_pFile.reset();
    m_nOpened = 0;
    m_ullFileLength = 0;
    if (!bOk) TraceLine("CVDSFile::CloseFile() exception! Filename=%s\n", m_strFileName.c_str());
    m_pStreamTable.Reset();
    m_pIndex.Reset();
}

std::int32_t CVDSFile::GetStreamCount() {
    Guard guard(m_lock);
    return m_nOpened == 0 ? -1 : static_cast<std::int32_t>(m_header.nStreamCount);
}

std::int32_t CVDSFile::GetRecordFrameCount() {
    Guard guard(m_lock);
    return m_nOpened == 0 ? -1 : static_cast<std::int32_t>(m_header.lRecordFrameCount);
}

std::int32_t CVDSFile::GetFrameCount() {
    Guard guard(m_lock);
    return m_nOpened == 0 ? -1 : static_cast<std::int32_t>(m_header.lFrameCount);
}

std::int32_t CVDSFile::ReadFrame(std::uint32_t nStreamNo, std::uint32_t ulPos, void* pBuffer, std::int32_t* plSize) {
    return ReadFrameLoaded(nStreamNo, ulPos, pBuffer, plSize, nullptr);
}

std::int32_t CVDSFile::ReadFrameLoaded(std::uint32_t nStreamNo, std::uint32_t ulPos, void* pBuffer,
                                       std::int32_t* plSize, std::uint32_t* pulLoaded) {
    if (pulLoaded != nullptr) *pulLoaded = 0;
    if (plSize == nullptr) return VDS_E_INVALIDARG;
    Guard guard(m_lock);
    if (m_nOpened == 0) {
        *plSize = 0;
        return VDS_E_NOTOPEN;
    }
    if (nStreamNo >= m_header.nStreamCount || ulPos >= m_header.lRecordFrameCount) {
        *plSize = 0;
        return VDS_E_INVALIDARG;
    }
    const VDS_INDEX_ENTRY entry = FrameEntry(nStreamNo, ulPos);
    if (pBuffer == nullptr) {
        *plSize = static_cast<std::int32_t>(entry.dwFrameSize);
        return VDS_OK;
    }
    // A negative capacity would become a read of up to 4 GiB into the caller's buffer.
    if (*plSize < 0) {
        *plSize = 0;
        return VDS_E_INVALIDARG;
    }
    // Unsigned: a stored size above 2 GiB must not turn negative and slip under the capacity.
    const std::uint32_t ulCount = std::min(static_cast<std::uint32_t>(*plSize), entry.dwFrameSize);
    *plSize = static_cast<std::int32_t>(ulCount);
    return ReadAt(entry.dwFrameOffset, pBuffer, ulCount, pulLoaded);
}

std::int32_t CVDSFile::GetStreamType(std::uint32_t nStreamNo) {
    Guard guard(m_lock);
    if (m_nOpened == 0 || nStreamNo >= m_header.nStreamCount) return -1;
    return static_cast<std::int32_t>(StreamEntry(nStreamNo)->dwStreamType);
}

std::int32_t CVDSFile::ReadStreamFormat(std::uint32_t nStreamNo, void* pBuffer, std::int32_t* plSize) {
    return ReadStreamFormatLoaded(nStreamNo, pBuffer, plSize, nullptr);
}

std::int32_t CVDSFile::ReadStreamFormatLoaded(std::uint32_t nStreamNo, void* pBuffer, std::int32_t* plSize,
                                              std::uint32_t* pulLoaded) {
    if (pulLoaded != nullptr) *pulLoaded = 0;
    if (plSize == nullptr) return VDS_E_INVALIDARG;
    Guard guard(m_lock);
    if (const std::int32_t nRefused = RefuseStreamRead(m_nOpened != 0, nStreamNo < m_header.nStreamCount, plSize))
        return nRefused;
    const VDS_STREAM_ENTRY& entry = *StreamEntry(nStreamNo);
    if (pBuffer == nullptr) {
        *plSize = static_cast<std::int32_t>(entry.dwFormatSize);
        return VDS_OK;
    }
    // The read takes the caller's count as it stands (the block's size does not limit it), so
    // a negative count, which would read gigabytes into the buffer, is refused.
    if (*plSize < 0) return VDS_E_INVALIDARG;
    return ReadAt(entry.dwFormatOffset, pBuffer, static_cast<std::uint32_t>(*plSize), pulLoaded);
}

std::uint32_t CVDSFile::GetRateDenominator() { return m_header.dwRateDenominator; }

std::uint32_t CVDSFile::GetRateNumerator() { return m_header.dwRateNumerator; }

std::uint32_t CVDSFile::GetExtraDataSize() {
    Guard guard(m_lock);
    if (m_nOpened == 0 || m_header.dwExtraOffset == 0 || m_header.dwExtraSize == 0) return 0;
    return m_header.dwExtraSize;
}

std::int32_t CVDSFile::ReadExtraData(void* pBuffer, std::uint32_t* pdwSize) {
    if (pdwSize == nullptr) return VDS_E_INVALIDARG;
    Guard guard(m_lock);
    if (m_nOpened == 0) {
        *pdwSize = 0;
        return VDS_E_NOTOPEN;
    }
    if (m_header.dwExtraOffset == 0 || m_header.dwExtraSize == 0) {
        *pdwSize = 0;
        return VDS_E_INVALIDARG;
    }
    if (pBuffer == nullptr) {
        *pdwSize = m_header.dwExtraSize;
        return VDS_OK;
    }
    *pdwSize = std::min(*pdwSize, m_header.dwExtraSize);
    return ReadAt(m_header.dwExtraOffset, pBuffer, *pdwSize, nullptr);
}

std::int32_t CVDSFile::GetTimeRange(std::uint32_t* pdwStartTime, std::uint32_t* pdwEndTime) {
    Guard guard(m_lock);
    if (pdwStartTime != nullptr) *pdwStartTime = m_header.dwStartTime;
    if (pdwEndTime != nullptr) *pdwEndTime = m_header.dwEndTime;
    return VDS_OK;
}

std::int32_t CVDSFile::ReadStreamInfo(std::uint32_t nStreamNo, void* pBuffer, std::uint32_t* pdwSize) {
    if (pdwSize == nullptr) return VDS_E_INVALIDARG;
    Guard guard(m_lock);
    if (const std::int32_t nRefused = RefuseStreamRead(m_nOpened != 0, nStreamNo < m_header.nStreamCount, pdwSize))
        return nRefused;
    const VDS_STREAM_ENTRY& entry = *StreamEntry(nStreamNo);
    if (pBuffer == nullptr) {
        *pdwSize = entry.dwInfoSize;
        return VDS_OK;
    }
    *pdwSize = std::min(*pdwSize, entry.dwInfoSize);
    return ReadAt(entry.dwInfoOffset, pBuffer, *pdwSize, nullptr);
}

std::int32_t CVDSFile::ValidateIndex() {
    Guard guard(m_lock);
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    // The block holds exactly nStreamCount x lRecordFrameCount entries.
    const std::span<const VDS_INDEX_ENTRY> index(reinterpret_cast<const VDS_INDEX_ENTRY*>(m_pIndex.Data()),
                                                 m_pIndex.Size() / sizeof(VDS_INDEX_ENTRY));
    std::int32_t nFault = VDS_OK;
    // A frame past the end is read as far as the file goes; only the order refuses an index.
    (void)CheckVdsIndex(m_header, index, m_ullFileLength, /*bPastEnd=*/false, [&nFault](const VDS_LAYOUT_FAULT& fault) {
        nFault = fault.nCode;
        return false;
    });
    return nFault;
}

std::uint32_t CVDSFile::GetFrameAvailableSize(std::uint32_t nStreamNo, std::uint32_t ulPos) {
    std::uint32_t dwOffset = 0;
    std::uint32_t ulAvailable = 0;
    return GetFrameExtent(nStreamNo, ulPos, dwOffset, ulAvailable) ? ulAvailable : 0;
}

bool CVDSFile::GetFrameExtent(std::uint32_t nStreamNo, std::uint32_t ulPos, std::uint32_t& dwOffset,
                              std::uint32_t& ulAvailable) {
    FrameBytes extent;
    const bool bFound = GetFrameExtents(nStreamNo, ulPos, 1, &extent) == 1;
    dwOffset = extent.dwOffset;
    ulAvailable = extent.ulAvailable;
    return bFound;
}

std::uint32_t CVDSFile::GetFrameExtents(std::uint32_t nStreamNo, std::uint32_t ulFirst, std::uint32_t ulCount,
                                        FrameBytes* pExtents) {
    Guard guard(m_lock);
    if (m_nOpened == 0 || nStreamNo >= m_header.nStreamCount || ulFirst >= m_header.lRecordFrameCount) return 0;
    ulCount = std::min(ulCount, m_header.lRecordFrameCount - ulFirst);
    for (std::uint32_t k = 0; k < ulCount; ++k) pExtents[k] = BytesOf(FrameEntry(nStreamNo, ulFirst + k));
    return ulCount;
}

std::int32_t CVDSFile::GetFrameBytes(std::uint32_t nStreamNo, std::uint32_t ulPos, FrameBytes& bytes) {
    Guard guard(m_lock);
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    if (nStreamNo >= m_header.nStreamCount || ulPos >= m_header.lRecordFrameCount) return VDS_E_INVALIDARG;
    bytes = BytesOf(FrameEntry(nStreamNo, ulPos));
    return VDS_OK;
}

CVDSFile::FrameBytes CVDSFile::BytesOf(const VDS_INDEX_ENTRY& entry) const noexcept {
    FrameBytes bytes;
    bytes.dwOffset = entry.dwFrameOffset;
    if (entry.dwFrameOffset < m_ullFileLength)
        bytes.ulAvailable =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.dwFrameSize, m_ullFileLength - entry.dwFrameOffset));
    return bytes;
}

std::int32_t CVDSFile::ReadSpan(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t* pulRead) {
    if (pulRead != nullptr) *pulRead = 0;
    if (pBuffer == nullptr) return VDS_E_INVALIDARG;
    Guard guard(m_lock);
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    std::uint32_t ulRead = 0;
    if (!m_pFile->ReadAt(ullOffset, pBuffer, ulCount, ulRead)) return VDS_E_IO;
    if (pulRead != nullptr) *pulRead = ulRead;
    return VDS_OK;
}

bool CVDSFile::AdviseReadAhead(std::uint64_t ullOffset, std::uint64_t ullLength) {
    Guard guard(m_lock);
    return m_nOpened != 0 && m_pFile->AdviseReadAhead(ullOffset, ullLength);
}

std::uint64_t CVDSFile::GetFileLength() {
    Guard guard(m_lock);
    return m_nOpened == 0 ? 0 : m_ullFileLength;
}

std::string CVDSFile::GetLastErrorText() {
    Guard guard(m_lock);
    return m_strLastError;
}

std::string CVDSFile::GetLastErrorCause() {
    Guard guard(m_lock);
    std::string_view cause = m_strLastError;
    if (cause.starts_with(kCausePrefix)) cause.remove_prefix(kCausePrefix.size());
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.remove_suffix(1);
    return std::string(cause);
}

bool CVDSFile::GetStreamEntry(std::uint32_t nStreamNo, VDS_STREAM_ENTRY& entry) {
    Guard guard(m_lock);
    if (m_nOpened == 0 || nStreamNo >= m_header.nStreamCount) return false;
    entry = *StreamEntry(nStreamNo);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

void CVDSFile::SetCauseText(std::int32_t nCause) {
    static const char* const kCauses[] = {
        "No error",
        "unspecified error",
        "File not found",
        nullptr,  // bad path: the previous text stays
        "tooManyOpenFiles",
        "Access Denied",
        "Invalid file",
        "removeCurrentDir ",
        "Catalog number of full",
        "badSeek ",
        "Hardware error",
        "sharing Violation",
        "lockViolation ",
        "Disk full",
        "End Of File",
    };
    constexpr std::int32_t nCauses = static_cast<std::int32_t>(sizeof kCauses / sizeof kCauses[0]);
    if (nCause < 0 || nCause >= nCauses || kCauses[nCause] == nullptr) return;
    m_strLastError = std::string(kCausePrefix) + kCauses[nCause] + "\n";
}

std::int32_t CVDSFile::Create(const char* pszPath, std::uint32_t dwStreamType, std::uint32_t dwStreamParam,
                              std::uint32_t dwDuration, std::uint32_t nStreamCount, std::uint32_t dwRateDenominator,
                              std::uint32_t dwRateNumerator) {
    Guard guard(m_lock);
    try {
        if (m_nOpened != 0) {
            m_strLastError = "Error: m_nOpened >= 1";
            return VDS_E_ALREADYOPEN;
        }
        // The slot count divides by the denominator: refuse before anything changes.
        if (dwRateDenominator == 0) return VDS_E_INVALIDARG;
        return CreateTables(pszPath, dwStreamType, dwStreamParam, dwDuration, nStreamCount, dwRateDenominator,
                            dwRateNumerator);
    } catch (...) {
        // Only the texts allocate; a recording half made is given up like any failed Create.
        if (m_nOpened == 0) ReleaseFile(/*bClose=*/true);
        return VDS_E_NOMEMORY;
    }
}

std::int32_t CVDSFile::CreateTables(const char* pszPath, std::uint32_t dwStreamType, std::uint32_t dwStreamParam,
                                    std::uint32_t dwDuration, std::uint32_t nStreamCount,
                                    std::uint32_t dwRateDenominator, std::uint32_t dwRateNumerator) {
    auto setErrorNumber = [this] {
        char szText[32];
        std::snprintf(szText, sizeof szText, "Error: %d", static_cast<int>(platform::GetLastErrorNumber()));
        m_strLastError = szText;
    };

    // A header left by an earlier file must not lend the new recording its extra block,
    // reserved bytes or time range; a time range set since then is the new file's own.
    if (m_bHeaderFromFile) {
        m_header.dwExtraOffset = 0;
        m_header.dwExtraSize = 0;
        std::memset(m_header.byReserved, 0, sizeof m_header.byReserved);
        if (!m_bTimeRangeSetWhileClosed) {
            m_header.dwStartTime = 0;
            m_header.dwEndTime = 0;
        }
        m_bHeaderFromFile = false;
    }
    m_bTimeRangeSetWhileClosed = false;
    m_header.dwMagic = VDS_MAGIC;
    m_header.lFrameCount = 0;
    m_header.dwVersion = VDS_VERSION_2;
    m_header.dwRateDenominator = dwRateDenominator;
    m_header.dwRateNumerator = dwRateNumerator;
    m_header.nStreamCount = nStreamCount;
    // The product keeps its low 32 bits before the division, as the recorder has always done.
    m_header.lRecordFrameCount = static_cast<std::uint32_t>(dwDuration * dwRateNumerator) / dwRateDenominator;

    // Every table must stay addressable by the 32-bit sizes the file layer works with.
    const std::uint64_t ullTableBytes = kStreamEntryBytes * nStreamCount;
    if (ullTableBytes <= kMaxU32) m_pStreamTable = platform::CTableBlock::Allocate(ullTableBytes);
    if (!m_pStreamTable) {
        setErrorNumber();
        return VDS_E_NOMEMORY;
    }
    for (std::uint32_t s = 0; s < nStreamCount; ++s) {
        VDS_STREAM_ENTRY& entry = *StreamEntry(s);
        entry.dwStreamType = dwStreamType;
        entry.dwStreamParam = dwStreamParam;
    }
    const std::uint64_t ullEntries = std::uint64_t{nStreamCount} * m_header.lRecordFrameCount;
    if (ullEntries <= kMaxU32 / kIndexEntryBytes) m_pIndex = platform::CTableBlock::Allocate(ullEntries * kIndexEntryBytes);
    if (!m_pIndex) {
        setErrorNumber();
        m_pStreamTable.Reset();
        return VDS_E_NOMEMORY;
    }
    m_pFile = platform::CreatePlatformFile();
    if (!m_pFile) {
        ReleaseFile(/*bClose=*/false);
        m_strLastError = "new CFile pointer failed";
        return VDS_E_NOMEMORY;
    }
    if (!m_pFile->Open(pszPath, platform::OpenMode::CreateExclusive)) {
        SetCauseText(m_pFile->LastCause());
        ReleaseFile(/*bClose=*/false);
        return VDS_E_BADFILE;
    }
    if (!m_pFile->Write(&m_header, sizeof m_header) ||
        !m_pFile->Write(m_pStreamTable.Data(), static_cast<std::uint32_t>(ullTableBytes))) {
        SetCauseText(m_pFile->LastCause());
        ReleaseFile(/*bClose=*/true);
        return VDS_E_IO;
    }
    m_strFileName = pszPath;
    m_nOpened = 2;
    m_ullFileLength = kHeaderBytes + ullTableBytes;
    m_bHeaderFromFile = true;
    return VDS_OK;
}

std::int32_t CVDSFile::ReserveIndex(std::uint32_t ulSlots) {
    Guard guard(m_lock);
    if (m_nOpened != 2) return VDS_E_NOTOPEN;
    if (ulSlots <= m_header.lRecordFrameCount) return VDS_OK;
    return GrowIndex(ulSlots - 1);
}

std::int32_t CVDSFile::GrowIndex(std::uint32_t ulPos) noexcept {
    const std::uint32_t ulOld = m_header.lRecordFrameCount;
    const std::uint32_t nStreams = m_header.nStreamCount;
    // As many steps of 10 as it takes for ulPos to get a slot; one copy does all of them.
    const std::uint64_t ullNew = ulOld + (std::uint64_t{ulPos - ulOld} / kGrowthStep + 1) * kGrowthStep;
    if (nStreams == 0 || ullNew > kMaxU32 / kIndexEntryBytes / nStreams) return VDS_E_NOMEMORY;
    platform::CTableBlock grown = platform::CTableBlock::Allocate(ullNew * nStreams * kIndexEntryBytes);
    if (!grown) return VDS_E_NOMEMORY;
    for (std::uint32_t s = 0; s < nStreams; ++s)
        std::memcpy(grown.Data() + std::uint64_t{s} * ullNew * kIndexEntryBytes, IndexEntry(s, 0),
                    std::uint64_t{ulOld} * kIndexEntryBytes);
    m_pIndex = std::move(grown);
    m_header.lRecordFrameCount = static_cast<std::uint32_t>(ullNew);
    return VDS_OK;
}

std::int32_t CVDSFile::AppendAtEnd(const void* pData, std::uint32_t ulSize, std::uint32_t& dwOffset,
                                   std::uint32_t& dwLastError) noexcept {
    dwLastError = 0;
    std::uint64_t ullAt = 0;
    if (!m_pFile->Seek(0, platform::SeekFrom::End) || !m_pFile->GetPosition(ullAt)) {
        dwLastError = platform::GetLastErrorNumber();
        return VDS_E_IO;
    }
    // Offsets are stored in 32 bits: a piece that would begin at 4 GiB could never be found.
    if (ullAt > kMaxU32) return VDS_E_IO;
    if (!m_pFile->Write(pData, ulSize)) {
        dwLastError = platform::GetLastErrorNumber();
        // Part of the bytes may have landed; the length stays right for GetFileLength.
        std::uint64_t ullEnd = 0;
        if (m_pFile->Seek(0, platform::SeekFrom::End) && m_pFile->GetPosition(ullEnd)) m_ullFileLength = ullEnd;
        return VDS_E_IO;
    }
    dwOffset = static_cast<std::uint32_t>(ullAt);
    m_ullFileLength = ullAt + ulSize;
    return VDS_OK;
}

std::int32_t CVDSFile::WriteFrame(std::uint32_t nStreamNo, std::uint32_t ulPos, const void* pData,
                                  std::int32_t lSize) {
    Guard guard(m_lock);
    if (pData == nullptr || lSize <= 0 || nStreamNo >= m_header.nStreamCount) return VDS_E_INVALIDARG;
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    if (ulPos >= m_header.lRecordFrameCount) {
        const std::int32_t nGrown = GrowIndex(ulPos);
        if (nGrown != VDS_OK) return nGrown;
    }
    std::uint32_t dwOffset = 0;
    std::uint32_t dwLastError = 0;
    if (AppendAtEnd(pData, static_cast<std::uint32_t>(lSize), dwOffset, dwLastError) != VDS_OK) return VDS_E_IO;
    VDS_INDEX_ENTRY& entry = *IndexEntry(nStreamNo, ulPos);
    entry.dwFrameOffset = dwOffset;
    entry.dwFrameSize = static_cast<std::uint32_t>(lSize);
    m_header.lFrameCount = ulPos + 1;
    return VDS_OK;
}

std::int32_t CVDSFile::AppendData(std::uint32_t nStreamNo, std::uint32_t ulPos, const void* pData,
                                  std::int32_t lSize) {
    Guard guard(m_lock);
    if (pData == nullptr || lSize <= 0 || nStreamNo >= m_header.nStreamCount) {
        // The address as a number, in full: on a 32-bit build exactly what %d prints.
        TraceLine("(CVDSFile::AppendData) Invalidate Parameter ... pData = %lld,lSize = %d,nStreamNo=%d,ulPos=%d,"
                  "lRecordFrameCount=%d,fn=%s\n",
                  static_cast<long long>(reinterpret_cast<std::intptr_t>(pData)), static_cast<int>(lSize),
                  static_cast<int>(nStreamNo), static_cast<int>(ulPos),
                  static_cast<int>(m_header.lRecordFrameCount), m_strFileName.c_str());
        return VDS_E_INVALIDARG;
    }
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    if (ulPos >= m_header.lRecordFrameCount) {
        const std::int32_t nGrown = GrowIndex(ulPos);
        if (nGrown != VDS_OK) return nGrown;
    }
    VDS_INDEX_ENTRY& entry = *IndexEntry(nStreamNo, ulPos);
    const bool bExtends = ulPos == m_header.lFrameCount - 1 && entry.dwFrameSize != 0;
    // The frame's size is a 32-bit field too: an extension that would wrap it is refused.
    if (bExtends && std::uint64_t{entry.dwFrameSize} + static_cast<std::uint32_t>(lSize) > kMaxU32) return VDS_E_IO;
    std::uint32_t dwOffset = 0;
    std::uint32_t dwLastError = 0;
    if (AppendAtEnd(pData, static_cast<std::uint32_t>(lSize), dwOffset, dwLastError) != VDS_OK)
        return LastErrorResult(dwLastError);
    if (bExtends) {
        entry.dwFrameSize += static_cast<std::uint32_t>(lSize);
    } else {
        entry.dwFrameOffset = dwOffset;
        entry.dwFrameSize = static_cast<std::uint32_t>(lSize);
        m_header.lFrameCount = ulPos + 1;
    }
    return VDS_OK;
}

std::int32_t CVDSFile::WriteStreamFormat(std::uint32_t nStreamNo, const void* pData, std::int32_t lSize) {
    Guard guard(m_lock);
    if (pData == nullptr || lSize <= 0) return VDS_E_INVALIDARG;
    if (m_nOpened == 0 || nStreamNo >= m_header.nStreamCount) return VDS_E_NOTOPEN;
    std::uint32_t dwOffset = 0;
    std::uint32_t dwLastError = 0;
    // The entry moves to the new block only once its bytes are in the file: a failed write
    // leaves it naming the previous block.
    if (AppendAtEnd(pData, static_cast<std::uint32_t>(lSize), dwOffset, dwLastError) != VDS_OK) return VDS_E_IO;
    VDS_STREAM_ENTRY& entry = *StreamEntry(nStreamNo);
    entry.dwFormatOffset = dwOffset;
    entry.dwFormatSize = static_cast<std::uint32_t>(lSize);
    return VDS_OK;
}

std::int32_t CVDSFile::ShareStreamBlock(std::uint32_t nStreamNo, StreamBlock block, std::uint32_t nFromStream,
                                        StreamBlock from) {
    Guard guard(m_lock);
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    if (nStreamNo >= m_header.nStreamCount || nFromStream >= m_header.nStreamCount) return VDS_E_INVALIDARG;
    const VDS_STREAM_ENTRY source = *StreamEntry(nFromStream);
    const std::uint32_t dwOffset = from == StreamBlock::kFormat ? source.dwFormatOffset : source.dwInfoOffset;
    const std::uint32_t dwSize = from == StreamBlock::kFormat ? source.dwFormatSize : source.dwInfoSize;
    if (dwSize == 0) return VDS_E_INVALIDARG;
    VDS_STREAM_ENTRY& entry = *StreamEntry(nStreamNo);
    (block == StreamBlock::kFormat ? entry.dwFormatOffset : entry.dwInfoOffset) = dwOffset;
    (block == StreamBlock::kFormat ? entry.dwFormatSize : entry.dwInfoSize) = dwSize;
    return VDS_OK;
}

std::int32_t CVDSFile::WriteExtraData(const void* pData, std::uint32_t dwSize) {
    Guard guard(m_lock);
    if (pData == nullptr || dwSize == 0) return VDS_E_INVALIDARG;
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    std::uint32_t dwOffset = 0;
    std::uint32_t dwLastError = 0;
    if (AppendAtEnd(pData, dwSize, dwOffset, dwLastError) != VDS_OK) return VDS_E_IO;
    m_header.dwExtraOffset = dwOffset;
    m_header.dwExtraSize = dwSize;
    return VDS_OK;
}

std::int32_t CVDSFile::SetTimeRange(std::uint32_t dwStartTime, std::uint32_t dwEndTime) {
    Guard guard(m_lock);
    m_header.dwStartTime = dwStartTime;
    m_header.dwEndTime = dwEndTime;
    m_bTimeRangeSetWhileClosed = m_nOpened == 0;
    return VDS_OK;
}

std::int32_t CVDSFile::WriteStreamInfo(std::uint32_t nStreamNo, const void* pData, std::uint32_t dwSize) {
    Guard guard(m_lock);
    if (pData == nullptr || dwSize == 0 || nStreamNo >= m_header.nStreamCount) return VDS_E_INVALIDARG;
    if (m_nOpened == 0) return VDS_E_NOTOPEN;
    std::uint32_t dwOffset = 0;
    std::uint32_t dwLastError = 0;
    // As for the format block, the entry changes only after a complete write.
    if (AppendAtEnd(pData, dwSize, dwOffset, dwLastError) != VDS_OK) return LastErrorResult(dwLastError);
    VDS_STREAM_ENTRY& entry = *StreamEntry(nStreamNo);
    entry.dwInfoOffset = dwOffset;
    entry.dwInfoSize = dwSize;
    return VDS_OK;
}

bool CVDSFile::WriteBack() noexcept {
    // The index, grown or not, becomes the file's tail; the stream table and then the header go
    // over their first copies, which have the same size. The header comes last: until it is
    // written the file's header still counts no frame, so a writer stopped anywhere in here
    // leaves a recording that tells it was never closed, never one whose header claims frames
    // without their index. Create and GrowIndex keep both tables within 32-bit sizes.
    return m_pFile->Seek(0, platform::SeekFrom::End) &&
           m_pFile->Write(m_pIndex.Data(), static_cast<std::uint32_t>(m_pIndex.Size())) &&
           m_pFile->Seek(static_cast<std::int64_t>(kHeaderBytes), platform::SeekFrom::Begin) &&
           m_pFile->Write(m_pStreamTable.Data(), static_cast<std::uint32_t>(m_pStreamTable.Size())) &&
           m_pFile->Seek(0, platform::SeekFrom::Begin) && m_pFile->Write(&m_header, sizeof m_header);
}
