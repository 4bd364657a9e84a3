// TraceLine: one text per call, "<stamp> > <text>", formatted printf-style, no line end added.
#include <gtest/gtest.h>

#include <string>

#include "RecordingTestSupport.h"
#include "TraceLine.h"

namespace {

TEST(TraceLine, OneStampedTextPerCall) {
    fixtures::CDebugCapture capture;
    TraceLine("plain");
    TraceLine("n=%d s=%s u=%u\n", -5, "file.vds", 7u);
    const std::string strLong(5000, 'x');
    TraceLine("%s|", strLong.c_str());
    TraceLine("%s", "");
    TraceLine(nullptr);
    // Five calls give four texts, since the null format produces none.
    ASSERT_EQ(capture.Lines().size(), 4u);
    EXPECT_EQ(fixtures::TraceText(capture.Lines()[0]), "plain");
    EXPECT_EQ(fixtures::TraceText(capture.Lines()[1]), "n=-5 s=file.vds u=7\n");
    EXPECT_EQ(fixtures::TraceText(capture.Lines()[2]), strLong + "|");
    // Checks only the tail, because the stamp before it varies.
    EXPECT_EQ(capture.Lines()[3].substr(capture.Lines()[3].size() - 3), " > ") << "an empty text keeps its separator";
    // The stamp is 8 + 1 + 8 = 17 characters, so the separator starts at index 17. This also rules
    // out the empty stamp that TraceText would accept.
    EXPECT_EQ(capture.Lines()[0].find(" > "), 17u) << "the stamp yy/mm/dd hh:mm:ss comes first";
}

}  // namespace
