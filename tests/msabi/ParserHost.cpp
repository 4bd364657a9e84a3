// ParserHost.cpp - a host built in Microsoft's C++ ABI (clang for the msvc target, no C
// runtime) that uses Nalora.dll through parser/IVideoStreamParser.h as Microsoft's compiler
// reads it: one virtual destructor slot, then Init, Close, ParseFrame, GetWidth, GetHeight.
// Every slot is called; `delete` calls slot 0 with the free bit, as Microsoft's ABI does.
//
//   msabi_parser_host        exit status 0 when every answer was right
#include "HostRuntime.h"
#include "IVideoStreamParser.h"

namespace {

static_assert(!NALORA_SCALAR_DELETING_SLOT, "compiled as Microsoft's compiler sees the header");

// An SPS (baseline, 80 x 45 macroblocks: 1280 x 720), a PPS and the start of an IDR I slice.
const uint8_t kIdrPayload[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40,
                               0x16, 0xE4, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80, 0x00,
                               0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0xE0, 0x00, 0x11, 0x22};

}  // namespace

extern "C" int HostMain(int, char**) {
    HostCheck(CreateVideoStreamParser(0x30484556u) == nullptr, "a parser for another fourcc", 0);

    IVideoStreamParser* pParser = CreateVideoStreamParser(kFourccH264);
    HostCheck(pParser != nullptr, "CreateVideoStreamParser(H264)", 0);
    if (pParser == nullptr) return 1;
    HostCheck(pParser->GetWidth() == 0, "slot 4 GetWidth before a parameter set", pParser->GetWidth());
    HostCheck(pParser->GetHeight() == 0, "slot 5 GetHeight before a parameter set", pParser->GetHeight());
    HostCheck(pParser->Init(), "slot 1 Init", 0);
    bool bKeyFrame = false;
    bool bNoPicture = false;
    const bool bParsed = pParser->ParseFrame(kIdrPayload, sizeof(kIdrPayload), &bKeyFrame, &bNoPicture);
    HostCheck(bParsed, "slot 3 ParseFrame", 0);
    HostCheck(bKeyFrame && !bNoPicture, "the IDR picture is a key frame", bKeyFrame);
    HostCheck(pParser->GetWidth() == 1280, "slot 4 GetWidth", pParser->GetWidth());
    HostCheck(pParser->GetHeight() == 720, "slot 5 GetHeight", pParser->GetHeight());
    pParser->Close();
    HostCheck(pParser->GetWidth() == 0, "slot 2 Close releases the parameter sets", pParser->GetWidth());
    delete pParser;  // slot 0 with flag 1: Nalora destroys and frees it

    IVideoStreamParser* pSecond = CreateVideoStreamParser(kFourccH264);
    HostCheck(pSecond != nullptr && pSecond->Init(), "a second parser", 0);
    DestroyVideoStreamParser(pSecond);
    DestroyVideoStreamParser(nullptr);

    HostWrite(HostFailures() == 0 ? "parser host: every slot answered\r\n" : "parser host: failed\r\n");
    return 0;
}
