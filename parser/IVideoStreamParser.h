// IVideoStreamParser.h - the parser interface shared by Nalora and its callers.
//
// A parser classifies the NAL units of one payload at a time and keeps the most recent
// parameter sets, from which it reports the picture size. Parser objects are created and
// destroyed only inside Nalora, through the two exports below. A parser has no lock: one
// thread uses it at a time; different parsers share nothing.
#ifndef NALORA_IVIDEOSTREAMPARSER_H
#define NALORA_IVIDEOSTREAMPARSER_H

#include <cstdint>

#if defined(_WIN32)
#if defined(NALORA_STATIC)
#define NALORA_API
#elif defined(NALORA_BUILDING_LIBRARY)
#define NALORA_API __declspec(dllexport)
#else
#define NALORA_API __declspec(dllimport)
#endif
#else
#define NALORA_API __attribute__((visibility("default")))
#endif

// The virtual slots are called across the library boundary: their order is fixed.
class IVideoStreamParser {
public:
    virtual ~IVideoStreamParser() {}
    // Prepares the parser for ParseFrame; it then waits for a random-access point.
    virtual bool Init() = 0;
    // Releases the splitter and every held parameter set.
    virtual void Close() = 0;
    // Examines one Annex B payload up to its first slice. The caller clears both flags first;
    // the parser only ever sets them.
    virtual bool ParseFrame(const std::uint8_t* data, std::uint32_t size, bool* isKeyFrame, bool* noPicture) = 0;
    // Picture size from the most recently stored sequence parameter set; 0 while none is held.
    virtual std::int32_t GetWidth() = 0;
    virtual std::int32_t GetHeight() = 0;
};

// "H264" in memory order, 'H' in the lowest byte.
inline constexpr std::uint32_t kFourccH264 = 0x34363248u;

extern "C" {
// A new H.264 parser for kFourccH264, null for every other value.
NALORA_API IVideoStreamParser* CreateVideoStreamParser(std::uint32_t fourcc);
// Destroys a parser made by CreateVideoStreamParser; null is ignored.
NALORA_API void DestroyVideoStreamParser(IVideoStreamParser* parser);
}

#endif  // NALORA_IVIDEOSTREAMPARSER_H
