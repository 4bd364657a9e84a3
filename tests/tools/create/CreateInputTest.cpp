// CreateInputTest.cpp - what an Annex B input may make create hold: a bounded prefix without
// a start code, and access units no longer than a recording's frame can hold.
#include "create/CreateInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "CRecordingBuilder.h"
#include "H264Writer.h"

namespace {

using h264test::Bytes;

// Counts and then reads the file as create does; the first failure, or the number of access
// units read.
struct Outcome {
    std::optional<tool::Failure> failure;
    std::uint64_t ullUnits = 0;
};
// Runs Open, Count and Read on one input, in that order, and stops at the first step that fails,
// so no step runs on an input an earlier one refused. Units are counted only in Read's callback: a
// failure in Open or Count leaves ullUnits at 0.
Outcome CountAndRead(const std::string& strPath, tool::AnnexBLimits limits) {
    Outcome outcome;
    tool::CCreateInput input(limits);
    // Each lambda has a type of its own, and an initializer list needs one common type, so each is
    // wrapped in std::function. The lambdas capture by reference and run inside the loop, while
    // input and outcome are still alive.
    for (const auto& step : {std::function<tool::Status()>([&] { return input.Open(strPath); }),
                             std::function<tool::Status()>([&] { return input.Count(); }), std::function<tool::Status()>([&] {
                                 return input.Read(
                                     [&](std::span<const std::uint8_t>, std::optional<std::int64_t>) -> tool::Status {
                                         // Called once per access unit; the empty status returned
                                         // below tells Read to go on.
                                         ++outcome.ullUnits;
                                         return {};
                                     },
                                     nullptr);
                             })}) {
        if (tool::Status status = step(); !status) {
            outcome.failure = status.Error();
            break;
        }
    }
    return outcome;
}

TEST(CreateInput, RefusesInputBeyondItsBoundsAndTakesAnyWithin) {
    // 65536 and 262144 bytes. The expected messages below spell out both numbers, so a change here
    // must be made there too.
    constexpr std::uint64_t kWindow = 64 << 10, kMaxUnit = 256 << 10;
    const Bytes sps = h264test::PictureSps(40, 23), pps = h264test::PicturePps();
    const auto picture = [](std::uint8_t byType, std::size_t ulPayload) {
        Bytes slice = h264test::SliceNal(byType, 5, 0, 0);
        slice.insert(slice.end(), ulPayload, 0xA5);  // no start code can appear in 0xA5 bytes
        return slice;
    };
    // The junk is zero bytes only. A start code needs a 1 after its zeros, so the first one in the
    // stream belongs to the first NAL unit.
    const auto stream = [](std::size_t ulJunk, std::initializer_list<Bytes> nals) {
        Bytes bytes(ulJunk, 0);
        const Bytes annexB = h264test::AnnexB(nals);
        bytes.insert(bytes.end(), annexB.begin(), annexB.end());
        return bytes;
    };
    // A row without a failure must be read to its end, and only then is ullUnits compared. In the
    // rows with pictures the SPS and PPS count towards the first picture's access unit, which is
    // why three NAL units make two units. The payload of kMaxUnit - 200 leaves 200 bytes for those
    // sets, the start codes and the slice header.
    const struct {
        const char* pszCase;
        Bytes input;
        std::optional<std::pair<tool::FailureKind, std::string>> failure;
        std::uint64_t ullUnits;
    } kRows[] = {
        {"zeros past the window", Bytes(kWindow * 5, 0),
         {{tool::FailureKind::kNotH264, "not an H.264 Annex B stream (no start code in its first 65536 bytes)"}}, 0},
        {"a few zeros: the short file's words", Bytes(100, 0),
         {{tool::FailureKind::kNotH264, "not an H.264 Annex B stream (no start code found)"}}, 0},
        {"junk within the window, then pictures", stream(kWindow / 2, {sps, pps, picture(5, 100), picture(1, 100)}),
         std::nullopt, 2},
        {"pictures up to the longest unit", stream(0, {sps, pps, picture(5, kMaxUnit - 200), picture(1, kMaxUnit - 200)}),
         std::nullopt, 2},
        {"a picture past the longest unit", stream(0, {sps, pps, picture(5, 100), picture(1, kMaxUnit * 3)}),
         {{tool::FailureKind::kLimit, "an access unit of more than 262144 bytes, more than one frame of a recording can hold"}},
         0},
    };
    fixtures::CTempDir dir;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        const std::string strPath = dir.Path("in.h264");
        fixtures::WriteFile(strPath, row.input);
        const Outcome outcome = CountAndRead(strPath, {kWindow, kMaxUnit});
        // Stops the test when only one side has a failure; the lines below dereference both
        // optionals.
        ASSERT_EQ(outcome.failure.has_value(), row.failure.has_value()) << (outcome.failure ? outcome.failure->strText : "");
        if (row.failure) {
            EXPECT_EQ(outcome.failure->kind, row.failure->first);
            EXPECT_EQ(outcome.failure->strText, row.failure->second);
        } else {
            EXPECT_EQ(outcome.ullUnits, row.ullUnits);
        }
    }
}

}  // namespace
