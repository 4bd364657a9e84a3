// ParserTestSupport.h - shared helpers of the parser tests: one ParseFrame call with its out
// flags, and an initialised parser.
#ifndef VELMAR_TESTS_PARSER_PARSERTESTSUPPORT_H
#define VELMAR_TESTS_PARSER_PARSERTESTSUPPORT_H

#include <cstdint>
#include <ostream>

#include "CH264VideoParser.h"
#include "H264Writer.h"

namespace parsertest {

// What one ParseFrame call answered, flags included.
struct FrameAnswer {
    bool bResult = false;
    bool bKeyFrame = false;
    bool bNoPicture = false;
    bool operator==(const FrameAnswer&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FrameAnswer& answer) {
    return os << "{result=" << answer.bResult << " key=" << answer.bKeyFrame << " noPicture=" << answer.bNoPicture
              << "}";
}

// Calls ParseFrame with the flags preset as a caller would (false unless told otherwise).
inline FrameAnswer Parse(IVideoStreamParser& parser, const h264test::Bytes& payload, bool bKeyIn = false,
                         bool bNoPictureIn = false) {
    FrameAnswer answer{false, bKeyIn, bNoPictureIn};
    answer.bResult = parser.ParseFrame(payload.data(), static_cast<std::uint32_t>(payload.size()),
                                       &answer.bKeyFrame, &answer.bNoPicture);
    return answer;
}

// A parser after Init, waiting for a key frame.
struct ReadyParser {
    ReadyParser() { (void)parser.Init(); }
    CH264VideoParser parser;
};

}  // namespace parsertest

#endif  // VELMAR_TESTS_PARSER_PARSERTESTSUPPORT_H
