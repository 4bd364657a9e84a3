// Fuzz target: a sequence of payloads fed to one parser.
//
// The input is cut at every kSeparator into payloads. The first byte of each piece steers the
// parser (bit 0: Close and Init before this payload; bit 1: pass no flag pointers); the rest is
// the payload, copied into a buffer of exactly its size. After each payload the picture size
// is queried, so state left by earlier payloads (parameter sets, the wait for a key frame) is
// carried into later ones.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "IVideoStreamParser.h"

namespace {

constexpr std::uint8_t kSeparator[] = {'|', 'N', 'E', 'X', 'T', '|'};
constexpr std::uint8_t kReopen = 1;
constexpr std::uint8_t kNoFlags = 2;

struct ParserDeleter {
    void operator()(IVideoStreamParser* pParser) const noexcept { DestroyVideoStreamParser(pParser); }
};

void Feed(IVideoStreamParser& parser, const std::uint8_t* pbyPiece, std::size_t ulSize) {
    const std::uint8_t byControl = ulSize > 0 ? pbyPiece[0] : 0;
    if (byControl & kReopen) {
        parser.Close();
        if (!parser.Init()) std::abort();
    }
    // An exact-size copy, so the sanitizer sees any read past the payload.
    const std::size_t ulPayload = ulSize > 0 ? ulSize - 1 : 0;
    std::unique_ptr<std::uint8_t[]> payload(ulPayload > 0 ? new std::uint8_t[ulPayload] : nullptr);
    if (ulPayload > 0) std::memcpy(payload.get(), pbyPiece + 1, ulPayload);
    bool bKey = false, bNoPicture = false;
    if (byControl & kNoFlags)
        (void)parser.ParseFrame(payload.get(), static_cast<std::uint32_t>(ulPayload), nullptr, nullptr);
    else
        (void)parser.ParseFrame(payload.get(), static_cast<std::uint32_t>(ulPayload), &bKey, &bNoPicture);
    (void)parser.GetWidth();
    (void)parser.GetHeight();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<IVideoStreamParser, ParserDeleter> parser(CreateVideoStreamParser(kFourccH264));
    if (!parser || !parser->Init()) std::abort();
    const std::uint8_t* pbyEnd = data + size;
    const std::uint8_t* pbyPiece = data;
    for (;;) {
        const std::uint8_t* pbyCut = std::search(pbyPiece, pbyEnd, std::begin(kSeparator), std::end(kSeparator));
        Feed(*parser, pbyPiece, static_cast<std::size_t>(pbyCut - pbyPiece));
        if (pbyCut == pbyEnd) break;
        pbyPiece = pbyCut + sizeof kSeparator;
    }
    parser->Close();
    return 0;
}
