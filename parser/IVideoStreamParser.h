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

// Windows hosts are mostly built in Microsoft's C++ ABI, where the virtual destructor takes
// one slot (the scalar deleting destructor); other compilers on Windows give it two. There the
// interface declares that one slot itself, so every Windows build has the same six slots.
#if defined(_WIN32) && !defined(_MSC_VER)
#define NALORA_SCALAR_DELETING_SLOT 1
#else
#define NALORA_SCALAR_DELETING_SLOT 0
#endif

// The virtual slots are called across the library boundary: their order is fixed.
//   0 destructor, 1 Init, 2 Close, 3 ParseFrame, 4 GetWidth, 5 GetHeight
class IVideoStreamParser {
public:
#if NALORA_SCALAR_DELETING_SLOT
    // Slot 0 as Microsoft's compiler fills it for a virtual destructor: destroys the object,
    // frees it as well when bit 0 of nFlags is set, and returns its address.
    virtual void* ScalarDeletingDestructor(unsigned int nFlags) = 0;
#else
    virtual ~IVideoStreamParser() {}
#endif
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

#if NALORA_SCALAR_DELETING_SLOT
protected:
    // Not virtual here (slot 0 stands for it): a parser is never deleted through this type.
    ~IVideoStreamParser() = default;
#endif
};

// "H264" in memory order, 'H' in the lowest byte.
constexpr std::uint32_t kFourccH264 = 0x34363248u;

extern "C" {
// A new H.264 parser for kFourccH264, null for every other value.
NALORA_API IVideoStreamParser* CreateVideoStreamParser(std::uint32_t fourcc);
// Destroys a parser made by CreateVideoStreamParser; null is ignored.
NALORA_API void DestroyVideoStreamParser(IVideoStreamParser* parser);
}

#endif  // NALORA_IVIDEOSTREAMPARSER_H
