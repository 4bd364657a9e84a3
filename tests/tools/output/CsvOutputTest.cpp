// CsvOutputTest.cpp - fields and rows of comma-separated values.
#include "output/CsvOutput.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(CsvOutput, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> kCases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& [strIn, strOut] : kCases) EXPECT_EQ(tool::CsvField(strIn), strOut) << strIn;
}

// The rows end in LF; a text-mode standard output on Windows makes that CR LF.
TEST(CsvOutput, EndsEachRowWithALineEnd) {
    std::ostringstream out;
    tool::WriteCsvRow(out, {"1", "x,y", ""});
    tool::WriteCsvRow(out, {"2"});
    EXPECT_EQ(out.str(), "1,\"x,y\",\n2\n");
}

}  // namespace
