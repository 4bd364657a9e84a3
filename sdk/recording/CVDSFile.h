// CVDSFile.h - the one class through which Velmar touches a recording file.
//
// One object serves one file at a time, opened for reading (Open) or created for writing
// (Create). Every operation locks the object's recursive lock for its whole run, except the
// two rate getters, so calls from several threads are serialised. Results are VDS_ codes
// (VdsFormat.h); no exception leaves the class. The virtual slots are called through by the
// SDK front: their order is part of the class's layout and must not change.
#ifndef VELMAR_CVDSFILE_H
#define VELMAR_CVDSFILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "VdsFormat.h"
#include "platform/Platform.h"

class CVDSFile {
public:
    CVDSFile() noexcept;
    CVDSFile(const CVDSFile&) = delete;
    CVDSFile& operator=(const CVDSFile&) = delete;

    // slot 0: closes an open file first.
    virtual ~CVDSFile();
    // slot 1: creates a new recording (layout 2) with nStreamCount streams.
    virtual std::int32_t Create(const char* pszPath, std::uint32_t dwStreamType, std::uint32_t dwStreamParam,
                                std::uint32_t dwDuration, std::uint32_t nStreamCount, std::uint32_t dwRateDenominator,
                                std::uint32_t dwRateNumerator);
    // slot 2: opens an existing recording for reading; loads header, stream table and index.
    virtual std::int32_t Open(const char* pszPath);
    // slot 3: writes back (write mode), closes the file and frees both tables. No-op when closed.
    virtual void CloseFile();
    // slots 4-6: the counts, or -1 when no file is open.
    virtual std::int32_t GetStreamCount();
    virtual std::int32_t GetRecordFrameCount();
    virtual std::int32_t GetFrameCount();
    // slot 7: stores lSize bytes as frame ulPos of stream nStreamNo.
    virtual std::int32_t WriteFrame(std::uint32_t nStreamNo, std::uint32_t ulPos, const void* pData, std::int32_t lSize);
    // slot 8: stores bytes for frame ulPos, extending the most recently begun frame.
    virtual std::int32_t AppendData(std::uint32_t nStreamNo, std::uint32_t ulPos, const void* pData, std::int32_t lSize);
    // slot 9: size query (null pBuffer) or read of at most *plSize bytes of a frame. An entry
    // at offset 0 is an empty frame.
    virtual std::int32_t ReadFrame(std::uint32_t nStreamNo, std::uint32_t ulPos, void* pBuffer, std::int32_t* plSize);
    // slot 10: the stream's dwStreamType, or -1.
    virtual std::int32_t GetStreamType(std::uint32_t nStreamNo);
    // slot 11
    virtual std::int32_t WriteStreamFormat(std::uint32_t nStreamNo, const void* pData, std::int32_t lSize);
    // slot 12: size query (null pBuffer) or read of *plSize bytes of the stream's format block.
    virtual std::int32_t ReadStreamFormat(std::uint32_t nStreamNo, void* pBuffer, std::int32_t* plSize);
    // slots 13-14: no lock, no open check.
    virtual std::uint32_t GetRateDenominator();
    virtual std::uint32_t GetRateNumerator();
    // slot 15: dwExtraSize, or 0 when closed or there is no block.
    virtual std::uint32_t GetExtraDataSize();
    // slot 16
    virtual std::int32_t ReadExtraData(void* pBuffer, std::uint32_t* pdwSize);
    // slot 17
    virtual std::int32_t WriteExtraData(const void* pData, std::uint32_t dwSize);
    // slot 18: needs no open file; always VDS_OK.
    virtual std::int32_t SetTimeRange(std::uint32_t dwStartTime, std::uint32_t dwEndTime);
    // slot 19: always VDS_OK.
    virtual std::int32_t GetTimeRange(std::uint32_t* pdwStartTime, std::uint32_t* pdwEndTime);
    // slot 20
    virtual std::int32_t ReadStreamInfo(std::uint32_t nStreamNo, void* pBuffer, std::uint32_t* pdwSize);
    // slot 21
    virtual std::int32_t WriteStreamInfo(std::uint32_t nStreamNo, const void* pData, std::uint32_t dwSize);
    // slot 22: the index order rule over the loaded index, frame ends taken in 64 bits.
    virtual std::int32_t ValidateIndex();

    // The two blocks a stream's entry names.
    enum class StreamBlock { kFormat, kInfo };
    // Names for stream nStreamNo, as its block, the block already written for stream
    // nFromStream: the bytes stay in the file once. VDS_E_INVALIDARG when that block is empty.
    std::int32_t ShareStreamBlock(std::uint32_t nStreamNo, StreamBlock block, std::uint32_t nFromStream,
                                  StreamBlock from);

    // Not virtual. ReadFrame that also reports in *pulLoaded how many bytes really arrived
    // (fewer than asked when the frame runs past the end of the file); used by the SDK front.
    std::int32_t ReadFrameLoaded(std::uint32_t nStreamNo, std::uint32_t ulPos, void* pBuffer, std::int32_t* plSize,
                                 std::uint32_t* pulLoaded);
    // Not virtual. ReadStreamFormat that also reports in *pulLoaded how many bytes really
    // arrived; used by the SDK front, which hands the host only a whole block.
    std::int32_t ReadStreamFormatLoaded(std::uint32_t nStreamNo, void* pBuffer, std::int32_t* plSize,
                                        std::uint32_t* pulLoaded);
    // Not virtual. How many bytes of the frame the file really holds from the frame's offset on
    // (at most its stored size; 0 when closed, out of range, empty or at offset 0). Lets callers
    // size buffers by what the file can deliver rather than by what its index claims.
    std::uint32_t GetFrameAvailableSize(std::uint32_t nStreamNo, std::uint32_t ulPos);
    // Not virtual. Where the bytes of that frame lie: its offset and GetFrameAvailableSize's
    // count (offset 0 with the count 0 for no frame); false when closed or out of range.
    [[nodiscard]] bool GetFrameExtent(std::uint32_t nStreamNo, std::uint32_t ulPos, std::uint32_t& dwOffset,
                                      std::uint32_t& ulAvailable);
    // Not virtual. The same for up to ulCount frames from ulFirst on under one lock, so that a
    // reader planning many frames does not wait for another thread's reads once per frame: fills
    // pExtents and answers how many frames exist of those (0 when closed or out of range).
    struct FrameBytes {
        std::uint32_t dwOffset = 0;
        std::uint32_t ulAvailable = 0;
    };
    std::uint32_t GetFrameExtents(std::uint32_t nStreamNo, std::uint32_t ulFirst, std::uint32_t ulCount,
                                  FrameBytes* pExtents);
    // Not virtual. GetFrameExtent's bytes of one frame under one lock, with ReadFrame's checks:
    // VDS_OK, or ReadFrame's failure (VDS_E_NOTOPEN, VDS_E_INVALIDARG) with bytes left as they are.
    std::int32_t GetFrameBytes(std::uint32_t nStreamNo, std::uint32_t ulPos, FrameBytes& bytes);
    // Not virtual. Reads up to ulCount bytes at ullOffset of the open file in one read, fewer at
    // its end (*pulRead tells how many arrived): with GetFrameExtent, a run of frames that lie
    // back to back is read at once. VDS_E_NOTOPEN when closed, VDS_E_IO when the read fails.
    std::int32_t ReadSpan(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t* pulRead);
    // Not virtual. Hints that the bytes from ullOffset on (ullLength of them) will be read soon,
    // in ascending order (IPlatformFile::AdviseReadAhead); nothing when closed. True when they
    // were not cached.
    bool AdviseReadAhead(std::uint64_t ullOffset, std::uint64_t ullLength);
    // Not virtual. Grows the frame index of a recording being written to at least ulSlots slots per stream
    // in one copy, so that a writer that cannot know its frame count up front grows it in large
    // steps (WriteFrame alone grows it 10 slots at a time). VDS_OK, also when it has as many
    // already; VDS_E_NOTOPEN when not writing, VDS_E_NOMEMORY.
    std::int32_t ReserveIndex(std::uint32_t ulSlots);
    // Not virtual. The length of the open file in bytes (0 when closed), so that callers can
    // check that a block or frame the tables name lies inside the file.
    std::uint64_t GetFileLength();
    // Not virtual, for tools: the text of the last failed Create, and a copy of a stream entry.
    std::string GetLastErrorText();
    // Not virtual: that text as a cause in words, without the file layer's "ERROR: " and line
    // end ("File not found"); empty when there is none.
    std::string GetLastErrorCause();
    [[nodiscard]] bool GetStreamEntry(std::uint32_t nStreamNo, VDS_STREAM_ENTRY& entry);

private:
    VDS_FILE_HEADER m_header;
    platform::CTableBlock m_pStreamTable;
    platform::CTableBlock m_pIndex;
    std::string m_strFileName;
    std::uint16_t m_nOpened = 0;  // 0 closed, 1 reading, 2 writing
    std::unique_ptr<platform::IPlatformFile> m_pFile;
    platform::CRecursiveLock m_lock;
    std::string m_strLastError;
    // Private helpers and further private state (for example the file's length) go below.
    std::uint64_t m_ullFileLength = 0;          // bytes in the open file, kept up to date by writes
    bool m_bHeaderFromFile = false;             // m_header holds fields of a file read or created before
    bool m_bTimeRangeSetWhileClosed = false;    // SetTimeRange ran since then, with no file open

    std::int32_t LoadTables(const char* pszPath);
    std::int32_t CreateTables(const char* pszPath, std::uint32_t dwStreamType, std::uint32_t dwStreamParam,
                              std::uint32_t dwDuration, std::uint32_t nStreamCount, std::uint32_t dwRateDenominator,
                              std::uint32_t dwRateNumerator);
    void ReleaseFile(bool bClose) noexcept;
    [[nodiscard]] bool WriteBack() noexcept;
    [[nodiscard]] std::int32_t ReadAt(std::uint32_t dwOffset, void* pBuffer, std::uint32_t ulCount,
                                      std::uint32_t* pulRead) noexcept;
    [[nodiscard]] std::int32_t AppendAtEnd(const void* pData, std::uint32_t ulSize, std::uint32_t& dwOffset,
                                           std::uint32_t& dwLastError) noexcept;
    [[nodiscard]] std::int32_t GrowIndex(std::uint32_t ulPos) noexcept;
    void SetCauseText(std::int32_t nCause);
    VDS_STREAM_ENTRY* StreamEntry(std::uint32_t nStreamNo) const noexcept;
    VDS_INDEX_ENTRY* IndexEntry(std::uint32_t nStreamNo, std::uint32_t ulPos) const noexcept;
    // The entry a read of the frame uses: the stored one, or a zero entry for no frame.
    VDS_INDEX_ENTRY FrameEntry(std::uint32_t nStreamNo, std::uint32_t ulPos) const noexcept;
    // Where that entry's bytes lie and how many of them the file holds.
    FrameBytes BytesOf(const VDS_INDEX_ENTRY& entry) const noexcept;
};

#endif  // VELMAR_CVDSFILE_H
