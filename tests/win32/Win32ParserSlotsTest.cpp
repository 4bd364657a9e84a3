// The parser's virtual table as a host built in Microsoft's C++ ABI sees it: six slots, the
// destructor first (one slot), called here by number through plain thiscall function pointers
// on an object made by Nalora.dll, without the interface's declarations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "H264Writer.h"
#include "IVideoStreamParser.h"

namespace {

static_assert(NALORA_SCALAR_DELETING_SLOT, "the interface declares slot 0 itself on this build");

// Member functions are thiscall on 32-bit x86 (the object in ECX, the callee pops the rest);
// x64 has one convention, the object being the first argument. (GCC notes that the
// convention is given to plain functions here, which is the point.)
#if defined(__i386__)
#pragma GCC diagnostic ignored "-Wattributes"
#define VELMAR_THISCALL __attribute__((thiscall))
#else
#define VELMAR_THISCALL
#endif

typedef void*(VELMAR_THISCALL* PFN_Slot0Destructor)(void* pThis, unsigned int nFlags);
typedef bool(VELMAR_THISCALL* PFN_Slot1Init)(void* pThis);
typedef void(VELMAR_THISCALL* PFN_Slot2Close)(void* pThis);
typedef bool(VELMAR_THISCALL* PFN_Slot3ParseFrame)(void* pThis, const std::uint8_t* pbyData, std::uint32_t dwSize,
                                                   bool* pbKeyFrame, bool* pbNoPicture);
typedef std::int32_t(VELMAR_THISCALL* PFN_Slot4GetWidth)(void* pThis);
typedef std::int32_t(VELMAR_THISCALL* PFN_Slot5GetHeight)(void* pThis);

// The table pointer is the object's first word.
void* const* TableOf(void* pObject) { return *static_cast<void* const* const*>(pObject); }

template <class Fn>
Fn Slot(void* pObject, int nSlot) {
    return reinterpret_cast<Fn>(TableOf(pObject)[nSlot]);
}

TEST(Win32ParserSlots, SlotsInTheFixedOrder) {
    void* pParser = CreateVideoStreamParser(kFourccH264);
    ASSERT_NE(pParser, nullptr);

    EXPECT_EQ(Slot<PFN_Slot4GetWidth>(pParser, 4)(pParser), 0);
    EXPECT_EQ(Slot<PFN_Slot5GetHeight>(pParser, 5)(pParser), 0);
    ASSERT_TRUE(Slot<PFN_Slot1Init>(pParser, 1)(pParser));

    // 80 x 45 macroblocks: 1280 x 720.
    h264test::Bytes payload = h264test::PictureSps(80, 45);
    for (const h264test::Bytes& part : {h264test::PicturePps(), h264test::IdrSlice()})
        payload.insert(payload.end(), part.begin(), part.end());
    bool bKeyFrame = false;
    bool bNoPicture = false;
    EXPECT_TRUE(Slot<PFN_Slot3ParseFrame>(pParser, 3)(pParser, payload.data(), static_cast<std::uint32_t>(payload.size()),
                                                      &bKeyFrame, &bNoPicture));
    EXPECT_TRUE(bKeyFrame);
    EXPECT_FALSE(bNoPicture);
    EXPECT_EQ(Slot<PFN_Slot4GetWidth>(pParser, 4)(pParser), 1280);
    EXPECT_EQ(Slot<PFN_Slot5GetHeight>(pParser, 5)(pParser), 720);

    Slot<PFN_Slot2Close>(pParser, 2)(pParser);
    EXPECT_EQ(Slot<PFN_Slot4GetWidth>(pParser, 4)(pParser), 0) << "Close releases the parameter sets";

    // A Microsoft-built host's `delete pParser`: destroy and free, the address comes back.
    EXPECT_EQ(Slot<PFN_Slot0Destructor>(pParser, 0)(pParser, 1u), pParser);
}

// Flag 0 destroys without freeing (an explicit destructor call): the block stays the caller's.
// Nalora allocates with the C runtime's malloc, so the block can be freed here.
TEST(Win32ParserSlots, SlotZeroWithoutTheFreeBitOnlyDestroys) {
    void* pParser = CreateVideoStreamParser(kFourccH264);
    ASSERT_NE(pParser, nullptr);
    ASSERT_TRUE(Slot<PFN_Slot1Init>(pParser, 1)(pParser));
    EXPECT_EQ(Slot<PFN_Slot0Destructor>(pParser, 0)(pParser, 0u), pParser);
    std::free(pParser);
}

}  // namespace
