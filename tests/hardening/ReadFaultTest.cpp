// Reading a recording through the exports while the file object fails: every open, read,
// seek, position query and close failing in turn, and every read coming up short in turn.
// A failed open gives the handle -1; a failed frame load or format read answers KIVSDK_E_IO
// (a failing read leaves the host's buffer as it was; after a short one its contents are not
// the format), and the same call succeeds once the fault is gone; a failed close still
// releases the handle. Nothing the host is told it received is ever partial or wrong: a
// payload or format block either arrives whole and byte-exact or is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CFailingFile.h"
#include "ClipRecording.h"
#include "kivsdk.h"

namespace {

using fixtures::Bytes;

constexpr std::uint8_t kUntouched = 0xCD;  // fill of host buffers, to see what the SDK wrote

// What a host got from one session: payloads, format and times, and every irregularity.
struct Session {
    bool bOpened = false;
    std::vector<std::vector<Bytes>> frames;  // the payloads of each frame's records
    Bytes format;
    std::uint32_t dwStart = 0, dwEnd = 0;
    std::ostringstream problems;
};

std::uint32_t LoadU32(const Bytes& bytes, std::size_t ulAt) {
    std::uint32_t dwValue = 0;
    std::memcpy(&dwValue, bytes.data() + ulAt, sizeof dwValue);
    return dwValue;
}

bool AllUntouched(const Bytes& bytes) {
    for (std::uint8_t by : bytes)
        if (by != kUntouched) return false;
    return true;
}

// A frame load as a careful host does it: a failed load must leave the buffer untouched and
// the cursor where it was, so the same call is simply made again.
std::int32_t LoadFrame(std::int64_t hFile, std::int32_t nFrame, Bytes& frame, Session& session) {
    std::int32_t lSize = -1;
    if (const auto n = KivSDK_ReadDataSize(hFile, nFrame, &lSize); n != KIVSDK_OK) {
        session.problems << "ReadDataSize(" << nFrame << ") " << n << "; ";
        return n;
    }
    frame.assign(static_cast<std::size_t>(lSize), kUntouched);
    std::int32_t nResult = KivSDK_ReadDataInfo(hFile, nFrame, frame.data(), lSize);
    if (nResult == KIVSDK_E_IO) {
        if (!AllUntouched(frame)) session.problems << "failed load of frame " << nFrame << " wrote to the buffer; ";
        nResult = KivSDK_ReadDataInfo(hFile, nFrame, frame.data(), lSize);
    }
    if (nResult != KIVSDK_OK) session.problems << "ReadDataInfo(" << nFrame << ") " << nResult << "; ";
    return nResult;
}

// A payload read fails only with KIVSDK_E_BADRECORD (the record lies past what the load
// delivered) and then writes nothing.
void WalkFrame(std::int64_t hFile, std::int32_t nFrame, Session& session, bool bShortAllowed) {
    Bytes frame;
    session.frames.emplace_back();
    std::int32_t nResult = LoadFrame(hFile, nFrame, frame, session);
    while (nResult == KIVSDK_OK) {
        // After a short load the buffer holds the frame's first bytes only and the header
        // fields may be the buffer's old contents: the payload buffer is never sized beyond
        // the frame, and the SDK must refuse a record that does not fit what was loaded.
        Bytes payload(std::min<std::size_t>(LoadU32(frame, 28), frame.size()), kUntouched);
        const std::int32_t nRead = KivSDK_ReadData(hFile, payload.data(), 0);
        if (nRead != KIVSDK_OK) {
            if (!bShortAllowed || nRead != KIVSDK_E_BADRECORD)
                session.problems << "ReadData in frame " << nFrame << ": " << nRead << "; ";
            if (!AllUntouched(payload)) session.problems << "refused payload was written; ";
            return;
        }
        session.frames.back().push_back(std::move(payload));
        nResult = KivSDK_ReadDataInfo(hFile, nFrame, frame.data(), static_cast<std::int32_t>(frame.size()));
    }
    if (nResult != KIVSDK_E_ENDOFFRAME && nResult != KIVSDK_OK)
        session.problems << "next record of frame " << nFrame << ": " << nResult << "; ";
}

void ReadFormat(std::int64_t hFile, Session& session, bool bShortAllowed) {
    Bytes format(64, kUntouched);
    std::int32_t lSize = static_cast<std::int32_t>(format.size());
    std::int32_t nResult = KivSDK_GetFormat(hFile, format.data(), &lSize);
    if (nResult == KIVSDK_E_IO) {
        if (!bShortAllowed && !AllUntouched(format)) session.problems << "failed format read wrote to the buffer; ";
        lSize = static_cast<std::int32_t>(format.size());
        nResult = KivSDK_GetFormat(hFile, format.data(), &lSize);
    }
    if (nResult != KIVSDK_OK) {
        session.problems << "GetFormat " << nResult << "; ";
        return;
    }
    session.format.assign(format.begin(), format.begin() + lSize);
}

Session RunHost(const std::string& strPath, bool bShortAllowed) {
    Session session;
    const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    if (hFile == KIVSDK_INVALID_HANDLE) return session;
    session.bOpened = true;
    const std::int32_t nFrames = KivSDK_GetFrameNumber(hFile);
    for (std::int32_t f = 0; f < nFrames; ++f) WalkFrame(hFile, f, session, bShortAllowed);
    ReadFormat(hFile, session, bShortAllowed);
    if (const auto n = KivSDK_GetFileTime(hFile, &session.dwStart, &session.dwEnd); n != KIVSDK_OK)
        session.problems << "GetFileTime " << n << "; ";
    if (const auto n = KivSDK_CloseFile(hFile); n != KIVSDK_OK) session.problems << "CloseFile " << n << "; ";
    if (const auto n = KivSDK_GetFrameNumber(hFile); n != KIVSDK_E_NOHANDLE)
        session.problems << "handle still answers after close: " << n << "; ";
    return session;
}

enum class Kind { Open, Read, Seek, Position, Close, ShortRead };

const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Open: return "open";
    case Kind::Read: return "read";
    case Kind::Seek: return "seek";
    case Kind::Position: return "position";
    case Kind::Close: return "close";
    case Kind::ShortRead: return "short read";
    }
    return "?";
}

int CallsSeen(const fixtures::FailurePlan& plan, Kind kind) {
    switch (kind) {
    case Kind::Open: return plan.nOpens;
    case Kind::Read:
    case Kind::ShortRead: return plan.nReads;
    case Kind::Seek: return plan.nSeeks;
    case Kind::Position: return plan.nPositions;
    case Kind::Close: return plan.nCloses;
    }
    return 0;
}

void Plan(fixtures::FailurePlan& plan, Kind kind, int nAt, std::uint32_t ulShortBytes) {
    switch (kind) {
    case Kind::Open: plan.nFailOpenAt = nAt; break;
    case Kind::Read: plan.nFailReadAt = nAt; break;
    case Kind::Seek: plan.nFailSeekAt = nAt; break;
    case Kind::Position: plan.nFailPositionAt = nAt; break;
    case Kind::Close: plan.nFailCloseAt = nAt; break;
    case Kind::ShortRead:
        plan.nShortReadAt = nAt;
        plan.ulShortReadBytes = ulShortBytes;
        break;
    }
}

class ReadFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPath = m_dir.Path("clip.vds");
        fixtures::WriteFile(m_strPath, fixtures::ClipRecording("sd360_baseline_slices", 3, "cam").Build());
        m_reference = RunHost(m_strPath, false);
        ASSERT_TRUE(m_reference.bOpened);
        ASSERT_EQ(m_reference.problems.str(), "");
        ASSERT_EQ(m_reference.frames.size(), 3u);
        for (const auto& records : m_reference.frames) ASSERT_EQ(records.size(), 2u);
    }

    // Runs the host once per call of the kind, with that call failing (or short), and checks
    // what the host got.
    void FailEachInTurn(Kind kind, std::uint32_t ulShortBytes = 0) {
        fixtures::CFailingFileScope scope;
        (void)RunHost(m_strPath, false);
        const int nCalls = CallsSeen(scope.Plan(), kind);
        ASSERT_GT(nCalls, 0) << Name(kind);
        for (int nAt = 1; nAt <= nCalls; ++nAt) {
            scope.Reset();
            Plan(scope.Plan(), kind, nAt, ulShortBytes);
            const Session session = RunHost(m_strPath, kind == Kind::ShortRead);
            SCOPED_TRACE(std::string(Name(kind)) + " " + std::to_string(nAt) + " of " + std::to_string(nCalls));
            if (kind != Kind::ShortRead) {
                EXPECT_EQ(scope.Plan().nInjected, 1);
            }
            EXPECT_EQ(session.problems.str(), "");
            if (!session.bOpened) continue;  // the failure hit the open: the handle was -1
            // Whatever arrived is exactly what the recording holds: with every fault but a
            // short read the whole recording, after a short read the first records of a frame.
            ASSERT_EQ(session.frames.size(), m_reference.frames.size());
            for (std::size_t f = 0; f < session.frames.size(); ++f) {
                const auto& records = session.frames[f];
                const auto& expected = m_reference.frames[f];
                if (kind == Kind::ShortRead) {
                    ASSERT_LE(records.size(), expected.size());
                    EXPECT_TRUE(std::equal(records.begin(), records.end(), expected.begin())) << "frame " << f;
                } else {
                    EXPECT_EQ(records, expected) << "frame " << f;
                }
            }
            if (kind != Kind::ShortRead || !session.format.empty()) {
                EXPECT_EQ(session.format, m_reference.format);
            }
            EXPECT_EQ(session.dwStart, m_reference.dwStart);
            EXPECT_EQ(session.dwEnd, m_reference.dwEnd);
        }
        // The faults left nothing behind: the recording reads as before.
        scope.Reset();
        const Session after = RunHost(m_strPath, false);
        EXPECT_EQ(after.frames, m_reference.frames);
    }

    fixtures::CTempDir m_dir;
    std::string m_strPath;
    Session m_reference;
};

TEST_F(ReadFaultTest, EveryOpenFailingInTurn) { FailEachInTurn(Kind::Open); }
TEST_F(ReadFaultTest, EveryReadFailingInTurn) { FailEachInTurn(Kind::Read); }
TEST_F(ReadFaultTest, EverySeekFailingInTurn) { FailEachInTurn(Kind::Seek); }
TEST_F(ReadFaultTest, EveryPositionQueryFailingInTurn) { FailEachInTurn(Kind::Position); }
TEST_F(ReadFaultTest, EveryCloseFailingInTurn) { FailEachInTurn(Kind::Close); }
TEST_F(ReadFaultTest, EveryReadDeliveringNothingInTurn) { FailEachInTurn(Kind::ShortRead, 0); }
TEST_F(ReadFaultTest, EveryReadDeliveringPartInTurn) { FailEachInTurn(Kind::ShortRead, 100); }

// The analysis opens, walks and closes the recording itself: a fault in its open makes it
// answer KIVSDK_E_NOTOPEN, and on every failure the host's record stays exactly as it was.
TEST_F(ReadFaultTest, AnalysisUnderEveryReadAndSeekFailure) {
    VID_INFO_DETAIL reference{};
    ASSERT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &reference), KIVSDK_OK);
    fixtures::CFailingFileScope scope;
    VID_INFO_DETAIL probe{};
    ASSERT_EQ(KivSDK_GetVidInfoDetail(m_strPath.c_str(), &probe), KIVSDK_OK);
    ASSERT_EQ(KivSDK_FreeVidInfoDetail(&probe), KIVSDK_OK);
    const int nReads = scope.Plan().nReads, nSeeks = scope.Plan().nSeeks, nOpens = scope.Plan().nOpens;
    for (Kind kind : {Kind::Open, Kind::Read, Kind::Seek}) {
        const int nCalls = kind == Kind::Read ? nReads : kind == Kind::Seek ? nSeeks : nOpens;
        for (int nAt = 1; nAt <= nCalls; ++nAt) {
            SCOPED_TRACE(std::string(Name(kind)) + " " + std::to_string(nAt));
            scope.Reset();
            Plan(scope.Plan(), kind, nAt, 0);
            VID_INFO_DETAIL info;
            std::memset(&info, kUntouched, sizeof info);
            const std::int32_t nResult = KivSDK_GetVidInfoDetail(m_strPath.c_str(), &info);
            if (nResult != KIVSDK_OK) {
                EXPECT_EQ(nResult, KIVSDK_E_NOTOPEN);
                const auto* pbyInfo = reinterpret_cast<const std::uint8_t*>(&info);
                EXPECT_TRUE(AllUntouched(Bytes(pbyInfo, pbyInfo + sizeof info)));
                continue;
            }
            // A frame whose load failed counts no records; the others are as without faults.
            EXPECT_EQ(info.lFrameCount, reference.lFrameCount);
            EXPECT_LE(info.dwRecordCount, reference.dwRecordCount);
            EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
        }
    }
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&reference), KIVSDK_OK);
}

}  // namespace
