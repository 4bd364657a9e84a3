// CRunReader.h - the analysis's reads: runs of frames that lie back to back, read ahead.
//
// The analysis walks a recording's frames in order. CRunReader plans runs of consecutive frames
// that lie back to back in the file (at most kRunBytes together, or one larger frame alone),
// reads each run with one read and hands the runs out in order. While the caller walks one run,
// a thread of the reader's own reads the next ones into the other buffers of a small ring, so
// that reading and walking overlap; every byte is read once, into the place where it is walked.
//
// Planning and every allocation happen on the caller's thread, in the order of the runs; the
// reading thread only reads, in the same order. Runs shorter than kMinAheadBytes, and a run
// larger than kRunBytes while another such run is held, are read on the caller's thread when
// their turn comes; where the thread cannot start, every run is. A buffer larger than kRunBytes
// goes once its run is walked, and the buffers go one by one once the last run is planned:
// they hold at most the largest run and kSlots - 1 runs of kRunBytes, and the last run alone.
#ifndef VELMAR_CRUNREADER_H
#define VELMAR_CRUNREADER_H

#include <array>
#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CVDSFile.h"
#include "ScanMemory.h"

namespace vidinfo {

// One frame of a run: where its bytes lie in the file and in the run's buffer.
struct FrameExtent {
    std::uint32_t dwOffset = 0;
    std::uint32_t ulSize = 0;       // what a load delivers at most: the size the reading calls answer
    std::uint32_t ulAt = 0;         // where the frame starts in the run's buffer
    std::uint32_t ulDelivered = 0;  // how many of its bytes arrived
};

// A buffer reused from run to run. It keeps no contents across a growth; fresh bytes are zero.
class CRunBuffer {
public:
    // At least ulSize bytes: exactly that many the first time, and at least twice as many as
    // before (up to ulStep) when it grows, so that runs of varying size rarely reallocate.
    std::uint8_t* Reserve(std::uint32_t ulSize, std::uint32_t ulStep);
    void Release() noexcept;
    std::uint8_t* Data() const noexcept { return m_pData.get(); }

private:
    std::unique_ptr<std::uint8_t[]> m_pData;
    std::uint32_t m_ulCapacity = 0;
};

// Consecutive frames and the bytes that arrived for them.
struct FrameRun {
    std::vector<FrameExtent, CScanAllocator<FrameExtent>> frames;
    std::uint32_t ulBytes = 0;  // the frames' bytes together
    CRunBuffer buffer;
};

class CRunReader {
public:
    // Half a MiB a read: few system calls, a sequential pattern the kernel reads ahead of, and
    // three buffers that leave the analysis's peak memory where one buffer of 1 MiB had it.
    static constexpr std::uint32_t kRunBytes = 512u << 10;
    // The run walked and the two read meanwhile: the thread always has a run to read.
    static constexpr std::size_t kSlots = 3;
    // Handing a shorter run to the thread would cost more than reading it.
    static constexpr std::uint32_t kMinAheadBytes = 64u << 10;
    // Frames whose extents are fetched under one lock of the file (which its reads hold too).
    static constexpr std::uint32_t kExtentBatch = 4096;

    // Reads frames 0 .. lFrameCount - 1 of stream 0. A missing or closed file delivers nothing,
    // as the reading calls answer once a host closed the handle behind it.
    CRunReader(std::shared_ptr<CVDSFile> pFile, std::int32_t lFrameCount) noexcept;
    // Waits for a read under way and ends the thread.
    ~CRunReader();
    CRunReader(const CRunReader&) = delete;
    CRunReader& operator=(const CRunReader&) = delete;

    // The next run, read; null once every frame was handed out. The run handed out before is
    // the caller's no longer. Allocation failures throw std::bad_alloc (ScanMemory.h).
    const FrameRun* Next();

private:
    FrameRun& Slot(std::uint64_t ullRun) noexcept { return m_runs[ullRun % kSlots]; }
    // Plans runs into the free slots and hands those it may to the thread.
    void PlanAhead();
    // Plans the run from m_nNextFrame on (at least that frame) as far as its frames lie back to
    // back, together at most kRunBytes (a larger frame alone). Frames without bytes join any run.
    void Plan(FrameRun& run);
    // Where frame nFrame lies, from the extents fetched kExtentBatch frames at a time.
    CVDSFile::FrameBytes Extent(std::int32_t nFrame);
    // Whether the run planned last may go to the thread now.
    [[nodiscard]] bool MayReadAhead(const FrameRun& run) noexcept;
    // Reads the run at once; where that fails, each frame on its own, so that a failed read costs
    // only the frames it costs the reading calls.
    void Read(FrameRun& run) noexcept;
    void WaitForRead(std::uint64_t ullRun) const noexcept;
    [[nodiscard]] bool StartThread() noexcept;
    void ReadAhead() noexcept;  // the thread's loop

    std::shared_ptr<CVDSFile> m_pFile;
    const std::int32_t m_lFrameCount;
    std::int32_t m_nNextFrame = 0;  // the first frame no run holds yet
    std::unique_ptr<CVDSFile::FrameBytes[]> m_pExtents;  // frames m_nExtentsFirst on
    std::int32_t m_nExtentsFirst = 0;
    std::uint32_t m_ulExtents = 0;
    // Run n lives in slot n % kSlots. Runs below m_ullReleased are done with; the one below
    // m_ullHandedOut is the caller's while m_bHeld; those from m_ullQueued on are planned only.
    std::array<FrameRun, kSlots> m_runs;
    std::uint64_t m_ullPlanned = 0;
    std::uint64_t m_ullHandedOut = 0;
    std::uint64_t m_ullReleased = 0;
    bool m_bHeld = false;

    std::thread m_thread;
    bool m_bThreadFailed = false;  // it could not start: every run is read on the caller's thread
    std::mutex m_mutex;
    std::condition_variable m_wake;  // the thread waits for a run to read, or to stop
    std::uint64_t m_ullQueued = 0;   // guarded: runs below it are the thread's to read (or read)
    bool m_bStop = false;            // guarded
    // Runs below it are read. The caller polls it rather than sleeping on a condition: waking a
    // sleeping thread for every run costs the reading thread more than the poll costs the caller.
    std::atomic<std::uint64_t> m_ullRead{0};
};

}  // namespace vidinfo

#endif  // VELMAR_CRUNREADER_H
