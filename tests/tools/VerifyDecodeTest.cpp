// VerifyDecodeTest.cpp - velmar verify --decode on recordings of x264's output: every picture
// through the decoder, the ones that do not decode named with frame, record and time. FFmpeg's
// own programs judge: how many pictures decode, which are concealed, where each one shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "ToolTestSupport.h"

namespace {

using fixtures::Bytes;
using Json = nlohmann::json;
using tooltest::RunResult;

// Every record i is stamped 2024-03-01 08:00:00 plus 40 ms times i.
const char* const kStart = "2024-03-01 08:00:00";

// "2024-03-01T08:00:01.240Z" and "2024-03-01 08:00:01.240 UTC" for 40 ms times n past kStart.
std::string IsoAt(std::size_t n) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "2024-03-01T08:00:%02zu.%03zuZ", n * 40 / 1000, n * 40 % 1000);
    return szText;
}
std::string MomentAt(std::size_t n) {
    std::string strIso = IsoAt(n);
    strIso[10] = ' ';
    return strIso.substr(0, strIso.size() - 1) + " UTC";
}

struct Packet {
    std::size_t ulPos = 0;
    std::size_t ulSize = 0;
    bool bKey = false;
};

// Where the first slice's NAL unit header of an access unit is, or npos.
std::size_t SliceHeaderAt(const Bytes& bytes, const Packet& packet) {
    for (std::size_t i = packet.ulPos; i + 3 < packet.ulPos + packet.ulSize; ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            const int nType = bytes[i + 3] & 0x1F;
            if (nType == 1 || nType == 5) return i + 3;
        }
    return std::string::npos;
}

// A stream that starts at access unit ulFrom, with the parameter sets (and SEI) of the first in front.
Bytes StartingAt(const Bytes& raw, const std::vector<Packet>& packets, std::size_t ulFrom) {
    std::size_t ulSetsEnd = SliceHeaderAt(raw, packets[0]) - 3;  // before the first slice's start code
    if (ulSetsEnd > 0 && raw[ulSetsEnd - 1] == 0) --ulSetsEnd;
    Bytes late(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(ulSetsEnd));
    late.insert(late.end(), raw.begin() + static_cast<std::ptrdiff_t>(packets[ulFrom].ulPos), raw.end());
    return late;
}

class VerifyDecode : public tooltest::CToolTest {
protected:
    void SetUp() override {
        m_bMedia = Run({"--version"}).strOut.find("(with FFmpeg") != std::string::npos;
        m_strFfprobe = tooltest::FindProgram("ffprobe");
        m_strFfmpeg = tooltest::FindProgram("ffmpeg");
    }
    bool CanJudge() const { return m_bMedia && !m_strFfprobe.empty() && !m_strFfmpeg.empty(); }

    // x264's Annex B stream of nPictures, B pictures, a key picture every nGroup (none else);
    // bOpen: open groups, whose first pictures refer to the group before.
    Bytes Encode(const std::string& strPath, int nPictures = 50, int nGroup = 25, bool bOpen = false) const {
        const RunResult encode =
            RunAny(m_strFfmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v",
                                 std::to_string(nPictures), "-c:v", "libx264", "-g", std::to_string(nGroup),
                                 "-sc_threshold", "0", "-bf", "3", "-x264-params", bOpen ? "open-gop=1" : "open-gop=0",
                                 "-f", "h264", strPath});
        EXPECT_EQ(encode.nStatus, 0) << encode.strErr;
        return fixtures::ReadFile(strPath);
    }
    // The access units as ffprobe splits the stream, in decoding order.
    std::vector<Packet> Packets(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "packet=pos,size,flags", "-of",
                                                      "csv=p=0", strPath});
        std::vector<Packet> packets;
        std::istringstream lines(probe.Text());
        for (std::string strLine; std::getline(lines, strLine);) {
            // csv lists the fields in the order of the stream's packet: size, pos, flags.
            const auto ulComma = strLine.find(',');
            const auto ulFlags = strLine.find(',', ulComma + 1);
            if (ulComma == std::string::npos || ulFlags == std::string::npos) continue;
            packets.push_back({std::stoul(strLine.substr(ulComma + 1)), std::stoul(strLine.substr(0, ulComma)),
                               strLine.find('K', ulFlags) != std::string::npos});
        }
        return packets;
    }
    // Where each access unit (by its byte position) shows among the pictures FFmpeg decodes.
    std::map<std::size_t, std::size_t> ShowingPlaces(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-show_entries", "frame=pkt_pos", "-of",
                                                      "csv=p=0", strPath});
        std::map<std::size_t, std::size_t> places;
        std::istringstream lines(probe.Text());
        for (std::string strLine; std::getline(lines, strLine);)
            if (!strLine.empty()) places.emplace(std::stoul(strLine), places.size());
        return places;
    }
    int DecodedPictures(const std::string& strPath) const {
        const RunResult probe = RunAny(m_strFfprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", strPath});
        return std::atoi(probe.strOut.c_str());
    }
    // What ffmpeg's decoder says at -v info (on one thread, as verify decodes).
    std::string DecoderLog(const std::string& strPath) const {
        return RunAny(m_strFfmpeg, {"-v", "info", "-threads", "1", "-i", strPath, "-f", "null", "-"}).strErr;
    }
    // The problems of the decoding: those whose kind starts with "picture".
    static std::vector<Json> PictureProblems(const Json& report) {
        std::vector<Json> problems;
        for (const Json& problem : report["problems"])
            if (problem["kind"].get<std::string>().rfind("picture", 0) == 0) problems.push_back(problem);
        return problems;
    }

    bool m_bMedia = false;
    std::string m_strFfprobe, m_strFfmpeg;
};

std::size_t Count(const std::string& strText, const std::string& strWord) {
    std::size_t ulCount = 0;
    for (std::size_t at = strText.find(strWord); at != std::string::npos; at = strText.find(strWord, at + 1)) ++ulCount;
    return ulCount;
}

TEST_F(VerifyDecode, NamesThePicturesThatDoNotDecode) {
    const std::string strSample = std::string(VELMAR_SOURCE_DIR) + "/samples/sample.vds";
    if (!m_bMedia) {
        const RunResult refused = Run({"verify", "--decode", "--json", strSample});
        EXPECT_EQ(refused.nStatus, 2);
        EXPECT_EQ(refused.strErr.rfind("velmar: velmar verify --decode is not built in: this velmar was built without "
                                       "FFmpeg's libraries",
                                       0),
                  0u)
            << refused.strErr;
        EXPECT_NE(refused.Document()["error"].get<std::string>().find("is not built in"), std::string::npos);
        GTEST_SKIP() << "built without FFmpeg's libraries: only the refusal checked";
    }
    if (!CanJudge()) GTEST_SKIP() << "ffprobe or ffmpeg is not on the search path";
    // An intact recording: every picture decodes, as FFmpeg decodes every one of the stream.
    const Bytes raw = Encode(Path("raw.h264"));
    ASSERT_EQ(Run({"create", Path("raw.h264"), "-o", Path("intact.vds"), "--start-time", kStart, "--records-per-frame",
                   "2"})
                  .nStatus,
              0);
    ASSERT_EQ(DecodedPictures(Path("raw.h264")), 50);
    EXPECT_EQ(RunAny(m_strFfmpeg, {"-v", "error", "-i", Path("raw.h264"), "-f", "null", "-"}).strErr, "");
    const RunResult intact = Run({"verify", "--decode", "--json", Path("intact.vds")});
    EXPECT_EQ(intact.nStatus, 0) << intact.strOut;
    const Json clean = intact.Document();
    EXPECT_EQ(clean["clean"], true);
    EXPECT_EQ(clean["pictures"], 50);
    EXPECT_EQ(clean["pictures_decoded"], 50);
    EXPECT_EQ(Run({"verify", "--decode", Path("intact.vds")}).Text(),
              Path("intact.vds") + ": clean (25 frames, 50 records, 50 pictures decoded)\n");

    // Record i holds access unit i: the payloads are ffprobe's packets.
    const std::vector<Packet> packets = Packets(Path("raw.h264"));
    const Json records = Run({"frames", "--json", Path("intact.vds")}).Document()["records"];
    ASSERT_EQ(packets.size(), 50u);
    ASSERT_EQ(records.size(), 50u);
    for (std::size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(records[i]["payload_size"], packets[i].ulSize) << i;
    // Damage two access units by zeros (which end a NAL unit): a reference picture loses the
    // second half of its slice data, a picture nothing refers to all but the start of its slice
    // header.
    std::size_t ulCut = 0, ulDropped = 0;
    for (std::size_t i = 1; i < packets.size(); ++i) {
        const std::size_t ulHeader = SliceHeaderAt(raw, packets[i]);
        ASSERT_NE(ulHeader, std::string::npos) << i;
        const bool bReference = (raw[ulHeader] & 0x60) != 0;
        if (bReference && ulCut == 0 && i >= 4) ulCut = i;
        if (!bReference && ulDropped == 0 && i >= 30) ulDropped = i;
    }
    ASSERT_NE(ulCut, 0u);
    ASSERT_NE(ulDropped, 0u);
    const auto damaged = [&](std::size_t i) {
        Bytes unit(raw.begin() + static_cast<std::ptrdiff_t>(packets[i].ulPos),
                   raw.begin() + static_cast<std::ptrdiff_t>(packets[i].ulPos + packets[i].ulSize));
        const std::size_t ulHeader = SliceHeaderAt(raw, packets[i]) - packets[i].ulPos;
        if (i == ulCut) std::fill(unit.begin() + static_cast<std::ptrdiff_t>((ulHeader + unit.size()) / 2), unit.end(), 0);
        // Three bytes of the slice header kept: its picture order count, and then nothing.
        if (i == ulDropped) std::fill(unit.begin() + static_cast<std::ptrdiff_t>(ulHeader + 4), unit.end(), 0);
        return unit;
    };
    Bytes damagedRaw = raw;
    Bytes damagedVds = fixtures::ReadFile(Path("intact.vds"));
    for (std::size_t i : {ulCut, ulDropped}) {
        const Bytes unit = damaged(i);
        std::copy(unit.begin(), unit.end(), damagedRaw.begin() + static_cast<std::ptrdiff_t>(packets[i].ulPos));
        // In the recording the payload lies as it is, behind its record's header.
        const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(packets[i].ulPos);
        const auto found = std::search(damagedVds.begin(), damagedVds.end(), begin,
                                       begin + static_cast<std::ptrdiff_t>(packets[i].ulSize));
        ASSERT_NE(found, damagedVds.end()) << i;
        std::copy(unit.begin(), unit.end(), found);
    }
    fixtures::WriteFile(Path("damaged.h264"), damagedRaw);
    fixtures::WriteFile(Path("damaged.vds"), damagedVds);
    ASSERT_TRUE(Run({"extract", Path("damaged.vds"), "-o", "-"}).strOut == std::string(damagedRaw.begin(), damagedRaw.end()));

    // FFmpeg conceals one picture and drops the other.
    const std::string strLog = DecoderLog(Path("damaged.h264"));
    EXPECT_EQ(Count(strLog, "concealing"), 1u) << strLog;
    EXPECT_EQ(DecodedPictures(Path("damaged.h264")), 49);
    const RunResult verify = Run({"verify", "--decode", "--json", Path("damaged.vds")});
    EXPECT_EQ(verify.nStatus, 1);
    const Json report = verify.Document();
    EXPECT_EQ(report["pictures"], 50);
    EXPECT_EQ(report["pictures_decoded"], 49);
    // Each at its frame and record, and at the time it shows at: the stamp of its place in
    // showing order, as ffprobe orders the intact stream's pictures.
    const std::map<std::size_t, std::size_t> shown = ShowingPlaces(Path("raw.h264"));
    const std::vector<Json> problems = PictureProblems(report);
    ASSERT_EQ(problems.size(), 2u) << report.dump(2);
    const std::pair<std::size_t, const char*> kExpected[] = {{ulCut, "picture-damaged"}, {ulDropped, "picture-undecodable"}};
    for (std::size_t k = 0; k < 2; ++k) {
        const auto [i, pszKind] = kExpected[k];
        SCOPED_TRACE(pszKind);
        const Json& problem = problems[k];
        EXPECT_EQ(problem["kind"], pszKind);
        EXPECT_EQ(problem["frame"], i / 2);
        EXPECT_EQ(problem["record"], i % 2);
        EXPECT_EQ(problem["offset"], i % 2 == 0 ? 0 : 64 + packets[i - 1].ulSize);
        ASSERT_EQ(shown.count(packets[i].ulPos), 1u);
        EXPECT_EQ(problem["time"], IsoAt(shown.at(packets[i].ulPos)));
        EXPECT_NE(problem["text"].get<std::string>().find("the picture shown at " + MomentAt(shown.at(packets[i].ulPos))),
                  std::string::npos)
            << problem["text"];
    }
    EXPECT_NE(problems[0]["text"].get<std::string>().find("parts of it were lost"), std::string::npos) << problems[0];
    EXPECT_NE(shown.at(packets[ulCut].ulPos), ulCut) << "a B picture shows before it: the time is not its record's";
    // The time given gives back that picture.
    const RunResult snapshot = Run({"snapshot", Path("damaged.vds"), "--at-time", problems[0]["time"], "-o", Path("cut.png")});
    EXPECT_NE(snapshot.strOut.find("(the picture of frame " + std::to_string(ulCut / 2) + " record " +
                                   std::to_string(ulCut % 2) + ")"),
              std::string::npos)
        << snapshot.strOut << snapshot.strErr;
    const std::string strText = Run({"verify", "--decode", Path("damaged.vds")}).Text();
    EXPECT_NE(strText.find("50 records walked, 49 of 50 pictures decoded)\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find("\n  frame " + std::to_string(ulDropped / 2) + " record " + std::to_string(ulDropped % 2) +
                           " (frame offset "),
              std::string::npos)
        << strText;
    // Without --decode the concealed picture goes unnoticed.
    EXPECT_EQ(PictureProblems(Run({"verify", "--json", Path("damaged.vds")}).Document()).size(), 0u);
}

TEST_F(VerifyDecode, TellsThePicturesBeforeTheFirstKeyPicture) {
    if (!CanJudge()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    struct Case {
        int nPictures, nGroup;
        std::size_t ulListed;  // of the pictures before the key picture; the rest counted in one line
    };
    for (const Case& row : {Case{50, 25, 22}, Case{160, 150, 100}}) {
        SCOPED_TRACE(row.nGroup);
        // A recording that starts inside a group: the parameter sets, then access units 3 on.
        const Bytes raw = Encode(Path("raw.h264"), row.nPictures, row.nGroup);
        const std::vector<Packet> packets = Packets(Path("raw.h264"));
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(row.nPictures));
        fixtures::WriteFile(Path("late.h264"), StartingAt(raw, packets, 3));
        ASSERT_EQ(Run({"create", Path("late.h264"), "-o", Path("late.vds"), "--start-time", kStart}).nStatus, 0);
        // The next group decodes, the rest of the first does not.
        const std::size_t ulBefore = static_cast<std::size_t>(row.nGroup) - 3;
        const int nDecoded = DecodedPictures(Path("late.h264"));
        ASSERT_EQ(nDecoded, row.nPictures - row.nGroup);
        const RunResult verify = Run({"verify", "--decode", "--json", Path("late.vds")});
        EXPECT_EQ(verify.nStatus, 1);
        const Json report = verify.Document();
        EXPECT_EQ(report["pictures"], row.nPictures - 3);
        EXPECT_EQ(report["pictures_decoded"], nDecoded);
        // Every picture before the key picture is named, at its own record's time.
        const std::vector<Json> problems = PictureProblems(report);
        ASSERT_EQ(problems.size(), row.ulListed) << report.dump(2);
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i]["kind"], "picture-before-key") << i;
            EXPECT_EQ(problems[i]["frame"], i);
            EXPECT_EQ(problems[i]["time"], IsoAt(i));
        }
        EXPECT_NE(problems[0]["text"].get<std::string>().find("before the first key picture (frame " +
                                                              std::to_string(ulBefore) + " record 0)"),
                  std::string::npos)
            << problems[0];
        const Json& last = report["problems"].back();
        if (ulBefore > row.ulListed)
            EXPECT_EQ(last["text"], "and " + std::to_string(ulBefore - row.ulListed) + " more pictures that do not decode whole");
        else
            EXPECT_EQ(last["kind"], "picture-before-key");
    }
    // Starting at an open group's key picture: the pictures decoded after it but shown before
    // it refer to the group before, and do not decode either.
    const Bytes raw = Encode(Path("open.h264"), 75, 25, /*bOpen=*/true);
    const std::vector<Packet> packets = Packets(Path("open.h264"));
    const auto second = std::find_if(packets.begin() + 1, packets.end(), [](const Packet& p) { return p.bKey; });
    ASSERT_NE(second, packets.end());
    fixtures::WriteFile(Path("open-late.h264"), StartingAt(raw, packets, static_cast<std::size_t>(second - packets.begin())));
    ASSERT_EQ(Run({"create", Path("open-late.h264"), "-o", Path("open-late.vds"), "--start-time", kStart}).nStatus, 0);
    const std::size_t ulRecords = static_cast<std::size_t>(packets.end() - second);
    const auto ulDecoded = static_cast<std::size_t>(DecodedPictures(Path("open-late.h264")));
    ASSERT_LT(ulDecoded, ulRecords) << "FFmpeg decodes the leading pictures no more";
    const Json report = Run({"verify", "--decode", "--json", Path("open-late.vds")}).Document();
    EXPECT_EQ(report["pictures_decoded"], ulDecoded);
    const std::vector<Json> problems = PictureProblems(report);
    ASSERT_EQ(problems.size(), ulRecords - ulDecoded) << report.dump(2);
    for (const Json& problem : problems) {
        EXPECT_EQ(problem["kind"], "picture-before-key");
        EXPECT_GT(problem["frame"], 0);
        EXPECT_NE(problem["text"].get<std::string>().find("shows before the first key picture (frame 0 record 0)"),
                  std::string::npos)
            << problem;
    }
}

TEST_F(VerifyDecode, TakesTheParameterSetsFromWhereTheyLastAppeared) {
    if (!CanJudge()) GTEST_SKIP() << "FFmpeg's libraries or programs are missing";
    // Record 0 holds only the parameter sets; every record after it a picture without them,
    // the second key picture (record 26) included.
    const Bytes raw = Encode(Path("raw.h264"));
    const std::vector<Packet> packets = Packets(Path("raw.h264"));
    ASSERT_EQ(packets.size(), 50u);
    fixtures::CRecordingBuilder builder;
    builder.lRecordFrameCount = 51;
    const auto addRecord = [&](std::uint32_t ulRecord, Bytes payload) {
        fixtures::FrameRecord record;
        record.lTimeSec = 1709280000 + static_cast<std::int32_t>(ulRecord * 40 / 1000);
        record.wTimeMs = static_cast<std::uint16_t>(ulRecord * 40 % 1000);
        record.payload = std::move(payload);
        builder.SetFrame(0, ulRecord, fixtures::EncodeRecords({record}));
    };
    Bytes sets;
    for (std::uint32_t i = 0; i < packets.size(); ++i) {
        // The access unit's NAL units, those of parameter sets set apart.
        Bytes picture;
        const std::size_t ulEnd = packets[i].ulPos + packets[i].ulSize;
        std::size_t ulUnit = packets[i].ulPos;
        while (ulUnit < ulEnd) {
            std::size_t ulNext = ulUnit + 3;
            while (ulNext + 3 <= ulEnd && !(raw[ulNext] == 0 && raw[ulNext + 1] == 0 && raw[ulNext + 2] == 1)) ++ulNext;
            if (ulNext + 3 > ulEnd) ulNext = ulEnd;
            else if (raw[ulNext - 1] == 0) --ulNext;  // a four-byte start code
            std::size_t ulHeader = ulUnit;
            while (raw[ulHeader] == 0) ++ulHeader;
            const int nType = raw[ulHeader + 1] & 0x1F;
            Bytes& to = (nType == 7 || nType == 8) ? sets : picture;
            if (i == 0 || &to == &picture) to.insert(to.end(), raw.begin() + static_cast<std::ptrdiff_t>(ulUnit),
                                                     raw.begin() + static_cast<std::ptrdiff_t>(ulNext));
            ulUnit = ulNext;
        }
        if (i == 0) {
            ASSERT_FALSE(sets.empty());
            addRecord(0, sets);
        }
        addRecord(i + 1, picture);
    }
    Write("sets-once.vds", builder);
    const RunResult verify = Run({"verify", "--decode", Path("sets-once.vds")});
    EXPECT_EQ(verify.nStatus, 0);
    EXPECT_EQ(verify.Text(), Path("sets-once.vds") + ": clean (51 frames, 51 records, 50 pictures decoded)\n");
}

}  // namespace
