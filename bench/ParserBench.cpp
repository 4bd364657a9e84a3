// ParserBench.cpp - ParseFrame over the sample clips' access units, over a small and a large
// slice (the slice check reads a fixed window, so its cost must not follow the slice size),
// and the parameter-set readers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CH264VideoParser.h"
#include "H264Writer.h"
#include "h264/ClipFacts.h"

namespace {

using h264test::Bytes;

bool ParseOnce(CH264VideoParser& parser, const Bytes& payload) {
    bool bKey = false;
    bool bNoPicture = false;
    const bool bResult =
        parser.ParseFrame(payload.data(), static_cast<std::uint32_t>(payload.size()), &bKey, &bNoPicture);
    benchmark::DoNotOptimize(bKey);
    benchmark::DoNotOptimize(bNoPicture);
    return bResult;
}

// Every access unit of one clip in decode order, one ParseFrame call each.
void BM_ParseFrameClip(benchmark::State& state, const char* pszClip) {
    const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
    std::vector<Bytes> units;
    for (const h264test::ClipPacket& packet : clip.packets) units.push_back(clip.PacketBytes(packet));
    if (units.empty()) {
        state.SkipWithError("clip not found");
        return;
    }
    CH264VideoParser parser;
    (void)parser.Init();
    for (auto _ : state) {
        for (const Bytes& unit : units) benchmark::DoNotOptimize(ParseOnce(parser, unit));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(clip.bytes.size()));
}

// One IDR slice of state.range(0) body bytes, the sets already held: the cost of the walk and
// the slice check alone.
void BM_ParseFrameIdrSlice(benchmark::State& state) {
    const auto ulBody = static_cast<std::size_t>(state.range(0));
    const Bytes slice = h264test::AnnexB({h264test::SliceNal(5, h264test::kSliceI + 5, 0, 0, ulBody)});
    CH264VideoParser parser;
    (void)parser.Init();
    if (!ParseOnce(parser, h264test::Concat({h264test::PictureSps(120, 68), h264test::PicturePps(), slice}))) {
        state.SkipWithError("the slice was not accepted");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(parser, slice));
    state.counters["slice_bytes"] = static_cast<double>(slice.size());
}

// A key frame as an encoder writes it: delimiter, SPS, PPS and an IDR slice of range(0) bytes.
void BM_ParseFrameKeyFrame(benchmark::State& state) {
    const auto ulBody = static_cast<std::size_t>(state.range(0));
    h264test::SpsFields sps;
    sps.bVui = true;
    sps.vui.bNalHrd = true;
    const Bytes frame = h264test::Concat({h264test::AnnexB({Bytes{0x09, 0x10}, h264test::SpsNal(sps),
                                                            h264test::PpsNal({})}),
                                          h264test::AnnexB({h264test::SliceNal(5, 7, 0, 0, ulBody)})});
    CH264VideoParser parser;
    (void)parser.Init();
    for (auto _ : state) benchmark::DoNotOptimize(ParseOnce(parser, frame));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void BM_ProcessSps(benchmark::State& state, bool bRich) {
    h264test::SpsFields fields;
    if (bRich) {   // scaling lists, VUI with NAL and VCL HRD
        fields.scaling.ulLists = 8;
        fields.scaling.bEndEarly = false;
        fields.bVui = true;
        fields.vui.bNalHrd = fields.vui.bVclHrd = true;
        fields.vui.nalHrd.ulCpbCntMinus1 = fields.vui.vclHrd.ulCpbCntMinus1 = 3;
    } else {
        fields.ulProfileIdc = 66;
    }
    const Bytes nal = h264test::SpsNal(fields);
    CH264VideoParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.ProcessParamSet(nal));
    state.counters["sps_bytes"] = static_cast<double>(nal.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_ParseFrameClip, hd1080_high_bframes_opengop, "hd1080_high_bframes_opengop");
BENCHMARK_CAPTURE(BM_ParseFrameClip, hd720_main_slices_hrd_aud, "hd720_main_slices_hrd_aud");
BENCHMARK_CAPTURE(BM_ParseFrameClip, sd360_baseline_slices, "sd360_baseline_slices");
BENCHMARK_CAPTURE(BM_ParseFrameClip, pal576_interlaced_high, "pal576_interlaced_high");
BENCHMARK_CAPTURE(BM_ParseFrameClip, cif288_high422_10bit_cqm, "cif288_high422_10bit_cqm");
BENCHMARK_CAPTURE(BM_ParseFrameClip, qhd540_ffmpeg_high, "qhd540_ffmpeg_high");
BENCHMARK(BM_ParseFrameIdrSlice)->Arg(300)->Arg(3000)->Arg(30000)->Arg(300000);
BENCHMARK(BM_ParseFrameKeyFrame)->Arg(300)->Arg(300000);
BENCHMARK_CAPTURE(BM_ProcessSps, baseline, false);
BENCHMARK_CAPTURE(BM_ProcessSps, high_scaling_vui_hrd, true);

BENCHMARK_MAIN();
