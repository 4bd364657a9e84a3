// FootageTest.cpp - the footage commands of the built velmar program: container export timed
// by the records' stamps, cuts that decode, wall-clock addressing on clocks that stop, run
// back and repeat. FFmpeg's own programs judge the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "ToolTestSupport.h"
#include "h264/ClipFacts.h"

namespace {

using fixtures::Bytes;
using Json = nlohmann::json;
using tooltest::RunResult;

// The value is a whole second, so an offset's own remainder by 1000 becomes the millisecond part
// of a stamp: offset 1340 is stamped second 1709280001, 340 ms. The expected texts in the tests
// spell out this date and hour, so changing the value breaks them as well as Moment().
constexpr std::int64_t kStartMs = 1709280000000;  // 2024-03-01 08:00:00 UTC

// The baseline clip's eight access units: I P P P I P P P, the first with the parameter sets.
const std::vector<Bytes>& Units() {
    static const std::vector<Bytes> units = h264test::ReadSampleClip("sd360_baseline_slices").AccessUnits();
    return units;
}

// The access unit without its sequence and picture parameter sets (from its first slice on).
Bytes WithoutParameterSets(const Bytes& unit) {
    // Looks for the start code 00 00 01 followed by a NAL header whose low five bits are 5, an IDR
    // slice. The bound i + 3 keeps the header byte inside the unit. When a zero precedes the start
    // code, the cut is made one byte earlier, so a four-byte start code 00 00 00 01 stays whole
    // with its slice instead of leaving its first zero to the part before.
    for (std::size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return Bytes(unit.begin() + static_cast<std::ptrdiff_t>(i > 0 && unit[i - 1] == 0 ? i - 1 : i), unit.end());
    // A unit without an IDR slice comes back unchanged, so callers may pass P pictures too.
    return unit;
}

// One record per frame; record i holds access unit i % 8 and is stamped kStartMs + offsets[i].
// bSetsOnce: only record 0 carries parameter sets, as with a recorder that sends them once.
// texts: record i's text items, where given.
fixtures::CRecordingBuilder ClipRecording(const std::vector<std::int64_t>& offsets, bool bSetsOnce = false,
                                          const std::vector<std::vector<std::string>>& texts = {}) {
    // Each record gets a frame of its own in stream 0, so record i is also frame i. The tests rely
    // on this when they compare frame numbers printed by the tool with indexes into offsets. The
    // offsets are taken as given, unsorted and with duplicates, which is how gaps, backward jumps
    // and repeated stamps are made.
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = static_cast<std::uint32_t>(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        fixtures::FrameRecord record;
        const std::int64_t llMs = kStartMs + offsets[i];
        // The stamp is split into whole seconds and a rest below 1000. The seconds, about 1.7
        // billion, still fit a signed 32-bit field.
        record.lTimeSec = static_cast<std::int32_t>(llMs / 1000);
        record.wTimeMs = static_cast<std::uint16_t>(llMs % 1000);
        record.payload = Units()[i % Units().size()];
        if (bSetsOnce && i != 0) record.payload = WithoutParameterSets(record.payload);
        // The list of texts may be shorter than the offsets; records beyond its end get no text
        // block here.
        if (i < texts.size()) record.extArea = fixtures::TextBlock(texts[i]);
        builder.SetFrame(0, static_cast<std::uint32_t>(i), fixtures::EncodeRecords({record}));
    }
    return builder;
}

// Steps of 40 ms are 25 pictures a second. EvenOffsets(12, 3600000) gives 3600000 to 3600440, and
// with one more interval for its last picture such a run covers 480 ms.
std::vector<std::int64_t> EvenOffsets(std::size_t ulCount, std::int64_t llFrom = 0) {
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < ulCount; ++i) offsets.push_back(llFrom + static_cast<std::int64_t>(i) * 40);
    return offsets;
}

// "2024-03-01 08:00:00.040" for an offset from kStartMs (UTC).
std::string Moment(std::int64_t llOffsetMs, int nZoneMinutes = 0) {
    // The zone shift is added before the split into day and time, so the result is the wall clock
    // of that zone, without naming it. Moment(3570050, 120) is 08:59:30.050 UTC moved by two
    // hours, "2024-03-01 10:59:30.050"; the caller must pass a matching --tz. Negative offsets
    // work as well: -5000 gives 07:59:55.000 of the same day.
    std::int64_t llMs = kStartMs + llOffsetMs + std::int64_t{nZoneMinutes} * 60000;
    const std::int64_t llDays = llMs / 86400000, llOfDay = llMs % 86400000;
    // 1709251200000 is 2024-03-01 00:00:00; the tests stay inside that month.
    const int nDay = 1 + static_cast<int>(llDays - 1709251200000 / 86400000);
    // The text has 23 characters for any moment of the month, which fits the buffer with room to
    // spare. The same width is used where a printed time is cut out of the output of snapshot.
    char szText[40];
    std::snprintf(szText, sizeof szText, "2024-03-%02d %02d:%02d:%02d.%03d", nDay, static_cast<int>(llOfDay / 3600000),
                  static_cast<int>(llOfDay / 60000 % 60), static_cast<int>(llOfDay / 1000 % 60),
                  static_cast<int>(llOfDay % 1000));
    return szText;
}

// Takes record numbers, not clip indexes: they wrap modulo the clip's length as in
// ClipRecording(), so Concat({8, 9}) gives the bytes of units 0 and 1. The parameter sets stay in,
// so the result matches recordings made without bSetsOnce.
Bytes Concat(std::initializer_list<std::size_t> units) {
    Bytes bytes;
    for (std::size_t i : units) fixtures::Append(bytes, Units()[i % Units().size()]);
    return bytes;
}

// Fixture for the tests that run the velmar program and let ffprobe and ffmpeg judge what it
// wrote. SetUp() finds out what the build and the machine offer, and each test that needs more
// than that skips itself. The helpers turn the output of the FFmpeg programs into values to
// compare: packet times, picture checksums, decode messages. They report trouble with EXPECT or by
// a result that cannot match, so the test body goes on and fails at its own comparison.
class Footage : public tooltest::CToolTest {
protected:
    void SetUp() override {
        // Whether the program was built with container support is read from its own version text,
        // not from a build flag of the test. The tests can therefore check the refusal message
        // when the support is absent.
        m_bMedia = Run({"--version"}).strOut.find("(with FFmpeg") != std::string::npos;
        m_strFfprobe = tooltest::FindProgram("ffprobe");
        m_strFfmpeg = tooltest::FindProgram("ffmpeg");
    }
    // Reading back a container takes three things: velmar able to write it, ffprobe to list it and
    // ffmpeg to decode it. Tests that need just some of these check the members themselves.
    bool CanJudgeContainers() const { return m_bMedia && !m_strFfprobe.empty() && !m_strFfmpeg.empty(); }

    // One packet as ffprobe lists it, with its presentation time in seconds. Packets() returns
    // them in stored order, which is decoding order, so a stream with B pictures has to be sorted
    // before its times are compared with an even grid.
    struct Packet {
        double dPts = 0;
        bool bKey = false;
    };
    std::vector<Packet> Packets(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "packet=pts_time,flags", "-of", "csv=p=0", strPath});
        EXPECT_EQ(probe.nStatus, 0) << probe.strErr;
        std::vector<Packet> packets;
        std::istringstream lines(probe.Text());
        for (std::string strLine; std::getline(lines, strLine);) {
            if (strLine.empty()) continue;
            const auto ulComma = strLine.find(',');
            // A row looks like "0.040000,K__": the time, a comma, then the flags, in which K marks
            // a key picture. The search for K starts at the comma. A time that is not a number
            // makes std::stod throw, which fails the test.
            packets.push_back({std::stod(strLine.substr(0, ulComma)), strLine.find('K', ulComma) != std::string::npos});
        }
        return packets;
    }
    // The exit status is not looked at: if ffprobe printed no valid JSON, the parse throws and the
    // test fails there.
    Json Format(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-show_entries",
                                                      "format=duration:format_tags=creation_time", "-of", "json", strPath});
        return Json::parse(probe.strOut);
    }
    // What ffmpeg says while decoding every picture ("" when all decode).
    std::string DecodeErrors(const std::string& strPath, const std::vector<std::string>& input = {}) const {
        std::vector<std::string> args{"-v", "error"};
        // These arguments must stand before "-i", because ffmpeg applies options to the file that
        // follows them. Raw cuts use this to pass "-f h264", so the format does not have to be
        // guessed.
        args.insert(args.end(), input.begin(), input.end());
        args.insert(args.end(), {"-i", strPath, "-f", "null", "-"});
        const RunResult decode = RunAny(m_strFfmpeg, args);
        // A failing exit status is put into the text, so a comparison with "" fails even when
        // ffmpeg stopped without printing a message.
        return decode.nStatus == 0 ? decode.strErr : "exit " + std::to_string(decode.nStatus) + ": " + decode.strErr;
    }
    // With -count_frames ffprobe decodes the stream, so this counts pictures that came out of the
    // decoder and not packets. Compared with the size of Packets(), it shows packets that are
    // present but give no picture. Output that is not a number counts as 0.
    int DecodedPictures(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", strPath});
        return std::atoi(probe.strOut.c_str());
    }

    // ffmpeg's framemd5 checksums of every picture the input arguments give, in showing order.
    std::vector<std::string> Checksums(const std::vector<std::string>& input) const {
        // The caller passes complete input arguments, "-i" included, so a raw stream can be read
        // with "-f h264" and a container without it. The decoder hands pictures out in showing
        // order, so index n of the result is the n-th picture shown, whatever the storage order.
        std::vector<std::string> args{"-v", "error"};
        args.insert(args.end(), input.begin(), input.end());
        args.insert(args.end(), {"-f", "framemd5", "-"});
        const RunResult result = RunAny(m_strFfmpeg, args);
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        std::vector<std::string> sums;
        std::istringstream lines(result.Text());
        // The lines beginning with # are the header of framemd5. In the others the checksum is the
        // last column, after the last space; the columns before it hold times and sizes and are
        // dropped, so two files with equal pictures but different timing compare equal.
        for (std::string strLine; std::getline(lines, strLine);)
            if (!strLine.empty() && strLine[0] != '#') sums.push_back(strLine.substr(strLine.rfind(' ') + 1));
        return sums;
    }
    // The packets' presentation and decoding times, in stored order.
    std::vector<std::pair<double, double>> PacketTimes(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "packet=pts_time,dts_time", "-of", "csv=p=0", strPath});
        std::vector<std::pair<double, double>> times;
        std::istringstream lines(probe.Text());
        for (std::string strLine; std::getline(lines, strLine);) {
            const auto ulComma = strLine.find(',');
            // A row without both values is left out. The tests then notice it by the count of the
            // pairs, which they check before they use the times.
            if (ulComma == std::string::npos || ulComma + 1 >= strLine.size()) continue;
            times.emplace_back(std::stod(strLine.substr(0, ulComma)), std::stod(strLine.substr(ulComma + 1)));
        }
        return times;
    }

    // ffmpeg's framemd5 checksum (in RGB) of the first picture the input arguments give.
    std::string FirstPictureMd5(const std::vector<std::string>& input) const {
        // Converting to RGB first lets a PNG or a contact picture be compared with the decoded
        // H.264 picture, which is stored in another pixel format. Both sides must go through this
        // function, since the checksum covers the converted pixels.
        std::vector<std::string> args{"-v", "error"};
        args.insert(args.end(), input.begin(), input.end());
        args.insert(args.end(), {"-frames:v", "1", "-pix_fmt", "rgb24", "-f", "framemd5", "-"});
        const RunResult result = RunAny(m_strFfmpeg, args);
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        // The checksum ends the last line.
        const std::string strText = result.Text();
        // The line end after the checksum stays in the result. That does no harm as long as both
        // sides of a comparison come from this function.
        return strText.substr(strText.rfind(' ') + 1);
    }

    bool m_bMedia = false;
    std::string m_strFfprobe, m_strFfmpeg;
};

// Exports a recording with an hour missing in the middle to four containers and checks that the
// hour is still there: the pictures after it must not move up. It goes on to how the output name
// picks the format and to an export of key pictures alone. Without container support, the refusal
// is what gets checked.
TEST_F(Footage, ContainersKeepTheRecordedTime) {
    if (!m_bMedia) {
        const std::string strRecording = Write("even.vds", ClipRecording(EvenOffsets(8)));
        const RunResult result = Run({"extract", strRecording, "-o", Path("clip.mp4")});
        EXPECT_EQ(result.nStatus, 1);
        EXPECT_NE(result.strErr.find("is not built in"), std::string::npos) << result.strErr;
        GTEST_SKIP() << "built without FFmpeg's libraries: only the refusal checked";
    }
    if (!CanJudgeContainers()) GTEST_SKIP() << "ffprobe or ffmpeg is not on the search path";
    // Twelve records, an hour without any, twelve more.
    std::vector<std::int64_t> offsets = EvenOffsets(12);
    // The second run starts at 3600000 while the first ends at 440, so the recording spans
    // 3600.480 s with just 24 pictures. An exporter that counted pictures instead of reading
    // stamps would end after 0.96 s.
    for (std::int64_t llOffset : EvenOffsets(12, 3600000)) offsets.push_back(llOffset);
    const std::string strRecording = Write("gap.vds", ClipRecording(offsets));
    for (const char* pszName : {"clip.mp4", "clip.mov", "clip.mkv", "clip.ts"}) {
        SCOPED_TRACE(pszName);
        const RunResult result = Run({"extract", strRecording, "-o", Path(pszName)});
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const std::vector<Packet> packets = Packets(Path(pszName));
        ASSERT_EQ(packets.size(), offsets.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // MPEG-TS starts its clock later; every container counts from the first picture on.
            EXPECT_NEAR(packets[i].dPts - packets[0].dPts, static_cast<double>(offsets[i]) / 1000, 0.0005) << i;
            EXPECT_EQ(packets[i].bKey, i % 4 == 0) << i;
        }
        const Json format = Format(Path(pszName));
        // The last stamp is 3600.440 s and its picture lasts one interval of 40 ms, which gives
        // 3600.48. The tolerance is wider than for packet times, about one picture interval.
        EXPECT_NEAR(std::stod(format["format"]["duration"].get<std::string>()), 3600.48, 0.05);
        if (std::string(pszName) != "clip.ts") {
            EXPECT_EQ(format["format"]["tags"]["creation_time"], "2024-03-01T08:00:00.000000Z");
        }
        EXPECT_EQ(DecodeErrors(Path(pszName)), "");
    }
    // The container is the one the name says; a name of no format written here is refused,
    // unless --format says what to write.
    const RunResult mov = RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                                Path("clip.mov")});
    // FFmpeg reads MP4 and MOV with the same demuxer and reports the same list of names for both,
    // in quotes because it contains commas. The brand in bytes 4 to 11 of the file is therefore
    // compared next, as that is what tells QuickTime from MP4.
    EXPECT_EQ(mov.Text(), "\"mov,mp4,m4a,3gp,3g2,mj2\"\n");
    EXPECT_EQ(tooltest::ReadText(Path("clip.mov")).substr(4, 8), "ftypqt  ");
    const RunResult avi = Run({"extract", strRecording, "-o", Path("clip.avi")});
    EXPECT_EQ(avi.nStatus, 2);
    EXPECT_EQ(avi.strErr, "velmar: " + Path("clip.avi") +
                              ": no format is written under this name: name the output .h264, .mp4, .mov, .mkv or "
                              ".ts, or say what to write with --format\n");
    EXPECT_FALSE(std::filesystem::exists(Path("clip.avi")));
    // With --format given, the odd file name no longer matters, and the file holds the same bytes
    // as the raw stream written to standard output.
    ASSERT_EQ(Run({"extract", strRecording, "-o", Path("clip.avi"), "--format", "h264"}).nStatus, 0);
    EXPECT_EQ(tooltest::ReadText(Path("clip.avi")), Run({"extract", strRecording, "-o", "-"}).strOut);
    // Only the key pictures, still at their own times: the clip lasts as long as the recording.
    ASSERT_EQ(Run({"extract", strRecording, "-o", Path("keys.mkv"), "--keyframes-only"}).nStatus, 0);
    const std::vector<Packet> keys = Packets(Path("keys.mkv"));
    // Of 24 records every fourth is a key picture, which makes six: offsets 0, 160, 320, 3600000,
    // 3600160 and 3600320. Times are compared without subtracting the first, so this also requires
    // the Matroska file to start at 0.
    ASSERT_EQ(keys.size(), 6u);
    for (std::size_t k = 0; k < keys.size(); ++k)
        EXPECT_NEAR(keys[k].dPts, static_cast<double>(offsets[4 * k]) / 1000, 0.0005) << k;
}

// Follows the subtitle cues through the three ways an export can treat them: as a track inside the
// container, as an .srt file beside the output, and left out with --no-subtitles. The same
// expected SRT text is used for track and file, so both must carry identical times and texts.
TEST_F(Footage, SubtitlesShowTheRecordedTimeAndTextsOnThePicturesTimeLine) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // Twelve pictures from 08:00:00.900, across a second; an hour without any; twelve more, a
    // transaction text from the fifth of them on.
    std::vector<std::int64_t> offsets = EvenOffsets(12, 900);
    for (std::int64_t llOffset : EvenOffsets(12, 3600000)) offsets.push_back(llOffset);
    std::vector<std::vector<std::string>> texts(offsets.size(), {"Camera 7"});
    // Index 16 is the fifth record of the second run. The text changes there in the middle of a
    // clock second, which must end one cue and begin another although the second is the same.
    for (std::size_t i = 16; i < texts.size(); ++i) texts[i].push_back("TXN 4711");
    const std::string strRecording = Write("texts.vds", ClipRecording(offsets, false, texts));
    // A cue per second of the clock and per change of the texts, in --tz, timed as the pictures
    // are: the first at 0, the hour kept (3,599.1 s is 09:00:00.000 less 08:00:00.900).
    const std::string strCues =
        "1\n00:00:00,000 --> 00:00:00,120\n2024-03-01T10:00:00.900+02:00\nCamera 7\n\n"
        "2\n00:00:00,120 --> 00:00:00,480\n2024-03-01T10:00:01.020+02:00\nCamera 7\n\n"
        "3\n00:59:59,100 --> 00:59:59,260\n2024-03-01T11:00:00.000+02:00\nCamera 7\n\n"
        "4\n00:59:59,260 --> 00:59:59,580\n2024-03-01T11:00:00.160+02:00\nCamera 7\nTXN 4711\n\n";
    // "h264,video\n..." for the streams of a file (MPEG-TS lists them once more in its program).
    const auto streams = [&](const std::string& strPath) {
        const RunResult probe =
            RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "json", strPath});
        const Json parsed = Json::parse(probe.strOut);
        std::string strStreams;
        // Just the top-level "streams" array is walked, so the copy that an MPEG-TS program lists
        // is not counted. A missing field shows as "?", which makes the comparison fail with
        // readable text instead of an exception.
        for (const Json& stream : parsed["streams"])
            strStreams += stream.value("codec_name", "?") + "," + stream.value("codec_type", "?") + "\n";
        return strStreams;
    };
    const std::pair<const char*, const char*> kContainers[] = {
        {"clip.mp4", "mov_text"}, {"clip.mov", "mov_text"}, {"clip.mkv", "subrip"}};
    for (const auto& [pszName, pszCodec] : kContainers) {
        SCOPED_TRACE(pszName);
        const RunResult result = Run({"extract", strRecording, "-o", Path(pszName), "--tz", "+02:00", "--json"});
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        // The cue count in the JSON result must agree with the four cues of strCues. Their borders
        // follow from the stamps: record 3 is the first past the full second, at 1.020 s, so cue 1
        // ends at 1.020 - 0.900 = 0.120 s; the run's last picture, stamped 1.340 s, lasts until
        // 1.380 s, so cue 2 ends at 0.480 s.
        EXPECT_EQ(Json::parse(result.strOut)["cues"], 4);
        EXPECT_EQ(streams(Path(pszName)), "h264,video\n" + std::string(pszCodec) + ",subtitle\n");
        const RunResult cues = RunAny(m_strFfmpeg, {"-v", "error", "-i", Path(pszName), "-map", "0:s", "-f", "srt", "-"});
        EXPECT_EQ(cues.nStatus, 0) << cues.strErr;
        // FFmpeg's SRT writer ends the lines inside a cue with CR LF.
        std::string strWritten = cues.Text();
        std::erase(strWritten, '\r');
        EXPECT_EQ(strWritten, strCues);
        // The video is as it was: every picture at its time, and every one decodes.
        const std::vector<Packet> packets = Packets(Path(pszName));
        ASSERT_EQ(packets.size(), offsets.size());
        // Record 12 is stamped 3600.000 s and record 0 at 0.900 s, so 3599.1 s lie between them.
        // Adding a subtitle track must not shift the video.
        EXPECT_NEAR(packets[12].dPts - packets[0].dPts, 3599.1, 0.0005);
        EXPECT_EQ(DecodeErrors(Path(pszName)), "");
        EXPECT_FALSE(std::filesystem::exists(Path("clip.srt")));
    }
    // MPEG-TS carries SubRip only as private data, and a raw stream has no streams: their cues
    // go into an .srt file beside them, which the manifest hashes with the output.
    for (const char* pszName : {"clip.ts", "clip.h264"}) {
        SCOPED_TRACE(pszName);
        // Both outputs of this loop put their cues under the same name, clip.srt. Removing it
        // first makes sure that the comparison below reads the file of this run and not the one
        // left by the run before.
        std::filesystem::remove(Path("clip.srt"));
        const RunResult result = Run({"extract", strRecording, "-o", Path(pszName), "--tz", "+02:00"});
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_NE(result.strOut.find("subtitles: 4 cues to " + Path("clip.srt")), std::string::npos) << result.strOut;
        EXPECT_EQ(tooltest::ReadText(Path("clip.srt")), strCues);
        // The manifest has the full output name plus ".json", so clip.ts and clip.h264 get one
        // each, although they share the name of the cue file. The cue file is listed by its bare
        // name, without the folder.
        const Json manifest = Json::parse(tooltest::ReadText(Path(std::string(pszName) + ".json")));
        ASSERT_EQ(manifest["sidecars"].size(), 1u);
        EXPECT_EQ(manifest["sidecars"][0]["path"], "clip.srt");
        EXPECT_EQ(manifest["sidecars"][0]["size"], strCues.size());
        EXPECT_EQ(Run({"verify", "--manifest", Path(std::string(pszName) + ".json")}).nStatus, 0);
    }
    EXPECT_EQ(streams(Path("clip.ts")), "h264,video\n");
    // A recording that would be overwritten by the cues is refused; -n keeps an .srt there.
    std::filesystem::copy_file(strRecording, Path("rec.srt"));
    // The cues for rec.ts would go to rec.srt, which here is the recording being read. The run
    // must stop with status 1 before that file is touched.
    const RunResult onInput = Run({"extract", Path("rec.srt"), "-o", Path("rec.ts")});
    EXPECT_EQ(onInput.nStatus, 1);
    EXPECT_NE(onInput.strErr.find("is the recording"), std::string::npos) << onInput.strErr;
    EXPECT_EQ(Run({"extract", strRecording, "-o", Path("clip.ts"), "-n"}).nStatus, 1);
    // --no-subtitles: the video alone, and nothing beside it.
    std::filesystem::remove(Path("clip.srt"));
    for (const char* pszName : {"bare.mp4", "bare.mkv", "clip.ts"}) {
        std::filesystem::remove(Path(pszName));
        ASSERT_EQ(Run({"extract", strRecording, "-o", Path(pszName), "--no-subtitles"}).nStatus, 0) << pszName;
        EXPECT_EQ(streams(Path(pszName)), "h264,video\n") << pszName;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("clip.srt")));
    // Without cues the manifest has no "sidecars" key at all, not an empty list. The export has
    // rewritten the manifest of the earlier clip.ts, which did have one.
    EXPECT_FALSE(Json::parse(tooltest::ReadText(Path("clip.ts.json"))).contains("sidecars"));
}

// In a stream with B pictures the stored order and the showing order differ, so record i does not
// show at stamp i. The test checks that the stamps form an even row once sorted, and that subtitle
// cues are cut along the showing order.
TEST_F(Footage, PicturesWithBFramesShowInTheirOwnOrder) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // The sample's x264 stream has B pictures: their stamps are handed out in showing order.
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    ASSERT_EQ(Run({"extract", strSample, "-o", Path("sample.mp4"), "--to", "99"}).nStatus, 0);
    std::vector<Packet> packets = Packets(Path("sample.mp4"));
    ASSERT_EQ(packets.size(), 100u);
    std::vector<double> times;
    for (const Packet& packet : packets) times.push_back(packet.dPts);
    // The packets come in decoding order. After sorting, picture i must sit at 0.04 * i, which
    // holds only if each stamp was given out exactly once: a doubled or dropped one would shift
    // its neighbours by 40 ms.
    std::sort(times.begin(), times.end());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.04 * static_cast<double>(i), 0.0005) << i;
    EXPECT_EQ(DecodeErrors(Path("sample.mp4")), "");
    // The cues follow the showing order too. Stamped from 08:00:00.520, with a time text each,
    // groups of pictures run across seconds: each second's cue starts with the picture shown
    // first in it, and shows the text of the record whose stamp that picture shows.
    ASSERT_EQ(Run({"extract", strSample, "-o", Path("sample.h264"), "--to", "99", "--no-subtitles"}).nStatus, 0);
    ASSERT_EQ(Run({"create", Path("sample.h264"), "-o", Path("late.vds"), "--start-time", "2024-03-01 08:00:00.520",
                   "--time-text"}).nStatus, 0);
    ASSERT_EQ(Run({"extract", Path("late.vds"), "-o", Path("late.mp4")}).nStatus, 0);
    const RunResult cues = RunAny(m_strFfmpeg, {"-v", "error", "-i", Path("late.mp4"), "-map", "0:s", "-f", "srt", "-"});
    // From 08:00:00.520 to the next full second are 480 ms, 12 pictures, which is the length of
    // the first cue. The first text line is the moment of the first picture shown in the cue, the
    // second the recorded time text, which has whole seconds.
    std::string strCues = "1\n00:00:00,000 --> 00:00:00,480\n2024-03-01T08:00:00.520Z\n2024-03-01 08:00:00\n\n";
    for (int nSecond = 1; nSecond <= 4; ++nSecond) {
        const std::string strSecond = std::to_string(nSecond);
        // Second n begins n * 1000 - 520 ms into the clip: second 2 runs from 00:00:01,480 to
        // 00:00:02,480. The fourth is cut short at 4.000 s, because 100 pictures of 40 ms end
        // there.
        strCues += std::to_string(nSecond + 1) + "\n00:00:0" + std::to_string(nSecond - 1) + ",480 --> 00:00:0" +
                   (nSecond == 4 ? "4,000" : strSecond + ",480") + "\n2024-03-01T08:00:0" + strSecond +
                   ".000Z\n2024-03-01 08:00:0" + strSecond + "\n\n";
    }
    std::string strWritten = cues.Text();
    std::erase(strWritten, '\r');  // FFmpeg's SRT writer ends the lines inside a cue with CR LF
    EXPECT_EQ(strWritten, strCues);
}

// Cuts a stream with B pictures at moments and compares the result, picture by picture, with the
// export of the whole recording. The difficulty is the end of a cut: a picture shown before it may
// need one shown after it, which then has to stay in the file.
TEST_F(Footage, BPictureCutsKeepEveryPicturesTime) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // The sample: x264 with B pictures, 250 records 40 ms apart from kStartMs.
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    const auto checksums = [&](const std::string& strPath) { return Checksums({"-i", strPath}); };
    ASSERT_EQ(Run({"extract", strSample, "-o", Path("whole.mp4")}).nStatus, 0);
    const std::vector<std::string> whole = checksums(Path("whole.mp4"));
    ASSERT_EQ(whole.size(), 250u);
    // A constant-rate stream decodes one picture interval apart, in MP4 and in TS alike.
    for (const char* pszName : {"whole.mp4", "whole.ts"}) {
        SCOPED_TRACE(pszName);
        // The MP4 was already written above for the checksums; just the transport stream still has
        // to be made.
        if (std::string(pszName) != "whole.mp4") ASSERT_EQ(Run({"extract", strSample, "-o", Path(pszName)}).nStatus, 0);
        std::vector<double> dts;
        for (const auto& [dPts, dDts] : PacketTimes(Path(pszName))) {
            // A picture must be decoded no later than it is shown. The half millisecond allows for
            // the rounding of printed times.
            EXPECT_LE(dDts, dPts + 0.0005);
            dts.push_back(dDts);
        }
        ASSERT_EQ(dts.size(), 250u);
        // Checking the steps and not the absolute values lets each container start its decoding
        // clock where it likes, as long as it runs evenly.
        for (std::size_t i = 1; i < dts.size(); ++i) EXPECT_NEAR(dts[i] - dts[i - 1], 0.04, 0.0005) << i;
    }
    // A cut shows the whole export's pictures from its key picture on, each at its own time,
    // up to the picture shown at (or last before) its end, and the pictures shown after that
    // the ones before refer to (said in a note).
    struct Case {
        // options[1] is used as the name of the case in failure messages, so the first option must
        // have a value.
        std::vector<std::string> options;
        std::size_t ulFirst, ulLast;  // pictures of the whole export, in showing order
        std::vector<std::size_t> after;  // ... kept after the end
    };
    // Moments map to pictures by dividing by 40: 3500 falls into picture 87, and the cut begins at
    // the key picture before it, number 50. The ends 5200 and 5230 both mean picture 130, which
    // shows until 5240. Ending at 3400 (picture 85) keeps 86 as well, and ending at 3480 (picture
    // 87) keeps 88 and 90.
    const Case kCases[] = {
        {{"--from-time", Moment(3500), "--to-time", Moment(5200)}, 50, 130, {}},
        {{"--from-time", Moment(3500), "--to-time", Moment(5230)}, 50, 130, {}},
        {{"--at-time", Moment(3400)}, 50, 85, {86}},
        // Picture 89 is needed by nothing before the end.
        {{"--from-time", Moment(0), "--to-time", Moment(3480)}, 0, 87, {88, 90}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.options[1]);
        std::vector<std::string> args{"extract", strSample, "-o", Path("cut.mp4")};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0);
        EXPECT_EQ(result.strOut.find("shown after the end, ") != std::string::npos, !row.after.empty())
            << result.strOut;
        EXPECT_EQ(DecodeErrors(Path("cut.mp4")), "");
        std::vector<std::size_t> pictures;
        for (std::size_t i = row.ulFirst; i <= row.ulLast; ++i) pictures.push_back(i);
        // The kept pictures have higher numbers than ulLast, so the list stays in showing order
        // and can be compared with what the decoder gives out.
        pictures.insert(pictures.end(), row.after.begin(), row.after.end());
        std::vector<std::string> expected;
        for (std::size_t i : pictures) expected.push_back(whole[i]);
        EXPECT_EQ(checksums(Path("cut.mp4")), expected);
        std::vector<double> times;
        for (const Packet& packet : Packets(Path("cut.mp4"))) times.push_back(packet.dPts);
        std::sort(times.begin(), times.end());
        ASSERT_EQ(times.size(), pictures.size());
        // Positions come from the picture numbers and not from a running count. In the last case
        // picture 90 must show at 3.6 s although 89 is missing; closing that hole would be an
        // error.
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], 0.04 * static_cast<double>(pictures[i] - row.ulFirst), 0.0005) << i;
        // A raw cut has no times, but holds the same pictures.
        args[3] = Path("cut.h264");
        // The same arguments are run again with the output path replaced, which is element 3 of
        // the list. The checksums must match those of the container cut, so the choice of pictures
        // cannot depend on the format written.
        const RunResult raw = Run(args);
        ASSERT_EQ(raw.nStatus, 0) << raw.strErr;
        EXPECT_EQ(raw.strOut.find("shown after the end, ") != std::string::npos, !row.after.empty()) << raw.strOut;
        EXPECT_EQ(DecodeErrors(Path("cut.h264"), {"-f", "h264"}), "");
        EXPECT_EQ(Checksums({"-f", "h264", "-i", Path("cut.h264")}), expected);
    }
}

// The clip reorders pictures only in its second group. A decoding delay introduced just when the
// first B picture arrives would show as one step that differs from 0.04 s; the test wants the
// steps even from the first packet, with no picture decoded after it is shown.
TEST_F(Footage, DecodingTimesStepEvenlyFromTheFirstPicture) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // I P P, then I P B: the first group does not reorder, the SPS says two pictures may be.
    const std::string strClip = std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/hd1080_high_bframes_opengop.h264";
    ASSERT_EQ(Run({"create", strClip, "-o", Path("opengop.vds")}).nStatus, 0);
    const std::vector<std::string> raw = Checksums({"-f", "h264", "-i", strClip});
    ASSERT_EQ(raw.size(), 6u);
    for (const char* pszName : {"opengop.mp4", "opengop.ts"}) {
        SCOPED_TRACE(pszName);
        ASSERT_EQ(Run({"extract", Path("opengop.vds"), "-o", Path(pszName)}).nStatus, 0);
        const std::vector<std::pair<double, double>> times = PacketTimes(Path(pszName));
        ASSERT_EQ(times.size(), 6u);
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_LE(times[i].second, times[i].first + 0.0005) << i;
            if (i > 0) EXPECT_NEAR(times[i].second - times[i - 1].second, 0.04, 0.0005) << i;
        }
        // Apart from the timing, the pictures must come out in the same order and with the same
        // content as from the raw clip.
        EXPECT_EQ(Checksums({"-i", Path(pszName)}), raw);
    }
}

// One cut and what it must hold: ulPictures consecutive records from ulFirstRecord on. The output
// name also chooses the container, so the table covers MP4, Matroska and MPEG-TS.
struct CutCase {
    const char* pszCase;
    std::vector<std::string> options;
    const char* pszOutput;
    std::size_t ulFirstRecord;  // where the cut must start: the key picture at or before
    std::size_t ulPictures;
};

TEST_F(Footage, CutsStartAtTheKeyPictureBefore) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    const std::vector<std::int64_t> offsets = EvenOffsets(24);
    // With the parameter sets in record 0 alone, a cut beginning at record 4 or 12 has none of its
    // own, and decoding it proves that they were brought along.
    const std::string strRecording = Write("even.vds", ClipRecording(offsets, /*bSetsOnce=*/true));
    // The counts follow from a key picture every fourth record. Starting at record 6 goes back to
    // 4 and leaves 24 - 4 = 20 pictures. The end at offsets[6] + 10 is 250 ms, still inside record
    // 6, so records 0 to 6 make 7. The moment offsets[15] + 20 shows record 15, decoded from 12
    // on, which makes 4.
    const CutCase kCases[] = {
        {"frame number on a P picture", {"--from", "6"}, "cut.mp4", 4, 20},
        {"time of a P picture", {"--from-time", Moment(offsets[6])}, "cut.mp4", 4, 20},
        // Record 12 is a key picture without parameter sets: they come from record 0.
        {"key picture without parameter sets", {"--from-time", Moment(offsets[13]), "--to-time", Moment(offsets[14])},
         "cut.mkv", 12, 3},
        {"mid-GOP end", {"--from-time", Moment(offsets[1]), "--to-time", Moment(offsets[6] + 10)}, "cut.ts", 0, 7},
        {"at a moment", {"--at-time", Moment(offsets[15] + 20)}, "cut.mp4", 12, 4},
    };
    for (const CutCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        std::vector<std::string> args{"extract", strRecording, "-o", Path(row.pszOutput), "--json"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        const std::vector<Packet> packets = Packets(Path(row.pszOutput));
        ASSERT_EQ(packets.size(), row.ulPictures);
        EXPECT_EQ(result.Document()["pictures"], row.ulPictures);
        EXPECT_TRUE(packets[0].bKey);
        // Only the distance between first and last packet is compared, since MPEG-TS does not
        // start at 0. For the cut from record 12 to 14 it is 80 ms.
        EXPECT_NEAR(packets.back().dPts - packets[0].dPts,
                    static_cast<double>(offsets[row.ulFirstRecord + row.ulPictures - 1] - offsets[row.ulFirstRecord]) / 1000,
                    0.0005);
        EXPECT_EQ(DecodeErrors(Path(row.pszOutput)), "");
        EXPECT_EQ(DecodedPictures(Path(row.pszOutput)), static_cast<int>(row.ulPictures));
    }
    // A raw cut at a key picture without parameter sets gets them from before the cut.
    const RunResult raw = Run({"extract", strRecording, "-o", "-", "--from-time", Moment(offsets[13])});
    ASSERT_EQ(raw.nStatus, 0) << raw.strErr;
    Bytes units;
    // The range starts at record 13, whose key picture is 12, so records 12 to 23 are expected.
    // Their sets are stripped here because the recording was built with bSetsOnce.
    for (std::size_t i = 12; i < 24; ++i) fixtures::Append(units, WithoutParameterSets(Units()[i % 8]));
    const Bytes written(raw.strOut.begin(), raw.strOut.end());
    ASSERT_GT(written.size(), units.size());
    // Comparing from the back ignores whatever stands before the cut, here the parameter sets,
    // whose length the test does not need to know. The size check above guarantees that the
    // written stream is long enough for this comparison.
    EXPECT_TRUE(std::equal(units.rbegin(), units.rend(), written.rbegin())) << "the cut itself, byte for byte";
    fixtures::WriteFile(Path("cut.h264"), written);
    EXPECT_EQ(DecodeErrors(Path("cut.h264"), {"-f", "h264"}), "");
    EXPECT_EQ(DecodedPictures(Path("cut.h264")), 12);
}

// Records 0-3 every 40 ms; an hour without records; 4-7; the clock set back 30 s; 8-11; 12
// stamped like 11; 13-15.
const std::vector<std::int64_t> kOddClock = {0,       40,      80,      120,     3600000, 3600040, 3600080, 3600120,
                                             3570000, 3570040, 3570080, 3570120, 3570120, 3570160, 3570200, 3570240};

// The expected numbers are frame numbers, equal to record positions because each frame holds one
// record. An empty list is a valid result for a range: the command still ends with status 0.
struct RangeCase {
    const char* pszCase;
    std::vector<std::string> options;
    std::vector<int> records;  // the records listed
};

TEST_F(Footage, FindsRecordsByWallClockOnAnOddClock) {
    const std::string strRecording = Write("odd.vds", ClipRecording(kOddClock));
    // The stamps are not in rising order, so a range can pick records that do not lie side by
    // side: up to 3600000 it takes record 4, skips 5 to 7 and takes 8 to 15. A moment belongs to
    // the record whose picture is showing then: 150 is within the 40 ms of record 3, stamped 120,
    // and at 3570120 the later of the two equal records wins.
    const RangeCase kCases[] = {
        {"a range", {"--from-time", Moment(40), "--to-time", Moment(80)}, {1, 2}},
        {"bounds included, repeated stamps", {"--from-time", Moment(3570000), "--to-time", Moment(3570120)}, {8, 9, 10, 11, 12}},
        {"both sides of a backward jump", {"--from-time", Moment(3560000), "--to-time", Moment(3600000)},
         {4, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"inside the gap", {"--from-time", Moment(200), "--to-time", Moment(3000)}, {}},
        {"before the first record", {"--to-time", Moment(-1000)}, {}},
        {"after the last record", {"--from-time", Moment(3600121)}, {}},
        {"only the start", {"--from-time", Moment(3600080)}, {6, 7}},
        {"at a moment", {"--at-time", Moment(60)}, {1}},
        {"at the last record before a gap", {"--at-time", Moment(150)}, {3}},
        {"at the last record before the clock runs back", {"--at-time", Moment(3600130)}, {7}},
        {"at a repeated stamp: the last of them", {"--at-time", Moment(3570120)}, {12}},
        {"at a moment, with an offset", {"--at-time", Moment(3570050, 120), "--tz", "+02:00"}, {9}},
        {"key pictures only", {"--keyframes-only", "--to-time", Moment(3600000)}, {0, 4, 8, 12}},
    };
    for (const RangeCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        std::vector<std::string> args{"frames", "--json", strRecording};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        std::vector<int> listed;
        const Json document = result.Document();
        for (const Json& record : document["records"]) listed.push_back(record["frame"]);
        EXPECT_EQ(listed, row.records) << result.strOut;
    }

    struct MissCase {
        std::int64_t llOffset;
        std::string strCause;
    };
    // A single moment without a record is an error, unlike an empty range, and the message says
    // why. 170 is past record 3, which shows until 160. The neighbours named are neighbours in
    // time, not in storage: the gap ends at record 8 (08:59:30.000), although record 4 is stored
    // next, and the last record is number 7, although 15 is stored last.
    const MissCase kMisses[] = {
        {170, " lies in a gap of the recording: no record from 2024-03-01 08:00:00.120 UTC to 2024-03-01 08:59:30.000 UTC"},
        {-5000, " is before the first record (2024-03-01 08:00:00.000 UTC)"},
        {3600200, " is after the last record (2024-03-01 09:00:00.120 UTC)"},
    };
    for (const MissCase& miss : kMisses) {
        for (const char* pszCommand : {"frames", "extract"}) {
            SCOPED_TRACE(std::string(pszCommand) + " " + Moment(miss.llOffset));
            std::vector<std::string> args{pszCommand, strRecording, "--at-time", Moment(miss.llOffset)};
            // extract also needs an output name; frames prints to standard output. The error line
            // must be the same for both commands, compared in full.
            if (std::string(pszCommand) == "extract") args.insert(args.end(), {"-o", Path("none.h264")});
            const RunResult result = Run(args);
            EXPECT_EQ(result.nStatus, 1);
            EXPECT_EQ(result.strErr, "velmar: " + strRecording + ": no record at --at-time: " + Moment(miss.llOffset) +
                                         " UTC" + miss.strCause + "\n");
        }
    }

    // extract --at-time: the picture showing then, decoded from its key picture on.
    const RunResult at = Run({"extract", strRecording, "-o", "-", "--at-time", Moment(3570050)});
    // 3570050 falls into record 9, and the key picture before it is record 8, so the two units are
    // written together.
    ASSERT_EQ(at.nStatus, 0) << at.strErr;
    EXPECT_EQ(Bytes(at.strOut.begin(), at.strOut.end()), Concat({8, 9}));
    // Usage errors: a reversed range, a time that is none.
    EXPECT_EQ(Run({"frames", strRecording, "--from-time", Moment(80), "--to-time", Moment(40)}).nStatus, 2);
    EXPECT_EQ(Run({"frames", strRecording, "--at-time", "noon"}).nStatus, 2);
    EXPECT_EQ(Run({"frames", strRecording, "--at-time", Moment(40), "--tz", "Mars"}).nStatus, 2);
}

// When the clock is set back, one range of wall-clock time can lie in the recording twice. Listing
// a moment then shows both places, while exporting a range must not choose by itself: it refuses
// and names the passes, and --pass picks one.
TEST_F(Footage, AClockSetBackPassesARangeTwice) {
    // 100 records 40 ms apart, then the clock set back 2 s: 2.920 to 3.000 is stamped on
    // records 73-75 and again on 123-125. Key pictures every fourth record.
    std::vector<std::int64_t> offsets = EvenOffsets(100);
    // The second run restarts at 2000, so stamp 2920 is on record 2920 / 40 = 73 and on 100 +
    // (2920 - 2000) / 40 = 123. The moment 2970 falls into the pictures stamped 2960, records 74
    // and 124.
    for (std::int64_t llOffset : EvenOffsets(60, 2000)) offsets.push_back(llOffset);
    const std::string strRecording = Write("setback.vds", ClipRecording(offsets));
    const std::string strFrom = Moment(2900), strTo = Moment(3000);
    const RunResult listed = Run({"frames", strRecording, "--at-time", Moment(2970), "--csv"});
    ASSERT_EQ(listed.nStatus, 0) << listed.strErr;
    EXPECT_NE(listed.strErr.find(Moment(2970) + " UTC occurs 2 times"), std::string::npos) << listed.strErr;
    std::istringstream rows(listed.strOut);
    std::vector<std::string> frames;
    // Keeps the first column of each row. The header line is read too, which is why the expected
    // list begins with the word "frame".
    for (std::string strRow; std::getline(rows, strRow);) frames.push_back(strRow.substr(0, strRow.find(',')));
    EXPECT_EQ(frames, (std::vector<std::string>{"frame", "74", "124"}));

    const RunResult asked = Run({"extract", strRecording, "-o", Path("pass.h264"), "--from-time", strFrom, "--to-time", strTo});
    // Status 2 marks the ambiguous range as a request to be stated more precisely. This part
    // writes no container, so it is checked before the test may skip.
    EXPECT_EQ(asked.nStatus, 2);
    EXPECT_NE(asked.strErr.find("the clock passes " + strFrom + " UTC .. " + strTo + " UTC 2 times (1: frames 73 to 75"),
              std::string::npos) << asked.strErr;
    EXPECT_NE(asked.strErr.find("2: frames 123 to 125"), std::string::npos) << asked.strErr;
    EXPECT_NE(asked.strErr.find("--pass 1 to --pass 2"), std::string::npos) << asked.strErr;
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    struct Case {
        const char* pszPass;
        std::size_t ulFirst, ulLast;  // records, from the key picture at or before the pass
    };
    // Pass 1 starts at record 73 and pass 2 at 123; the key pictures at or before them are 72 and
    // 120. That gives 4 and 6 pictures, the last of them at 0.12 s and 0.20 s.
    for (const Case& row : {Case{"1", 72, 75}, Case{"2", 120, 125}}) {
        SCOPED_TRACE(row.pszPass);
        const RunResult cut = Run({"extract", strRecording, "-o", Path("pass.mp4"), "--from-time", strFrom, "--to-time",
                                   strTo, "--pass", row.pszPass});
        ASSERT_EQ(cut.nStatus, 0) << cut.strErr;
        EXPECT_NE(cut.strOut.find("this is pass " + std::string(row.pszPass)), std::string::npos) << cut.strOut;
        // The range printed is that of the records written, from the key picture on, not the one
        // asked for: pass 2 begins at stamp 2.800, the stamp of record 120.
        EXPECT_NE(cut.strOut.find(Moment(offsets[row.ulFirst]) + " UTC .. " + Moment(offsets[row.ulLast]) + " UTC"),
                  std::string::npos) << cut.strOut;
        const std::vector<Packet> packets = Packets(Path("pass.mp4"));
        ASSERT_EQ(packets.size(), row.ulLast - row.ulFirst + 1);
        EXPECT_NEAR(packets.back().dPts, 0.04 * static_cast<double>(row.ulLast - row.ulFirst), 0.0005);
        EXPECT_EQ(DecodedPictures(Path("pass.mp4")), static_cast<int>(packets.size()));
    }
}

// A recorder that stamps whole seconds gives 25 records the same stamp. Taken literally that would
// be repeats and jumps; the tool is expected to recognise the coarse resolution and place the
// pictures 40 ms apart, in info, frames and extract alike.
TEST_F(Footage, WholeSecondStampsSpreadAtTheRate) {
    // 25 pictures a second for 11.04 s, every stamp a whole second.
    std::vector<std::int64_t> offsets;
    // The division comes first and drops the rest, so records 0 to 24 get 0, records 25 to 49 get
    // 1000, and the last one, 275, gets 11000.
    for (std::int64_t i = 0; i < 276; ++i) offsets.push_back(i / 25 * 1000);
    const std::string strRecording = Write("seconds.vds", ClipRecording(offsets));
    const RunResult info = Run({"info", strRecording, "--json"});
    ASSERT_EQ(info.nStatus, 0) << info.strErr;
    const Json timeLine = info.Document()["files"][0]["time_line"];
    EXPECT_EQ(timeLine["stamp_resolution_ms"], 1000) << timeLine;
    // 276 pictures of 40 ms make 11040 ms. Neither the steps of a whole second nor the equal
    // stamps inside one may be reported.
    EXPECT_EQ(timeLine["covered_ms"], 11040) << timeLine;
    EXPECT_EQ(timeLine["gaps"], 0) << timeLine;
    EXPECT_EQ(timeLine["repeated_stamps"], 0) << timeLine;
    EXPECT_NE(Run({"info", strRecording}).strOut.find("the stamps have a resolution of 1.000 s"), std::string::npos);
    // The moment 5.480 is the 14th picture of second 5.
    const RunResult listed = Run({"frames", strRecording, "--at-time", Moment(5480), "--csv"});
    // Second 5 begins at record 125, and 480 ms further on is 480 / 40 = 12 records later, number
    // 137. The four characters after the header line are that number and its comma.
    EXPECT_EQ(listed.strOut.substr(listed.strOut.find('\n') + 1, 4), "137,") << listed.strOut;
    const RunResult range = Run({"frames", strRecording, "--from-time", Moment(5480), "--to-time", Moment(5560), "--csv"});
    // Four line ends: the header and the records at 5.480, 5.520 and 5.560, since both bounds
    // belong to the range.
    EXPECT_EQ(std::count(range.strOut.begin(), range.strOut.end(), '\n'), 4) << range.strOut;
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    for (const std::vector<std::string>& cut : {std::vector<std::string>{},
                                                std::vector<std::string>{"--from-time", Moment(5480)}}) {
        std::vector<std::string> args{"extract", strRecording, "-o", Path("seconds.mp4")};
        args.insert(args.end(), cut.begin(), cut.end());
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_NE(result.strOut.find("resolution of 1.000 s"), std::string::npos) << result.strOut;
        const std::vector<Packet> packets = Packets(Path("seconds.mp4"));
        // The cut from 5.480 begins at the key picture before record 137, which is 136, so 136
        // records are left out. In both runs the first picture is at 0 and the rest follow at 40
        // ms.
        ASSERT_EQ(packets.size(), cut.empty() ? 276u : 276u - 136u);
        for (std::size_t i = 0; i < packets.size(); ++i)
            EXPECT_NEAR(packets[i].dPts, 0.04 * static_cast<double>(i), 0.0005) << i;
    }
}

// Covers how times are printed and read: in text, CSV and JSON, with a fixed offset and with a
// named zone. The rule behind it is that a printed time can be pasted back into --at-time and
// finds the same record.
TEST_F(Footage, ListsWallClockTimeInEveryFormat) {
    const std::string strRecording = Write("even.vds", ClipRecording(EvenOffsets(2)));
    const RunResult text = Run({"frames", strRecording, "--tz", "+02:00"});
    EXPECT_NE(text.Text().find("2024-03-01T10:00:00.040+02:00"), std::string::npos) << text.strOut;
    const RunResult csv = Run({"frames", "--csv", strRecording});
    EXPECT_NE(csv.Text().find(",2024-03-01T08:00:00.040Z\n"), std::string::npos) << csv.strOut;
    const Json json = Run({"frames", "--json", strRecording}).Document();
    EXPECT_EQ(json["records"][1]["iso_time"], "2024-03-01T08:00:00.040Z");
    // Every time printed is taken back by --at-time, whatever --tz said or says now.
    for (const char* pszPrinted : {"2024-03-01T10:00:00.040+02:00", "2024-03-01 08:00:00.040 UTC",
                                   "2024-03-01 03:00:00.040 -05:00"}) {
        // The three texts name the same instant, 08:00:00.040 UTC. They carry their own zone, so
        // the --tz given here must not shift them; the column with the seconds since 1970 shows
        // which record was found.
        const RunResult at = Run({"frames", strRecording, "--at-time", pszPrinted, "--tz", "+01:00", "--csv"});
        ASSERT_EQ(at.nStatus, 0) << pszPrinted << ": " << at.strErr;
        EXPECT_NE(at.Text().find(",1709280000.040,"), std::string::npos) << pszPrinted << ": " << at.strOut;
    }
    // A named zone follows its daylight saving: Berlin is an hour east in March, two in summer.
    if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin") && !std::getenv("TZDIR")) {
        EXPECT_NE(Run({"frames", strRecording, "--tz", "Europe/Berlin"}).Text().find("2024-03-01T09:00:00.040+01:00"),
                  std::string::npos);
        // March, April and May have 31 + 30 + 31 = 92 days, so the recording starts on June 1st at
        // 08:00 UTC. The LL suffix is needed because the product, about 7.9 billion, does not fit
        // 32 bits.
        fixtures::CRecordingBuilder summer = ClipRecording(EvenOffsets(2, 92 * 86400000LL));  // June 1st
        const std::string strSummer = Write("summer.vds", summer);
        // A time without a zone is read in the zone of --tz: 10:00:00.040 in Berlin summer time is
        // 08:00:00.040 UTC, the second record.
        const RunResult at = Run({"frames", strSummer, "--tz", "Europe/Berlin", "--at-time", "2024-06-01 10:00:00.040"});
        EXPECT_NE(at.Text().find("2024-06-01T10:00:00.040+02:00"), std::string::npos) << at.strOut << at.strErr;
    }
    // info and verify print their times in the zone too, read back as they stand.
    const std::string strInfo = Run({"info", strRecording, "--tz", "+02:00"}).Text();
    EXPECT_NE(strInfo.find("(2024-03-01 10:00:00.000 +02:00) .. 1709280000.040 (2024-03-01 10:00:00.040 +02:00)"),
              std::string::npos)
        << strInfo;
    std::vector<std::int64_t> gapped = EvenOffsets(4);
    gapped.push_back(3600000);
    const std::string strGapped = Write("gapped.vds", ClipRecording(gapped));
    // The gap is reported at the record after it, 09:00:00.000 UTC, which is 04:00 at -05:00. The
    // JSON field has the offset attached in ISO form, while the sentence in "text" puts a space
    // before it.
    const Json problem = Run({"verify", "--json", "--tz", "-05:00", strGapped}).Document()["problems"][0];
    EXPECT_EQ(problem["time"], "2024-03-01T04:00:00.000-05:00") << problem.dump();
    EXPECT_NE(problem["text"].get<std::string>().find("to 2024-03-01 04:00:00.000 -05:00"), std::string::npos);
    const RunResult unknown = Run({"frames", strRecording, "--tz", "Mars/Olympus_Mons"});
    EXPECT_EQ(unknown.nStatus, 2);
    EXPECT_NE(unknown.strErr.find("not a time zone of the system's time-zone database"), std::string::npos)
        << unknown.strErr;
}

}  // namespace

namespace {

// Works out the time-line figures for the odd clock and for a recording with a single gap, and
// checks that info and verify agree. info describes what it finds; verify turns the same findings
// into its exit status, which --allow-gaps and --max-gap can relax for gaps but not for jumps or
// repeats.
TEST_F(Footage, InfoAndVerifyCheckTheTimeLine) {
    const std::string strOdd = Write("odd.vds", ClipRecording(kOddClock));
    const Json timeline = Run({"info", "--json", strOdd}).Document()["files"][0]["time_line"];
    // Measured from the first record to the last one stored, plus one interval: 3570240 + 40. The
    // higher stamps before the backward jump do not lengthen it.
    EXPECT_EQ(timeline["recorded_ms"], 3570280);
    EXPECT_EQ(timeline["covered_ms"], 600) << "four runs of three 40 ms steps, and a frame interval before the gap, "
                                              "the jump and the end";
    // The hole between records 3 and 4 is 3600000 - 120 = 3599880 ms, less the 40 ms during which
    // record 3 still shows.
    EXPECT_EQ(timeline["missing_ms"], 3599840);
    EXPECT_EQ(timeline["max_gap_ms"], 200) << "five frame intervals at 25 frames per second";
    struct Expected {
        const char* pszKind;
        int nFrame;
    };
    // A finding is attached to the record that reveals it, the later one of the pair: 4 comes
    // after the gap, 8 after the backward jump, and 12 repeats the stamp of 11.
    const Expected kFindings[] = {{"time-gap", 4}, {"time-backward", 8}, {"time-repeated", 12}};
    ASSERT_EQ(timeline["findings"].size(), 3u) << timeline.dump(2);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(timeline["findings"][i]["kind"], kFindings[i].pszKind);
        EXPECT_EQ(timeline["findings"][i]["frame"], kFindings[i].nFrame);
    }
    EXPECT_EQ(timeline["findings"][1]["text"],
              "the clock runs back 30.120 s, from 2024-03-01 09:00:00.120 UTC to 2024-03-01 08:59:30.000 UTC");

    const RunResult verify = Run({"verify", strOdd});
    EXPECT_EQ(verify.nStatus, 1);
    EXPECT_NE(verify.Text().find("  frame 4 record 0: time-gap: a gap of 3599.880 s: no record from "
                                 "2024-03-01 08:00:00.120 UTC to 2024-03-01 09:00:00.000 UTC\n"),
              std::string::npos)
        << verify.strOut;
    EXPECT_NE(verify.Text().find("  frame 12 record 0: time-repeated: 2 records stamped alike, 2024-03-01 08:59:30.120 UTC\n"),
              std::string::npos)
        << verify.strOut;
    EXPECT_EQ(Run({"verify", "--allow-gaps", strOdd}).nStatus, 1) << "backward jumps and repeats stay problems";

    // A recording whose only fault is an hour without records.
    std::vector<std::int64_t> offsets = EvenOffsets(12);
    for (std::int64_t llOffset : EvenOffsets(12, 3600000)) offsets.push_back(llOffset);
    const std::string strGap = Write("gap.vds", ClipRecording(offsets));
    EXPECT_EQ(Run({"verify", strGap}).nStatus, 1);
    // With --allow-gaps the gap moves from the problems to the notes. It stays visible in the
    // output but no longer makes the command fail.
    const RunResult allowed = Run({"verify", "--json", "--allow-gaps", strGap});
    EXPECT_EQ(allowed.nStatus, 0);
    const Json note = allowed.Document()["notes"][0];
    EXPECT_EQ(note["kind"], "time-gap");
    // The same facts as info gives: both stamps, and the gap's length.
    const Json infoFinding = Run({"info", "--json", strGap}).Document()["files"][0]["time_line"]["findings"][0];
    for (const char* pszField : {"time", "previous_time", "step_ms"}) EXPECT_EQ(note[pszField], infoFinding[pszField]) << pszField;
    // The step is counted from stamp to stamp, so the 40 ms for which the last picture before the
    // gap shows are not taken off, unlike in the missing time.
    EXPECT_EQ(note["step_ms"], 3600000 - 440);
    // A recording that cannot be opened still gets its document, as with info.
    const RunResult missing = Run({"verify", "--json", Path("nothing.vds")});
    EXPECT_EQ(missing.nStatus, 2);
    EXPECT_EQ(missing.Document()["error"], "no such file or directory");
    // The option takes seconds: the gap of 3599.560 s is shorter than 3601 s and so no longer
    // counts as one.
    EXPECT_EQ(Run({"verify", "--max-gap", "3601", strGap}).nStatus, 0);
    const std::string strInfo = Run({"info", strGap}).Text();
    // 24 pictures over more than an hour round to 0 a second. Over the covered time, 24 * 0.04 =
    // 0.96 s, they give 25, which is why both figures are printed.
    EXPECT_NE(strInfo.find("  pictures/second   0 (25 over the covered time)\n"), std::string::npos) << strInfo;
    EXPECT_NE(strInfo.find("  time line         recorded 3600.480 s, covered 0.960 s, missing 3599.520 s"),
              std::string::npos)
        << strInfo;
}

}  // namespace

namespace {

// Takes stills by moment, by frame number and as a series, and compares them with what ffmpeg
// decodes from the raw export. The second half is about moments without a picture: an error for a
// single still, a count in the summary for a series.
TEST_F(Footage, SnapshotsEqualFfmpegsOwnDecoding) {
    if (!m_bMedia) {
        const RunResult result = Run({"snapshot", std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds", "--frame", "0",
                                      "-o", Path("snap.png")});
        EXPECT_EQ(result.nStatus, 1);
        EXPECT_NE(result.strErr.find("velmar snapshot is not built in"), std::string::npos) << result.strErr;
        GTEST_SKIP() << "built without FFmpeg's libraries: only the refusal checked";
    }
    if (!CanJudgeContainers()) GTEST_SKIP() << "ffprobe or ffmpeg is not on the search path";
    // The sample has B pictures: the picture showing at a moment is not the one stored there.
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    ASSERT_EQ(Run({"extract", strSample, "-o", Path("sample.h264")}).nStatus, 0);
    for (int nPicture : {3, 87, 249}) {
        SCOPED_TRACE(nPicture);
        // Ten milliseconds past the stamp is inside the picture's own interval: picture 87 is
        // asked for at 3490 and shows from 3480 to 3520. For 249 this is the last interval of the
        // recording.
        const std::int64_t llMs = 40 * nPicture + 10;
        ASSERT_EQ(Run({"snapshot", strSample, "--at-time", Moment(llMs), "-o", Path("snap.png")}).nStatus, 0);
        // The filter picks the picture by its number in showing order. The comma is escaped for
        // ffmpeg's filter syntax, where it would otherwise separate two filters.
        EXPECT_EQ(FirstPictureMd5({"-i", Path("snap.png")}),
                  FirstPictureMd5({"-i", Path("sample.h264"), "-vf", "select=eq(n\\," + std::to_string(nPicture) + ")"}));
    }
    // A frame by number: its own picture; a series into a folder, one per second, scaled.
    ASSERT_EQ(Run({"snapshot", strSample, "--frame", "50", "-o", Path("frame50.png")}).nStatus, 0);
    EXPECT_EQ(FirstPictureMd5({"-i", Path("frame50.png")}), FirstPictureMd5({"-i", Path("sample.h264"), "-vf", "select=eq(n\\,50)"}));
    const RunResult series = Run({"snapshot", strSample, "--every", "2.5", "--size", "160x90", "-o", Path("series")});
    ASSERT_EQ(series.nStatus, 0) << series.strErr;
    // The 250 pictures last 10 s, so a step of 2.5 s gives four moments; the one at 10 s is past
    // the end. The file names have hyphens in place of the colons of the time.
    for (const char* pszName : {"2024-03-01T08-00-00.000Z.jpg", "2024-03-01T08-00-02.500Z.jpg",
                                "2024-03-01T08-00-05.000Z.jpg", "2024-03-01T08-00-07.500Z.jpg"}) {
        const std::string strPicture = Path("series") + "/" + pszName;
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "stream=width,height", "-of",
                                                      "csv=p=0", strPicture});
        EXPECT_EQ(probe.Text(), "160,90\n") << pszName;
    }
    // No picture shows inside a gap or outside the recording.
    std::vector<std::int64_t> offsets = EvenOffsets(8);
    for (std::int64_t llOffset : EvenOffsets(8, 3600000)) offsets.push_back(llOffset);
    const std::string strGap = Write("gap.vds", ClipRecording(offsets));
    const RunResult gap = Run({"snapshot", strGap, "--at-time", Moment(1800000), "-o", Path("gap.png")});
    EXPECT_EQ(gap.nStatus, 1);
    EXPECT_NE(gap.strErr.find("no picture at --at-time: " + Moment(1800000) + " UTC lies in a gap"), std::string::npos)
        << gap.strErr;
    // The moments are 0, 600 and so on to 3600 s. The first and the last of these seven show a
    // picture; the five between lie in the gap and are counted, not treated as errors.
    EXPECT_EQ(Run({"snapshot", strGap, "--every", "600", "-o", Path("gapseries")}).Text(),
              "wrote 2 pictures to " + Path("gapseries") + " (5 moments fell into gaps)\n");
    // A series at every millisecond across a gap of 200,000 s: the 40 moments the first picture
    // shows, then straight on to the last record's moment.
    const std::string strFar = Write("far.vds", ClipRecording({0, 200000000}));
    // The moments are numbered 0 to 200000000. The first picture shows during moments 0 to 39 and
    // the second at the last one, 41 in all, which leaves 199999960 in the gap. The small size
    // keeps the 41 files cheap to write.
    EXPECT_EQ(Run({"snapshot", strFar, "--every", "0.001", "--size", "16x16", "-o", Path("far")}).Text(),
              "wrote 41 pictures to " + Path("far") + " (199999960 moments fell into gaps)\n");
}

// Goes round in a circle: snapshot by frame prints a moment, and that moment is fed back to
// snapshot and frames, which must lead to the same record. ffmpeg then confirms that this picture
// is the one shown at that position.
TEST_F(Footage, EveryCommandGivesAPictureTheSameTime) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // B pictures: the stamps are handed out in showing order, so frame N's picture shows at
    // the stamp of another record. The time snapshot prints for a frame gives back its picture
    // in snapshot and frames, and is where ffmpeg shows that picture.
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    ASSERT_EQ(Run({"extract", strSample, "-o", Path("sample.h264")}).nStatus, 0);
    for (int nFrame : {85, 86, 87, 88, 89}) {
        SCOPED_TRACE(nFrame);
        const RunResult byFrame = Run({"snapshot", strSample, "--frame", std::to_string(nFrame), "-o", Path("frame.png")});
        ASSERT_EQ(byFrame.nStatus, 0) << byFrame.strErr;
        // The prefix "snapshot at " has 12 characters and the time 23, so the zone name is left
        // off. Passed back without a zone it is still read as UTC here, as no --tz is given.
        const std::string strAt = byFrame.strOut.substr(12, 23);  // "snapshot at 2024-03-01 08:00:03.320 UTC ..."
        const std::string strOwn = " (the picture of frame " + std::to_string(nFrame) + " record 0)";
        EXPECT_NE(byFrame.strOut.find(strOwn), std::string::npos) << byFrame.strOut;
        const RunResult byTime = Run({"snapshot", strSample, "--at-time", strAt, "-o", Path("time.png")});
        ASSERT_EQ(byTime.nStatus, 0) << byTime.strErr;
        EXPECT_NE(byTime.strOut.find(strOwn), std::string::npos) << byTime.strOut;
        // From position 17 on stand the seconds, "03.320", and 3.320 * 25 = 83 is the picture's
        // number in showing order. Rounding is needed because the product may come out slightly
        // below the whole number.
        const int nShown = static_cast<int>(std::lround(std::stod(strAt.substr(17)) * 25));  // seconds past 08:00
        EXPECT_EQ(FirstPictureMd5({"-i", Path("time.png")}), FirstPictureMd5({"-i", Path("frame.png")}));
        EXPECT_EQ(FirstPictureMd5({"-i", Path("frame.png")}),
                  FirstPictureMd5({"-i", Path("sample.h264"), "-vf", "select=eq(n\\," + std::to_string(nShown) + ")"}));
        const RunResult listed = Run({"frames", strSample, "--at-time", strAt, "--csv"});
        ASSERT_EQ(listed.nStatus, 0) << listed.strErr;
        // The row must begin with the frame number and record 0, for example "85,0,"; the three
        // extra characters are ",0,".
        EXPECT_EQ(listed.Text().substr(listed.Text().find('\n') + 1, std::to_string(nFrame).size() + 3),
                  std::to_string(nFrame) + ",0,");
    }
}

TEST_F(Footage, StillsKeepTheStreamsColoursAndAspect) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // BT.709 colours and 64:45 samples, tagged in the stream's VUI.
    const std::string strClip = std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/sd240_bt709_sar.h264";
    ASSERT_EQ(Run({"create", strClip, "-o", Path("709.vds")}).nStatus, 0);
    const auto aspect = [&](const std::string& strPath) {
        return RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "stream=sample_aspect_ratio", "-of", "csv=p=0",
                                     strPath})
            .Text();
    };
    ASSERT_EQ(Run({"snapshot", Path("709.vds"), "--frame", "0", "-o", Path("709.png")}).nStatus, 0);
    // The reference still is written by ffmpeg from the same clip. Comparing two PNG files checks
    // the conversion from the stream's colours to RGB, which both programs have to do in the same
    // way.
    RunAny(m_strFfmpeg, {"-v", "error", "-i", strClip, "-frames:v", "1", Path("ffmpeg.png")});
    EXPECT_EQ(FirstPictureMd5({"-i", Path("709.png")}), FirstPictureMd5({"-i", Path("ffmpeg.png")}));
    EXPECT_EQ(aspect(Path("709.png")), "64:45\n");
    // A scaled still keeps the shape of the picture; so does a JPEG.
    ASSERT_EQ(Run({"snapshot", Path("709.vds"), "--frame", "0", "--size", "176x240", "-o", Path("narrow.png")}).nStatus, 0);
    // Halving the width and keeping the height makes each sample stand for twice the width, so
    // 64:45 becomes 128:45 and the picture is shown in its old shape.
    EXPECT_EQ(aspect(Path("narrow.png")), "128:45\n");
    ASSERT_EQ(Run({"snapshot", Path("709.vds"), "--frame", "0", "--format", "jpg", "-o", Path("709.jpg")}).nStatus, 0);
    EXPECT_EQ(aspect(Path("709.jpg")), "64:45\n");
    // A width alone keeps the shape; a frame past the end names the frames there are.
    ASSERT_EQ(Run({"snapshot", Path("709.vds"), "--frame", "0", "--size", "176", "-o", Path("half.png")}).nStatus, 0);
    EXPECT_EQ(RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                    Path("half.png")})
                  .Text(),
              "176,120\n");
    const RunResult past = Run({"snapshot", Path("709.vds"), "--frame", "99999", "-o", Path("past.png")});
    EXPECT_EQ(past.nStatus, 1);
    EXPECT_EQ(past.strErr, "velmar: " + Path("709.vds") + ": frame 99999 does not exist: the frames are 0 to 3\n");
}

// The sets may lie hundreds of records before the picture asked for, in a record that holds no
// picture at all. A search that stops at the nearest key picture would not find them.
TEST_F(Footage, StillsFindParameterSetsWhereverTheyLastAppeared) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // Record 0 holds only the parameter sets; no picture after it repeats them. Far into the
    // recording, every way to a still must find them.
    fixtures::CRecordingBuilder builder;
    constexpr std::uint32_t kRecords = 400;
    builder.lRecordFrameCount = kRecords;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        fixtures::FrameRecord record;
        const std::int64_t llMs = kStartMs + std::int64_t{i} * 40;
        record.lTimeSec = static_cast<std::int32_t>(llMs / 1000);
        record.wTimeMs = static_cast<std::uint16_t>(llMs % 1000);
        const Bytes& unit = Units()[(i + 7) % Units().size()];  // record 1 holds the first I picture
        if (i == 0) {
            const Bytes picture = WithoutParameterSets(Units()[0]);
            // What remains of unit 0 when its picture is cut off the end is the part with the
            // parameter sets. This works because WithoutParameterSets() returns the tail of the
            // unit unchanged.
            record.payload.assign(Units()[0].begin(), Units()[0].end() - static_cast<std::ptrdiff_t>(picture.size()));
        } else {
            record.payload = WithoutParameterSets(unit);
        }
        builder.SetFrame(0, i, fixtures::EncodeRecords({record}));
    }
    const std::string strRecording = Write("sets-once.vds", builder);
    const std::string strMoment = Moment(40 * 301 + 10);
    for (const std::vector<std::string>& choice :
         std::vector<std::vector<std::string>>{{"--at-time", strMoment}, {"--frame", "301"}}) {
        SCOPED_TRACE(choice[0]);
        std::vector<std::string> args{"snapshot", strRecording, "-o", Path("far.png")};
        args.insert(args.end(), choice.begin(), choice.end());
        const RunResult result = Run(args);
        ASSERT_EQ(result.nStatus, 0) << result.strErr;
        // The still must come without any warning, not merely with status 0.
        EXPECT_EQ(result.strErr, "");
        EXPECT_EQ(DecodeErrors(Path("far.png")), "");
    }
}

TEST_F(Footage, KeepsThePicturesOfLevelsTheSdkRefuses) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // Level 5.2 plays everywhere; the SDK reads levels up to 5.1.
    const RunResult encode =
        RunAny(m_strFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "20",
                             "-c:v", "libx264", "-level", "5.2", "-g", "10", "-bf", "2", "-f", "h264", Path("l52.h264")});
    ASSERT_EQ(encode.nStatus, 0) << encode.strErr;
    ASSERT_EQ(Run({"create", Path("l52.h264"), "-o", Path("l52.vds")}).nStatus, 0);
    // The note is expected as the complete error output, so it may not be repeated for each of the
    // 20 records.
    const std::string strNote =
        "velmar: note: the SDK does not accept the stream's level 5.2 (it reads levels up to 5.1): its pictures are "
        "told by the tool's own reading of the stream\n";
    const RunResult frames = Run({"frames", "--json", Path("l52.vds")});
    EXPECT_EQ(frames.strErr, strNote) << "said once";
    int nKeys = 0;
    const Json listed = frames.Document();
    for (const Json& row : listed["records"]) {
        nKeys += row["type"] == "key";
        EXPECT_NE(row["type"], "none");
        EXPECT_EQ(row["width"], 160);
        EXPECT_EQ(row["height"], 96);
    }
    // With a key picture every 10 pictures, 20 pictures contain two. The loop above also requires
    // that no record is listed without a picture.
    EXPECT_EQ(nKeys, 2);
    ASSERT_EQ(Run({"extract", Path("l52.vds"), "-o", Path("l52.mp4")}).nStatus, 0);
    EXPECT_EQ(DecodeErrors(Path("l52.mp4")), "");
    EXPECT_EQ(DecodedPictures(Path("l52.mp4")), 20);
    EXPECT_EQ(Run({"snapshot", Path("l52.vds"), "--frame", "13", "-o", Path("l52.png")}).nStatus, 0);
    EXPECT_EQ(Run({"verify", Path("l52.vds")}).nStatus, 0);
    const Json info = Run({"info", "--json", Path("l52.vds")}).Document()["files"][0];
    EXPECT_EQ(info["key_pictures"], 2) << info.dump(2);
    EXPECT_EQ(info["non_key_pictures"], 18);
    EXPECT_EQ(info["records_without_picture"], 0);
    // The rates come from the recount too, figured as for the same pictures at a level the SDK reads.
    EXPECT_EQ(info["pictures_per_frame"], 1);
    // The plain rate divides by the time from the first stamp to the last, 19 * 0.04 = 0.76 s, and
    // 20 / 0.76 is about 26.3. The rate over the covered time, with an interval for the last
    // picture, is 20 / 0.8 = 25.
    EXPECT_EQ(info["pictures_per_second"], 26) << "20 pictures from the first stamp to the last, 0.76 s later";
    EXPECT_EQ(info["pictures_per_frame_distribution"], Json::parse(R"([{"pictures":1,"frames":20}])"));
    // The same test pattern encoded at level 4.0 serves as the yardstick: apart from the level the
    // settings are equal, so info must give the same picture counts and rates for both files.
    ASSERT_EQ(RunAny(m_strFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "20",
                                   "-c:v", "libx264", "-level", "4.0", "-g", "10", "-bf", "2", "-f", "h264", Path("l40.h264")})
                  .nStatus,
              0);
    ASSERT_EQ(Run({"create", Path("l40.h264"), "-o", Path("l40.vds")}).nStatus, 0);
    const Json accepted = Run({"info", "--json", Path("l40.vds")}).Document()["files"][0];
    for (const char* pszField : {"key_pictures", "pictures_per_frame", "pictures_per_second", "pictures_per_frame_distribution"})
        EXPECT_EQ(info[pszField], accepted[pszField]) << pszField;
    const std::string strText = Run({"info", Path("l52.vds")}).strOut;
    EXPECT_NE(strText.find("  pictures/frame    1\n  pictures/second   26 (25 over the covered time)\n"
                           "  distribution      1 in 20 frames\n"),
              std::string::npos)
        << strText;
}

// Checks the contact sheet down to its pixels: its size, the captions under the pictures and the
// empty cell. The 10 s of the sample at one picture per 2 s give five thumbnails, in three columns
// and two rows.
TEST_F(Footage, SheetShowsTheWholeRecordingInAGrid) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    const RunResult sheet = Run({"sheet", strSample, "-o", Path("sheet.png"), "--cols", "3", "--every", "2", "--width", "64"});
    ASSERT_EQ(sheet.nStatus, 0) << sheet.strErr;
    EXPECT_EQ(sheet.Text().rfind("sheet of 5 pictures (3 x 2, 64x36 each, one per 2.000 s)", 0), 0u) << sheet.strOut;
    const RunResult probe =
        RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", Path("sheet.png")});
    // Each thumbnail has a band of 7 rows under it for its time: 5 rows of text, one either side.
    EXPECT_EQ(probe.Text(), std::to_string(4 + 3 * 68) + "," + std::to_string(4 + 2 * 47) + "\n");
    const RunResult pixels =
        RunAny(m_strFfmpeg, {"-v", "error", "-i", Path("sheet.png"), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    // One byte per pixel at 208 x 98. The assertion protects the indexing below, which computes y
    // * 208 + x without checking it.
    ASSERT_EQ(pixels.strOut.size(), std::size_t{208} * 98);
    // Counts bright pixels in a rectangle whose bottom and right edges are excluded. The cast is
    // needed because char may be signed, and values above 127 would then compare as negative.
    const auto brightIn = [&](int nTop, int nBottom, int nLeft, int nRight) {
        int nBright = 0;
        for (int y = nTop; y < nBottom; ++y)
            for (int x = nLeft; x < nRight; ++x) nBright += static_cast<unsigned char>(pixels.strOut[y * 208 + x]) > 200;
        return nBright;
    };
    // Below the 4 rows of margin and the 36 of the picture, one blank row is skipped and the next
    // five hold the text. Columns are 68 apart and rows 47, that is 36 + 7 + 4, so the other two
    // rectangles are the same place in cells three and six.
    EXPECT_GT(brightIn(4 + 36 + 1, 4 + 36 + 6, 4, 68), 40) << "the first caption is drawn";
    EXPECT_EQ(brightIn(4 + 36 + 1, 4 + 36 + 6, 4 + 2 * 68, 4 + 3 * 68) > 0, true) << "and the third";
    EXPECT_EQ(brightIn(4 + 47 + 36 + 1, 4 + 47 + 36 + 6, 4 + 2 * 68, 4 + 3 * 68), 0) << "no sixth picture, no caption";
    // Thumbnails are numbered from 0, so #1 is the second, 2 s into the recording and therefore at
    // frame 50.
    EXPECT_NE(sheet.Text().find("  #1 2024-03-01 08:00:02.000 UTC: key picture at or before frame 50 record 0\n"),
              std::string::npos)
        << sheet.strOut;
}

}  // namespace

#if !defined(_WIN32)
#include <sys/stat.h>
#include <thread>
#endif

namespace {

// Checks what create does with its input before and while reading it: containers are recognised by
// their first bytes and not by the file name, a file too large for the format is refused, and a
// pipe works as well as a file.
TEST_F(Footage, CreateTellsContainersFromAnnexB) {
    Bytes mp4{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
    Bytes mkv{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01};
    // Three packets of 188 bytes with the sync byte 0x47 at the start of each. The regular spacing
    // is what marks a transport stream; a single 0x47 could stand in any file.
    Bytes ts(3 * 188, 0xFF);
    for (std::size_t i = 0; i < ts.size(); i += 188) ts[i] = 0x47;
    const std::pair<const char*, Bytes> kFakes[] = {
        {"an MP4/QuickTime file", mp4}, {"a Matroska/WebM file", mkv}, {"an MPEG-TS file", ts}};
    for (const auto& [pszKind, bytes] : kFakes) {
        SCOPED_TRACE(pszKind);
        fixtures::WriteFile(Path("fake"), bytes);
        const RunResult result = Run({"create", Path("fake"), "-o", Path("fake.vds")});
        EXPECT_EQ(result.nStatus, 1);
        // rfind with position 0 tests the beginning of the message. The rest depends on the build:
        // without container support the message also says that reading containers is not built in,
        // while with it the stub fails for a reason of its own.
        EXPECT_EQ(result.strErr.rfind("velmar: " + Path("fake") + ": " + pszKind, 0), 0u) << result.strErr;
        if (!m_bMedia) {
            EXPECT_NE(result.strErr.find(", not an H.264 Annex B stream (reading containers is not built in"),
                      std::string::npos)
                << result.strErr;
        }
        EXPECT_FALSE(std::filesystem::exists(Path("fake.vds")));
    }
    // --fps as written for NTSC rates.
    const std::string strClip = std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/sd360_baseline_slices.h264";
    ASSERT_EQ(Run({"create", strClip, "-o", Path("ntsc.vds"), "--fps", "29.97"}).nStatus, 0);
    // 29.97 is stored as the exact fraction 30000/1001 and not as 2997/100.
    EXPECT_EQ(Run({"info", "--json", Path("ntsc.vds")}).Document()["files"][0]["rate"],
              Json::parse(R"({"numerator":30000,"denominator":1001})"));

#if !defined(_WIN32)
    // An input too large for a recording is refused at once, before anything is read or written.
    {
        std::ofstream(Path("huge.h264")).put('\0');
        // The file has to exist before it can be resized; the temporary stream above made it and
        // closed it at the end of its statement. The wide type keeps 5 << 30 from overflowing an
        // int: the result is 5368709120, above the 4294967296 bytes that 32 bits can address.
        std::filesystem::resize_file(Path("huge.h264"), std::uintmax_t{5} << 30);  // sparse: takes no room
        const RunResult huge = Run({"create", Path("huge.h264"), "-o", Path("huge.vds")});
        EXPECT_EQ(huge.nStatus, 1);
        EXPECT_EQ(huge.strErr, "velmar: " + Path("huge.h264") +
                                   ": the recording would grow past 4 GiB, the most its 32-bit index can address (the "
                                   "input alone has 5368709120 bytes)\n");
        EXPECT_FALSE(std::filesystem::exists(Path("huge.vds")));
    }
    // A FIFO is read once, to its end, and gives the recording the file gives.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs its
    // own thread while this one runs the program.
    std::thread feeder([&] { fixtures::WriteFile(Path("fifo"), fixtures::ReadFile(strClip)); });
    const RunResult piped = Run({"create", Path("fifo"), "-o", Path("piped.vds")});
    // The join must come before the assertion: a failing ASSERT leaves the function at once, and
    // destroying a thread that was not joined ends the whole test program.
    feeder.join();
    ASSERT_EQ(piped.nStatus, 0) << piped.strErr;
    ASSERT_EQ(Run({"create", strClip, "-o", Path("filed.vds")}).nStatus, 0);
    EXPECT_EQ(Run({"frames", "--json", Path("piped.vds")}).Document()["records"],
              Run({"frames", "--json", Path("filed.vds")}).Document()["records"]);
    EXPECT_EQ(Run({"extract", Path("piped.vds"), "-o", "-"}).strOut, tooltest::ReadText(strClip));
#endif
}

// Goes the other way from the export tests: ffmpeg writes the containers and create turns them
// into recordings. The payloads must equal ffmpeg's own Annex B conversion, and the stamps must be
// the packets' times.
TEST_F(Footage, CreateReadsContainersFfmpegWrote) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    for (const char* pszName : {"clip.mp4", "clip.mkv", "clip.ts"}) {
        SCOPED_TRACE(pszName);
        // One second with B pictures, a key picture every ten.
        const RunResult encode = RunAny(m_strFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25",
                                                      "-t", "1", "-c:v", "libx264", "-g", "10", "-bf", "2", Path(pszName)});
        ASSERT_EQ(encode.nStatus, 0) << encode.strErr;
        const RunResult create = Run({"create", Path(pszName), "-o", Path("from.vds")});
        ASSERT_EQ(create.nStatus, 0) << create.strErr;
        // The payloads: the Annex B stream FFmpeg extracts from the container.
        const RunResult annexB = RunAny(m_strFfmpeg, {"-v", "error", "-i", Path(pszName), "-c", "copy", "-bsf:v",
                                                      "h264_mp4toannexb", "-f", "h264", "-"});
        const RunResult extracted = Run({"extract", Path("from.vds"), "-o", "-"});
        ASSERT_EQ(extracted.nStatus, 0) << extracted.strErr;
        // Compared with == inside EXPECT_TRUE so that a failure prints the two sizes and not the
        // binary streams.
        EXPECT_TRUE(extracted.strOut == annexB.strOut) << extracted.strOut.size() << " vs " << annexB.strOut.size();
        // The stamps: the packets' presentation times, in stored order.
        std::vector<double> times;
        for (const Packet& packet : Packets(Path(pszName))) times.push_back(packet.dPts);
        // Stamps are given to the records in rising order, so the times of the B pictures are
        // sorted before record i is compared with time i.
        std::sort(times.begin(), times.end());
        const Json records = Run({"frames", "--json", Path("from.vds")}).Document()["records"];
        ASSERT_EQ(records.size(), times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(std::stod(records[i]["time"].get<std::string>()), times[i], 0.0005) << i;
    }
    // A pause of three seconds in a 25 fps stream: the header gets the stream's rate, not the
    // average over the pause, and says which it took.
    const RunResult encode =
        RunAny(m_strFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-t", "5", "-vf",
                             "select='not(between(n\\,25\\,99))'", "-fps_mode", "passthrough", "-c:v", "libx264",
                             Path("pause.mp4")});
    ASSERT_EQ(encode.nStatus, 0) << encode.strErr;
    const RunResult create = Run({"create", Path("pause.mp4"), "-o", Path("pause.vds")});
    ASSERT_EQ(create.nStatus, 0) << create.strErr;
    // Of 125 pictures the filter drops numbers 25 to 99, which leaves 50 in 5 s, an average of 10
    // a second. The steps between the remaining pictures are still 40 ms outside the pause, hence
    // 25/1.
    EXPECT_NE(create.strOut.find("note: the picture rate is the stream's own rate 25/1, not its average 10/1"),
              std::string::npos)
        << create.strOut;
    EXPECT_EQ(Run({"info", "--json", Path("pause.vds")}).Document()["files"][0]["rate"],
              Json::parse(R"({"numerator":25,"denominator":1})"));
}

// An MP4 states in its tables how many samples it has. The test overstates that number and expects
// create to go by the data that is there: 50 records and an output in proportion to the input.
TEST_F(Footage, AContainersClaimedSampleCountSizesNothingItsBytesCannotHold) {
    if (!CanJudgeContainers()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    const RunResult encode = RunAny(m_strFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-t",
                                                  "2", "-c:v", "libx264", "-g", "10", Path("clip.mp4")});
    ASSERT_EQ(encode.nStatus, 0) << encode.strErr;
    const Bytes honest = fixtures::ReadFile(Path("clip.mp4"));
    // The sample-to-time table's first entry: sample_count after the box type, its version and
    // flags and its entry count.
    const std::string strBytes(honest.begin(), honest.end());
    const std::size_t ulStts = strBytes.find("stts");
    ASSERT_NE(ulStts, std::string::npos);
    // Skips the four bytes each of the box type, the version with flags, and the entry count; the
    // sample count of the first entry follows.
    const std::size_t ulCount = ulStts + 12;
    // 50 is the true count, 2 s at 25 pictures a second, and shows that the patching itself does
    // no damage. The other three claim far more samples than the file holds.
    for (const std::uint32_t ulClaim : {50u, 30000000u, 300000000u, 1000000000u}) {
        SCOPED_TRACE("the container claims " + std::to_string(ulClaim) + " samples");
        Bytes claiming = honest;
        // MP4 stores its numbers with the highest byte first, so the first byte written is the one
        // shifted by 24.
        for (int i = 0; i < 4; ++i) claiming[ulCount + i] = static_cast<std::uint8_t>(ulClaim >> (24 - 8 * i));
        fixtures::WriteFile(Path("claiming.mp4"), claiming);
        const RunResult create = Run({"create", Path("claiming.mp4"), "-o", Path("out.vds")});
        ASSERT_EQ(create.nStatus, 0) << create.strErr;
        EXPECT_NE(create.Text().find(": 50 frames, 50 records"), std::string::npos) << create.strOut;
        // The records (64 bytes of header each) and the payloads, with an index of at most a
        // few times the input's size.
        EXPECT_LT(std::filesystem::file_size(Path("out.vds")), 4 * honest.size()) << "for " << honest.size() << " bytes";
        // The index has to match the 50 records found, whatever count was claimed; verify would
        // report a recording whose structure does not hold together.
        EXPECT_EQ(Run({"verify", Path("out.vds")}).nStatus, 0);
    }
}

}  // namespace
