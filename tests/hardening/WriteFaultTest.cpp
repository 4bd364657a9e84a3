// Writing a recording while the file object fails: every write, seek, position query and
// close of a producer's session failing in turn. Each operation answers with its code (the
// entry, header and index stay as they were; a failed close leaves one trace line), the
// session goes on, and after the close everything that was stored before and after the
// failure reads back from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CFailingFile.h"
#include "CRecordingBuilder.h"
#include "CVDSFile.h"
#include "platform/Platform.h"

namespace {

using fixtures::Bytes;

// What the recording should hold after the session: the blocks and frames of stream 0.
struct Model {
    std::map<std::uint32_t, Bytes> frames;
    std::optional<Bytes> format, extra, info;
    bool bFormatUnknown = false, bInfoUnknown = false;  // a failed block write may leave either
};

// One call of the producer: what it does, what it stores when it succeeds, the code a failure
// of its file I/O must give (VDS_E_IO, or the OS last error number), and what a failure may
// leave undetermined.
struct Step {
    const char* pszName;
    std::function<std::int32_t(CVDSFile&)> call;
    std::function<void(Model&)> store;
    enum class OnFailure { Io, LastError } onFailure;
    std::function<void(Model&)> unknownAfterFailure = {};
};

Bytes Pattern(std::size_t ulSize, std::uint8_t bySeed) {
    Bytes bytes(ulSize);
    for (std::size_t i = 0; i < ulSize; ++i) bytes[i] = static_cast<std::uint8_t>(bySeed + i * 7);
    return bytes;
}

const Bytes kFrame0 = Pattern(100, 1), kPiece0 = Pattern(50, 2), kFrame1 = Pattern(80, 3), kFrame2 = Pattern(30, 4),
            kFrame12 = Pattern(20, 5), kFormat = Pattern(12, 6), kExtra = Pattern(9, 7), kInfo = Pattern(5, 8);

std::int32_t Size(const Bytes& bytes) { return static_cast<std::int32_t>(bytes.size()); }

// The session; frame 12 lies beyond the 10 slots Create makes, so the index grows.
std::vector<Step> Session() {
    using F = Step::OnFailure;
    return {
        {"WriteStreamFormat", [](CVDSFile& f) { return f.WriteStreamFormat(0, kFormat.data(), Size(kFormat)); },
         [](Model& m) { m.format = kFormat; }, F::Io, [](Model& m) { m.bFormatUnknown = true; }},
        {"WriteFrame 0", [](CVDSFile& f) { return f.WriteFrame(0, 0, kFrame0.data(), Size(kFrame0)); },
         [](Model& m) { m.frames[0] = kFrame0; }, F::Io},
        {"AppendData 0", [](CVDSFile& f) { return f.AppendData(0, 0, kPiece0.data(), Size(kPiece0)); },
         [](Model& m) {
             // Extends frame 0 when it holds bytes, else starts it.
             Bytes& frame = m.frames[0];
             frame.insert(frame.end(), kPiece0.begin(), kPiece0.end());
         },
         F::LastError},
        {"WriteExtraData", [](CVDSFile& f) { return f.WriteExtraData(kExtra.data(), static_cast<std::uint32_t>(kExtra.size())); },
         [](Model& m) { m.extra = kExtra; }, F::Io},
        {"WriteFrame 1", [](CVDSFile& f) { return f.WriteFrame(0, 1, kFrame1.data(), Size(kFrame1)); },
         [](Model& m) { m.frames[1] = kFrame1; }, F::Io},
        {"WriteStreamInfo", [](CVDSFile& f) { return f.WriteStreamInfo(0, kInfo.data(), static_cast<std::uint32_t>(kInfo.size())); },
         [](Model& m) { m.info = kInfo; }, F::LastError, [](Model& m) { m.bInfoUnknown = true; }},
        {"AppendData 2", [](CVDSFile& f) { return f.AppendData(0, 2, kFrame2.data(), Size(kFrame2)); },
         [](Model& m) { m.frames[2] = kFrame2; }, F::LastError},
        {"WriteFrame 12", [](CVDSFile& f) { return f.WriteFrame(0, 12, kFrame12.data(), Size(kFrame12)); },
         [](Model& m) { m.frames[12] = kFrame12; }, F::Io},
    };
}

enum class Kind { Write, Seek, Position, Close };

const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Write: return "write";
    case Kind::Seek: return "seek";
    case Kind::Position: return "position";
    case Kind::Close: return "close";
    }
    return "?";
}

int& FailAt(fixtures::FailurePlan& plan, Kind kind) {
    switch (kind) {
    case Kind::Write: return plan.nFailWriteAt;
    case Kind::Seek: return plan.nFailSeekAt;
    case Kind::Position: return plan.nFailPositionAt;
    case Kind::Close: return plan.nFailCloseAt;
    }
    return plan.nFailWriteAt;
}

int Seen(const fixtures::FailurePlan& plan, Kind kind) {
    switch (kind) {
    case Kind::Write: return plan.nWrites;
    case Kind::Seek: return plan.nSeeks;
    case Kind::Position: return plan.nPositions;
    case Kind::Close: return plan.nCloses;
    }
    return 0;
}

// Reads the file back (with the native file object) and compares it with the model.
void ExpectReadsBack(const std::string& strPath, const Model& model) {
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    std::uint32_t nLast = 0;
    for (const auto& [nFrame, bytes] : model.frames) nLast = std::max(nLast, nFrame);
    for (std::uint32_t f = 0; f <= std::max<std::uint32_t>(nLast, 12); ++f) {
        const auto it = model.frames.find(f);
        const Bytes expected = it == model.frames.end() ? Bytes{} : it->second;
        std::int32_t lSize = 0;
        ASSERT_EQ(file.ReadFrame(0, f, nullptr, &lSize), VDS_OK) << "frame " << f;
        Bytes bytes(static_cast<std::size_t>(lSize));
        if (lSize > 0) {
            ASSERT_EQ(file.ReadFrame(0, f, bytes.data(), &lSize), VDS_OK);
        }
        EXPECT_EQ(bytes, expected) << "frame " << f;
    }
    if (!model.bFormatUnknown) {
        std::int32_t lSize = 0;
        ASSERT_EQ(file.ReadStreamFormat(0, nullptr, &lSize), VDS_OK);
        Bytes bytes(static_cast<std::size_t>(lSize));
        if (lSize > 0) {
            ASSERT_EQ(file.ReadStreamFormat(0, bytes.data(), &lSize), VDS_OK);
        }
        EXPECT_EQ(bytes, model.format.value_or(Bytes{}));
    }
    if (!model.bInfoUnknown) {
        std::uint32_t dwSize = 0;
        ASSERT_EQ(file.ReadStreamInfo(0, nullptr, &dwSize), VDS_OK);
        Bytes bytes(dwSize);
        if (dwSize > 0) {
            ASSERT_EQ(file.ReadStreamInfo(0, bytes.data(), &dwSize), VDS_OK);
        }
        EXPECT_EQ(bytes, model.info.value_or(Bytes{}));
    }
    EXPECT_EQ(file.GetExtraDataSize(), model.extra ? model.extra->size() : 0u);
    std::uint32_t dwStart = 0, dwEnd = 0;
    EXPECT_EQ(file.GetTimeRange(&dwStart, &dwEnd), VDS_OK);
    EXPECT_EQ(dwStart, 111u);
    EXPECT_EQ(dwEnd, 222u);
}

class WriteFaultTest : public ::testing::TestWithParam<Kind> {
protected:
    // Runs Create, the session and CloseFile; returns the model of what must be stored.
    Model Produce(fixtures::FailurePlan& plan, std::string& strFailedIn) {
        Model model;
        CVDSFile file;
        file.SetTimeRange(111, 222);
        int nInjected = plan.nInjected;
        const std::int32_t nCreate = file.Create(m_strPath.c_str(), 0x34363248u, 7, 10, 1, 1, 1);
        if (plan.nInjected != nInjected) {
            strFailedIn = "Create";
            EXPECT_EQ(nCreate, VDS_E_IO);
            EXPECT_EQ(file.GetStreamCount(), -1);  // nothing stays open
            return model;
        }
        EXPECT_EQ(nCreate, VDS_OK);
        for (const Step& step : Session()) {
            nInjected = plan.nInjected;
            const std::int32_t nResult = step.call(file);
            if (plan.nInjected == nInjected) {
                EXPECT_EQ(nResult, VDS_OK) << step.pszName;
                step.store(model);
                continue;
            }
            strFailedIn = step.pszName;
            switch (step.onFailure) {
            case Step::OnFailure::Io: EXPECT_EQ(nResult, VDS_E_IO) << step.pszName; break;
            case Step::OnFailure::LastError:
                EXPECT_EQ(nResult, static_cast<std::int32_t>(plan.dwLastError)) << step.pszName;
                EXPECT_GT(nResult, 0) << step.pszName;
                break;
            }
            if (step.unknownAfterFailure) step.unknownAfterFailure(model);
        }
        nInjected = plan.nInjected;
        std::vector<std::string> traces;
        platform::SetDebugOutputHookForTesting([&](const char* pszText) { traces.emplace_back(pszText); });
        file.CloseFile();
        platform::SetDebugOutputHookForTesting({});
        if (plan.nInjected != nInjected) {
            // A failed close is reported only on the debugger channel.
            strFailedIn = "CloseFile";
            EXPECT_EQ(traces.size(), 1u);
            for (const std::string& strTrace : traces)
                EXPECT_NE(strTrace.find("CVDSFile::CloseFile() exception! Filename=" + m_strPath + "\n"), std::string::npos)
                    << strTrace;
        } else {
            EXPECT_TRUE(traces.empty());
        }
        EXPECT_EQ(file.GetStreamCount(), -1);
        return model;
    }

    fixtures::CTempDir m_dir;
    std::string m_strPath = m_dir.Path("written.vds");
};

TEST_P(WriteFaultTest, EveryCallFailingInTurn) {
    const Kind kind = GetParam();
    fixtures::CFailingFileScope scope;
    std::string strFailedIn;
    const Model clean = Produce(scope.Plan(), strFailedIn);
    ASSERT_EQ(strFailedIn, "");
    scope.Reset();
    ExpectReadsBack(m_strPath, clean);
    const int nCalls = [&] {
        scope.Reset();
        (void)Produce(scope.Plan(), strFailedIn);
        return Seen(scope.Plan(), kind);
    }();
    ASSERT_GT(nCalls, 0);
    for (int nAt = 1; nAt <= nCalls; ++nAt) {
        SCOPED_TRACE(std::string(Name(kind)) + " " + std::to_string(nAt) + " of " + std::to_string(nCalls));
        scope.Reset();
        FailAt(scope.Plan(), kind) = nAt;
        strFailedIn.clear();
        const Model model = Produce(scope.Plan(), strFailedIn);
        EXPECT_EQ(scope.Plan().nInjected, 1);
        SCOPED_TRACE("failed in " + strFailedIn);
        scope.Reset();
        if (strFailedIn == "Create") {
            // Nothing was made: whatever is on disk is refused, never read as a recording.
            CVDSFile file;
            EXPECT_NE(file.Open(m_strPath.c_str()), VDS_OK);
        } else if (strFailedIn == "CloseFile" && kind != Kind::Close) {
            // The write-back failed: the recording is incomplete. Opening it must fail with a
            // code or read it; it must never crash.
            CVDSFile file;
            (void)file.Open(m_strPath.c_str());
        } else {
            ExpectReadsBack(m_strPath, model);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, WriteFaultTest, ::testing::Values(Kind::Write, Kind::Seek, Kind::Position, Kind::Close),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(Name(info.param)); });

}  // namespace
