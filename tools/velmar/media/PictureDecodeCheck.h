// PictureDecodeCheck.h - every picture of a recording through libavcodec's H.264 decoder, as
// verify --decode checks it.
//
// The records come in walking order, which is their decoding order. A record without a picture
// (parameter sets, SEI) goes in front of the next picture, as FFmpeg's reading of a raw stream
// joins them: every picture reaches the decoder after the parameter sets that last appeared
// before it, wherever that was. Each picture is tagged with its number in the walk; what comes
// out of the decoder is noted by tag and dropped at once. A picture that comes out with damage
// marked (parts concealed, a reference missing, slices broken) is damaged; one that has not come
// out once the decoder's delay has passed did not decode. Before the first key picture that is
// to be expected, and told apart: such a picture refers to pictures the recording does not hold.
// So may a picture decoded after the first key picture but shown before it (an open group's
// leading picture, which refers to the group before).
//
// Each picture found so is given the time it shows at, as every command gives a picture its
// time (TimeAddressing: a group's stamps handed out in showing order, coarse stamps spread).
// Memory stays bounded by the decoder's own pictures, the pictures of one group (from a key
// picture to the next) and the faults listed (at most kListedPictureFaults; the rest counted).
#ifndef VELMAR_TOOL_MEDIA_PICTUREDECODECHECK_H
#define VELMAR_TOOL_MEDIA_PICTUREDECODECHECK_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MediaLibraries.h"
#include "time/TimeZone.h"
#include "time/TimelineCheck.h"
#include "walk/CFrameWalker.h"
#include "walk/RecordSpan.h"

namespace tool {

inline constexpr std::size_t kListedPictureFaults = 100;

enum class PictureFaultKind {
    kDamaged,      // came out of the decoder with damage marked
    kUndecodable,  // never came out
    kBeforeKey,    // never came out, and comes before the first key picture (or shows before it)
};

struct PictureFault {
    PictureFaultKind kind = PictureFaultKind::kUndecodable;
    RecordPlace place;
    std::uint32_t ulOffset = 0;     // the record's byte offset in its frame
    std::uint32_t ulFaults = 0;     // PictureFaultBits, for kDamaged
    std::int64_t llShownMs = 0;     // the time the picture shows at
    std::optional<RecordPlace> firstKey;  // for kBeforeKey: the first key picture, if any
    bool bLeading = false;          // for kBeforeKey: decoded after the first key picture, shown before it
};

struct PictureDecodeResult {
    std::uint64_t ullPictures = 0;  // pictures given to the decoder
    std::uint64_t ullDecoded = 0;   // pictures that came out, whole or damaged
    std::vector<PictureFault> faults;  // in walking order, the first kListedPictureFaults
    std::uint64_t ullUnlisted = 0;     // faults found beyond those
};

class CPictureDecodeCheck {
public:
    // Null with the cause in strError (the media module missing, no H.264 decoder).
    static std::unique_ptr<CPictureDecodeCheck> Open(std::string& strError);

    // Every record of the walk in turn; ullRecord is its number in the walk, its place in the
    // stamps that Finish is given.
    void Add(const RecordView& record, std::uint64_t ullRecord);
    // Drains the decoder. records: every record of the walk with its stamp, in walking order.
    PictureDecodeResult Finish(const std::vector<StampedRecord>& records, std::int64_t llFrameIntervalMs);

private:
    struct Picture {
        RecordPlace place;
        std::uint32_t ulOffset = 0;
        std::uint64_t ullRecord = 0;       // number in the walk
        int nOrder = 0;                    // picture order count, as libavcodec's parser reads it
        bool bBeforeKey = false;
        bool bLeading = false;             // of the first key picture's group, shown before it
        bool bOut = false;                 // came out of the decoder
        bool bLost = false;                // the decoder's delay passed without it
        std::uint32_t ulFaults = 0;
        std::optional<std::uint64_t> shownRecord;  // whose stamp it shows at, once its group is whole
    };

    CPictureDecodeCheck(std::unique_ptr<IPictureDecoder> pDecoder, std::unique_ptr<IPictureOrderReader> pOrder);
    // Notes what came out of the decoder.
    void Collect();
    // Gives the pictures of the open group the stamps they show at.
    void CloseGroup();
    // Drops the oldest pictures that are done with, keeping their faults; bFinal: the decoder
    // is drained, so a picture that did not come out never will.
    void Retire(bool bFinal);

    std::unique_ptr<IPictureDecoder> m_pDecoder;
    std::unique_ptr<IPictureOrderReader> m_pOrder;
    std::vector<std::uint8_t> m_unit;   // records without a picture, waiting for the next picture
    std::deque<Picture> m_pictures;     // from the oldest not yet retired on, by tag
    std::uint64_t m_ullFirstTag = 0;    // the tag of m_pictures.front()
    std::size_t m_ulGroupStart = 0;     // where in m_pictures the open group begins
    std::optional<RecordPlace> m_firstKey;
    bool m_bFirstGroupClosed = false;
    PictureDecodeResult m_result;
    std::vector<std::uint64_t> m_shownRecords;  // of m_result.faults: whose stamp each shows at
};

// "picture-damaged", "picture-undecodable", "picture-before-key".
const char* PictureFaultKindName(PictureFaultKind kind);
// The fault in words, with the time the picture shows at ("the picture shown at 2024-03-01
// 08:00:00.360 UTC does not decode: nothing of it came out of the decoder").
std::string PictureFaultText(const PictureFault& fault, const TimeZone& zone = {});

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_PICTUREDECODECHECK_H
