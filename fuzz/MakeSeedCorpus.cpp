// Writes the starting corpora of the fuzz targets from the H.264 test clips.
//
// Each clip is cut into its access units (H264Clips.h). From them come:
// recordings (one access unit per frame, in both layouts, with text extensions, several records
// per frame, a format block and a time range), payload sequences for one parser, and every
// parameter set of the clip on its own. The first frames of the sample recording, read through
// the exports, become one more recording and one more sequence. Only the first access units
// of each clip are used, to keep the corpora small. Small recordings and parameter sets built
// field by field add the shapes that once broke the reading calls, the index rules, the
// analysis's header copies and the picture size. For recover, each clip's recording also comes
// damaged the ways its tests damage recordings: never closed, cut, one index entry, one record
// header or a run of payload bytes spoilt, and with no header.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "H264Writer.h"
#include "h264/ClipFacts.h"
#include "kivsdk.h"

namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;

constexpr std::size_t kUnitsPerClip = 3;
constexpr std::int32_t kSampleFrames = 6;
const std::string kSeparator = "|NEXT|";

// The NAL units of an Annex B payload, each without its start code.
std::vector<Bytes> NalUnits(const Bytes& payload) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= payload.size(); ++i)
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1) starts.push_back(i + 3);
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t ulEnd = k + 1 < starts.size() ? starts[k + 1] - 3 : payload.size();
        while (ulEnd > starts[k] && payload[ulEnd - 1] == 0) --ulEnd;  // a four-byte start code's zero
        units.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           payload.begin() + static_cast<std::ptrdiff_t>(ulEnd));
    }
    return units;
}

void Write(const fs::path& path, const Bytes& bytes) {
    fixtures::WriteFile(path.string(), bytes);
    std::cout << path.string() << " " << bytes.size() << "\n";
}

fixtures::FrameRecord Record(const Bytes& payload, std::int32_t lTimeSec, std::uint16_t wTimeMs, bool bText) {
    fixtures::FrameRecord record;
    record.lTimeSec = lTimeSec;
    record.wTimeMs = wTimeMs;
    record.payload = payload;
    if (bText) {
        record.extArea = fixtures::TextBlock({"cam 1", "2026-12-22 15:00:00"});
        fixtures::Append(record.extArea, fixtures::ExtBlock(7, Bytes{1, 2, 3}));
    }
    return record;
}

// A layout-2 recording of nFrames frames, damaged in each of the ways recover must survive.
void WriteRecoverSeeds(const fs::path& out, const std::string& strName, const Bytes& recording, std::uint32_t nFrames) {
    const fs::path dir = out / "recover";
    const std::size_t ulIndexAt = recording.size() - std::size_t{nFrames} * 12;
    const std::size_t ulFirst = 196 + 84;  // the first record
    Write(dir / (strName + "-intact.vds"), recording);
    Bytes unclosed(recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(ulIndexAt));
    fixtures::PutU32(unclosed, 4, 0);  // as Create leaves the header: no frames counted
    unclosed.resize(unclosed.size() - 7);
    Write(dir / (strName + "-unclosed.vds"), unclosed);
    Write(dir / (strName + "-cut.vds"), Bytes(recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(ulIndexAt / 2)));
    Bytes entry = recording;
    entry[ulIndexAt + 12 + 8] ^= 0x10;  // frame 1's offset
    Write(dir / (strName + "-index-entry.vds"), entry);
    Bytes header = recording;
    header[ulFirst] = 60;
    Write(dir / (strName + "-record-header.vds"), header);
    Bytes payload = recording;
    for (std::size_t i = 0; i < 16; ++i) payload[ulFirst + 200 + i] = 0xFF;
    Write(dir / (strName + "-payload-run.vds"), payload);
    Bytes headless = recording;
    headless[0] ^= 0xFF;
    Write(dir / (strName + "-no-header.vds"), headless);
}

void WriteRecordings(const fs::path& out, const std::string& strName, const std::vector<Bytes>& units) {
    fixtures::CRecordingBuilder plain;
    fixtures::CRecordingBuilder layout1;
    layout1.dwVersion = 0x00010000u;
    fixtures::CRecordingBuilder rich;  // texts, two records per frame, format block, times
    rich.SetFormat(0, Bytes{'H', '2', '6', '4', 0, 1, 2, 3});
    rich.SetExtra(Bytes{9, 9, 9});
    rich.SetInfo(0, Bytes{'i', 'n', 'f', 'o'});
    rich.dwStartTime = 1000;
    rich.dwEndTime = 1003;
    for (std::size_t f = 0; f < units.size(); ++f) {
        const auto nFrame = static_cast<std::uint32_t>(f);
        const auto lTime = static_cast<std::int32_t>(1000 + f);
        const Bytes one = fixtures::EncodeRecords({Record(units[f], lTime, 0, false)});
        plain.SetFrame(0, nFrame, one);
        layout1.SetFrame(0, nFrame, one);
        // The second record repeats the parameter sets only, as a recorder splitting a frame does.
        Bytes paramSets;
        for (const Bytes& nal : NalUnits(units[f])) {
            if (nal.empty() || ((nal[0] & 0x1F) != 7 && (nal[0] & 0x1F) != 8)) continue;
            fixtures::Append(paramSets, Bytes{0, 0, 0, 1});
            fixtures::Append(paramSets, nal);
        }
        std::vector<fixtures::FrameRecord> records{Record(units[f], lTime, 0, true)};
        if (!paramSets.empty()) records.push_back(Record(paramSets, lTime, 500, true));
        rich.SetFrame(0, nFrame, fixtures::EncodeRecords(records));
    }
    // Three clips are enough for recover's seeds (the tool runs over every seed in the tests).
    if (strName.rfind("hd", 0) == 0 || strName.rfind("sd", 0) == 0)
        WriteRecoverSeeds(out, strName, rich.Build(), static_cast<std::uint32_t>(units.size()));
    Write(out / "recording" / (strName + "-plain.vds"), plain.Build());
    Write(out / "recording" / (strName + "-layout1.vds"), layout1.Build());
    Write(out / "recording" / (strName + "-rich.vds"), rich.Build());
}

void WriteSequences(const fs::path& out, const std::string& strName, const std::vector<Bytes>& units) {
    Bytes sequence;
    Bytes reopened;  // the same payloads with Close and Init before the second
    for (std::size_t f = 0; f < units.size(); ++f) {
        if (f > 0) {
            sequence.insert(sequence.end(), kSeparator.begin(), kSeparator.end());
            reopened.insert(reopened.end(), kSeparator.begin(), kSeparator.end());
        }
        sequence.push_back(0);
        reopened.push_back(f == 1 ? 1 : 0);
        fixtures::Append(sequence, units[f]);
        fixtures::Append(reopened, units[f]);
    }
    Write(out / "parser_sequence" / (strName + ".seq"), sequence);
    Write(out / "parser_sequence" / (strName + "-reopen.seq"), reopened);
}

void WriteParameterSets(const fs::path& out, const std::string& strName, const std::vector<Bytes>& units) {
    int nCount = 0;
    for (const Bytes& nal : NalUnits(units.front())) {
        if (nal.empty()) continue;
        const int nType = nal[0] & 0x1F;
        // Leading byte: the kind of unit the target builds around the body (see the target).
        std::uint8_t byKind = 0;
        if (nType == 7) byKind = 0;
        else if (nType == 8) byKind = 1 | 4;  // after the High companion SPS
        else if (nType == 13) byKind = 2;
        else continue;
        Bytes seed{static_cast<std::uint8_t>(byKind | (((nal[0] >> 5) & 3) << 3))};
        seed.insert(seed.end(), nal.begin() + 1, nal.end());
        Write(out / "parameter_set" / (strName + "-" + std::to_string(nCount++) + ".ps"), seed);
    }
}

// The first frames of the sample, byte for byte, in a recording of their own (with the
// sample's rate and time range), and their payloads as one parser sequence.
void WriteSampleSeeds(const fs::path& out, const fs::path& sample) {
    const std::int64_t hFile = KivSDK_OpenFile(sample.string().c_str());
    if (hFile == KIVSDK_INVALID_HANDLE) {
        std::cerr << "cannot open " << sample << "\n";
        return;
    }
    fixtures::CRecordingBuilder recording;
    (void)KivSDK_GetFileTime(hFile, &recording.dwStartTime, &recording.dwEndTime);
    std::vector<Bytes> payloads;
    for (std::int32_t f = 0; f < kSampleFrames && f < KivSDK_GetFrameNumber(hFile); ++f) {
        std::int32_t lSize = 0;
        if (KivSDK_ReadDataSize(hFile, f, &lSize) != KIVSDK_OK || lSize <= 0) continue;
        Bytes frame(static_cast<std::size_t>(lSize));
        if (KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize) != KIVSDK_OK) continue;
        recording.SetFrame(0, static_cast<std::uint32_t>(f), frame);
        // The walk moves each next header to the buffer's start, so the copy above comes first.
        for (std::int32_t nResult = KIVSDK_OK; nResult == KIVSDK_OK;) {
            Bytes payload(fixtures::GetU32(frame, 28));
            if (KivSDK_ReadData(hFile, payload.data(), 0) != KIVSDK_OK) break;
            payloads.push_back(std::move(payload));
            nResult = KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize);
        }
    }
    (void)KivSDK_CloseFile(hFile);
    Write(out / "recording" / "sample-head.vds", recording.Build());
    WriteSequences(out, "sample-head", payloads);
}

// Recordings a few hundred bytes long, each with the one field or order of entries that
// matters, and SPSs whose picture size does not fit an int32.
void WriteStructuredSeeds(const fs::path& out) {
    using fixtures::CRecordingBuilder;
    using fixtures::FrameRecord;
    const Bytes key = h264test::Concat({h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
    auto record = [](const Bytes& payload) {
        FrameRecord one;
        one.payload = payload;
        return one;
    };
    const fs::path dir = out / "recording";
    {   // a record measured in one frame, walked in a longer one
        CRecordingBuilder builder;
        builder.SetFrame(0, 0, fixtures::EncodeRecords({record(Bytes(10, 1))}));
        builder.SetFrame(0, 1, fixtures::EncodeRecords({record(Bytes(10, 1)), record(Bytes(1000, 2))}));
        Write(dir / "walk-past-measured-size.vds", builder.Build());
    }
    {   // frame ends that wrap past 4 GiB to before the frames, so that each starts over
        const Bytes frame = fixtures::EncodeRecords(std::vector<FrameRecord>(4, record(key)));
        CRecordingBuilder builder;
        builder.lRecordFrameCount = 8;
        builder.llFrameCount = 8;
        builder.SetFrame(0, 1, frame);
        for (std::uint32_t f = 0; f < 4; ++f) {
            builder.OverrideIndexEntry(0, 2 * f, 0xFFFFFF00u, 0x200);
            builder.OverrideIndexEntry(0, 2 * f + 1, 196 + 84, static_cast<std::uint32_t>(frame.size()));
        }
        Write(dir / "frames-wrapping-to-their-start.vds", builder.Build());
    }
    {   // entries at offset 0 as long as the file, and a slot past the frame count in the table
        CRecordingBuilder builder;
        builder.SetFrame(0, 0, fixtures::EncodeRecords({record(key)}));
        builder.llFrameCount = 3;
        builder.OverrideIndexEntry(0, 1, 0, 1000);
        builder.OverrideIndexEntry(0, 2, 0, 1000);
        builder.OverrideIndexEntry(0, 5, 200, 80);
        Write(dir / "frames-at-offset-zero.vds", builder.Build());
    }
    for (const std::uint32_t dwSize : {0x80000000u, 0x7FFFFFFFu}) {  // sizes the file cannot hold
        CRecordingBuilder builder;
        builder.SetFrame(0, 0, fixtures::EncodeRecords({record(key)}));
        builder.SetFrame(0, 1, fixtures::EncodeRecords({record(h264test::PSlice())}));
        builder.OverrideIndexEntry(0, 1, 196 + 84 + static_cast<std::uint32_t>(record(key).Encode().size()),
                                   dwSize);
        char szName[48];
        std::snprintf(szName, sizeof szName, "frame-size-%08X.vds", dwSize);
        Write(dir / szName, builder.Build());
    }
    {   // a record cut short inside its extension, and one whose header claims 4 GiB
        FrameRecord cut = record(key);
        cut.nExtSize = 100;
        Bytes cutFrame = cut.Encode();
        cutFrame.resize(70);
        FrameRecord huge = record(h264test::PSlice());
        huge.dwHeaderSize = 0xFFFFFFFFu;
        CRecordingBuilder builder;
        builder.SetFrame(0, 0, fixtures::EncodeRecords({record(key)}));
        builder.SetFrame(0, 1, huge.Encode());
        builder.SetFrame(0, 2, cutFrame);
        Write(dir / "header-copies-cut-and-huge.vds", builder.Build());
    }
    // SPS bodies (kind byte 0, nal_ref_idc 3) at the first picture sizes that do not fit.
    int nCount = 0;
    for (const auto& [ullWidthMinus1, ullHeightMinus1] :
         {std::pair<std::uint64_t, std::uint64_t>{0x7FFFFFF, 0}, {0x8000000, 0}, {0xFFFFFFF, 0}, {0xFFFFFFFE, 0xFFFFFFFE},
          {0, 0x7FFFFFF}}) {
        h264test::SpsFields sps;
        sps.ullWidthMbsMinus1 = ullWidthMinus1;
        sps.ullHeightMapUnitsMinus1 = ullHeightMinus1;
        const Bytes nal = h264test::SpsNal(sps);
        Bytes seed{static_cast<std::uint8_t>(3 << 3)};
        seed.insert(seed.end(), nal.begin() + 1, nal.end());
        Write(out / "parameter_set" / ("oversized-picture-" + std::to_string(nCount++) + ".ps"), seed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velmar_fuzz_seeds <source folder> <corpus folder>\n";
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path out = argv[2];
    for (const char* pszTarget : {"recording", "parser_sequence", "parameter_set", "recover"}) fs::create_directories(out / pszTarget);
    for (const char* pszClip : h264test::kSampleClipNames) {
        const std::vector<Bytes> units = h264test::ReadSampleClip(pszClip).AccessUnits(kUnitsPerClip);
        if (units.empty()) continue;
        const std::string strName = pszClip;
        WriteRecordings(out, strName, units);
        WriteSequences(out, strName, units);
        WriteParameterSets(out, strName, units);
    }
    WriteSampleSeeds(out, source / "samples/sample.vds");
    WriteStructuredSeeds(out);
    return 0;
}
