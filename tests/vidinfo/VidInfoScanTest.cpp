// VidInfoScanTest.cpp - the whole-recording analysis over recordings built byte by byte and
// from real encoder output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CFailingFile.h"
#include "CRecordingBuilder.h"
#include "H264Writer.h"
#include "IVideoStreamParser.h"
#include "kivsdk.h"
#include "platform/Platform.h"
#include "vidinfo/CFrameReader.h"
#include "vidinfo/PayloadWalk.h"
#include "vidinfo/ScanMemory.h"

namespace {

using fixtures::Append;
using fixtures::Bytes;
using fixtures::CRecordingBuilder;
using fixtures::CTempDir;
using fixtures::EncodeRecords;
using fixtures::ExtBlock;
using fixtures::FrameRecord;
using fixtures::TextBlock;

// Payloads: a key picture carries its parameter sets (16 x 16 pixels per macroblock).
Bytes KeyPicture(std::uint64_t ullWidthMbs = 20, std::uint64_t ullHeightMbs = 15) {
    // With the default 20 by 15 macroblocks the picture is 320 x 240, the size later expectations
    // count on. The parameter sets stand ahead of the slice because a slice refers to sets that
    // must already be known.
    return h264test::Concat({h264test::PictureSps(ullWidthMbs, ullHeightMbs), h264test::PicturePps(), h264test::IdrSlice()});
}
// A P slice brings no parameter sets, so its record counts as a non-key picture only after a key
// picture has gone before it in the walk; ahead of one the scan reports KIVSDK_FRAME_NONE.
Bytes NonKeyPicture() { return h264test::PSlice(); }
// An end-of-sequence unit holds no slice: the record is walked and its time stamp counts, but it
// adds no picture.
Bytes NoPicture() { return h264test::EndOfSequence(); }

// Payload and extension area are taken by value and moved into the record, so callers can hand
// over temporaries or keep their own copy. Without further arguments a record is stamped 100.000 s
// and has no extension area.
FrameRecord Record(Bytes payload, std::int32_t lTimeSec = 100, std::uint16_t wTimeMs = 0, Bytes extArea = {}) {
    FrameRecord record;
    record.payload = std::move(payload);
    record.lTimeSec = lTimeSec;
    record.wTimeMs = wTimeMs;
    record.extArea = std::move(extArea);
    return record;
}

using Frames = std::vector<std::vector<FrameRecord>>;
using Size = std::pair<std::int32_t, std::int32_t>;

// A recording whose frame f holds the records frames[f] (an empty list: a frame of size 0).
CRecordingBuilder Recording(const Frames& frames) {
    CRecordingBuilder builder;
    // The count of frame slots is raised with the list, so that the f passed to SetFrame below
    // stays under it: 3 frames give 10 slots, 1200 frames give 1200. The unused slots do not show
    // up in lFrameCount.
    builder.lRecordFrameCount = static_cast<std::uint32_t>(std::max<std::size_t>(10, frames.size()));
    for (std::size_t f = 0; f < frames.size(); ++f) builder.SetFrame(0, static_cast<std::uint32_t>(f), EncodeRecords(frames[f]));
    return builder;
}

// Calls that keep the default name overwrite the same file, which suits loops that finish with one
// scan before writing the next. A test that needs two recordings at once has to pass different
// names.
std::string Write(const CTempDir& dir, const CRecordingBuilder& builder, const std::string& strName = "scan.vds") {
    const std::string strPath = dir.Path(strName);
    fixtures::WriteFile(strPath, builder.Build());
    return strPath;
}

// One analysis, released when the object goes.
struct CScan {
    // Zeroed because a failed analysis leaves the record as it was and the destructor releases it
    // all the same; without the braces it would then be given indeterminate pointers. It must also
    // stay declared before nResult: members are initialised in that order, and the call that sets
    // nResult fills info.
    VID_INFO_DETAIL info{};
    std::int32_t nResult;
    explicit CScan(const std::string& strPath) : nResult(KivSDK_GetVidInfoDetail(strPath.c_str(), &info)) {}
    ~CScan() { KivSDK_FreeVidInfoDetail(&info); }
    // A copy would hold the same list pointers, and the two destructors would release them twice.
    CScan(const CScan&) = delete;
    CScan& operator=(const CScan&) = delete;

    // The list accessors copy into vectors, so what they return can still be compared after the
    // scan has been released. After a failed analysis the counts are 0 and the vectors come out
    // empty.
    std::vector<std::int32_t> FrameRecordCounts() const { return List(info.plFrameRecordCounts, info.lFrameCount); }
    std::vector<std::int32_t> FrameDataSizes() const { return List(info.plFrameDataSizes, info.lFrameCount); }
    std::vector<std::int32_t> Types() const { return List(info.plRecordTypes, info.dwRecordCount); }
    std::vector<std::int32_t> PictureCounts() const { return List(info.plPictureCounts, info.dwPictureCountKinds); }
    std::vector<std::int32_t> PictureCountFrames() const { return List(info.plPictureCountFrames, info.dwPictureCountKinds); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        // Each text is read up to its zero byte, as a host would read it. The pointer list is not
        // checked here, so a non-zero dwRecordCount has to come with a list; ExpectConsistent
        // tests that.
        for (std::uint32_t k = 0; k < info.dwRecordCount; ++k) texts.emplace_back(info.ppszRecordTexts[k]);
        return texts;
    }
    std::vector<Size> Resolutions() const {
        std::vector<Size> sizes;
        for (std::uint32_t k = 0; k < info.dwRecordCount; ++k)
            sizes.emplace_back(info.pRecordResolutions[k].lWidth, info.pRecordResolutions[k].lHeight);
        return sizes;
    }
    // The record gives no length for its header copies, so the caller must name one that the copy
    // really has: the header size plus wExtSize for an intact record, or the number of delivered
    // bytes for a damaged one.
    Bytes Header(std::uint32_t k, std::size_t ulLength) const {
        return Bytes(info.ppRecordHeaders[k], info.ppRecordHeaders[k] + ulLength);
    }

private:
    // The count's type is a template parameter because lFrameCount is signed while dwRecordCount
    // and dwPictureCountKinds are unsigned; one helper serves both without a cast at the call.
    template <class T>
    static std::vector<std::int32_t> List(const std::int32_t* pl, T count) {
        if (count <= 0 || pl == nullptr) return {};
        return std::vector<std::int32_t>(pl, pl + count);
    }
};

// What every filled record must satisfy, whatever the recording.
void ExpectConsistent(const VID_INFO_DETAIL& info) {
    // A list is present exactly when its count is above 0. Both directions are checked: a missing
    // list would crash a host that goes by the count, and a list beside a count of 0 would tell
    // the host nothing.
    const bool bFrames = info.lFrameCount > 0;
    const bool bRecords = info.dwRecordCount > 0;
    const bool bKinds = info.dwPictureCountKinds > 0;
    EXPECT_EQ(info.plFrameRecordCounts != nullptr, bFrames);
    EXPECT_EQ(info.plFrameDataSizes != nullptr, bFrames);
    EXPECT_EQ(info.ppRecordHeaders != nullptr, bRecords);
    EXPECT_EQ(info.ppszRecordTexts != nullptr, bRecords);
    EXPECT_EQ(info.plRecordTypes != nullptr, bRecords);
    EXPECT_EQ(info.pRecordResolutions != nullptr, bRecords);
    EXPECT_EQ(info.plPictureCounts != nullptr, bKinds);
    EXPECT_EQ(info.plPictureCountFrames != nullptr, bKinds);
    if (bFrames) {
        // The start value 0u makes the sum unsigned like dwRecordCount. Frames without records
        // stay in the list with 0, so counts of 3, 0 and 4 must give 7 records.
        EXPECT_EQ(std::accumulate(info.plFrameRecordCounts, info.plFrameRecordCounts + info.lFrameCount, 0u),
                  info.dwRecordCount);
        // With at least one frame there is at least one kind, since a frame without pictures
        // belongs to the kind 0. The assertion ends only this function, before the two lists are
        // dereferenced; the calling test goes on.
        ASSERT_TRUE(bKinds);
        // Each frame falls into one kind, so the frames per kind add up to the frame count: the
        // kinds 24, 25 and 26 with 1, 2 and 1 frames make 4.
        EXPECT_EQ(std::accumulate(info.plPictureCountFrames, info.plPictureCountFrames + info.dwPictureCountKinds, 0),
                  info.lFrameCount);
        const std::int32_t* plCounts = info.plPictureCounts;
        const std::int32_t* plCountsEnd = plCounts + info.dwPictureCountKinds;
        // The search looks for the first neighbours where the left value is greater than or equal
        // to the right one. 24, 25, 26 has no such pair and the end is returned; 24, 24 would be
        // found, so a kind listed twice fails as well as a wrong order.
        EXPECT_EQ(std::adjacent_find(plCounts, plCountsEnd, std::greater_equal<>()), plCountsEnd)
            << "picture counts not strictly ascending";
    } else {
        // Records are reached only through frames, so without frames the other two counts have to
        // be 0 too.
        EXPECT_EQ(info.dwRecordCount, 0u);
        EXPECT_EQ(info.dwPictureCountKinds, 0u);
    }
    for (std::uint32_t k = 0; k < info.dwRecordCount; ++k) {
        const std::int32_t nType = info.plRecordTypes[k];
        // Types, header copies and texts are filled for every record, also for one that could not
        // be read: its type is KIVSDK_FRAME_NONE and its text an empty string, not a null pointer.
        EXPECT_TRUE(nType == KIVSDK_FRAME_KEY || nType == KIVSDK_FRAME_NONKEY || nType == KIVSDK_FRAME_NONE) << k;
        EXPECT_NE(info.ppRecordHeaders[k], nullptr) << k;
        EXPECT_NE(info.ppszRecordTexts[k], nullptr) << k;
    }
}

// Everything an analysis holds, header copies by their own length, in one comparable text.
std::string Everything(const CScan& scan) {
    // Two scans can be compared with a single string comparison this way, and a mismatch prints
    // both sides. The scan must have succeeded or left its record zeroed, because the counts steer
    // the loops over the lists.
    std::ostringstream out;
    const VID_INFO_DETAIL& info = scan.info;
    out << scan.nResult << ' ' << info.dwRecordCount << ' ' << info.dwTotalDataSize << ' ' << info.dwTotalExtSize << ' '
        << info.lFrameCount << ' ' << info.lAvgPicturesPerFrame << ' ' << info.lPicturesPerSecond << '\n';
    for (const auto& list : {scan.FrameRecordCounts(), scan.FrameDataSizes(), scan.Types(), scan.PictureCounts(),
                             scan.PictureCountFrames()}) {
        for (const std::int32_t l : list) out << l << ' ';
        out << '\n';
    }
    for (const auto& [lWidth, lHeight] : scan.Resolutions()) out << lWidth << 'x' << lHeight << ' ';
    for (std::uint32_t k = 0; k < info.dwRecordCount; ++k) {
        const std::uint8_t* pby = info.ppRecordHeaders[k];
        // The copy's length comes from its own header: the little-endian header size in bytes 0 to
        // 3 plus wExtSize in bytes 61 and 62. A header size of 80 with wExtSize 9 gives 89. Byte 3
        // is widened before the shift, because shifting it by 24 as an int could reach the sign
        // bit, and the sum must not wrap at 32 bits.
        const std::uint64_t ullOwn = (pby[0] | pby[1] << 8 | pby[2] << 16 | std::uint64_t{pby[3]} << 24) + (pby[61] | pby[62] << 8);
        out << '\n' << info.ppszRecordTexts[k] << '|';
        // At least the 64 bytes of a fixed header are read, even where the header states a smaller
        // size. Zeros that fill up a damaged record's copy are compared along with the delivered
        // bytes.
        for (std::uint64_t b = 0; b < std::max<std::uint64_t>(ullOwn, 64); ++b) out << static_cast<int>(pby[b]) << ',';
    }
    return out.str();
}

// Installs a way of reading frames for its lifetime.
class CFrameReadingScope {
public:
    // The setting outlives a single scan, so it is undone in the destructor. That goes back to
    // ByMeasure and not to the value found here: a scope inside another one would leave the outer
    // scope reading by measure from then on, so use them one after the other.
    explicit CFrameReadingScope(vidinfo::FrameReading reading) { vidinfo::SetFrameReadingForTesting(reading); }
    ~CFrameReadingScope() { vidinfo::SetFrameReadingForTesting(vidinfo::FrameReading::ByMeasure); }
    CFrameReadingScope(const CFrameReadingScope&) = delete;
    CFrameReadingScope& operator=(const CFrameReadingScope&) = delete;
};

// ByMeasure leaves the choice to the reader; the other two force one way for the whole recording,
// so both paths are exercised whatever the frame sizes would lead to.
constexpr vidinfo::FrameReading kEveryReading[] = {vidinfo::FrameReading::ByMeasure, vidinfo::FrameReading::Whole,
                                                    vidinfo::FrameReading::Sparse};

// ---------------------------------------------------------------------------------------------
// Summary values

struct SummaryCase {
    const char* pszCase;
    std::vector<int> picturesPerFrame;
    std::int64_t llFirstMs;  // time stamp of the first record, in milliseconds
    std::int64_t llStepMs;   // from one record to the next
    // Usable pictures divided by frames, plus 0.5, cut to an integer. Frames without pictures
    // count in the divisor: 2 pictures in 2 frames, one of them empty, give 1.
    std::int32_t lAvgPicturesPerFrame;
    std::vector<std::int32_t> pictureCounts;
    std::vector<std::int32_t> pictureCountFrames;
    // Usable pictures divided by the seconds between the first and the last record, plus 0.5, cut
    // to an integer; 0 when that span is zero or negative. 7 pictures 40 ms apart span 0.24 s:
    // 29.17 + 0.5 gives 29.
    std::int32_t lPicturesPerSecond;
};

// Frames of the given numbers of usable pictures (a frame of 0 holds one record without a
// picture), time stamps llFirstMs, llFirstMs + llStepMs, ... The first picture is a key picture
// with its parameter sets, every later one a P slice.
Frames PictureFrames(const std::vector<int>& picturesPerFrame, std::int64_t llFirstMs, std::int64_t llStepMs) {
    Frames frames;
    std::int64_t llMs = llFirstMs;
    // Kept across frames, not reset for each one: only the very first picture of the recording is
    // a key picture, and the P slices of later frames rely on it.
    bool bKeySent = false;
    auto next = [&](Bytes payload) {
        // Plain division would round a negative time towards zero and leave a negative remainder,
        // which the unsigned millisecond field cannot hold. For -2500 ms this gives -3 s, and the
        // remainder is -2500 + 3000 = 500 ms.
        const std::int64_t llSec = llMs >= 0 ? llMs / 1000 : -((999 - llMs) / 1000);  // rounded down
        FrameRecord record = Record(std::move(payload), static_cast<std::int32_t>(llSec),
                                    static_cast<std::uint16_t>(llMs - llSec * 1000));
        // Advanced once per record, with or without a picture, so a frame of 0 pictures takes up a
        // time step too. In the case {0, 2} with steps of 1000 ms the span is therefore 2 s, and 2
        // pictures give 1 per second, not 2.
        llMs += llStepMs;
        return record;
    };
    for (int nPictures : picturesPerFrame) {
        std::vector<FrameRecord> records;
        // The frame gets a record without a picture instead of none at all, so it still has a size
        // and a time stamp and is walked.
        if (nPictures == 0) records.push_back(next(NoPicture()));
        for (int i = 0; i < nPictures; ++i) {
            records.push_back(next(bKeySent ? NonKeyPicture() : KeyPicture()));
            bKeySent = true;
        }
        frames.push_back(std::move(records));
    }
    return frames;
}

TEST(VidInfoScan, SummaryValues) {
    // The columns after the name are the input (pictures per frame, first time stamp, step) and
    // then the four expected results. The time stamps are chosen so that the quotient falls on or
    // close to a rounding edge, or the span is not positive.
    const SummaryCase kCases[] = {
        {"one record: no time span", {1}, 100000, 40, 1, {1}, {1}, 0},
        {"equal time stamps: no time span", {2}, 100000, 0, 2, {2}, {1}, 0},
        {"time stamps going backwards", {2}, 100500, -400, 2, {2}, {1}, 0},
        {"ten frames of 25 pictures, 100 s to 109.96 s", std::vector<int>(10, 25), 100000, 40, 25, {25}, {10}, 25},
        {"24/25/25/26: 25.5 is truncated after adding 0.5", {24, 25, 25, 26}, 100000, 40, 25, {24, 25, 26}, {1, 2, 1}, 25},
        {"7 pictures over 2 frames: 3.5 rounds to 4", {3, 4}, 100000, 40, 4, {3, 4}, {1, 1}, 29},
        {"a frame without pictures", {0, 2}, 100000, 1000, 1, {0, 2}, {1, 1}, 1},
        {"a span of one millisecond", {2}, 100000, 1, 2, {2}, {1}, 2000},
        {"three pictures over two seconds: 1.5 rounds to 2", {3}, 5000, 1000, 3, {3}, {1}, 2},
        {"negative seconds", {2}, -3000, 500, 2, {2}, {1}, 4},
    };
    CTempDir dir;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // The scan is released at the end of each pass, before the next pass overwrites the file.
        CScan scan(Write(dir, Recording(PictureFrames(row.picturesPerFrame, row.llFirstMs, row.llStepMs))));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        // Index slots that were never set must not be counted: the builder makes at least ten
        // slots, while most rows here use one or two.
        EXPECT_EQ(scan.info.lFrameCount, static_cast<std::int32_t>(row.picturesPerFrame.size()));
        EXPECT_EQ(scan.info.lAvgPicturesPerFrame, row.lAvgPicturesPerFrame);
        EXPECT_EQ(scan.PictureCounts(), row.pictureCounts);
        EXPECT_EQ(scan.PictureCountFrames(), row.pictureCountFrames);
        EXPECT_EQ(scan.info.lPicturesPerSecond, row.lPicturesPerSecond);
    }
}

// Recordings from which no record is walked.
TEST(VidInfoScan, RecordingsWithoutRecords) {
    CTempDir dir;
    {
        SCOPED_TRACE("no frames");
        CScan scan(Write(dir, Recording({})));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        const VID_INFO_DETAIL zero{};
        // The whole record is compared, not single fields: without frames the analysis must
        // succeed and still leave null pointers and zero counts, so a host may release it or drop
        // it.
        EXPECT_EQ(std::memcmp(&scan.info, &zero, sizeof(zero)), 0);
    }
    {
        SCOPED_TRACE("three frames of size 0");
        // Unlike the case before, these frames exist and are counted; they just hold no bytes. So
        // the per-frame lists are there with zeros, while the per-record lists stay null.
        CScan scan(Write(dir, Recording({{}, {}, {}})));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        EXPECT_EQ(scan.info.lFrameCount, 3);
        EXPECT_EQ(scan.info.dwRecordCount, 0u);
        EXPECT_EQ(scan.FrameRecordCounts(), (std::vector<std::int32_t>{0, 0, 0}));
        EXPECT_EQ(scan.FrameDataSizes(), (std::vector<std::int32_t>{0, 0, 0}));
        // A frame without records is a frame of 0 pictures, so the three of them form the single
        // kind 0 with 3 frames.
        EXPECT_EQ(scan.PictureCounts(), std::vector<std::int32_t>{0});
        EXPECT_EQ(scan.PictureCountFrames(), std::vector<std::int32_t>{3});
        EXPECT_EQ(scan.info.lAvgPicturesPerFrame, 0);
        EXPECT_EQ(scan.info.lPicturesPerSecond, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Per-record facts

TEST(VidInfoScan, PerRecordFactsInWalkingOrder) {
    // A block of another type stands ahead of two text blocks. The reader has to step over it by
    // its size and join the rest, which gives "ABC".
    const Bytes textArea = h264test::Concat({ExtBlock(2, Bytes(5, 'x')), TextBlock({"AB"}), TextBlock({"C"})});
    // An area's first byte is the last of the 64 header bytes, so wExtSize is one less than the
    // area's length, here 65536 - 1 = 65535. Adding the 1 back in 16 bits gives 0.
    Bytes bigArea(65536, 0);  // wExtSize 65535: the text area wraps to length 0
    const Bytes hidden = TextBlock({"HIDDEN"});
    // A well-formed text block is placed at the start of the area. If the length did not wrap to
    // 0, the record's text would be "HIDDEN" instead of the empty string expected below.
    std::copy(hidden.begin(), hidden.end(), bigArea.begin());
    const Bytes spsOnly = h264test::PictureSps(40, 30);
    // The records are arranged so that the parser's state matters: what a record is reported as
    // depends on the payloads before it, also across the empty frame in the middle.
    const Frames frames = {
        {Record(NonKeyPicture(), 10, 0),                   // before any random-access point
         Record(h264test::PictureSps(20, 15), 10, 40),     // parameter sets only
         Record(h264test::Concat({h264test::PicturePps(), h264test::IdrSlice()}), 10, 80, textArea)},
        {},                                                // never written
        {Record(NonKeyPicture(), 10, 120, TextBlock({"one", "two"})),
         Record(spsOnly, 10, 160, bigArea),                // the picture size changes ahead of the picture
         Record(KeyPicture(40, 30), 10, 200),
         Record(NoPicture(), 10, 300)},
    };
    CTempDir dir;
    CScan scan(Write(dir, Recording(frames)));
    ASSERT_EQ(scan.nResult, KIVSDK_OK);
    ExpectConsistent(scan.info);

    EXPECT_EQ(scan.info.lFrameCount, 3);
    EXPECT_EQ(scan.info.dwRecordCount, 7u);
    EXPECT_EQ(scan.FrameRecordCounts(), (std::vector<std::int32_t>{3, 0, 4}));
    // The size of a frame is the sum of its encoded records, headers and extension areas included,
    // and not just the payload bytes.
    EXPECT_EQ(scan.FrameDataSizes(), (std::vector<std::int32_t>{static_cast<std::int32_t>(EncodeRecords(frames[0]).size()), 0,
                                                                static_cast<std::int32_t>(EncodeRecords(frames[2]).size())}));
    // The second record brings parameter sets but no slice and stays without a picture; the third
    // has the slice and uses those sets, so it is the key picture although it carries no SPS of
    // its own.
    EXPECT_EQ(scan.Types(), (std::vector<std::int32_t>{KIVSDK_FRAME_NONE, KIVSDK_FRAME_NONE, KIVSDK_FRAME_KEY,
                                                       KIVSDK_FRAME_NONKEY, KIVSDK_FRAME_NONE, KIVSDK_FRAME_KEY,
                                                       KIVSDK_FRAME_NONE}));
    // The size is the parser's current one, carried on from record to record. It is 0 x 0 until
    // the first SPS, and the SPS for 40 x 30 macroblocks switches it to 640 x 480 at its own
    // record, before a picture of that size arrives. A record without a picture keeps the last
    // size.
    EXPECT_EQ(scan.Resolutions(),
              (std::vector<Size>{{0, 0}, {320, 240}, {320, 240}, {320, 240}, {640, 480}, {640, 480}, {640, 480}}));
    EXPECT_EQ(scan.Texts(), (std::vector<std::string>{"", "", "ABC", "onetwo", "", "", ""}));

    // Both totals are recomputed from the records that were written, so the expectation does not
    // rely on the scan's own lists.
    std::uint32_t dwData = 0;
    std::uint32_t dwExt = 0;
    // Counts on through the frames, as the per-record lists do: the fourth record of the recording
    // is the first one of frame 2, because frame 1 is empty.
    std::uint32_t k = 0;
    for (const auto& records : frames) {
        for (const FrameRecord& record : records) {
            SCOPED_TRACE(k);
            const Bytes encoded = record.Encode();
            // What is left after the payload is taken off is the 64-byte header and wExtSize
            // further bytes, exactly what a header copy of an intact record holds.
            const std::size_t ulHead = encoded.size() - record.payload.size();
            EXPECT_EQ(scan.Header(k, ulHead), Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(ulHead)));
            dwData += static_cast<std::uint32_t>(record.payload.size());
            // The scan adds up the wExtSize values, which leave out the area's first byte because
            // it lies inside the header. The area of 65536 bytes therefore adds 65535.
            dwExt += static_cast<std::uint32_t>(ulHead - 64);
            ++k;
        }
    }
    EXPECT_EQ(scan.info.dwTotalDataSize, dwData);
    EXPECT_EQ(scan.info.dwTotalExtSize, dwExt);
    // Three usable pictures in three frames, over 0.3 s.
    EXPECT_EQ(scan.info.lAvgPicturesPerFrame, 1);  // 3 / 3 + 0.5
    EXPECT_EQ(scan.info.lPicturesPerSecond, 10);   // 3 / 0.3 + 0.5
}

// A record that cannot be read, or that does not fit the loaded bytes, ends the walk of its
// frame; while the reading calls still deliver it, it counts as a record without a picture,
// with what was delivered of its header and extension as its header copy.
TEST(VidInfoScan, UnreadableAndUnfittingRecordsEndTheirFrame) {
    // Marks rows whose copy reaches to the end of the frame; the real length is known only once
    // the damaged records have been encoded.
    constexpr std::size_t kToFrameEnd = SIZE_MAX;
    struct BadCase {
        const char* pszCase;
        std::function<void(FrameRecord& record)> damage;  // applied to the second record of frame 0
        std::vector<std::int32_t> types;                   // every record walked; frame 1's picture last
        std::size_t ulBadHeaderCopy;                       // length of the damaged record's copy; 0: not walked
    };
    // Frame 0 holds a key picture, the record under test and a third record; frame 1 one picture.
    const std::vector<FrameRecord> good = {Record(KeyPicture(), 1, 0), Record(NonKeyPicture(), 1, 40, TextBlock({"T"})),
                                           Record(NonKeyPicture(), 1, 80)};
    // Header plus extension area, minus the one byte they share: an area of 24 bytes would give 64
    // + 24 - 1 = 87.
    const std::size_t ulSecondHead = 64 + TextBlock({"T"}).size() - 1;
    // The rows separate two outcomes. If the header and extension can be delivered but the header
    // is refused or the payload does not fit, the record counts as one without a picture. If the
    // extension does not fit, nothing is delivered and the record is not counted. Either way the
    // third record is not reached, and frame 1 is walked as usual.
    const BadCase kCases[] = {
        {"nothing damaged", [](FrameRecord&) {},
         {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONKEY, KIVSDK_FRAME_NONKEY, KIVSDK_FRAME_NONKEY}, ulSecondHead},
        {"dwHeaderSize 80: refused, its own 80 + wExtSize bytes copied",
         [](FrameRecord& record) { record.dwHeaderSize = 80; },
         {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONE, KIVSDK_FRAME_NONKEY}, ulSecondHead + 16},
        {"dwHeaderSize 0x200: the copy holds the rest of the frame, then zeros",
         [](FrameRecord& record) { record.dwHeaderSize = 0x200u; },
         {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONE, KIVSDK_FRAME_NONKEY}, kToFrameEnd},
        {"payload runs past the frame's end", [](FrameRecord& record) { record.nDataSize = 0x7FFFFFF0; },
         {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONE, KIVSDK_FRAME_NONKEY}, ulSecondHead},
        {"extension runs past the frame's end: not delivered", [](FrameRecord& record) { record.nExtSize = 60000; },
         {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONKEY}, 0},
    };
    CTempDir dir;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // A fresh copy for each row, so that the damage of one row does not carry over into the
        // next.
        std::vector<FrameRecord> records = good;
        row.damage(records[1]);
        const Frames frames = {records, {Record(NonKeyPicture(), 2, 0)}};
        CScan scan(Write(dir, Recording(frames)));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        EXPECT_EQ(scan.Types(), row.types);
        // The list of types covers the whole recording, and its last entry belongs to frame 1; the
        // others are the records of frame 0. Four types therefore mean counts of 3 and 1.
        EXPECT_EQ(scan.FrameRecordCounts(), (std::vector<std::int32_t>{static_cast<std::int32_t>(row.types.size()) - 1, 1}));
        if (row.ulBadHeaderCopy == 0) continue;
        // The third record is encoded as well, because a copy whose header claims more than its
        // own record runs on into the bytes that follow. With a header size of 80 the copy takes
        // 16 bytes beyond the damaged record's own header and extension.
        const Bytes encoded = EncodeRecords({records[1], records[2]});
        const std::size_t ulCopy = row.ulBadHeaderCopy == kToFrameEnd ? encoded.size() : row.ulBadHeaderCopy;
        EXPECT_EQ(scan.Header(1, ulCopy), Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(ulCopy)));
    }
}

// A file that ends inside its last frame: the records that arrived are walked, the first one
// that did not arrive whole ends the frame; the frame's size is what the file holds of it.
TEST(VidInfoScan, TruncatedFileWalksWhatItHolds) {
    const std::vector<FrameRecord> last = {Record(KeyPicture(), 1, 0), Record(NonKeyPicture(), 1, 40)};
    const Bytes lastFrame = EncodeRecords(last);
    // The first record's length is the offset at which the second one starts, so the cuts below
    // can be given relative to it.
    const std::size_t ulFirst = last[0].Encode().size();
    struct CutCase {
        const char* pszCase;
        std::size_t ulKept;  // bytes of the last frame left in the file
        std::vector<std::int32_t> types;
        std::size_t ulLastAt;    // where the last record walked starts in the frame
        std::size_t ulLastCopy;  // and the length of its header copy
    };
    // A cut header has two outcomes. At the start of the frame its 10 bytes still make a record
    // without a picture; 30 bytes of a second header make none, and the frame ends after the first
    // record. A payload that lacks only its last 3 bytes is enough to take away the record's
    // picture.
    const CutCase kCases[] = {
        {"whole", lastFrame.size(), {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONKEY}, ulFirst, 64},
        {"inside the second payload", lastFrame.size() - 3, {KIVSDK_FRAME_KEY, KIVSDK_FRAME_NONE}, ulFirst, 64},
        {"inside the second header", ulFirst + 30, {KIVSDK_FRAME_KEY}, 0, 64},
        {"inside the first header", 10, {KIVSDK_FRAME_NONE}, 0, 10},
        {"before the frame", 0, {}, 0, 0},
    };
    CTempDir dir;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CRecordingBuilder builder;
        builder.dwVersion = 0x00010000u;  // the index before the frames: the last frame ends the file
        builder.SetFrame(0, 0, Record(NonKeyPicture()).Encode());
        builder.SetFrame(0, 1, lastFrame);
        Bytes file = builder.Build();
        // Taking the missing bytes off the file's end takes them off the last frame. With ulKept
        // equal to the frame's size nothing is removed; with 0 the file ends where the frame would
        // start.
        file.resize(file.size() - (lastFrame.size() - row.ulKept));
        const std::string strPath = dir.Path("cut.vds");
        fixtures::WriteFile(strPath, file);
        CScan scan(strPath);
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        std::vector<std::int32_t> types = {KIVSDK_FRAME_NONE};  // frame 0's P slice precedes any key picture
        types.insert(types.end(), row.types.begin(), row.types.end());
        EXPECT_EQ(scan.Types(), types);
        // Frame 1 stays in the list even if none of its bytes are in the file; its count is then
        // 0.
        EXPECT_EQ(scan.FrameRecordCounts(), (std::vector<std::int32_t>{1, static_cast<std::int32_t>(row.types.size())}));
        // The index still claims the full size, so this tells whether the reported size was
        // limited to what the file holds.
        EXPECT_EQ(scan.FrameDataSizes()[1], static_cast<std::int32_t>(row.ulKept));
        if (row.types.empty()) continue;
        // The last record walked is either the frame's first or its second, depending on where the
        // cut lies; its copy is compared with the bytes at that place in the uncut frame.
        const auto itLast = lastFrame.begin() + static_cast<std::ptrdiff_t>(row.ulLastAt);
        EXPECT_EQ(scan.Header(scan.info.dwRecordCount - 1, row.ulLastCopy),
                  Bytes(itLast, itLast + static_cast<std::ptrdiff_t>(row.ulLastCopy)));
    }
}

// ---------------------------------------------------------------------------------------------
// Memory

// Counts or refuses the scan's allocations while installed.
class CAllocationWatch {
public:
    // The number of the request to refuse, counted from 1. The count is raised before it is
    // compared, so the default 0 matches no request and the object only counts.
    explicit CAllocationWatch(std::size_t ulRefuseAt = 0) : m_ulRefuseAt(ulRefuseAt) {
        // The hook holds a pointer to this object. That is why copying is ruled out and why the
        // destructor has to take the hook away again: a later scan would otherwise call into a
        // dead object.
        vidinfo::SetScanAllocHookForTesting([this](std::size_t ulBytes) {
            ++m_ulCount;
            // A running sum of the requested sizes, a refused one included. Released memory is not
            // subtracted, so this is the total ever asked for and not the peak.
            m_ullBytes += ulBytes;
            return m_ulCount != m_ulRefuseAt;
        });
    }
    ~CAllocationWatch() { vidinfo::SetScanAllocHookForTesting({}); }
    CAllocationWatch(const CAllocationWatch&) = delete;
    CAllocationWatch& operator=(const CAllocationWatch&) = delete;
    std::size_t Count() const { return m_ulCount; }
    std::uint64_t Bytes() const { return m_ullBytes; }

private:
    std::size_t m_ulRefuseAt;
    std::size_t m_ulCount = 0;
    std::uint64_t m_ullBytes = 0;
};

// The process's open file descriptors where the system lists them (0 elsewhere; under Wine
// the listing is the emulator's own).
std::size_t OpenDescriptors() {
#if defined(_WIN32)
    return 0;
#else
    // With an error code the iterator reports a missing directory through ec instead of throwing,
    // and the function answers 0. Tests that compare two such answers then pass without checking
    // anything.
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/fd", ec);
    // The listing itself holds a descriptor open while it is being read, and that one is counted
    // each time. Only the comparison of two counts means something, not the number as such.
    return ec ? 0 : static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator{}));
#endif
}

// Small files whose fields claim far more than they hold: the scan allocates in proportion to
// the bytes the file delivers (all its allocations together stay within a few times its size).
// Where a header copy readable by its own header would need more, the analysis is refused.
TEST(VidInfoScan, HostileFieldsDoNotDriveAllocations) {
    struct HostileCase {
        const char* pszCase;
        std::function<void(CRecordingBuilder&)> build;
        // Rows that name no result expect success; only those whose header copy would be too large
        // for the file state KIVSDK_E_IO.
        std::int32_t nResult = KIVSDK_OK;
    };
    const HostileCase kCases[] = {
        {"index claims a 2 GiB frame",
         [](CRecordingBuilder& builder) {
             builder.SetFrame(0, 0, Record(KeyPicture()).Encode());
             // The offset stays where the builder put the frame, behind 196 bytes of header and 84
             // of stream table. Only the size is replaced, so the frame's bytes are found and the
             // rest of the claim is empty.
             builder.OverrideIndexEntry(0, 0, 196 + 84, 0x7FFFFFFFu);
         }},
        {"record claims a 2 GiB payload",
         [](CRecordingBuilder& builder) {
             FrameRecord record = Record(KeyPicture());
             record.nDataSize = 0x7FFFFFFF;
             builder.SetFrame(0, 0, record.Encode());
         }},
        {"wExtSize 65535 in a 100-byte frame",
         [](CRecordingBuilder& builder) {
             // A 64-byte header and 36 bytes of payload make the frame 100 bytes long. A header
             // copy that is readable by its own wExtSize would need 64 + 65535 = 65599 bytes, far
             // more than such a small file justifies.
             FrameRecord record = Record(Bytes(36, 0));
             record.nExtSize = 65535;
             builder.SetFrame(0, 0, record.Encode());
         },
         KIVSDK_E_IO},
        {"dwHeaderSize 0xFFFFFFFF",
         [](CRecordingBuilder& builder) {
             FrameRecord record = Record(KeyPicture());
             record.dwHeaderSize = 0xFFFFFFFFu;
             builder.SetFrame(0, 0, record.Encode());
         },
         KIVSDK_E_IO},
        {"a thousand empty records",
         [](CRecordingBuilder& builder) {
             // Records without payload have the most bookkeeping per byte: each one costs 64 bytes
             // in the file but still needs a header copy, a text and its entries in the lists.
             builder.SetFrame(0, 0, EncodeRecords(std::vector<FrameRecord>(1000, Record({}))));
         }},
        {"extension areas of 65,535 bytes of 0x01, whose texts overlap",
         [](CRecordingBuilder& builder) {
             // Read as text blocks, these areas hold many items that each run on to the area's
             // end. The texts have to be limited to the area's length in total, or the sum of
             // allocations would go far past the bound.
             for (std::uint32_t f = 0; f < 3; ++f) builder.SetFrame(0, f, Record(KeyPicture(), 100, 0, Bytes(65535, 1)).Encode());
         }},
        {"a hundred frames of one empty record each",
         [](CRecordingBuilder& builder) {
             builder.lRecordFrameCount = 100;
             // Here the cost per frame counts: the per-frame lists and the handling of each frame
             // have to stay within the bound too, with just 64 bytes of data in a frame.
             for (std::uint32_t f = 0; f < 100; ++f) builder.SetFrame(0, f, Record({}).Encode());
         }},
    };
    CTempDir dir;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CRecordingBuilder builder;
        row.build(builder);
        const Bytes file = builder.Build();
        const std::string strPath = dir.Path("hostile.vds");
        fixtures::WriteFile(strPath, file);
        CAllocationWatch watch;
        CScan scan(strPath);
        ASSERT_EQ(scan.nResult, row.nResult);
        if (row.nResult == KIVSDK_OK) {
            ExpectConsistent(scan.info);
            EXPECT_GE(scan.info.dwRecordCount, 1u);
        }
        // Checked for refused analyses too, so a refusal must come before the large request and
        // not after it. For a file of 1000 bytes the scan may ask for 4000 bytes in total.
        EXPECT_LE(watch.Bytes(), 4 * file.size()) << watch.Bytes() << " bytes allocated for a file of " << file.size();
    }
}

// Refusing each allocation of a scan in turn: every refusal answers KIVSDK_E_IO, leaves the
// host's record as it was and releases the recording (AddressSanitizer checks the lists).
TEST(VidInfoScan, RunningOutOfMemoryReleasesEverything) {
    // Small, but it takes each kind of allocation along: two records in a frame, an empty frame,
    // records with and without texts, and one without a picture.
    const Frames frames = {
        {Record(KeyPicture(), 1, 0, TextBlock({"A"})), Record(NonKeyPicture(), 1, 40)},
        {},
        {Record(NonKeyPicture(), 1, 80, TextBlock({"B", "C"})), Record(NoPicture(), 1, 120)},
    };
    CTempDir dir;
    const std::string strPath = Write(dir, Recording(frames));
    std::size_t ulAllocations = 0;
    {
        // A first run without refusals finds out how many requests a scan of this file makes; the
        // loop below relies on the next runs making them in the same number.
        CAllocationWatch watch;
        CScan scan(strPath);
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ulAllocations = watch.Count();
    }
    // If the hook were no longer called, the count would be 0 and the loop would pass without
    // testing anything.
    ASSERT_GT(ulAllocations, 10u);
    const std::size_t ulDescriptors = OpenDescriptors();
    for (std::size_t ulRefuse = 1; ulRefuse <= ulAllocations; ++ulRefuse) {
        SCOPED_TRACE(ulRefuse);
        // A bare record instead of a CScan: after a failure it still holds the 0x5A pattern, and
        // releasing it would treat the pattern as pointers.
        VID_INFO_DETAIL info;
        std::memset(&info, 0x5A, sizeof(info));
        const VID_INFO_DETAIL marker = info;
        {
            CAllocationWatch watch(ulRefuse);
            // The result is the same whichever request is refused, be it the first one or one made
            // after most lists are filled. Lists that are half built have to be released inside
            // the call, since the host gets no pointer to them.
            EXPECT_EQ(KivSDK_GetVidInfoDetail(strPath.c_str(), &info), KIVSDK_E_IO);
        }
        EXPECT_EQ(std::memcmp(&info, &marker, sizeof(info)), 0);
        EXPECT_EQ(OpenDescriptors(), ulDescriptors);  // the recording was closed
    }
    CScan scan(strPath);  // and the next scan runs normally
    EXPECT_EQ(scan.nResult, KIVSDK_OK);
    EXPECT_EQ(scan.info.dwRecordCount, 4u);
}

// ---------------------------------------------------------------------------------------------
// Results

TEST(VidInfoScan, FailuresLeaveTheRecordUntouched) {
    CTempDir dir;
    const std::string strNotARecording = dir.Path("noise.vds");
    fixtures::WriteFile(strNotARecording, Bytes(4096, 0x42));
    // Apart from the magic this is a complete recording that would scan well, so the refusal can
    // come only from that field.
    CRecordingBuilder badMagic = Recording({{Record(KeyPicture())}});
    badMagic.dwMagic = 0x12345678u;
    const std::string strBadMagic = Write(dir, badMagic, "magic.vds");
    struct ResultCase {
        const char* pszCase;
        const char* pszPath;
        std::int32_t nResult;
    };
    const std::string strMissing = dir.Path("missing.vds");
    const ResultCase kCases[] = {
        {"missing file", strMissing.c_str(), KIVSDK_E_NOTOPEN},
        {"not a recording", strNotARecording.c_str(), KIVSDK_E_NOTOPEN},
        {"wrong magic", strBadMagic.c_str(), KIVSDK_E_NOTOPEN},
        {"null path", nullptr, KIVSDK_E_NOTOPEN},
    };
    const std::size_t ulDescriptors = OpenDescriptors();
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // The patterned record shows any write by a failing call. It must not be passed to the
        // release function afterwards, because its pointer fields hold the pattern.
        VID_INFO_DETAIL info;
        std::memset(&info, 0xA5, sizeof(info));
        const VID_INFO_DETAIL marker = info;
        EXPECT_EQ(KivSDK_GetVidInfoDetail(row.pszPath, &info), row.nResult);
        EXPECT_EQ(std::memcmp(&info, &marker, sizeof(info)), 0);
        // A file that was opened and then found not to be a recording has to be closed again; the
        // missing file and the null path never get that far.
        EXPECT_EQ(OpenDescriptors(), ulDescriptors);
    }
    // No record to write to: refused before the file is looked at.
    EXPECT_EQ(KivSDK_GetVidInfoDetail(Write(dir, Recording({{Record(KeyPicture())}})).c_str(), nullptr),
              KIVSDK_E_INVALIDARG);
}

// A filled record released twice: the second release finds nothing, the counts stay.
TEST(VidInfoScan, ReleasingAFilledRecordTwice) {
    CTempDir dir;
    VID_INFO_DETAIL info{};
    ASSERT_EQ(KivSDK_GetVidInfoDetail(Write(dir, Recording({{Record(KeyPicture()), Record(NonKeyPicture(), 100, 40)}})).c_str(),
                                      &info),
              KIVSDK_OK);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    // The expected record keeps the numbers and has null pointers. dwTotalExtSize stays 0 because
    // neither record has an extension area.
    VID_INFO_DETAIL expected{};
    expected.dwRecordCount = 2;
    expected.dwTotalDataSize = static_cast<std::uint32_t>(KeyPicture().size() + NonKeyPicture().size());
    expected.lFrameCount = 1;
    expected.lAvgPicturesPerFrame = 2;
    expected.dwPictureCountKinds = 1;
    // Two pictures over 40 ms: 2 / 0.04 = 50, and the added 0.5 is cut off again.
    expected.lPicturesPerSecond = 50;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
    EXPECT_EQ(KivSDK_FreeVidInfoDetail(&info), KIVSDK_OK);
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
}

// The analysis reads small frames that lie back to back in runs and of larger ones only what
// their walk looks at. Whatever the layout (runs cut by the run size, by a gap between frames,
// by an empty frame, a frame larger than a run) and whichever way it reads, it finds what a
// host finds through the reading calls.
TEST(VidInfoScan, FramesReadInRunsMatchTheReadingCalls) {
    constexpr std::uint32_t kFrames = 640;
    // The three special frames stand next to each other, so a run is interrupted by an empty
    // frame, then by a large one, then by a gap, and has to start afresh with frame 603.
    constexpr std::uint32_t kEmptyFrame = 600, kLargeFrame = 601, kGapFrame = 602;
    constexpr std::uint32_t kGapBytes = 100;
    CRecordingBuilder builder;
    builder.lRecordFrameCount = kFrames;
    // Keeps track of where the builder puts each frame, which is needed to write the gap frame's
    // index entry by hand. It has to be advanced for every frame, the empty one included.
    std::uint32_t dwOffset = 196 + 84;  // the first frame follows the header and the stream table
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        Bytes payload = f % 50 == 0 ? KeyPicture() : NonKeyPicture();
        // Ordinary frames differ by up to 6 bytes, so offsets computed from one fixed size would
        // go wrong. The large payload has 1048576 + 300000 = 1348576 bytes. Zeros after a slice do
        // not form another unit and leave the record's type as it is.
        payload.resize(f == kLargeFrame ? (1u << 20) + 300000 : 2000 + f % 7, 0);  // trailing zero bytes
        // A clock text that changes every 25 records, as a recorder's does.
        Bytes frame = f == kEmptyFrame ? Bytes{}
                                       : Record(payload, 10 + f / 25, static_cast<std::uint16_t>(f % 25 * 40),
                                                TextBlock({"clock " + std::to_string(f / 25)}))
                                             .Encode();
        // Taken before the gap is added: the index entry must state the frame without the bytes
        // that belong to no frame.
        const auto dwSize = static_cast<std::uint32_t>(frame.size());
        // The filler is handed to the builder as part of the frame, and the index entry is then
        // shortened. The next frame so starts 100 bytes after this one's stated end.
        if (f == kGapFrame) frame.resize(frame.size() + kGapBytes, 0xEE);  // bytes no frame owns
        builder.SetFrame(0, f, frame);
        if (f == kGapFrame) builder.OverrideIndexEntry(0, f, dwOffset, dwSize);
        // Uses the length including the gap, since that is what the builder wrote.
        dwOffset += static_cast<std::uint32_t>(frame.size());
    }
    CTempDir dir;
    const std::string strPath = Write(dir, builder);

    // What a host finds through the reading calls.
    std::vector<std::int32_t> frameSizes, frameRecords, types;
    std::vector<Size> sizes;
    std::vector<Bytes> heads;
    const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    ASSERT_NE(hFile, KIVSDK_INVALID_HANDLE);
    ASSERT_EQ(KivSDK_GetFrameNumber(hFile), static_cast<std::int32_t>(kFrames));
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        std::int32_t lSize = 0;
        ASSERT_EQ(KivSDK_ReadDataSize(hFile, static_cast<std::int32_t>(f), &lSize), KIVSDK_OK);
        frameSizes.push_back(lSize);
        frameRecords.push_back(0);
        // An empty frame has no record to ask for; it stays in both lists with 0.
        if (lSize == 0) continue;
        Bytes frame(static_cast<std::size_t>(lSize));
        // Each call for the same frame delivers the next record's header and extension, until
        // KIVSDK_E_ENDOFFRAME. The payload must be fetched with KivSDK_ReadData in between.
        std::int32_t nResult = KivSDK_ReadDataInfo(hFile, static_cast<std::int32_t>(f), frame.data(), lSize);
        while (nResult == KIVSDK_OK) {
            std::uint32_t dwDataSize = 0;
            std::uint16_t wExtSize = 0;
            // The payload size is at offset 28 and wExtSize at offset 61. The latter is an odd
            // address, so the values are copied out instead of being read through a cast pointer.
            std::memcpy(&dwDataSize, frame.data() + 28, 4);
            std::memcpy(&wExtSize, frame.data() + 61, 2);
            heads.emplace_back(frame.begin(), frame.begin() + 64 + wExtSize);
            // One byte more than needed, so that the buffer is not empty and its pointer is valid
            // even for a record without payload.
            Bytes payload(dwDataSize + 1u);
            ASSERT_EQ(KivSDK_ReadData(hFile, payload.data(), 0), KIVSDK_OK);
            std::int32_t nType = -1, nWidth = -1, nHeight = -1;
            // The type has to be asked for first: the size is then requested without a payload and
            // comes from what the handle has parsed so far. Skipping a payload would also leave
            // later records with a wrong state.
            ASSERT_EQ(KivSDK_GetFrameType(hFile, payload.data(), static_cast<std::int32_t>(dwDataSize), &nType), KIVSDK_OK);
            ASSERT_EQ(KivSDK_GetFrameResolution(hFile, nullptr, 0, &nWidth, &nHeight), KIVSDK_OK);
            types.push_back(nType);
            sizes.emplace_back(nWidth, nHeight);
            ++frameRecords.back();
            nResult = KivSDK_ReadDataInfo(hFile, static_cast<std::int32_t>(f), frame.data(), lSize);
        }
        // Tells a walk that came to the frame's end from one that stopped at an error.
        ASSERT_EQ(nResult, KIVSDK_E_ENDOFFRAME);
    }
    ASSERT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
    // These two make sure that the layout is still the intended one; otherwise the comparison
    // below could pass without an empty or a large frame in the recording.
    ASSERT_EQ(frameSizes[kEmptyFrame], 0);
    ASSERT_GT(frameSizes[kLargeFrame], 1 << 20);

    for (const vidinfo::FrameReading reading : kEveryReading) {
        SCOPED_TRACE(static_cast<int>(reading));
        CFrameReadingScope scope(reading);
        CScan scan(strPath);
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        EXPECT_EQ(scan.FrameDataSizes(), frameSizes);
        EXPECT_EQ(scan.FrameRecordCounts(), frameRecords);
        EXPECT_EQ(scan.Types(), types);
        EXPECT_EQ(scan.Resolutions(), sizes);
        // An assertion, because the loop below uses the scan's record count as an index into
        // heads.
        ASSERT_EQ(scan.info.dwRecordCount, heads.size());
        const std::vector<std::string> texts = scan.Texts();
        for (std::uint32_t k = 0; k < scan.info.dwRecordCount; ++k) {
            EXPECT_EQ(scan.Header(k, heads[k].size()), heads[k]) << k;
            // Every frame but the empty one has a single record. Record 599 is in frame 599, but
            // record 600 is in frame 601, whose clock text is 601 / 25 = 24.
            const std::uint32_t f = k < kEmptyFrame ? k : k + 1;
            EXPECT_EQ(texts[k], "clock " + std::to_string(f / 25)) << k;
        }
    }
}

// Each read failing in turn, read in runs and read sparse: a failed run read is made good by
// reading its frames one by one, a failed sparse read by reading its frame whole, so the
// analysis finds what it finds without faults (or, for a failure in the open, nothing); a read
// that delivers only part leaves the frames past it without records, or with fewer.
TEST(VidInfoScan, ReadsSurviveEveryReadFailure) {
    Frames frames(1200);  // about 3.7 MB: four runs
    for (std::size_t f = 0; f < frames.size(); ++f) {
        Bytes payload = f % 50 == 0 ? KeyPicture() : NonKeyPicture();
        payload.resize(3000, 0);
        frames[f] = {Record(payload, static_cast<std::int32_t>(10 + f / 25), static_cast<std::uint16_t>(f % 25 * 40),
                            TextBlock({"clock " + std::to_string(f / 25)}))};
    }
    CTempDir dir;
    const std::string strPath = Write(dir, Recording(frames));
    // Taken before any fault is planned and with the default reading, so both forced ways are
    // measured against the same result.
    CScan reference(strPath);
    ASSERT_EQ(reference.nResult, KIVSDK_OK);
    for (const vidinfo::FrameReading reading : {vidinfo::FrameReading::Whole, vidinfo::FrameReading::Sparse}) {
        SCOPED_TRACE(static_cast<int>(reading));
        CFrameReadingScope readingScope(reading);
        fixtures::CFailingFileScope scope;
        // A run without faults counts the reads of this way of reading; the plan's counter is then
        // the upper limit for the loop.
        ASSERT_EQ(CScan(strPath).nResult, KIVSDK_OK);
        const int nReads = scope.Plan().nReads;
        ASSERT_GE(nReads, 4);
        // Reads are numbered from 1, and 0 in the plan means no fault. Reading sparse takes many
        // more reads, so there only every third one is tried, which keeps the run time down.
        for (int nAt = 1; nAt <= nReads; nAt += reading == vidinfo::FrameReading::Sparse ? 3 : 1) {
            for (const bool bShort : {false, true}) {
                SCOPED_TRACE(std::to_string(nAt) + (bShort ? " short" : " failed"));
                // The counter must start afresh, or nAt would be compared with reads of the scans
                // before.
                scope.Reset();
                scope.Plan().nShortReadAt = bShort ? nAt : 0;
                scope.Plan().ulShortReadBytes = 1000;
                scope.Plan().nFailReadAt = bShort ? 0 : nAt;
                CScan scan(strPath);
                // A fault in one of the reads that open the file cannot be made good; the only
                // result allowed then is KIVSDK_E_NOTOPEN.
                if (scan.nResult != KIVSDK_OK) {
                    EXPECT_EQ(scan.nResult, KIVSDK_E_NOTOPEN);
                    continue;
                }
                // The sizes do not depend on whether a frame's bytes could be read, so they are
                // expected unchanged after both kinds of fault.
                EXPECT_EQ(scan.FrameDataSizes(), reference.FrameDataSizes());
                if (!bShort) {
                    EXPECT_EQ(scan.FrameRecordCounts(), reference.FrameRecordCounts());
                    EXPECT_EQ(scan.Types(), reference.Types());
                    EXPECT_EQ(scan.Texts(), reference.Texts());
                    continue;
                }
                const std::vector<std::int32_t> counts = scan.FrameRecordCounts(), expected = reference.FrameRecordCounts();
                // A short read counts as delivered and is not repeated, so records may be missing,
                // but none may be made up.
                for (std::size_t f = 0; f < counts.size(); ++f) EXPECT_LE(counts[f], expected[f]) << f;
            }
        }
    }
}

TEST(VidInfoScan, ScansOfOneRecordRunSideBySide) {
    CTempDir dir;
    // 8 frames of 5 pictures give the 40 records expected at the end.
    const std::string strPath = Write(dir, Recording(PictureFrames(std::vector<int>(8, 5), 0, 40)));
    std::vector<std::thread> threads;
    // Both vectors get their full size before the first thread starts. Each thread writes only its
    // own element, so no lock is needed and nothing is moved while they run.
    std::vector<std::uint32_t> records(4);
    std::vector<std::int32_t> results(4);
    for (std::size_t t = 0; t < records.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is captured by reference and outlives them thanks to the join below.
        threads.emplace_back([&, t] {
            CScan scan(strPath);
            results[t] = scan.nResult;
            records[t] = scan.info.dwRecordCount;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(results, std::vector<std::int32_t>(4, KIVSDK_OK));
    EXPECT_EQ(records, std::vector<std::uint32_t>(4, 40u));
}

// ---------------------------------------------------------------------------------------------
// Real encoder output

struct ClipFacts {
    std::int32_t lWidthInMbs = 0;  // from the SPS
    std::vector<std::pair<std::size_t, std::size_t>> packets;  // position and size, decode order
    std::vector<bool> keyFrames;
};

std::string FixturePath(const std::string& strName) { return std::string(VELMAR_SOURCE_DIR) + "/tests/fixtures/h264/" + strName; }

// The value of "name=" in a facts line, or "".
std::string FactValue(const std::string& strLine, const std::string& strName) {
    // The line is split at white space and the name must stand at the start of a word: in "packet
    // pos=10 size=20" the name "size" gives "20", and a word such as "maxsize=5" would not match.
    std::istringstream words(strLine);
    for (std::string strWord; words >> strWord;)
        if (strWord.rfind(strName + "=", 0) == 0) return strWord.substr(strName.size() + 1);
    return "";
}

ClipFacts ReadFacts(const std::string& strClip) {
    ClipFacts facts;
    // A facts file that cannot be opened gives no lines and so empty facts; the test asserts that
    // there are packets.
    std::ifstream in(FixturePath(strClip + ".facts"));
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind("sps ", 0) == 0) {
            facts.lWidthInMbs = std::stoi(FactValue(strLine, "pic_width_in_mbs_minus1")) + 1;
        } else if (strLine.rfind("packet ", 0) == 0) {
            // A packet line without a position or a size ends in an exception from the conversion,
            // since FactValue answers an empty string.
            facts.packets.emplace_back(std::stoul(FactValue(strLine, "pos")), std::stoul(FactValue(strLine, "size")));
            facts.keyFrames.push_back(FactValue(strLine, "key_frame") == "1");
        }
    }
    return facts;
}

// Each clip's access units become records, two to a frame, 40 ms apart; the scan's types,
// sizes and texts agree with what the encoder's tools report.
TEST(VidInfoScan, RealEncoderOutput) {
    struct ClipCase {
        const char* pszClip;
        std::int32_t lHeight;  // the parser's height: the coded one, 1088 and 368 mapped to 1080 and 360
    };
    const ClipCase kClips[] = {
        {"sd360_baseline_slices", 360},      {"hd720_main_slices_hrd_aud", 720}, {"hd1080_high_bframes_opengop", 1080},
        {"qhd540_ffmpeg_high", 544},         {"pal576_interlaced_high", 576},    {"cif288_high422_10bit_cqm", 288},
    };
    CTempDir dir;
    for (const auto& [pszClip, lHeight] : kClips) {
        SCOPED_TRACE(pszClip);
        const ClipFacts facts = ReadFacts(pszClip);
        const Bytes stream = fixtures::ReadFile(FixturePath(std::string(pszClip) + ".h264"));
        ASSERT_FALSE(facts.packets.empty());
        Frames frames;
        std::vector<std::int32_t> types;
        std::uint32_t dwData = 0;
        for (std::size_t p = 0; p < facts.packets.size(); ++p) {
            const auto [ulPos, ulSize] = facts.packets[p];
            ASSERT_LE(ulPos + ulSize, stream.size());
            // Packets 0 and 1 go to frame 0, packets 2 and 3 to frame 1; with an odd number the
            // last frame holds one record.
            if (p % 2 == 0) frames.emplace_back();
            // The seconds stay 0 and the whole time is in the millisecond field, also past 999:
            // packet 30 is stamped 1200 ms. The 16 bits suffice up to packet 1638, at 65520 ms; a
            // longer clip would need the seconds as well.
            frames.back().push_back(Record(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(ulPos),
                                                 stream.begin() + static_cast<std::ptrdiff_t>(ulPos + ulSize)),
                                           0, static_cast<std::uint16_t>(40 * p), TextBlock({"AU"})));
            types.push_back(facts.keyFrames[p] ? KIVSDK_FRAME_KEY : KIVSDK_FRAME_NONKEY);
            dwData += static_cast<std::uint32_t>(ulSize);
        }
        CScan scan(Write(dir, Recording(frames)));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        EXPECT_EQ(scan.info.dwRecordCount, facts.packets.size());
        EXPECT_EQ(scan.info.dwTotalDataSize, dwData);
        EXPECT_EQ(scan.Types(), types);
        EXPECT_EQ(scan.Resolutions(), std::vector<Size>(facts.packets.size(), Size{16 * facts.lWidthInMbs, lHeight}));
        EXPECT_EQ(scan.Texts(), std::vector<std::string>(facts.packets.size(), "AU"));
        for (std::size_t f = 0; f < frames.size(); ++f)
            EXPECT_EQ(scan.FrameDataSizes()[f], static_cast<std::int32_t>(EncodeRecords(frames[f]).size())) << f;
        // Each packet is one access unit and so one picture. The values below repeat the rounding
        // of the summary: 50 packets span 49 steps of 40 ms, or 1.96 s, and give 25.51 + 0.5, cut
        // to 26.
        const auto nPictures = static_cast<double>(facts.packets.size());
        EXPECT_EQ(scan.info.lAvgPicturesPerFrame, static_cast<std::int32_t>(nPictures / static_cast<double>(frames.size()) + 0.5));
        EXPECT_EQ(scan.info.lPicturesPerSecond, static_cast<std::int32_t>(nPictures / (0.04 * (nPictures - 1)) + 0.5));
    }
}

// ---------------------------------------------------------------------------------------------
// Reading what the walk needs

// Payloads whose classification reads far into them or stops early: every way of reading the
// frames gives the analysis of reading them whole, byte for byte.
TEST(VidInfoScan, EveryWayOfReadingFindsTheSame) {
    using h264test::AnnexB;
    using h264test::Concat;
    using h264test::Nal;
    // The filler is free of zero bytes and so cannot form a start code; the reader has to get
    // through the whole unit before it finds the next one.
    const Bytes bigSei = AnnexB({Nal(6, Bytes(3000, 0x55), 0)});             // past the first read
    const Bytes aud = AnnexB({Nal(9, {0xF0}, 0)});
    const Bytes longSlice = [] {
        Bytes slice = h264test::PSlice();
        slice.resize(20000, 0x77);
        return slice;
    }();
    // The key picture lies behind more than 3000 bytes, and the long slice after it adds 20000
    // bytes that are not needed to tell the type.
    const Bytes bigKey = [&] {
        Bytes key = Concat({aud, bigSei, KeyPicture(), longSlice});
        return key;
    }();
    Bytes zerosThenSlice(5000, 0);  // the start code of the slice comes late
    Append(zerosThenSlice, h264test::PSlice());
    // Without a start code there is nothing that would let the walk stop early, so the answer is
    // known only at the end of the payload.
    Bytes noStartCode(6000, 0x42);
    Bytes trailingZeros = Concat({aud, Bytes(7000, 0)});
    Bytes bigSps = KeyPicture(120, 68);
    // The SEI goes in front, so the parameter sets, which the parser needs complete for the
    // picture size, are not among the payload's first bytes.
    bigSps.insert(bigSps.begin(), bigSei.begin(), bigSei.end());
    struct ReadingCase {
        const char* pszCase;
        Frames frames;
        std::function<void(CRecordingBuilder&)> adjust;
    };
    const std::vector<ReadingCase> kCases = {
        {"key pictures behind long SEI, then long slices",
         {{Record(bigKey, 1, 0, TextBlock({"first"}))}, {Record(longSlice, 1, 40)}, {Record(longSlice, 1, 80)}}, {}},
        {"several large records in a frame",
         {{Record(bigKey), Record(longSlice, 100, 40, TextBlock({"a", "b"})), Record(zerosThenSlice, 100, 80)}}, {}},
        {"payloads without a slice or a start code",
         {{Record(bigKey)}, {Record(noStartCode)}, {Record(trailingZeros)}, {Record(zerosThenSlice)}}, {}},
        {"a parameter set larger than the first read", {{Record(bigSps)}, {Record(longSlice)}}, {}},
        {"a large frame cut short by the file",
         {{Record(bigKey)}, {Record(longSlice), Record(longSlice)}},
         [](CRecordingBuilder& builder) { builder.OverrideIndexEntry(0, 1, 0, 0); }},
        {"an unreadable record after readable ones",
         {{Record(bigKey), Record(longSlice), [&] {
               // Only the header size is changed: the record is refused by its header although its
               // bytes are all there.
               FrameRecord record = Record(longSlice);
               record.dwHeaderSize = 65;
               return record;
           }()}},
         {}},
        {"a record whose payload runs past its frame",
         {{Record(bigKey), [&] {
               // The payload claims 40000 bytes but has 20000 and is the frame's last, so it
               // cannot be delivered whole.
               FrameRecord record = Record(longSlice);
               record.nDataSize = 40000;
               return record;
           }()}},
         {}},
        {"a large extension area", {{Record(longSlice, 5, 0, Bytes(60000, 0x01))}, {Record(bigKey)}}, {}},
    };
    CTempDir dir;
    for (const ReadingCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        CRecordingBuilder builder = Recording(row.frames);
        if (row.adjust) row.adjust(builder);
        Bytes file = builder.Build();
        if (std::string(row.pszCase) == "a large frame cut short by the file") file.resize(file.size() - 15000);
        const std::string strPath = dir.Path("reading.vds");
        fixtures::WriteFile(strPath, file);
        std::string strWhole;
        {
            CFrameReadingScope scope(vidinfo::FrameReading::Whole);
            // The temporary scan lives until the end of the statement, so its lists are still
            // there while the text is built from them.
            strWhole = Everything(CScan(strPath));
        }
        for (const vidinfo::FrameReading reading : {vidinfo::FrameReading::Sparse, vidinfo::FrameReading::ByMeasure}) {
            CFrameReadingScope scope(reading);
            EXPECT_EQ(Everything(CScan(strPath)), strWhole) << static_cast<int>(reading);
        }
    }
}

// The prefix PayloadWalkLength answers classifies as the whole payload does, for the parser's
// state too: two parsers fed the same payloads, one whole and one the prefix, agree after each,
// whether the length was asked with the whole payload known or with more and more of it.
TEST(VidInfoScan, PayloadWalkLengthClassifiesAsTheWholePayload) {
    // The pieces are start codes, bare unit header bytes, whole units and filler. Strung together
    // at random they form start codes across the joins, units cut short and changes of the picture
    // size.
    const std::vector<Bytes> pieces = {
        {0, 0, 1},       {0, 0, 0, 1},    {0, 0},          {0},
        {0x09, 0xF0},    {0x06, 0x05},    {0x0A},          {0x0B},
        {0x0C, 0xFF},    {0x0E},          {0x00},          {0x41, 0x9A},
        {0x65, 0x88},    {0x13},          {0x02},          {0x61},
        h264test::PictureSps(20, 15), h264test::PicturePps(), h264test::IdrSlice(), h264test::PSlice(),
        h264test::PictureSps(40, 30), Bytes(40, 0x33),        Bytes(200, 0),        Bytes(1500, 0x5A),
    };
    // A fixed seed, and the generator's raw numbers instead of a distribution: both are laid down
    // by the standard, so a failing payload number can be reproduced anywhere.
    std::mt19937 rng(22);
    IVideoStreamParser* pWhole = CreateVideoStreamParser(kFourccH264);
    IVideoStreamParser* pPrefix = CreateVideoStreamParser(kFourccH264);
    ASSERT_NE(pWhole, nullptr);
    ASSERT_NE(pPrefix, nullptr);
    ASSERT_TRUE(pWhole->Init());
    ASSERT_TRUE(pPrefix->Init());
    IVideoStreamParser* pGrowing = CreateVideoStreamParser(kFourccH264);
    ASSERT_TRUE(pGrowing->Init());
    for (int n = 0; n < 20000; ++n) {
        Bytes payload;
        // 0 to 11 pieces, so empty payloads are part of the test.
        const int nPieces = static_cast<int>(rng() % 12);
        for (int i = 0; i < nPieces; ++i) Append(payload, pieces[rng() % pieces.size()]);
        const auto ulSize = static_cast<std::uint32_t>(payload.size());
        const std::uint32_t ulLength = vidinfo::PayloadWalkLength(payload.data(), ulSize, ulSize);
        ASSERT_LE(ulLength, ulSize);
        // Known bytes growing as a reader supplies them.
        std::uint32_t ulKnown = std::min<std::uint32_t>(ulSize, rng() % 64);
        std::uint32_t ulGrown = 0;
        // An answer above ulKnown asks for more bytes; one that is not above it is final. With 10
        // bytes known and an answer of 40 the next round knows at least 40. The known length grows
        // in every round and is capped at the payload's size, so the loop ends.
        while ((ulGrown = vidinfo::PayloadWalkLength(payload.data(), ulKnown, ulSize)) > ulKnown)
            ulKnown = std::min(ulSize, std::max(ulGrown, ulKnown + static_cast<std::uint32_t>(rng() % 16)));
        // Index 0 is the parser fed the whole payload, 1 the one fed the prefix, 2 the one fed the
        // length found with growing knowledge.
        bool abKey[3] = {}, abNone[3] = {};
        const bool bWhole = pWhole->ParseFrame(payload.data(), ulSize, &abKey[0], &abNone[0]);
        const bool bPrefix = pPrefix->ParseFrame(payload.data(), ulLength, &abKey[1], &abNone[1]);
        const bool bGrowing = pGrowing->ParseFrame(payload.data(), ulGrown, &abKey[2], &abNone[2]);
        const std::string strCase = "payload " + std::to_string(n) + " of " + std::to_string(ulSize) + " bytes";
        ASSERT_EQ(bPrefix, bWhole) << strCase;
        ASSERT_EQ(bGrowing, bWhole) << strCase;
        ASSERT_EQ(abKey[1], abKey[0]) << strCase;
        ASSERT_EQ(abKey[2], abKey[0]) << strCase;
        ASSERT_EQ(abNone[1], abNone[0]) << strCase;
        ASSERT_EQ(abNone[2], abNone[0]) << strCase;
        // The sizes show whether a prefix left out a parameter set. The parsers are not reset
        // between payloads, so a set missed here would also upset the ones that follow.
        ASSERT_EQ(pPrefix->GetWidth(), pWhole->GetWidth()) << strCase;
        ASSERT_EQ(pGrowing->GetHeight(), pWhole->GetHeight()) << strCase;
    }
    for (IVideoStreamParser* pParser : {pWhole, pPrefix, pGrowing}) {
        pParser->Close();
        DestroyVideoStreamParser(pParser);
    }
}

// A damaged record needs the same zeros for its header copy wherever it lies: the first
// record of a recording, cut short by its frame, is accepted as the last one is.
TEST(VidInfoScan, HeaderCopyPaddingDoesNotDependOnTheOrderOfFrames) {
    FrameRecord damaged = Record(Bytes(36, 0));
    damaged.nExtSize = 0xFFFF;
    Bytes cut = damaged.Encode();
    // 64 header bytes and 6 more are left. The copy its header asks for is 64 + 65535 = 65599
    // bytes, so 65529 of them would have to be zeros.
    cut.resize(70);
    constexpr std::uint32_t kFrames = 301;
    CTempDir dir;
    for (const std::uint32_t nDamagedAt : {0u, kFrames - 1}) {
        SCOPED_TRACE(nDamagedAt);
        CRecordingBuilder builder;
        builder.lRecordFrameCount = kFrames;
        for (std::uint32_t f = 0; f < kFrames; ++f)
            builder.SetFrame(0, f, f == nDamagedAt ? cut : Record(NonKeyPicture(), 100, 0, Bytes(100, 0)).Encode());
        const Bytes file = builder.Build();
        // The two bounds fix the size of the file: the zeros have to be fewer than twice its
        // bytes, or the analysis might be refused, and more than half of them, or the test would
        // not reach the critical range.
        ASSERT_LT(65535u, 2 * file.size());
        ASSERT_GT(65535u, file.size() / 2);  // more zeros than half the file: the order once mattered
        CScan scan(Write(dir, builder));
        ASSERT_EQ(scan.nResult, KIVSDK_OK);
        ExpectConsistent(scan.info);
        // The damaged record counts as well, wherever it lies.
        EXPECT_EQ(scan.info.dwRecordCount, kFrames);
    }
}

#if defined(__linux__)
// The threads of this process, from the kernel's list.
std::size_t ThreadCount() {
    std::size_t ulThreads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++ulThreads;
    return ulThreads;
}

// The native file, counting the process's threads at every read.
class CThreadCountingFile final : public platform::IPlatformFile {
public:
    // The inner file is created directly and not through the installed factory, which would
    // produce another object of this class.
    explicit CThreadCountingFile(std::size_t* pulMost) : m_pulMost(pulMost), m_pInner(platform::CreateNativeFile()) {}
    bool Open(const char* pszPath, platform::OpenMode mode) override { return m_pInner->Open(pszPath, mode); }
    bool Read(void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        // Counted before the read is passed on, so a helper thread that is alive at that moment is
        // seen even if it ends soon after.
        Count();
        return m_pInner->Read(pBuffer, ulCount, ulRead);
    }
    bool ReadAt(std::uint64_t ullOffset, void* pBuffer, std::uint32_t ulCount, std::uint32_t& ulRead) override {
        Count();
        return m_pInner->ReadAt(ullOffset, pBuffer, ulCount, ulRead);
    }
    bool AdviseReadAhead(std::uint64_t ullOffset, std::uint64_t ullLength) noexcept override {
        return m_pInner->AdviseReadAhead(ullOffset, ullLength);
    }
    bool Write(const void* pBuffer, std::uint32_t ulCount) override { return m_pInner->Write(pBuffer, ulCount); }
    bool Seek(std::int64_t llOffset, platform::SeekFrom from) override { return m_pInner->Seek(llOffset, from); }
    bool GetPosition(std::uint64_t& ullPosition) override { return m_pInner->GetPosition(ullPosition); }
    bool Close() override { return m_pInner->Close(); }
    std::int32_t LastCause() const noexcept override { return m_pInner->LastCause(); }

private:
    // The maximum belongs to the test, so it covers all files opened while the factory is
    // installed and is still there after they are closed.
    void Count() { *m_pulMost = std::max(*m_pulMost, ThreadCount()); }
    std::size_t* m_pulMost;
    std::unique_ptr<platform::IPlatformFile> m_pInner;
};

// Neither the analysis nor a walk through the reading calls starts a thread: the process has
// no more threads at any read, or afterwards, than before.
TEST(VidInfoScan, NoThreadIsStarted) {
    Frames frames(300);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        Bytes payload = f % 50 == 0 ? KeyPicture() : NonKeyPicture();
        // Frames of 200 and of 40000 payload bytes take turns, so small and large ones both occur
        // in one scan.
        payload.resize(f % 2 == 0 ? 200 : 40000, 0);  // frames read in runs and frames read sparse
        frames[f] = {Record(payload, static_cast<std::int32_t>(f / 25), 0, TextBlock({"t"}))};
    }
    CTempDir dir;
    const std::string strPath = Write(dir, Recording(frames));
    const std::size_t ulBefore = ThreadCount();
    std::size_t ulMost = 0;
    // The factory keeps a reference to ulMost and stays installed until it is replaced, so it has
    // to be removed before this test returns. A fatal assertion in between would skip that, which
    // is why the checks up to there are not fatal.
    platform::SetFileFactoryForTesting([&ulMost]() -> std::unique_ptr<platform::IPlatformFile> {
        return std::make_unique<CThreadCountingFile>(&ulMost);
    });
    {
        CScan scan(strPath);
        EXPECT_EQ(scan.nResult, KIVSDK_OK);
        EXPECT_EQ(scan.info.dwRecordCount, frames.size());
    }
    const std::int64_t hFile = KivSDK_OpenFile(strPath.c_str());
    EXPECT_NE(hFile, KIVSDK_INVALID_HANDLE);
    // One buffer serves for whole frames and for payloads; the largest frame here is little more
    // than 40000 bytes.
    Bytes frame(1 << 20);
    for (std::int32_t f = 0; f < KivSDK_GetFrameNumber(hFile); ++f) {
        std::int32_t lSize = 0;
        EXPECT_EQ(KivSDK_ReadDataSize(hFile, f, &lSize), KIVSDK_OK);
        // Each frame has one record, so one call for the header and one for the payload go through
        // the frame.
        EXPECT_EQ(KivSDK_ReadDataInfo(hFile, f, frame.data(), lSize), KIVSDK_OK);
        EXPECT_EQ(KivSDK_ReadData(hFile, frame.data(), 0), KIVSDK_OK);
    }
    EXPECT_EQ(KivSDK_CloseFile(hFile), KIVSDK_OK);
    platform::SetFileFactoryForTesting({});
    // At most as many: a thread of an earlier test may still be on its way out before.
    EXPECT_GT(ulMost, 0u) << "no read was counted";
    EXPECT_LE(ulMost, ulBefore);
    EXPECT_LE(ThreadCount(), ulBefore);
}
#endif

}  // namespace
