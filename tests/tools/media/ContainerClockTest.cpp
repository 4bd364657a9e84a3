// ContainerClockTest.cpp - records' stamps and the presentation times a container gets for them.
#include "media/ContainerExport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PresentationClock, KeepsTheRecordedSpacingAndNeverRunsBack) {
    // ullMoved counts the records whose time was forced forward. A jump back shifts all that
    // follows: after 1040 at time 40, stamp 500 plays at 80, and 2000 then plays at 80 + 1500 =
    // 1580. A repeat shifts nothing: the second 1040 plays at 41, and 1080 still at 80. In 0, 1,
    // 1, 2 the last stamp collides with the pushed 2 and goes to 3, which makes two moved.
    struct ClockCase {
        const char* pszCase;
        std::vector<std::int64_t> stamps;
        std::vector<std::int64_t> times;
        std::uint64_t ullMoved;
    };
    const ClockCase kCases[] = {
        {"an even clock, from the first stamp", {1709280000000, 1709280000040, 1709280000080}, {0, 40, 80}, 0},
        {"a gap plays as recorded", {1000, 1040, 6040}, {0, 40, 5040}, 0},
        {"a backward jump follows by one interval", {1000, 1040, 1020, 1060}, {0, 40, 80, 120}, 1},
        {"the records after a jump keep their spacing", {1000, 1040, 500, 540, 2000}, {0, 40, 80, 120, 1580}, 1},
        {"a repeated stamp follows by a millisecond", {1000, 1040, 1040, 1080}, {0, 40, 41, 80}, 1},
        {"a run of repeats", {1000, 1000, 1000, 1040}, {0, 1, 2, 40}, 2},
        {"a repeat pushes the stamps after it", {0, 1, 1, 2}, {0, 1, 2, 3}, 2},
    };
    for (const ClockCase& row : kCases) {
        SCOPED_TRACE(row.pszCase);
        // The interval of 40 ms is the step used after a backward jump. The clock carries state
        // from stamp to stamp, so each row needs its own.
        tool::CPresentationClock clock(40);
        std::vector<std::int64_t> times;
        for (std::int64_t llStamp : row.stamps) times.push_back(clock.Next(llStamp));
        EXPECT_EQ(times, row.times);
        EXPECT_EQ(clock.Moved(), row.ullMoved);
    }
}

}  // namespace
