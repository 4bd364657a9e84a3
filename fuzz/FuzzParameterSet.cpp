// Fuzz target: one parameter set through the parser.
//
// The first input byte picks the kind of unit and its companions; the rest is the body of the
// unit after its NAL header, emitted as it stands (no emulation prevention is added, so start
// codes inside it cut the unit short, as in a damaged stream). An IDR slice follows, so the
// stored sets are also used to read a slice header and to report the picture size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "H264Writer.h"
#include "IVideoStreamParser.h"

namespace {

enum Kind : std::uint8_t { kSps = 0, kPpsAfterSps = 1, kSpsExtAfterSps = 2, kSpsBeforePps = 3 };

struct ParserDeleter {
    void operator()(IVideoStreamParser* pParser) const noexcept { DestroyVideoStreamParser(pParser); }
};

// A High-profile 4:4:4 set (every PPS element that depends on the SPS is present) or a
// Baseline one.
const h264test::Bytes& CompanionSps(bool bHigh) {
    static const h264test::Bytes high = [] {
        h264test::SpsFields sps;
        sps.ulProfileIdc = 244;
        sps.ullChromaFormatIdc = 3;
        sps.ullWidthMbsMinus1 = 21;
        sps.ullHeightMapUnitsMinus1 = 17;
        return h264test::AnnexB({h264test::SpsNal(sps)});
    }();
    static const h264test::Bytes baseline = h264test::PictureSps(22, 18);
    return bHigh ? high : baseline;
}

h264test::Bytes FuzzedUnit(std::uint8_t byNalHeader, const std::uint8_t* pbyBody, std::size_t ulBody) {
    h264test::Bytes unit{0, 0, 0, 1, byNalHeader};
    unit.insert(unit.end(), pbyBody, pbyBody + ulBody);
    return unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<Kind>(data[0] & 3);
    const bool bHighCompanion = (data[0] & 4) != 0;
    const auto byRefIdc = static_cast<std::uint8_t>((data[0] >> 3) & 3);
    const std::uint8_t byType = kind == kPpsAfterSps ? 8 : kind == kSpsExtAfterSps ? 13 : 7;
    const h264test::Bytes unit = FuzzedUnit(static_cast<std::uint8_t>((byRefIdc << 5) | byType), data + 1, size - 1);

    h264test::Bytes payload;
    if (kind == kPpsAfterSps || kind == kSpsExtAfterSps) payload = CompanionSps(bHighCompanion);
    payload.insert(payload.end(), unit.begin(), unit.end());
    if (kind != kPpsAfterSps) {
        const h264test::Bytes pps = h264test::PicturePps();
        payload.insert(payload.end(), pps.begin(), pps.end());
    }
    const h264test::Bytes slice = h264test::IdrSlice();
    payload.insert(payload.end(), slice.begin(), slice.end());

    std::unique_ptr<IVideoStreamParser, ParserDeleter> parser(CreateVideoStreamParser(kFourccH264));
    if (!parser || !parser->Init()) std::abort();
    // Exactly sized, so the sanitizer sees any read past the payload.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[payload.size()]);
    std::memcpy(exact.get(), payload.data(), payload.size());
    bool bKey = false, bNoPicture = false;
    (void)parser->ParseFrame(exact.get(), static_cast<std::uint32_t>(payload.size()), &bKey, &bNoPicture);
    (void)parser->GetWidth();
    (void)parser->GetHeight();
    return 0;
}
