// CRunReader.cpp - runs of frames planned on the caller's thread and read ahead on another.
#include "CRunReader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "CVDSFile.h"

namespace vidinfo {

std::uint8_t* CRunBuffer::Reserve(std::uint32_t ulSize, std::uint32_t ulStep) {
    if (ulSize > m_ulCapacity || !m_pData) {
        const std::uint32_t ulGrown = m_pData ? std::min(ulStep, m_ulCapacity * 2) : 0;
        const std::uint32_t ulCapacity = std::max({ulSize, ulGrown, std::uint32_t{1}});
        Release();  // the old block goes first: no moment holds both
        m_pData = NewScanArray<std::uint8_t>(ulCapacity);
        m_ulCapacity = ulCapacity;
    }
    return m_pData.get();
}

void CRunBuffer::Release() noexcept {
    m_pData.reset();
    m_ulCapacity = 0;
}

CRunReader::CRunReader(std::shared_ptr<CVDSFile> pFile, std::int32_t lFrameCount) noexcept
    : m_pFile(std::move(pFile)), m_lFrameCount(lFrameCount) {}

CRunReader::~CRunReader() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();  // a read under way ends first
}

const FrameRun* CRunReader::Next() {
    if (m_bHeld) {
        FrameRun& run = Slot(m_ullReleased++);
        m_bHeld = false;
        if (run.ulBytes > kRunBytes || m_nNextFrame >= m_lFrameCount) run.buffer.Release();
    }
    if (m_ullHandedOut == m_ullPlanned && m_nNextFrame >= m_lFrameCount) return nullptr;
    PlanAhead();
    const std::uint64_t ullWanted = m_ullHandedOut;
    FrameRun& run = Slot(ullWanted);
    if (m_ullQueued == ullWanted) {
        // Not handed to the thread: its turn is now, and every run before it is read.
        if (run.ulBytes != 0) run.buffer.Reserve(run.ulBytes, kRunBytes);
        Read(run);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_ullQueued = ullWanted + 1;
            m_ullRead.store(ullWanted + 1, std::memory_order_release);
        }
        PlanAhead();  // what waited behind it
    } else {
        WaitForRead(ullWanted);
    }
    ++m_ullHandedOut;
    m_bHeld = true;
    return &run;
}

void CRunReader::PlanAhead() {
    // Runs are planned in order: none while the one planned last waits for its turn.
    while (m_ullQueued == m_ullPlanned && m_ullPlanned - m_ullReleased < kSlots && m_nNextFrame < m_lFrameCount) {
        FrameRun& run = Slot(m_ullPlanned);
        Plan(run);
        ++m_ullPlanned;
        if (!MayReadAhead(run)) return;
        if (run.ulBytes != 0) run.buffer.Reserve(run.ulBytes, kRunBytes);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_ullQueued = m_ullPlanned;
        }
        m_wake.notify_one();
    }
}

bool CRunReader::MayReadAhead(const FrameRun& run) noexcept {
    if (run.ulBytes < kMinAheadBytes) return false;
    if (run.ulBytes > kRunBytes)
        for (std::uint64_t ullRun = m_ullReleased; ullRun + 1 < m_ullPlanned; ++ullRun)
            if (Slot(ullRun).ulBytes > kRunBytes) return false;
    return StartThread();
}

void CRunReader::Plan(FrameRun& run) {
    run.frames.clear();
    run.ulBytes = 0;
    std::uint64_t ullEnd = 0;  // where the run's bytes end in the file
    for (; m_nNextFrame < m_lFrameCount; ++m_nNextFrame) {
        const CVDSFile::FrameBytes bytes = Extent(m_nNextFrame);
        FrameExtent extent;
        extent.dwOffset = bytes.dwOffset;
        extent.ulSize = std::min<std::uint32_t>(bytes.ulAvailable, INT32_MAX);
        if (extent.ulSize != 0 && run.ulBytes != 0 &&
            (extent.dwOffset != ullEnd || extent.ulSize > kRunBytes - std::min(kRunBytes, run.ulBytes)))
            break;
        extent.ulAt = run.ulBytes;
        if (extent.ulSize != 0) {
            ullEnd = std::uint64_t{extent.dwOffset} + extent.ulSize;
            run.ulBytes += extent.ulSize;  // stays below 2 GiB + kRunBytes: only a first frame may be large
        }
        run.frames.push_back(extent);
    }
}

CVDSFile::FrameBytes CRunReader::Extent(std::int32_t nFrame) {
    const bool bFetched = nFrame >= m_nExtentsFirst && static_cast<std::uint32_t>(nFrame - m_nExtentsFirst) < m_ulExtents;
    if (!bFetched) {
        const auto ulFrames = static_cast<std::uint32_t>(m_lFrameCount);
        if (!m_pExtents) m_pExtents = NewScanArray<CVDSFile::FrameBytes>(std::min(kExtentBatch, ulFrames));
        m_nExtentsFirst = nFrame;
        const std::uint32_t ulBatch = std::min(kExtentBatch, ulFrames - static_cast<std::uint32_t>(nFrame));
        m_ulExtents = m_pFile ? m_pFile->GetFrameExtents(0, static_cast<std::uint32_t>(nFrame), ulBatch, m_pExtents.get()) : 0;
        if (m_ulExtents == 0) return {};  // no such frame, or the file is closed
    }
    return m_pExtents[nFrame - m_nExtentsFirst];
}

void CRunReader::Read(FrameRun& run) noexcept {
    if (run.ulBytes == 0) return;
    std::uint8_t* pbyRun = run.buffer.Data();
    const auto first = std::find_if(run.frames.begin(), run.frames.end(), [](const FrameExtent& e) { return e.ulSize != 0; });
    std::uint32_t ulRead = 0;
    if (m_pFile->ReadSpan(first->dwOffset, pbyRun, run.ulBytes, &ulRead) == VDS_OK) {
        // A short read (the file shrank) leaves the later frames of the run with less or nothing.
        for (FrameExtent& extent : run.frames)
            extent.ulDelivered = ulRead > extent.ulAt ? std::min(extent.ulSize, ulRead - extent.ulAt) : 0;
        return;
    }
    for (FrameExtent& extent : run.frames) {
        if (extent.ulSize == 0) continue;
        if (m_pFile->ReadSpan(extent.dwOffset, pbyRun + extent.ulAt, extent.ulSize, &ulRead) != VDS_OK) ulRead = 0;
        extent.ulDelivered = std::min(ulRead, extent.ulSize);
    }
}

void CRunReader::WaitForRead(std::uint64_t ullRun) const noexcept {
    // A read takes from a few microseconds (cached) to a few hundred (from the device).
    for (int nSpin = 0; m_ullRead.load(std::memory_order_acquire) <= ullRun; ++nSpin) {
        if (nSpin < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

bool CRunReader::StartThread() noexcept {
    if (m_thread.joinable()) return true;
    if (m_bThreadFailed) return false;
    try {
        m_thread = std::thread([this] { ReadAhead(); });
        return true;
    } catch (...) {
        m_bThreadFailed = true;  // no thread to be had (std::system_error) or no memory for it
        return false;
    }
}

void CRunReader::ReadAhead() noexcept {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Under the lock, m_ullRead is what the caller left it at after a read of its own too.
        m_wake.wait(lock, [this] { return m_bStop || m_ullRead.load(std::memory_order_relaxed) < m_ullQueued; });
        if (m_bStop) return;
        const std::uint64_t ullRun = m_ullRead.load(std::memory_order_relaxed);
        lock.unlock();
        Read(Slot(ullRun));
        m_ullRead.store(ullRun + 1, std::memory_order_release);
        lock.lock();
    }
}

}  // namespace vidinfo
