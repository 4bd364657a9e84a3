// The table of parameter sets: slots by id, the current id, Find outside the table, Clear.
#include <gtest/gtest.h>

#include <cstdint>

#include "CParamSetTable.h"

namespace {

struct TestSet {
    std::uint32_t ulId = 0;
    int nPayload = 0;
    std::uint32_t Id() const noexcept { return ulId; }
};

}  // namespace

TEST(CParamSetTable, StoresByIdAndTracksTheCurrentId) {
    CParamSetTable<TestSet, 32> table;
    EXPECT_EQ(table.CurrentId(), -1);
    EXPECT_EQ(table.Find(0), nullptr);

    ASSERT_TRUE(table.Store({3, 30}));
    ASSERT_TRUE(table.Store({31, 310}));
    EXPECT_EQ(table.CurrentId(), 31);
    ASSERT_TRUE(table.Store({3, 33}));   // replaces the held set, even when it equals it
    EXPECT_EQ(table.CurrentId(), 3);
    ASSERT_NE(table.Find(3), nullptr);
    EXPECT_EQ(table.Find(3)->nPayload, 33);
    EXPECT_EQ(table.Find(31)->nPayload, 310);

    for (std::int64_t llId : {std::int64_t{-1}, std::int64_t{2}, std::int64_t{32}, std::int64_t{1} << 40})
        EXPECT_EQ(table.Find(llId), nullptr) << llId;

    EXPECT_FALSE(table.Store({32, 1}));   // outside the table: nothing changes
    EXPECT_EQ(table.CurrentId(), 3);

    table.Clear();
    EXPECT_EQ(table.CurrentId(), -1);
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_EQ(table.Find(31), nullptr);
}
