// VelmarToolTest.cpp - the built velmar program, run as a user runs it: every subcommand on
// the real clips, the bundled sample and built (also damaged) recordings; exit statuses,
// error lines and JSON documents checked with a real JSON parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "H264Writer.h"
#include "ProcessRunner.h"
#include "ToolTestSupport.h"
#include "h264/ClipFacts.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using fixtures::Bytes;
using Json = nlohmann::json;

// VELMAR_SOURCE_DIR is a macro set by the build. kClipDir is built from kSourceDir, so it has to
// stay below it, and it ends in a slash so that tests can append a clip's file name directly.
const std::string kSourceDir = VELMAR_SOURCE_DIR;
const std::string kClipDir = kSourceDir + "/tests/fixtures/h264/";
// The picture size the SDK reports for a clip: the coded size, with only some coded heights
// mapped to their display height (368 to 360, 1088 to 1080, but 544 stays 544).
struct PictureSize {
    int nWidth, nHeight;
};
// One clip is matched by its whole name, the others by the start of theirs. None of the listed
// prefixes begins another, so their order does not matter. A clip that matches nothing gets 0 by
// 0, which fails the width and height checks and shows that a row is missing here.
PictureSize SdkPictureSize(const std::string& strClip) {
    if (strClip == "qhd540_ffmpeg_high") return {960, 544};
    const std::pair<const char*, PictureSize> kSizes[] = {
        {"cif288", {352, 288}}, {"hd1080", {1920, 1080}}, {"hd720", {1280, 720}}, {"pal576", {720, 576}}, {"sd360", {640, 360}},
        {"sd240", {352, 240}}};
    for (const auto& [pszPrefix, size] : kSizes)
        if (strClip.rfind(pszPrefix, 0) == 0) return size;
    return {0, 0};
}

// Counts without overlap, since the search goes on after the end of the last hit; strPart must
// therefore not be empty. The result is signed so that it compares with std::count without mixing
// signedness.
std::ptrdiff_t CountOf(const std::string& strText, const std::string& strPart) {
    std::ptrdiff_t lCount = 0;
    for (std::size_t ulAt = strText.find(strPart); ulAt != std::string::npos; ulAt = strText.find(strPart, ulAt + strPart.size()))
        ++lCount;
    return lCount;
}

using tooltest::ReadText;
using tooltest::RunResult;

// GoogleTest makes a new fixture object for each test, so each test works in its own scratch
// folder and file names may repeat between tests.
class VelmarTool : public tooltest::CToolTest {
protected:
    // velmar create, asserting success; the recording's path.
    std::string Create(const std::string& strClip, std::vector<std::string> options = {}) {
        // The name depends on the clip alone. A second Create of the same clip in one test
        // therefore writes over the first recording, as the round trip below does when it goes
        // from 1 to 3 records per frame.
        const std::string strOut = Path(strClip + ".vds");
        std::vector<std::string> args{"create", kClipDir + strClip + ".h264", "-o", strOut};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult result = Run(args);
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // string. After a failed create the path is still returned and the caller's own checks run
        // on.
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        return strOut;
    }
};

// The bytes from ulFrom up to but not including ulTo. Nothing is checked here: callers must keep
// ulFrom <= ulTo <= bytes.size().
Bytes Slice(const Bytes& bytes, std::size_t ulFrom, std::size_t ulTo) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(ulFrom), bytes.begin() + static_cast<std::ptrdiff_t>(ulTo));
}

// The facts read with the sample clip (packet sizes, picture types, bytes) are the reference. What
// extract, frames, info and verify say about the created recording is compared with them, so an
// error that create and the readers share would still show.
TEST_F(VelmarTool, CreateThenReadBackEveryClip) {
    for (const char* pszClip : h264test::kSampleClipNames) {
        const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
        const PictureSize size = SdkPictureSize(pszClip);
        const Bytes& input = clip.bytes;
        const std::size_t ulUnits = clip.packets.size();
        std::vector<bool> keys;  // I pictures, IDR or not, are key pictures to the SDK
        for (const auto& packet : clip.packets) keys.push_back(packet.pictType == "I");
        // A clip without packets would let the loop over the rows below pass without checking
        // anything.
        ASSERT_GT(ulUnits, 0u) << pszClip;
        // One record per frame is the plain case; three also covers a last frame that is not full.
        // A clip of 8 access units then makes frames of 3, 3 and 2 records.
        for (std::size_t ulPerFrame : {std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(pszClip) + ", records per frame " + std::to_string(ulPerFrame));
            const std::string strRecording = Create(
                pszClip, {"--records-per-frame", std::to_string(ulPerFrame), "--start-time", "2024-03-01 08:00:00", "--time-text"});

            RunResult result = Run({"extract", strRecording, "-o", Path("out.h264")});
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            EXPECT_EQ(fixtures::ReadFile(Path("out.h264")), input) << "extract gives back the input";
            // strOut holds the raw bytes of standard output. Under Windows a stream left in text
            // mode would turn each 0x0A of the video into two bytes, which this comparison would
            // catch.
            result = Run({"extract", strRecording, "-o", "-"});
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            EXPECT_EQ(Bytes(result.strOut.begin(), result.strOut.end()), input) << "-o - writes the same to standard output";

            result = Run({"frames", "--json", strRecording});
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            const Json frames = result.Document();
            // Has to stop the test on a mismatch: frames is const, and indexing a const JSON array
            // past its end is undefined behaviour.
            ASSERT_EQ(frames["records"].size(), ulUnits);
            EXPECT_EQ(frames["record_count"], ulUnits);
            for (std::size_t i = 0; i < ulUnits; ++i) {
                const Json& row = frames["records"][i];
                SCOPED_TRACE("access unit " + std::to_string(i));
                // Records fill the frames in order. With three per frame, access unit 7 is
                // expected in frame 2 (7 / 3) as record 1 (7 % 3).
                EXPECT_EQ(row["frame"], i / ulPerFrame);
                EXPECT_EQ(row["record"], i % ulPerFrame);
                EXPECT_EQ(row["payload_size"], clip.packets[i].ulSize);
                EXPECT_EQ(row["header_size"], 64);
                EXPECT_EQ(row["type"], keys[i] ? "key" : "non-key");
                EXPECT_EQ(row["width"], size.nWidth);
                EXPECT_EQ(row["height"], size.nHeight);
                char szTime[32];
                // Without --fps the records are expected 40 ms apart, counted by record and not by
                // frame. The milliseconds are printed straight after the dot with no carry into
                // the seconds, so this holds for clips of up to 25 access units: number 24 gives
                // .960, number 25 would give .1000.
                std::snprintf(szTime, sizeof szTime, "1709280000.%03zu", i * 40);
                EXPECT_EQ(row["time"], szTime);
                // The text shows whole seconds, and the times stay within the first second, so the
                // same text is expected on each record.
                EXPECT_EQ(row["text"], "2024-03-01 08:00:00");
            }

            result = Run({"info", "--json", strRecording});
            ASSERT_EQ(result.nStatus, 0) << result.strErr;
            const Json info = result.Document()["files"].at(0);
            // Division rounded up, to count a last frame that is not full: 8 access units at 3 per
            // frame give (8 + 2) / 3 = 3 frames.
            EXPECT_EQ(info["frames"], (ulUnits + ulPerFrame - 1) / ulPerFrame);
            EXPECT_GE(info["index_capacity"], info["frames"]);
            EXPECT_EQ(info["records"], ulUnits);
            EXPECT_EQ(info["key_pictures"], std::count(keys.begin(), keys.end(), true));
            EXPECT_EQ(info["non_key_pictures"], std::count(keys.begin(), keys.end(), false));
            // A list of exactly one entry holding the whole record count, so a single record
            // reported with another size would fail the comparison.
            EXPECT_EQ(info["picture_sizes"], Json::parse("[{\"width\":" + std::to_string(size.nWidth) + ",\"height\":" +
                                                         std::to_string(size.nHeight) + ",\"records\":" +
                                                         std::to_string(ulUnits) + "}]"));
            EXPECT_EQ(info["streams"][0]["type_text"], "H264");
            // "2024-03-01 08:00:00" read as UTC is 1709280000; a tool that took it as local time
            // would fail here on machines in other zones.
            EXPECT_EQ(info["file_time"]["start"], 1709280000);

            result = Run({"verify", strRecording});
            EXPECT_EQ(result.nStatus, 0) << result.strOut;
        }
    }
}

// Uses a rate whose picture spacing is no whole number of milliseconds, a start time with a
// fraction and three texts, so that rounding, carrying and order all show in the result.
TEST_F(VelmarTool, CreateStampsAndLabelsEveryRecord) {
    const std::string strRecording =
        Create("sd360_baseline_slices", {"--fps", "30000/1001", "--start-time", "1709280000.5", "--records-per-frame", "2",
                                         "--time-text", "--text", "cam 1", "--text", "gate", "--stream-param", "9"});
    const Json frames = Run({"frames", "--json", strRecording}).Document();
    for (std::size_t i = 0; i < frames["records"].size(); ++i) {
        // The product is formed before the division, so the rounding does not add up from record
        // to record. The offsets are 0, 33, 66, 100 ms; adding a rounded step of 33 would give 99
        // for the fourth. Record 1 is thus expected at 1709280000.533.
        const std::uint64_t ullMs = 1709280000500 + i * 1001000 / 30000;
        char szTime[32];
        std::snprintf(szTime, sizeof szTime, "%llu.%03llu", static_cast<unsigned long long>(ullMs / 1000),
                      static_cast<unsigned long long>(ullMs % 1000));
        EXPECT_EQ(frames["records"][i]["time"], szTime) << i;
        // The joined text has no separator between its items, which is why the items are also
        // checked one by one in "texts". The time text comes first, and the half second of the
        // start time does not appear in it.
        EXPECT_EQ(frames["records"][i]["text"], "2024-03-01 08:00:00cam 1gate") << i << ": the SDK's join, as always";
        EXPECT_EQ(frames["records"][i]["texts"], Json::parse(R"(["2024-03-01 08:00:00", "cam 1", "gate"])")) << i;
    }
    // Copied out into a value on purpose: Document() returns a temporary, and a reference to an
    // element inside it would dangle after this statement.
    const Json info = Run({"info", "--json", strRecording}).Document()["files"][0];
    // With two records per frame the rate of 30000/1001 pictures halves to 15000/1001.
    EXPECT_EQ(info["rate"], Json::parse(R"({"numerator":15000,"denominator":1001})"));  // frames, not pictures
    EXPECT_EQ(info["streams"][0]["parameter"], 9);
    EXPECT_EQ(info["first_texts"][0]["texts"], Json::parse(R"(["2024-03-01 08:00:00", "cam 1", "gate"])"));
    const RunResult text = Run({"info", strRecording});
    EXPECT_NE(text.strOut.find(R"(#0 "2024-03-01 08:00:00" | "cam 1" | "gate")"), std::string::npos) << text.strOut;
}

// Create is called without --records-per-frame here, so the frame numbers given to --from and --to
// equal the access unit numbers and the expected bytes can be cut out of the input clip.
TEST_F(VelmarTool, ExtractsFrameRangesAndKeyFrames) {
    const char* pszClip = "sd360_baseline_slices";
    const h264test::SampleClip clip = h264test::ReadSampleClip(pszClip);
    const Bytes& input = clip.bytes;
    const std::string strRecording = Create(pszClip);
    // Both ends are included, as with --from and --to: units 2 to 5 run from the start of packet 2
    // to the end of packet 5. The packets in between are taken as lying back to back in the clip.
    const auto unitsBytes = [&](std::size_t ulFirst, std::size_t ulLast) {
        const auto& last = clip.packets.at(ulLast);
        return Slice(input, clip.packets.at(ulFirst).ulPos, last.ulPos + last.ulSize);
    };
    Bytes keys;
    for (std::size_t i = 0; i < clip.packets.size(); ++i)
        if (clip.packets[i].pictType == "I") fixtures::Append(keys, unitsBytes(i, i));
    // With no key pictures the expected bytes of --keyframes-only would be empty, and the row
    // could not tell a right answer from no output.
    ASSERT_FALSE(keys.empty());

    struct RangeCase {
        std::vector<std::string> options;
        Bytes expected;
    };
    // The clip has 8 access units, so frame 7 is the last one. --from alone runs to the end, --to
    // alone starts at frame 0, and a --to past the end stops at the last frame without an error.
    // Frames 1 to 3 hold no key picture, so the last row expects empty output and still status 0.
    const RangeCase kCases[] = {
        {{"--from", "2", "--to", "5"}, unitsBytes(2, 5)},
        {{"--from", "7"}, unitsBytes(7, 7)},
        {{"--to", "0"}, unitsBytes(0, 0)},
        {{"--to", "100"}, input},
        {{"--keyframes-only"}, keys},
        {{"--keyframes-only", "--from", "1", "--to", "3"}, Bytes{}},
    };
    for (const RangeCase& row : kCases) {
        std::vector<std::string> args{"extract", strRecording, "-o", "-"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        // The options are printed into the trace because a failure inside the loop would not tell
        // which row it belongs to.
        SCOPED_TRACE(::testing::PrintToString(row.options));
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(Bytes(result.strOut.begin(), result.strOut.end()), row.expected);
    }
    // Unlike a --to past the end, a --from past it leaves nothing to extract and counts as a
    // failure, with status 1. Whether it is one depends on the recording, whereas the reversed
    // range below is wrong in itself and gives the usage status 2.
    const RunResult pastEnd = Run({"extract", strRecording, "-o", Path("range.h264"), "--from", "8"});
    EXPECT_EQ(pastEnd.nStatus, 1);
    EXPECT_EQ(pastEnd.strErr, "velmar: " + strRecording + ": --from 8 is past the last frame (7)\n");
    const RunResult reversed = Run({"extract", strRecording, "-o", Path("range.h264"), "--from", "5", "--to", "2"});
    EXPECT_EQ(reversed.nStatus, 2) << "a usage error";
    // Compares only the start of the output, so further text after this line, such as a usage
    // hint, is allowed.
    EXPECT_EQ(reversed.strErr.rfind("velmar: --from 5 is after --to 2\n", 0), 0u) << reversed.strErr;
}

// The JSON summaries of the commands that write files agree with what they wrote: create's
// counts with frames, extract's bytes with the file, recover's records with a read of its output.
TEST_F(VelmarTool, WritingCommandsSummariseWhatTheyWroteAsJson) {
    const std::string strRecording = Path("clip.vds");
    const RunResult created =
        Run({"create", kClipDir + "sd360_baseline_slices.h264", "-o", strRecording, "--records-per-frame", "2", "--json"});
    ASSERT_EQ(created.nStatus, 0) << created.strErr;
    const Json creation = created.Document();
    const Json listing = Run({"frames", "--json", strRecording}).Document();
    EXPECT_EQ(creation["records"], listing["record_count"]);
    EXPECT_EQ(creation["frames"], listing["frames"]);
    EXPECT_EQ(creation["file_size"], fixtures::ReadFile(strRecording).size());
    // back() needs at least one record in the listing.
    EXPECT_EQ(creation["last_time"], listing["records"].back()["time"]);

    const RunResult extracted = Run({"extract", strRecording, "-o", Path("part.h264"), "--from", "1", "--to", "2", "--json"});
    ASSERT_EQ(extracted.nStatus, 0) << extracted.strErr;
    const Json extraction = extracted.Document();
    EXPECT_EQ(extraction["format"], "h264");
    EXPECT_EQ(extraction["payloads"], 4) << "two records to a frame";
    // The key has to be present and null: extraction is const, and a const JSON object must not be
    // indexed with a key it lacks.
    EXPECT_EQ(extraction["pictures"], nullptr);
    EXPECT_EQ(extraction["bytes"], fixtures::ReadFile(Path("part.h264")).size());
    EXPECT_EQ(extraction["first_frame"], 1);
    EXPECT_EQ(extraction["last_frame"], 2);
    const RunResult toStdout = Run({"extract", strRecording, "-o", "-", "--json"});
    EXPECT_EQ(toStdout.nStatus, 2) << "the document and the stream cannot share standard output";
    // Empty output also keeps CaptureJson from storing this run; it skips a run that wrote
    // nothing, and would otherwise file it as a JSON document of the tool.
    EXPECT_EQ(toStdout.strOut, "");

    // Cut inside the last frames' records: recover keeps the whole records before the cut.
    const Bytes whole = fixtures::ReadFile(strRecording);
    fixtures::WriteFile(Path("cut.vds"), Slice(whole, 0, whole.size() * 3 / 4));
    const RunResult recovered = Run({"recover", Path("cut.vds"), "-o", Path("recovered.vds"), "--json"});
    ASSERT_EQ(recovered.nStatus, 0) << recovered.strErr;
    const Json recovery = recovered.Document();
    const Json recoveredListing = Run({"frames", "--json", Path("recovered.vds")}).Document();
    EXPECT_EQ(recovery["records"], recoveredListing["record_count"]);
    EXPECT_EQ(recovery["frames"], recoveredListing["frames"]);
    // How many records survive depends on where the three-quarter point falls, so only the bounds
    // are fixed: some are kept, but fewer than create wrote. The exact number is checked against
    // the listing of the recovered file.
    EXPECT_GT(recovery["records"].get<int>(), 0);
    EXPECT_LT(recovery["records"], creation["records"]);
    EXPECT_EQ(recovery["damage"].size(), 1u) << recovered.strOut;
}

// An outside decoder judges the extracted stream: the pictures ffprobe manages to decode must
// equal the records that info counts.
TEST_F(VelmarTool, FfprobeReadsTheExtractedStream) {
    const std::string strFfprobe = tooltest::FindProgram("ffprobe");
    // GTEST_SKIP leaves the test at once, so a machine without ffprobe reports it as skipped and
    // not as passed.
    if (strFfprobe.empty()) GTEST_SKIP() << "ffprobe is not on the search path: not checked";
    const std::string strSample = kSourceDir + "/samples/sample.vds";
    // The list is built before the first round, so Create has already run when the sample is
    // probed. The files named probe.* are written anew in each round and must be read within it.
    for (const std::string& strRecording : {strSample, Create("hd1080_high_bframes_opengop")}) {
        SCOPED_TRACE(strRecording);
        ASSERT_EQ(Run({"extract", strRecording, "-o", Path("probe.h264")}).nStatus, 0);
        const Json info = Run({"info", "--json", strRecording}).Document()["files"][0];
        // -count_frames makes ffprobe decode the stream and count, and csv=p=0 leaves out the
        // section name, so the output is a bare number. std::stoul stops at the line end behind
        // it.
        const std::vector<std::string> probe{"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                             "stream=nb_read_frames", "-of", "csv=p=0", Path("probe.h264")};
        ASSERT_EQ(tooltest::RunProgram(strFfprobe, probe, Path("probe.txt"), Path("probe.err")), 0)
            << ReadText(Path("probe.err"));
        EXPECT_EQ(std::stoul(ReadText(Path("probe.txt"))), info["records"].get<unsigned long>());
    }
}

// Pins the figures of a file kept in the source tree. Whoever replaces the sample has to bring
// these numbers in line.
TEST_F(VelmarTool, DescribesTheBundledSample) {
    const std::string strSample = kSourceDir + "/samples/sample.vds";
    const RunResult result = Run({"info", "--json", strSample});
    ASSERT_EQ(result.nStatus, 0) << result.strErr;
    const Json info = result.Document()["files"][0];
    EXPECT_EQ(info["frames"], 250);
    EXPECT_EQ(info["records"], 250);
    EXPECT_EQ(info["picture_sizes"], Json::parse(R"([{"width":640,"height":360,"records":250}])"));
    EXPECT_EQ(info["pictures_per_second"], 25);
    EXPECT_EQ(info["pictures_per_frame"], 1);
    EXPECT_EQ(info["records_without_picture"], 0);
    // At 25 pictures a second, record 25 lies 25 * 40 ms = 1 s after the first, so this is where
    // the time text moves on to 08:00:01.
    EXPECT_EQ(info["first_texts"][1], Json::parse(R"({"record":25,"text":"2024-03-01 08:00:01","texts":["2024-03-01 08:00:01"]})"));
    EXPECT_LT(info["file_size"], 300 * 1024);
    EXPECT_EQ(Run({"verify", strSample}).nStatus, 0);
}

// Recordings built byte by byte: a key picture in frame 0, then P pictures, one record each
// unless a row changes that.
h264test::Bytes KeyPayload() {
    // The order matters: the slice refers to the picture parameter set, and that to the sequence
    // parameter set, so both must come before it. The P pictures of the later frames bring no sets
    // of their own and depend on this payload in frame 0.
    return h264test::Concat({h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice()});
}

fixtures::FrameRecord PictureRecord(int nFrame, const Bytes& payload) {
    fixtures::FrameRecord record;
    // 40 ms apart, as at the header's 25 frames per second: a clean time line.
    record.lTimeSec = 1000 + nFrame * 40 / 1000;
    // The product is taken first, then split into seconds and rest: frame 26 is 1040 ms, so 1001 s
    // and 40 ms. The rest stays below 1000 and fits 16 bits.
    record.wTimeMs = static_cast<std::uint16_t>(nFrame * 40 % 1000);
    record.payload = payload;
    return record;
}

// The outer position is the frame number, the inner vector holds that frame's records. It returns
// the builder and not the finished bytes, so that a test can still spoil the header or an index
// entry; Write builds the file afterwards.
fixtures::CRecordingBuilder PictureRecording(std::vector<std::vector<fixtures::FrameRecord>> frames) {
    fixtures::CRecordingBuilder builder;
    for (std::size_t f = 0; f < frames.size(); ++f)
        builder.SetFrame(0, static_cast<std::uint32_t>(f), fixtures::EncodeRecords(frames[f]));
    return builder;
}

// Five frames, 0 to 4, with one record each. Every call returns fresh vectors, so a test may
// damage its copy without touching the reference.
std::vector<std::vector<fixtures::FrameRecord>> CleanFrames() {
    std::vector<std::vector<fixtures::FrameRecord>> frames{{PictureRecord(0, KeyPayload())}};
    for (int f = 1; f < 5; ++f) frames.push_back({PictureRecord(f, h264test::PSlice())});
    return frames;
}

// One way to damage a recording and the one problem that verify must name for it. The recipe is a
// function, so the recording is built when its row runs.
struct VerifyCase {
    const char* pszCase;
    std::function<fixtures::CRecordingBuilder()> build;
    std::string strKind;
    int nFrame;
    int nRecord;  // -1: a problem of the index, with no record
};

TEST_F(VelmarTool, VerifyFindsEveryProblemClass) {
    // Turns a change to the clean frames into a recipe for a whole recording. The change is
    // captured by value because the returned function is stored in the table and runs after
    // withFrames has returned.
    const auto withFrames = [](auto change) {
        return [change] {
            auto frames = CleanFrames();
            change(frames);
            return PictureRecording(frames);
        };
    };
    const VerifyCase kCases[] = {
        {"index out of order",
         [] {
             fixtures::CRecordingBuilder builder;
             const auto frames = CleanFrames();
             // Frame 3 is handed over before frame 2, so its bytes lie earlier in the file. Going
             // through the index by frame number, entry 3 is the first that points back behind its
             // predecessor, hence the problem is expected at frame 3 and not at 2.
             for (std::uint32_t f : {0u, 1u, 3u, 2u, 4u}) builder.SetFrame(0, f, fixtures::EncodeRecords(frames[f]));
             return builder;
         },
         "index-order", 3, -1},
        {"a frame whose end wraps past 4 GiB to before the next one",
         [] {
             auto builder = PictureRecording(CleanFrames());
             // Start 380 plus size 0xFFFFFF00 (4294967040) is 4294967420, which is 124 when cut to
             // 32 bits. A check done in 32-bit arithmetic would see the frame end before it starts
             // and well before the next frame, and would find nothing wrong.
             builder.OverrideIndexEntry(0, 1, 196 + 84 + 100, 0xFFFFFF00u);
             return builder;
         },
         "index-entry-damaged", 1, -1},
        {"frame past the end of the file",
         [] {
             const auto frames = CleanFrames();
             auto builder = PictureRecording(frames);
             builder.dwVersion = 0x00010000u;  // index first, so the last frame ends the file
             // Adds up where frame 4 really starts: 196 + 84 + 120 = 400 bytes, then the encoded
             // sizes of frames 0 to 3. Keeping the true offset leaves the size of 100000 as the
             // entry's sole damage.
             std::uint32_t dwOffset = 196 + 84 + 10 * 12;
             for (int f = 0; f < 4; ++f) dwOffset += static_cast<std::uint32_t>(fixtures::EncodeRecords(frames[f]).size());
             builder.OverrideIndexEntry(0, 4, dwOffset, 100000);
             return builder;
         },
         "index-entry-damaged", 4, -1},
        {"frames beyond the index",
         [] {
             auto builder = PictureRecording(CleanFrames());
             // The index of this recording has room for frames 0 to 9. A count of 12 claims two
             // more, and the problem is reported at 10, the first one without a slot.
             builder.llFrameCount = 12;
             return builder;
         },
         "frames-beyond-index", 10, -1},
        {"header size other than 64", withFrames([](auto& frames) { frames[1][0].dwHeaderSize = 60; }), "header-size", 1, 0},
        {"second record's header size", withFrames([](auto& frames) {
             // A sound first record followed by a damaged second one: verify has to step over the
             // first and number the second within its frame, so record 1 is expected. The
             // extension case below is built the same way.
             auto second = PictureRecord(2, h264test::PSlice());
             second.dwHeaderSize = 72;
             frames[2].push_back(second);
         }),
         "header-size", 2, 1},
        {"payload overruns its frame", withFrames([](auto& frames) { frames[3][0].nDataSize = 5000; }), "record-overrun", 3, 0},
        {"second record's extension overruns", withFrames([](auto& frames) {
             auto second = PictureRecord(1, h264test::PSlice());
             second.nExtSize = 4000;
             frames[1].push_back(second);
         }),
         "record-overrun", 1, 1},
        {"bytes too few for a header", [] {
             auto builder = PictureRecording(CleanFrames());
             Bytes frame = fixtures::EncodeRecords({PictureRecord(4, h264test::PSlice())});
             // Twenty zero bytes after a whole record are fewer than the 64 of a record header, so
             // what is left is reported as record 1 with its header cut.
             frame.resize(frame.size() + 20, 0);
             builder.SetFrame(0, 4, frame);
             return builder;
         },
         "header-cut", 4, 1},
        {"payload without NAL units", withFrames([](auto& frames) { frames[2][0].payload = Bytes(40, 0x5A); }),
         "payload-refused", 2, 0},
        {"picture before the first key picture", withFrames([](auto& frames) { frames[0][0].payload = h264test::PSlice(); }),
         "payload-refused", 0, 0},
    };
    // The undamaged recording comes first as a control. If it were not clean, the problems found
    // in the rows below could not be put down to the damage done there.
    const std::string strClean = Write("clean.vds", PictureRecording(CleanFrames()));
    const RunResult clean = Run({"verify", "--json", strClean});
    ASSERT_EQ(clean.nStatus, 0) << clean.strOut;
    EXPECT_EQ(clean.Document()["clean"], true);
    EXPECT_EQ(clean.Document()["records"], 5);

    for (const VerifyCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        const std::string strPath = Write("damaged.vds", row.build());
        const RunResult result = Run({"verify", "--json", strPath});
        // Status 1 means that verify could read the file and found problems; a file it cannot
        // judge at all gives 2, as the error table further down shows.
        EXPECT_EQ(result.nStatus, 1) << result.strOut << result.strErr;
        const Json report = result.Document();
        EXPECT_EQ(report["clean"], false);
        const auto& problems = report["problems"];
        // Looks for the expected problem among those reported and allows others beside it, since
        // one piece of damage can have several effects. For a problem of the index the record must
        // be null, not just any number.
        const auto found = std::find_if(problems.begin(), problems.end(), [&](const Json& problem) {
            return problem["kind"] == row.strKind && problem["frame"] == row.nFrame &&
                   (row.nRecord < 0 ? problem["record"].is_null() : problem["record"] == row.nRecord);
        });
        EXPECT_NE(found, problems.end()) << report.dump(2);

        const RunResult text = Run({"verify", strPath});
        EXPECT_EQ(text.nStatus, 1);
        const std::string strText = text.Text();
        // Gives "frame 2 record 1" for a record's problem and "frame 3" for one of the index.
        const std::string strWhere =
            "frame " + std::to_string(row.nFrame) + (row.nRecord < 0 ? "" : " record " + std::to_string(row.nRecord));
        EXPECT_NE(strText.find(strWhere), std::string::npos) << strText;
        // Damage of the tables is said in words ("index entry damaged at frame 4"), the rest by kind.
        std::string strKindWords = row.strKind;
        std::replace(strKindWords.begin(), strKindWords.end(), '-', ' ');
        EXPECT_TRUE(strText.find(row.strKind) != std::string::npos || strText.find(strKindWords) != std::string::npos)
            << strText;
    }
}

// Only the magic number is spoiled; the frames and index stay as they were, so scanning can still
// find the five records. That makes the status 1. A file without a header in which no record turns
// up gets 2 instead.
TEST_F(VelmarTool, VerifyOfALostHeaderOverRecordsPointsToRecover) {
    auto lost = PictureRecording(CleanFrames());
    lost.dwMagic = 0x12345678;
    const std::string strPath = Write("lost.vds", lost);
    const RunResult text = Run({"verify", strPath});
    EXPECT_EQ(text.nStatus, 1) << text.strErr;
    EXPECT_NE(text.Text().find("header damaged: not a recording (wrong magic), but 5 records found by scanning; "
                               "`velmar recover` can rebuild it"),
              std::string::npos)
        << text.Text();
    const RunResult json = Run({"verify", "--json", strPath});
    EXPECT_EQ(json.nStatus, 1);
    EXPECT_EQ(json.Document()["problems"][0]["kind"], "header-damaged");
    // What verify promises, recover does.
    const RunResult recovered = Run({"recover", strPath, "-o", Path("rebuilt.vds")});
    ASSERT_EQ(recovered.nStatus, 0) << recovered.strErr;
    // The rebuilt recording is read back through verify, so the count comes from the written file
    // and not from recover's own summary.
    const RunResult again = Run({"verify", "--json", Path("rebuilt.vds")});
    EXPECT_EQ(again.Document()["records"], 5);
}

TEST_F(VelmarTool, VerifyNamesABoundedNumberOfIndexProblemsAndCountsTheRest) {
    // 150 slots that all name frame 0's bytes: 149 entries out of order.
    fixtures::CRecordingBuilder builder;
    // Must be raised before the entries are set: the other recordings here have an index of ten
    // slots, and this one needs 150.
    builder.lRecordFrameCount = 150;
    const Bytes frame = fixtures::EncodeRecords({PictureRecord(0, KeyPayload())});
    builder.SetFrame(0, 0, frame);
    // Each entry names the same offset as the one before it. An equal offset does not lie after
    // its predecessor, so it counts as out of order, and slots 1 to 149 make 149 such problems.
    for (std::uint32_t f = 1; f < 150; ++f) builder.OverrideIndexEntry(0, f, 196 + 84, static_cast<std::uint32_t>(frame.size()));
    builder.llFrameCount = 150;
    const std::string strPath = Write("order.vds", builder);
    const RunResult text = Run({"verify", strPath});
    EXPECT_EQ(text.nStatus, 1) << text.strErr;
    const std::string strText = text.Text();
    // The total is the 149 index entries plus the SDK's refusal. The colon and the bracket around
    // the number keep it from matching inside a longer one.
    EXPECT_NE(strText.find(": 150 problems ("), std::string::npos) << strText;  // every one counted
    EXPECT_NE(strText.find("frame 100: index-order"), std::string::npos) << strText;
    // The problems start at frame 1, so the hundred that are named end with frame 100. The other
    // 149 - 100 = 49 appear as a count.
    EXPECT_EQ(strText.find("frame 101: index-order"), std::string::npos) << strText;
    EXPECT_NE(strText.find("and 49 more problems of the index"), std::string::npos) << strText;
    const Json report = Run({"verify", "--json", strPath}).Document();
    const Json& problems = report["problems"];
    ASSERT_EQ(problems.size(), 102u);  // 100 named, the count of the rest, the SDK's refusal
    EXPECT_EQ(problems[100]["kind"], "more-index-problems");
}

// The record of frame 2 is intact and only the way to it is lost. Recover should keep the four
// frames the index still leads to, find the fifth by scanning and put it back as frame 2.
TEST_F(VelmarTool, RecoverKeepsTheFramesAfterADamagedEntry) {
    auto builder = PictureRecording(CleanFrames());
    builder.OverrideIndexEntry(0, 2, 7, 100);  // frame 2's entry points into the header
    const std::string strPath = Write("entry.vds", builder);
    const RunResult recovered = Run({"recover", strPath, "-o", Path("entry-out.vds")});
    ASSERT_EQ(recovered.nStatus, 0) << recovered.strErr;
    EXPECT_NE(recovered.strOut.find("kept     4 of the index's frames (4 records) as the index stores them"),
              std::string::npos)
        << recovered.strOut;
    EXPECT_NE(recovered.strOut.find("1 record found by scanning, in file order, one record per frame, into 1 frame "
                                    "the index does not hold whole, from frame 2"),
              std::string::npos)
        << recovered.strOut;
    const RunResult again = Run({"verify", "--json", Path("entry-out.vds")});
    EXPECT_EQ(again.nStatus, 0) << again.strOut;
    // Four kept frames and one found again make five; a sixth would mean that scanning had also
    // picked up records already kept.
    EXPECT_EQ(again.Document()["frames"], 5);
    EXPECT_EQ(again.Document()["records"], 5);
}

// The arguments' length on a command line, counted generously (separators and quotes).
std::size_t CommandLineLength(const std::vector<std::string>& args) {
    std::size_t ulLength = std::string(VELMAR_TOOL_PATH).size();
    // Three extra for a space and two quotes, whether or not the argument needs quoting. Too high
    // an estimate merely skips a case, while one too low would let the start of the process fail.
    for (const std::string& strArg : args) ulLength += strArg.size() + 3;
    return ulLength;
}

// One item more than the 255 that fit. The byte limit named in the message depends on the number
// of items: 65513 for a single text, 61943 for these 256.
std::vector<std::string> TooManyTextItems(const std::string& strInput, const std::string& strOutput) {
    std::vector<std::string> args{"create", strInput, "-o", strOutput};
    for (int i = 0; i < 256; ++i) args.insert(args.end(), {"--text", "t"});
    return args;
}

// Where strError is empty the wording is left open, yet the run must still write an error that
// starts with the program's name.
struct ErrorCase {
    const char* pszCase;
    std::vector<std::string> args;
    int nStatus;
    std::string strError;  // the one line on standard error, "" for none
};

// Fixes the statuses as well as the words: usage errors give 2, other failures 1. For verify, 1
// already stands for problems found, so a file it cannot read or recognise gives 2 there, while
// info and extract give 1 for the same missing file.
TEST_F(VelmarTool, ReportsFailuresInOneLineWithItsExitStatus) {
    // Serves twice: as a recording too short to have a header, and as the existing output that -n
    // must leave alone. Its three bytes are compared again at the end.
    fixtures::WriteFile(Path("short.vds"), Bytes{1, 2, 3});
    auto wrongMagic = PictureRecording(CleanFrames());
    wrongMagic.dwMagic = 0x12345678;
    Write("magic.vds", wrongMagic);
    fixtures::WriteFile(Path("nothing.vds"), Bytes(400, 0x55));  // no header and no record
    const std::string strOwn = Write("own.vds", PictureRecording(CleanFrames()));
    // Holds no start code, so create would refuse it as input. Where the same file is also the
    // output, the message about the output is expected instead, which means that this check must
    // come first.
    fixtures::WriteFile(Path("text.h264"), Bytes(100, 'a'));
    // Path("") names the scratch folder itself, a directory that is sure to exist.
    const std::string strMissing = Path("missing.vds"), strDir = Path("");
    const ErrorCase kCases[] = {
        {"verify of a missing file", {"verify", strMissing}, 2, "velmar: " + strMissing + ": no such file or directory"},
        {"verify of a short file", {"verify", Path("short.vds")}, 2,
         "velmar: " + Path("short.vds") + ": too short for a recording header (3 bytes)"},
        {"verify of a file that is no recording", {"verify", Path("nothing.vds")}, 2,
         "velmar: " + Path("nothing.vds") + ": not a recording (wrong magic)"},
        {"info of a missing file", {"info", strMissing}, 1, "velmar: " + strMissing + ": no such file or directory"},
        {"frames of a recording whose header is lost: verify's words", {"frames", Path("magic.vds")}, 1,
         "velmar: " + Path("magic.vds") +
             ": header damaged: not a recording (wrong magic), but 5 records found by scanning; `velmar recover` "
             "can rebuild it"},
        {"info of a short file: verify's words", {"info", Path("short.vds")}, 1,
         "velmar: " + Path("short.vds") + ": too short for a recording header (3 bytes)"},
        {"frames of a directory", {"frames", strDir}, 1, "velmar: " + strDir + ": is a directory"},
        {"extract of a missing file", {"extract", strMissing, "-o", Path("x.h264")}, 1,
         "velmar: " + strMissing + ": no such file or directory"},
        {"create from a file without start codes", {"create", Path("text.h264"), "-o", Path("x.vds")}, 1,
         "velmar: " + Path("text.h264") + ": not an H.264 Annex B stream (no start code found)"},
        {"create from a missing input", {"create", strMissing, "-o", Path("x.vds")}, 1,
         "velmar: " + strMissing + ": no such file or directory"},
        {"create into a missing folder", {"create", kClipDir + "sd360_baseline_slices.h264", "-o", Path("no/x.vds")}, 1,
         "velmar: " + Path("no/x.vds") + ": cannot create the recording: File not found"},
        {"create into a folder", {"create", kClipDir + "sd360_baseline_slices.h264", "-o", strDir}, 1,
         "velmar: " + strDir + ": is a directory"},
        {"create over its own input", {"create", Path("text.h264"), "-o", Path("text.h264")}, 1,
         "velmar: " + Path("text.h264") + ": is the input: writing it would destroy the stream being read"},
        {"extract over its own recording", {"extract", strOwn, "-o", strOwn}, 1,
         "velmar: " + strOwn + ": is the recording: writing it would destroy the frames being read"},
        {"no subcommand", {}, 2, ""},
        {"unknown option", {"info", "--bogus", strMissing}, 2, ""},
        {"bad rate", {"create", kClipDir + "sd360_baseline_slices.h264", "-o", Path("x.vds"), "--fps", "0"}, 2, ""},
        {"bad start time", {"create", kClipDir + "sd360_baseline_slices.h264", "-o", Path("x.vds"), "--start-time", "noon"}, 2, ""},
        {"texts too long for one record",
         {"create", kClipDir + "sd360_baseline_slices.h264", "-o", Path("x.vds"), "--text", std::string(65600, 't')}, 2,
         "velmar: the texts do not fit one record (at most 255 items and 65513 bytes)"},
        {"too many text items", TooManyTextItems(kClipDir + "sd360_baseline_slices.h264", Path("x.vds")), 2,
         "velmar: the texts do not fit one record (at most 255 items and 61943 bytes)"},
        {"--json with --csv", {"frames", "--json", "--csv", strMissing}, 2, ""},
        {"zero jobs", {"info", "-j", "0", strMissing}, 2, ""},
        {"create kept from an output that exists by -n",
         {"create", kClipDir + "sd360_baseline_slices.h264", "-o", Path("short.vds"), "-n"}, 1,
         "velmar: " + Path("short.vds") + ": exists, and --no-clobber keeps it"},
        {"extract kept from an output that exists by --no-clobber",
         {"extract", strOwn, "-o", Path("text.h264"), "--no-clobber"}, 1,
         "velmar: " + Path("text.h264") + ": exists, and --no-clobber keeps it"},
        {"recover kept from an output that exists by -n", {"recover", strOwn, "-o", Path("short.vds"), "-n"}, 1,
         "velmar: " + Path("short.vds") + ": exists, and --no-clobber keeps it"},
        {"frames of several recordings", {"frames", strOwn, strMissing, Path("short.vds")}, 2,
         "velmar: frames reads one recording, and 3 were given: run it once per recording\nRun 'velmar --help' for usage."},
    };
    for (const ErrorCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // The text of 65600 characters exceeds the 32767 that Windows allows, and RunProgram would
        // return -1 without starting anything. The 256 short items need 256 * 13 = 3328 characters
        // and do run there.
        if (CommandLineLength(row.args) > tooltest::MaxCommandLineLength()) {
            std::cout << "Not run here, the command line is too long for this system: " << row.pszCase << '\n';
            continue;
        }
        const RunResult result = Run(row.args);
        EXPECT_EQ(result.nStatus, row.nStatus) << result.strErr;
        ASSERT_FALSE(result.strErr.empty());
        EXPECT_EQ(result.strErr.rfind("velmar: ", 0), 0u) << result.strErr;
        if (!row.strError.empty()) {
            EXPECT_EQ(result.strErr, row.strError + "\n");
        }
    }
    // Several rows name x.vds as their output and fail at different stages, so one look after the
    // loop covers them together.
    EXPECT_FALSE(std::filesystem::exists(Path("x.vds"))) << "a failed create leaves no recording behind";
    EXPECT_EQ(fixtures::ReadFile(Path("short.vds")), (Bytes{1, 2, 3})) << "--no-clobber kept it";

    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.nStatus, 0);
    for (const char* pszCommand : {"info", "frames", "extract", "create", "verify"}) {
        EXPECT_NE(help.strOut.find(pszCommand), std::string::npos) << pszCommand;
        // Run once for each command, to show that the help shown after a subcommand is that
        // command's own and names it.
        const RunResult sub = Run({pszCommand, "--help"});
        EXPECT_EQ(sub.nStatus, 0) << pszCommand;
        EXPECT_NE(sub.strOut.find(std::string("velmar ") + pszCommand), std::string::npos) << sub.strOut;
    }
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.nStatus, 0);
    EXPECT_EQ(version.strOut.rfind("velmar ", 0), 0u);
}

TEST_F(VelmarTool, NoCommandWritesOverWhatItReads) {
    // The output named as the input itself, through a symbolic link and through a hard link;
    // every command that writes refuses each before it writes, and the input stays whole.
    const std::string strRecording = Write("rec.png", PictureRecording(CleanFrames()));
    const std::string strStream = Path("in.h264");
    fixtures::WriteFile(strStream, fixtures::ReadFile(kClipDir + "sd360_baseline_slices.h264"));
    std::vector<std::pair<std::string, std::string>> names;  // how it is named, the name of the recording
    std::vector<std::pair<std::string, std::string>> streamNames;
    names.emplace_back("itself", strRecording);
    streamNames.emplace_back("itself", strStream);
    // A system may refuse to create links, Windows for instance to users without the right to make
    // symbolic ones. The error code then leaves that name out of the list and the test goes on
    // with the others; a successful call clears it for the next.
    std::error_code ec;
    std::filesystem::create_symlink(strRecording, Path("link.png"), ec);
    if (!ec) names.emplace_back("a symbolic link", Path("link.png"));
    std::filesystem::create_symlink(strStream, Path("link.h264"), ec);
    if (!ec) streamNames.emplace_back("a symbolic link", Path("link.h264"));
    // A hard link is a second name for the same file with nothing in it to resolve, so comparing
    // resolved paths would miss it; the files themselves have to be compared.
    std::filesystem::create_hard_link(strRecording, Path("hard.png"), ec);
    if (!ec) names.emplace_back("a hard link", Path("hard.png"));
    // Taken before the first run, as the state that must still be there after each refused
    // command.
    const Bytes recording = fixtures::ReadFile(strRecording), stream = fixtures::ReadFile(strStream);
    for (const auto& [pszHow, strName] : names) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"snapshot", strRecording, "--frame", "0", "--format", "png", "-o", strName},
                 {"snapshot", strRecording, "--frame", "0", "-o", strName},
                 {"sheet", strRecording, "-o", strName},
                 {"extract", strRecording, "-o", strName},
                 {"recover", strRecording, "-o", strName}}) {
            SCOPED_TRACE(args[0] + " with the recording as its output, named by " + pszHow);
            const RunResult result = Run(args);
            EXPECT_EQ(result.nStatus, 1) << result.strErr;
            // Status 1 also stands for other failures, so the words are needed to show that it was
            // refused for the right reason. This part is common to "is the recording" and "is the
            // input".
            EXPECT_NE(result.strErr.find(": is the "), std::string::npos) << result.strErr;
            // Read again after every command: opening the output for writing would already have
            // emptied the file, even if the command failed afterwards.
            EXPECT_EQ(fixtures::ReadFile(strRecording), recording);
        }
    }
    for (const auto& [pszHow, strName] : streamNames) {
        SCOPED_TRACE(std::string("create with its input as its output, named by ") + pszHow);
        const RunResult result = Run({"create", strStream, "-o", strName});
        EXPECT_EQ(result.nStatus, 1) << result.strErr;
        EXPECT_NE(result.strErr.find(": is the input"), std::string::npos) << result.strErr;
        EXPECT_EQ(fixtures::ReadFile(strStream), stream);
    }
}

// With several jobs the files may finish in any order, while the output must follow the arguments.
// The run with one job supplies the reference that the runs with 3 and 16 jobs must match byte for
// byte; 16 is more than there are files.
TEST_F(VelmarTool, InfoPrintsInArgumentOrderWhateverTheJobs) {
    std::vector<std::string> files;
    // The mixed list below uses files[0] to files[5], so there must be at least six sample clips.
    for (const char* pszClip : h264test::kSampleClipNames) files.push_back(Create(pszClip));
    // Mixed order, a repeat and a file that fails, which must not shift the others.
    std::vector<std::string> args{files[5], files[0], Path("missing.vds"), files[3], files[1], files[0], files[4], files[2]};
    std::string strFirstText, strFirstJson;
    for (const char* pszJobs : {"1", "3", "16"}) {
        SCOPED_TRACE(pszJobs);
        std::vector<std::string> jsonArgs{"info", "--json", "--jobs", pszJobs};
        jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
        const RunResult json = Run(jsonArgs);
        // One file that cannot be read makes the status 1, but the others are still reported.
        EXPECT_EQ(json.nStatus, 1) << "one file fails";
        const Json report = json.Document();
        ASSERT_EQ(report["files"].size(), args.size());
        for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(report["files"][i]["file"], args[i]) << i;
        // The missing file keeps its place in the list with an "error" entry, so the positions of
        // the files after it do not move.
        EXPECT_TRUE(report["files"][2].contains("error"));
        std::vector<std::string> textArgs{"info", "-j", pszJobs};
        textArgs.insert(textArgs.end(), args.begin(), args.end());
        const RunResult text = Run(textArgs);
        // Filled in the first round only, since the output is not empty after it.
        if (strFirstText.empty()) {
            strFirstText = text.strOut;
            strFirstJson = json.strOut;
        }
        EXPECT_EQ(text.strOut, strFirstText);
        EXPECT_EQ(json.strOut, strFirstJson);
        EXPECT_EQ(text.strErr, "velmar: " + args[2] + ": no such file or directory\n");
    }
    // Each search begins just behind the last hit, so a file printed too early is not found. This
    // also makes files[0], given twice, appear twice and in both of its places.
    std::size_t ulLast = 0;
    for (const auto& strFile : args) {
        // In the text form the missing file appears on standard error alone, so it is left out of
        // the search.
        if (strFile == args[2]) continue;
        const std::size_t ulAt = strFirstText.find(strFile + " (", ulLast);
        ASSERT_NE(ulAt, std::string::npos) << strFile;
        ulLast = ulAt + 1;
    }
}

// Text, JSON and CSV follow the system's line convention (CR LF on Windows, as its console
// programs write); an extracted stream passes byte for byte, checked where it is tested above.
TEST_F(VelmarTool, EndsTextLinesTheSystemsWay) {
    const std::string strSample = kSourceDir + "/samples/sample.vds";
    const std::vector<std::string> kRuns[] = {
        {"info", strSample},   {"info", "--json", strSample}, {"frames", strSample}, {"frames", "--json", strSample},
        {"frames", "--csv", strSample}, {"verify", strSample}, {"--help"}, {"create", "--help"},
    };
    for (const auto& args : kRuns) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const std::string strText = result.Text();
        const auto lLines = std::count(result.strOut.begin(), result.strOut.end(), '\n');
        // Without this, empty output would pass the next check as 0 equal to 0.
        EXPECT_GE(lLines, 1);
        // Under Windows this finds a line feed written without its carriage return. Elsewhere the
        // line end is the line feed itself and the two counts agree anyway, so there the check
        // below does the work.
        EXPECT_EQ(CountOf(result.strOut, tooltest::TextLineEnd()), lLines) << "every line ends the system's way";
        // Text() has already turned each proper line end into a line feed. What is left would be a
        // stray one: a line ended with CR CR LF keeps its first CR.
        EXPECT_EQ(strText.find('\r'), std::string::npos) << "no other carriage return";
    }
    const RunResult error = Run({"info", Path("missing.vds")});
    EXPECT_EQ(error.strErr, "velmar: " + Path("missing.vds") + ": no such file or directory\n");
}

TEST_F(VelmarTool, OutputStaysValidForTextsOfAnyBytes) {
    // Has two bytes that cannot occur in UTF-8, quotes, a backslash, control characters, a
    // terminal colour sequence and a comma, and ends in the middle of a three-byte character. Each
    // is special to at least one of the JSON, CSV and plain text outputs.
    const std::string strHostile("\xFF\xFE\"quote\" \\ tab\t nl\n cr\r \x01\x1B[31m red, comma \xE2\x82");
    auto frames = CleanFrames();
    frames[0][0].extArea = fixtures::TextBlock({strHostile, "second"});
    // Valid UTF-8 beyond ASCII, which must come through unchanged while the broken bytes of the
    // other record are replaced.
    frames[1][0].extArea = fixtures::TextBlock({"\xC3\xA9t\xC3\xA9"});
    const std::string strPath = Write("texts.vds", PictureRecording(frames));

    for (const char* pszCommand : {"info", "frames", "verify"}) {
        SCOPED_TRACE(pszCommand);
        const RunResult result = Run({pszCommand, "--json", strPath});
        // Odd bytes in a text are no damage, so verify too is expected to end with 0.
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_NO_THROW(result.Document()) << result.strOut;
    }
    const Json rows = Run({"frames", "--json", strPath}).Document()["records"];
    const std::string strText = rows[0]["text"];
    // Compares the middle part alone; the invalid bytes at both ends cannot stand in JSON as they
    // are.
    EXPECT_NE(strText.find("\"quote\" \\ tab\t nl\n cr\r \x01\x1B[31m red, comma "), std::string::npos);
    EXPECT_EQ(rows[1]["text"], "\xC3\xA9t\xC3\xA9");

    const RunResult text = Run({"frames", strPath});
    // One header line and five records make six. A line feed from the text that was printed as it
    // is would add a seventh.
    EXPECT_EQ(std::count(text.strOut.begin(), text.strOut.end(), '\n'), 6) << "one header line, one line per record";
    EXPECT_EQ(text.Text().find('\r'), std::string::npos) << "carriage returns in texts are escaped";
    // The backslash itself is doubled, so a reader can tell an escaped byte such as \x0A from a
    // text that really contains those four characters.
    EXPECT_NE(text.strOut.find("\\xFF\\xFE\"quote\" \\\\ tab\\x09 nl\\x0A cr\\x0D \\x01\\x1B[31m"), std::string::npos);
    EXPECT_EQ(text.strOut.find('\x1B'), std::string::npos) << "no escape sequence reaches the terminal";

    const RunResult csv = Run({"frames", "--csv", strPath});
    EXPECT_EQ(csv.nStatus, 0);
    EXPECT_EQ(csv.Text().rfind("frame,record,time,header_size,extension_size,payload_size,type,width,height,text,texts,iso_time\n", 0),
              0u);
    // In CSV the text stays in a quoted field: quotes are doubled, while the tab, line feed,
    // carriage return and single backslash remain as they are. The two invalid bytes become two
    // replacement characters, EF BF BD each.
    EXPECT_NE(csv.Text().find(",\"\xEF\xBF\xBD\xEF\xBF\xBD\"\"quote\"\" \\ tab\t nl\n cr\r"), std::string::npos) << csv.strOut;
}

// A record the SDK refuses (header size 48, a payload size of 0xFFFFFFF0) adds nothing to the
// payload total; an analysis refused for want of memory says so.
TEST_F(VelmarTool, InfoCountsWhatWasReadAndNamesEachCause) {
    auto frames = CleanFrames();
    fixtures::FrameRecord refused = PictureRecord(1, h264test::PSlice());
    refused.dwHeaderSize = 48;
    // 2147483632, still positive in an int. If the size were added before the record is accepted,
    // the total would be off by about 2 GiB and could not pass unnoticed.
    refused.nDataSize = static_cast<int>(0x7FFFFFF0);
    frames[1] = {refused};
    const std::string strPath = Write("refused.vds", PictureRecording(frames));
    std::uint64_t ullRead = 0;
    // Frame 1 holds nothing but the refused record, so the expected total is made up of the other
    // four payloads.
    for (std::size_t f = 0; f < frames.size(); ++f)
        if (f != 1) ullRead += frames[f][0].payload.size();
    const RunResult info = Run({"info", "--json", strPath});
    ASSERT_EQ(info.nStatus, 0) << info.strErr;
    EXPECT_EQ(info.Document()["files"][0]["payload_bytes"], ullRead) << info.strOut;

    auto huge = CleanFrames();
    // The header size is here close to 4 GiB, in a file that is tiny. The run must end with an
    // ordinary error line and status 1, not with a crash.
    huge[2][0].dwHeaderSize = 0xFFFFFFFFu;
    const std::string strHuge = Write("huge-header.vds", PictureRecording(huge));
    const RunResult failed = Run({"info", strHuge});
    EXPECT_EQ(failed.nStatus, 1);
    EXPECT_EQ(failed.strErr,
              "velmar: " + strHuge + ": the analysis ran out of memory (it may use a few times the file's size)\n");
}

#if !defined(_WIN32)
// A FIFO, a device or a folder as a recording or as create's output: every command answers at
// once, and create neither writes to nor removes what it did not create.
TEST_F(VelmarTool, UnusualPathsNeitherBlockNorGetRemoved) {
    const std::string strFifo = Path("fifo.vds");
    // No process has the other end open, so a plain open for reading would wait for a writer for
    // ever. The commands must look at the kind of file before they open it, or this test would
    // hang instead of failing.
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strFifoCause = ": is a FIFO, not a regular file\n";
    const std::vector<std::vector<std::string>> reads = {
        {"info", strFifo}, {"verify", strFifo}, {"frames", strFifo}, {"extract", strFifo, "-o", Path("x.h264")}};
    for (const auto& args : reads) {
        SCOPED_TRACE(args[0]);
        const RunResult result = Run(args);
        // Only non-zero is asked for, because verify reports a file it cannot read with 2 and the
        // other commands with 1.
        EXPECT_NE(result.nStatus, 0);
        EXPECT_EQ(result.strErr, "velmar: " + strFifo + strFifoCause);
    }
    const std::string strClip = kClipDir + "sd360_baseline_slices.h264";
    // The FIFO belongs to the test, the device to the system; both exist beforehand and must be
    // refused as outputs before anything is written to them.
    for (const std::string& strOutput : {strFifo, std::string("/dev/null")}) {
        SCOPED_TRACE(strOutput);
        const RunResult result = Run({"create", strClip, "-o", strOutput});
        EXPECT_EQ(result.nStatus, 1);
        EXPECT_EQ(result.strErr, "velmar: " + strOutput + ": exists and is not a regular file\n");
    }
    // The word struct is needed because the function stat has the same name. The kind is checked,
    // not mere existence: a command that removed the path and created a regular file in its place
    // would leave something there too.
    struct stat st {};
    EXPECT_EQ(stat(strFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// File names reach the terminal escaped in every line: reports, summaries and error lines.
TEST_F(VelmarTool, EscapesFileNamesInEveryLine) {
    // Printed raw, this name would set the terminal's title and switch its text to red.
    const std::string strName = Path("\x1B]0;title\x07\x1B[31mred.vds");
    // The same name as it should be shown: the doubled backslashes put the four characters \x1B in
    // place of the single escape byte.
    const std::string strShown = Path("\\x1B]0;title\\x07\\x1B[31mred.vds");
    fixtures::WriteFile(strName, PictureRecording(CleanFrames()).Build());
    for (const char* pszCommand : {"info", "verify"}) {
        SCOPED_TRACE(pszCommand);
        const RunResult result = Run({pszCommand, strName});
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        // Both halves are needed: no raw escape byte may get out, and the escaped name must be
        // there, so leaving the name out is no solution.
        EXPECT_EQ(result.strOut.find('\x1B'), std::string::npos) << result.strOut;
        EXPECT_NE(result.strOut.find(strShown), std::string::npos) << result.strOut;
    }
    // A file that does not exist sends the name through the error line instead of the report. The
    // sequence in it would clear the screen.
    const std::string strMissing = Path("\x1B[2Jgone.vds");
    for (const char* pszCommand : {"info", "verify", "frames"}) {
        SCOPED_TRACE(pszCommand);
        const RunResult result = Run({pszCommand, strMissing});
        EXPECT_EQ(result.strErr, "velmar: " + Path("\\x1B[2Jgone.vds") + ": no such file or directory\n");
    }
}
#endif

}  // namespace
