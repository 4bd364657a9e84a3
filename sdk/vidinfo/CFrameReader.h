// CFrameReader.h - the analysis's reads: what the walk of each frame needs, on the caller's thread.
//
// The analysis walks a recording's frames in order, and of each record it reads the header, the
// extension area and the head of the payload up to the first slice (PayloadWalk.h). Frames of
// at most kWholeFrameBytes are read whole, in runs of frames that lie back to back (at most
// kRunBytes together): for them one read of everything costs less than reading the parts. Of a
// larger frame only those parts are read (sparse), into a buffer that holds the frame at its own
// offsets, so that the walk finds every byte it looks at where a whole read would have put it.
// A sparse read that fails or comes short turns the frame into one read whole, whose outcome
// the walk then sees, as it would without sparse reads.
//
// Ahead of the frames, the system is told of large windows of the file that will be read in
// order (CVDSFile::AdviseReadAhead), and answers whether they are cached. Where a window is not,
// its frames are read whole, in runs, whatever their size: the walk waits for the device then
// anyway, and reads in order keep the kernel's read-ahead going at the device's speed, where
// reads that skip pages would stall it. No thread is started, ever. The buffers are reused from frame to frame and grow by
// doubling: the run buffer holds at most kRunBytes, the frame buffer the largest sparse frame.
#ifndef VELMAR_CFRAMEREADER_H
#define VELMAR_CFRAMEREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "CVDSFile.h"
#include "ScanMemory.h"

namespace vidinfo {

// One frame as the walk sees it.
struct FrameView {
    std::uint32_t ulSize = 0;    // what a load delivers at most: the size the reading calls answer
    std::uint32_t ulLoaded = 0;  // the bytes the walk may look at: those that arrived
    const std::uint8_t* pbyFrame = nullptr;  // byte k of the frame at pbyFrame[k]; null when none arrived
    // For a frame read sparse, per record whose payload the walk classifies (in order), the
    // prefix of the payload to classify; null when the frame was read whole.
    const std::uint32_t* pulPayloadLengths = nullptr;
    std::size_t ulPayloadLengths = 0;
};

// How frames are read; tests compare the two ways. Install only while no analysis runs.
enum class FrameReading { ByMeasure, Whole, Sparse };
void SetFrameReadingForTesting(FrameReading reading) noexcept;

class CFrameReader {
public:
    // Frames of at most this many bytes are read whole: below it, reading a frame's parts takes
    // longer than reading all of it (bench/ScanBench, sparse against whole).
    static constexpr std::uint32_t kWholeFrameBytes = 4u << 10;
    // The most a read of a run of whole frames brings.
    static constexpr std::uint32_t kRunBytes = 512u << 10;
    // What a sparse read brings at least: the header, the extension and the payload's head of a
    // record in one read, for a usual recording (a time text, parameter sets and a slice
    // header). Larger reads cost more in copies and pages than the rare second read saves.
    static constexpr std::uint32_t kSparseReadBytes = 512;
    // The system is told of the file kAdviceAheadBytes beyond the frame walked, kAdviceBytes
    // at a time.
    static constexpr std::uint64_t kAdviceAheadBytes = 16u << 20;
    static constexpr std::uint64_t kAdviceBytes = 4u << 20;
    // Frames whose extents are fetched under one lock of the file (which its reads hold too).
    static constexpr std::uint32_t kExtentBatch = 4096;
    // The least a buffer that grows takes: a few doublings hold a high-definition key frame.
    static constexpr std::size_t kGrownBufferBytes = 64u << 10;

    // Reads frames 0 .. lFrameCount - 1 of stream 0. A missing or closed file delivers nothing,
    // as the reading calls answer once a host closed the handle behind it.
    CFrameReader(std::shared_ptr<CVDSFile> pFile, std::int32_t lFrameCount) noexcept;
    CFrameReader(const CFrameReader&) = delete;
    CFrameReader& operator=(const CFrameReader&) = delete;

    // The next frame; false once every frame was handed out. The view stays valid until the
    // next call. Allocation failures throw std::bad_alloc (ScanMemory.h).
    bool Next(FrameView& view);

private:
    struct Extent {
        std::uint32_t dwOffset = 0;
        std::uint32_t ulSize = 0;       // the size the reading calls answer
        std::uint32_t ulAt = 0;         // where the frame starts in the run buffer
        std::uint32_t ulDelivered = 0;  // how many of its bytes arrived
    };
    // A block reused from frame to frame, grown by doubling; fresh bytes are zero.
    class CBuffer {
    public:
        std::uint8_t* Reserve(std::size_t ulSize);
        std::uint8_t* Data() const noexcept { return m_pData.get(); }

    private:
        std::unique_ptr<std::uint8_t[]> m_pData;
        std::size_t m_ulCapacity = 0;
    };

    CVDSFile::FrameBytes FrameAt(std::int32_t nFrame);
    [[nodiscard]] bool ReadWhole(std::uint32_t ulSize) const noexcept;
    // Plans and reads the run of whole frames from m_nNextFrame on.
    void ReadRun();
    // Reads what the walk of the frame needs into m_frame; false when a read failed or came short.
    bool ReadSparse(const Extent& extent);
    // Makes bytes ullPos .. ullPos + ullLength of the frame present, reading at least
    // kSparseReadBytes where it reads (within the frame's ulSize).
    bool Fetch(const Extent& extent, std::uint64_t ullPos, std::uint64_t ullLength);
    void Advise(const Extent& extent);

    std::shared_ptr<CVDSFile> m_pFile;
    const std::int32_t m_lFrameCount;
    std::int32_t m_nNextFrame = 0;  // the next frame to hand out
    std::unique_ptr<CVDSFile::FrameBytes[]> m_pExtents;  // frames m_nExtentsFirst on
    std::int32_t m_nExtentsFirst = 0;
    std::uint32_t m_ulExtents = 0;

    // The run of whole frames being handed out, frames m_nRunFirst on.
    std::vector<Extent, CScanAllocator<Extent>> m_run;
    std::int32_t m_nRunFirst = 0;
    CBuffer m_runBuffer;

    // The frame read sparse: its bytes at their offsets, and the span read last.
    CBuffer m_frame;
    std::uint64_t m_ullPieceBegin = 0;
    std::uint64_t m_ullPieceEnd = 0;
    std::vector<std::uint32_t, CScanAllocator<std::uint32_t>> m_payloadLengths;

    std::uint64_t m_ullAdvisedEnd = 0;  // the system was told of the file up to here
    bool m_bUncached = false;           // a window told of was not in the cache
};

}  // namespace vidinfo

#endif  // VELMAR_CFRAMEREADER_H
