// ScanBench.cpp - throughput of the whole-recording analysis.
//
// On first use a recording of at least 200 MB is written into a scratch folder from the access
// units of the real encoder clips in tests/fixtures/h264 (one frame record per frame, with a
// short text block, 40 ms apart, the clips taking turns), in two shapes: gop:0 keeps each
// clip's own short groups of pictures, gop:50 has a key picture every 50 frames (CUnitSequence).
// The benchmarks read it, each reporting the recording's bytes per second:
//   BM_PlainRead  the file read front to back in 1 MiB pieces;
//   BM_WalkFloor  the least any analysis must do: every frame loaded through the reading calls,
//                 every payload copied out, nothing else;
//   BM_Scan       KivSDK_GetVidInfoDetail and KivSDK_FreeVidInfoDetail;
//   BM_ClassifyOnly  the H.264 classification the scan does on top of the floor: the same
//                 payloads in the same order through a fresh parser, from memory.
// The file is written once per process and stays in the page cache, so all three measure
// memory and CPU work rather than the disk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "h264/ClipFacts.h"
#include "CVDSFile.h"
#include "IVideoStreamParser.h"
#include "kivsdk.h"

namespace {

constexpr std::uint64_t kMinimumBytes = 200ull << 20;

// The access units of one clip, in decode order.
std::vector<fixtures::Bytes> ClipAccessUnits(const std::string& strClip) {
    const h264test::SampleClip clip = h264test::ReadSampleClip(strClip);
    std::vector<fixtures::Bytes> units = clip.AccessUnits();
    if (units.empty()) throw std::runtime_error("no access units in " + strClip);
    return units;
}

// The order in which the clips' access units make up the recording: the clips take turns.
// With a group-of-pictures length of 0 each clip contributes its units as encoded (a key
// picture every 2 to 4 units, each with its parameter sets); otherwise its first (key) unit is
// followed by its non-key units, repeated, up to that many units, as a camera recording with
// one key picture every few seconds has them.
class CUnitSequence {
public:
    CUnitSequence(const std::vector<std::vector<fixtures::Bytes>>& clips, std::uint32_t ulGopFrames)
        : m_clips(clips), m_ulGopFrames(ulGopFrames), m_nonKey(clips.size()) {
        for (std::size_t c = 0; c < clips.size(); ++c)
            for (std::size_t u = 1; u < clips[c].size(); ++u)
                if (!IsKeyUnit(clips[c][u])) m_nonKey[c].push_back(u);
    }

    const fixtures::Bytes& Next() {
        const std::vector<fixtures::Bytes>& units = m_clips[m_ulClip];
        const std::size_t ulGop = m_ulGopFrames == 0 ? units.size() : m_ulGopFrames;
        const std::vector<std::size_t>& nonKey = m_nonKey[m_ulClip];
        const fixtures::Bytes* pUnit = &units[0];
        if (m_ulInGop > 0) pUnit = m_ulGopFrames == 0 ? &units[m_ulInGop] : &units[nonKey[(m_ulInGop - 1) % nonKey.size()]];
        if (++m_ulInGop == ulGop) {
            m_ulInGop = 0;
            m_ulClip = (m_ulClip + 1) % m_clips.size();
        }
        return *pUnit;
    }

private:
    // An access unit with an IDR slice or a sequence parameter set (nal_unit_type 5 or 7).
    static bool IsKeyUnit(const fixtures::Bytes& unit) {
        for (std::size_t i = 0; i + 3 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && ((unit[i + 3] & 0x1F) == 5 || (unit[i + 3] & 0x1F) == 7))
                return true;
        return false;
    }

    const std::vector<std::vector<fixtures::Bytes>>& m_clips;
    std::uint32_t m_ulGopFrames;
    std::size_t m_ulClip = 0;
    std::vector<std::vector<std::size_t>> m_nonKey;  // per clip: its units without IDR slice or SPS
    std::size_t m_ulInGop = 0;
};

// The benchmark recordings, one per group-of-pictures length, each written on first use and
// removed when the process ends.
class CBenchRecording {
public:
    static const CBenchRecording& Get(std::uint32_t ulGopFrames) {
        static std::map<std::uint32_t, std::unique_ptr<CBenchRecording>> recordings;
        auto& pRecording = recordings[ulGopFrames];
        if (!pRecording) pRecording.reset(new CBenchRecording(ulGopFrames));
        return *pRecording;
    }
    const std::string& Path() const { return m_strPath; }
    std::uint64_t Bytes() const { return m_ullBytes; }
    // The payloads of the recording's records, in file order.
    template <class Visit>
    void ForEachPayload(Visit visit) const {
        CUnitSequence sequence(m_clips, m_ulGopFrames);
        for (std::uint32_t ulFrame = 0; ulFrame < m_ulFrames; ++ulFrame) visit(sequence.Next());
    }

private:
    explicit CBenchRecording(std::uint32_t ulGopFrames)
        : m_strPath(m_dir.Path("bench.vds")), m_ulGopFrames(ulGopFrames) {
        const char* const kClips[] = {"hd1080_high_bframes_opengop", "hd720_main_slices_hrd_aud", "qhd540_ffmpeg_high",
                                      "pal576_interlaced_high", "sd360_baseline_slices"};
        for (const char* pszClip : kClips) m_clips.push_back(ClipAccessUnits(pszClip));

        CVDSFile file;
        if (file.Create(m_strPath.c_str(), 0x34363248u, 0, 4 * 3600, 1, 1, 25) != VDS_OK)
            throw std::runtime_error("cannot create " + m_strPath);
        fixtures::FrameRecord record;
        record.extArea = fixtures::TextBlock({"camera 1", "bench"});
        CUnitSequence sequence(m_clips, m_ulGopFrames);
        std::uint64_t ullWritten = 0;
        std::uint32_t ulFrame = 0;
        for (; ullWritten < kMinimumBytes; ++ulFrame) {
            record.lTimeSec = static_cast<std::int32_t>(ulFrame / 25);
            record.wTimeMs = static_cast<std::uint16_t>(ulFrame % 25 * 40);
            record.payload = sequence.Next();
            const fixtures::Bytes bytes = record.Encode();
            if (file.WriteFrame(0, ulFrame, bytes.data(), static_cast<std::int32_t>(bytes.size())) != VDS_OK)
                throw std::runtime_error("cannot write " + m_strPath);
            ullWritten += bytes.size();
        }
        file.CloseFile();
        m_ulFrames = ulFrame;
        m_ullBytes = std::filesystem::file_size(m_strPath);
    }

    fixtures::CTempDir m_dir;
    std::string m_strPath;
    std::uint32_t m_ulGopFrames;
    std::vector<std::vector<fixtures::Bytes>> m_clips;
    std::uint32_t m_ulFrames = 0;
    std::uint64_t m_ullBytes = 0;
};

void ReportBytes(benchmark::State& state, const CBenchRecording& recording) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * recording.Bytes()));
    state.counters["MB"] = static_cast<double>(recording.Bytes()) / 1e6;
}

void BM_PlainRead(benchmark::State& state) {
    const CBenchRecording& recording = CBenchRecording::Get(static_cast<std::uint32_t>(state.range(0)));
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> pFile(std::fopen(recording.Path().c_str(), "rb"), &std::fclose);
        std::uint64_t ullRead = 0;
        for (std::size_t ulGot; (ulGot = std::fread(buffer.data(), 1, buffer.size(), pFile.get())) > 0;) ullRead += ulGot;
        benchmark::DoNotOptimize(ullRead);
    }
    ReportBytes(state, recording);
}

void BM_WalkFloor(benchmark::State& state) {
    const CBenchRecording& recording = CBenchRecording::Get(static_cast<std::uint32_t>(state.range(0)));
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> payload;
    for (auto _ : state) {
        const std::int64_t hFile = KivSDK_OpenFile(recording.Path().c_str());
        const std::int32_t lFrames = KivSDK_GetFrameNumber(hFile);
        std::uint64_t ullPayload = 0;
        for (std::int32_t nFrame = 0; nFrame < lFrames; ++nFrame) {
            std::int32_t lSize = 0;
            if (KivSDK_ReadDataSize(hFile, nFrame, &lSize) != KIVSDK_OK || lSize <= 0) continue;
            if (frame.size() < static_cast<std::size_t>(lSize)) frame.resize(static_cast<std::size_t>(lSize));
            while (KivSDK_ReadDataInfo(hFile, nFrame, frame.data(), lSize) == KIVSDK_OK) {
                const std::uint32_t dwDataSize = fixtures::GetU32(frame, 28);
                if (payload.size() < dwDataSize) payload.resize(dwDataSize);
                if (KivSDK_ReadData(hFile, payload.data(), 0) != KIVSDK_OK) break;
                ullPayload += dwDataSize;
            }
        }
        KivSDK_CloseFile(hFile);
        benchmark::DoNotOptimize(ullPayload);
    }
    ReportBytes(state, recording);
}

void BM_Scan(benchmark::State& state) {
    const CBenchRecording& recording = CBenchRecording::Get(static_cast<std::uint32_t>(state.range(0)));
    std::uint32_t dwRecords = 0;
    for (auto _ : state) {
        VID_INFO_DETAIL info{};
        if (KivSDK_GetVidInfoDetail(recording.Path().c_str(), &info) != KIVSDK_OK) {
            state.SkipWithError("the analysis failed");
            break;
        }
        dwRecords = info.dwRecordCount;
        state.PauseTiming();  // the host's release is not part of the analysis
        KivSDK_FreeVidInfoDetail(&info);
        state.ResumeTiming();
    }
    ReportBytes(state, recording);
    state.counters["records"] = dwRecords;
}

void BM_ClassifyOnly(benchmark::State& state) {
    const CBenchRecording& recording = CBenchRecording::Get(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        IVideoStreamParser* pParser = CreateVideoStreamParser(kFourccH264);
        pParser->Init();
        std::int64_t llPictures = 0;
        recording.ForEachPayload([&](const fixtures::Bytes& payload) {
            bool bKey = false;
            bool bNoPicture = false;
            if (pParser->ParseFrame(payload.data(), static_cast<std::uint32_t>(payload.size()), &bKey, &bNoPicture) &&
                !bNoPicture)
                ++llPictures;
            llPictures += pParser->GetWidth() + pParser->GetHeight();
        });
        pParser->Close();
        DestroyVideoStreamParser(pParser);
        benchmark::DoNotOptimize(llPictures);
    }
    ReportBytes(state, recording);
}

BENCHMARK(BM_PlainRead)->ArgName("gop")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkFloor)->ArgName("gop")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scan)->ArgName("gop")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifyOnly)->ArgName("gop")->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
