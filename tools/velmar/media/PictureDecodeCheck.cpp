// PictureDecodeCheck.cpp - every picture of a recording through libavcodec's H.264 decoder.
#include "PictureDecodeCheck.h"

#include "h264/AnnexB.h"
#include "time/TimeAddressing.h"
#include "time/TimeText.h"

namespace tool {

namespace {

// Pictures the decoder may still hold back: H.264 reorders at most 16, and the decoder runs on
// one thread. A picture sent this many pictures ago that has not come out never will.
constexpr std::uint64_t kDecoderDelay = 64;
// Bytes of records without a picture kept for the next picture; more go to the decoder alone.
constexpr std::size_t kMaxWaitingBytes = std::size_t{16} << 20;

}  // namespace

// Needs both a decoder that lists every picture and an order reader. The decoder has opened by
// then, so the module is loaded and a null order reader is put down to memory.
std::unique_ptr<CPictureDecodeCheck> CPictureDecodeCheck::Open(std::string& strError) {
    std::unique_ptr<IPictureDecoder> pDecoder = OpenPictureDecoder(strError, DecoderUse::kEveryPicture);
    if (!pDecoder) return nullptr;
    std::unique_ptr<IPictureOrderReader> pOrder = OpenPictureOrderReader();
    if (!pOrder) {
        strError = "out of memory";
        return nullptr;
    }
    return std::unique_ptr<CPictureDecodeCheck>(new CPictureDecodeCheck(std::move(pDecoder), std::move(pOrder)));
}

CPictureDecodeCheck::CPictureDecodeCheck(std::unique_ptr<IPictureDecoder> pDecoder,
                                         std::unique_ptr<IPictureOrderReader> pOrder)
    : m_pDecoder(std::move(pDecoder)), m_pOrder(std::move(pOrder)) {}

// Takes the records in decoding order. Payloads gather in m_unit until one brings a slice; the
// whole unit then goes to the order reader and the decoder as one picture, so whatever came in
// between, such as parameter sets, precedes the slices that need it.
void CPictureDecodeCheck::Add(const RecordView& record, std::uint64_t ullRecord) {
    m_unit.insert(m_unit.end(), record.payload.begin(), record.payload.end());
    if (!HasSliceNalUnit(record.payload)) {
        if (m_unit.size() > kMaxWaitingBytes) {
            // The order reader sees these bytes too, though its result is unused, so that both
            // readers get the same stream. Tag -1 marks a unit that stands for no picture.
            m_pOrder->Next(m_unit);
            m_pDecoder->Send(m_unit, -1, true);
            m_unit.clear();
            Collect();
        }
        return;
    }
    const RecordPlace place{record.nFrame, record.ulRecord};
    if (record.nFrameType == KIVSDK_FRAME_KEY) {
        // The old group is closed before the key picture is added, so the key becomes the first
        // entry of the new one. m_firstKey is set before bBeforeKey is read below, so the first
        // key does not count as coming before itself.
        CloseGroup();
        m_ulGroupStart = m_pictures.size();
        if (!m_firstKey) m_firstKey = place;
    }
    Picture picture;
    picture.place = place;
    picture.ulOffset = record.ulOffset;
    picture.ullRecord = ullRecord;
    picture.nOrder = m_pOrder->Next(m_unit);
    picture.bBeforeKey = !m_firstKey;
    m_pictures.push_back(picture);
    ++m_result.ullPictures;
    // A tag is m_ullFirstTag plus the index in m_pictures: with first tag 100 and five pictures
    // held, the newest gets 104.
    m_pDecoder->Send(m_unit, static_cast<std::int64_t>(m_ullFirstTag + m_pictures.size() - 1), true);
    m_unit.clear();
    Collect();
    Retire(/*bFinal=*/false);
}

void CPictureDecodeCheck::Collect() {
    for (const DecodedPicture& out : m_pDecoder->TakeDecoded()) {
        if (out.llTag < 0) continue;
        const auto ullTag = static_cast<std::uint64_t>(out.llTag);
        // Passes over tags of pictures already retired from the front, and tags that were not
        // handed out.
        if (ullTag < m_ullFirstTag || ullTag - m_ullFirstTag >= m_pictures.size()) continue;
        Picture& picture = m_pictures[static_cast<std::size_t>(ullTag - m_ullFirstTag)];
        // A tag that comes out twice counts once, and the faults of its first appearance stand.
        if (picture.bOut) continue;
        picture.bOut = true;
        picture.ulFaults = out.ulFaults;
        ++m_result.ullDecoded;
    }
}

// Settles which record's stamp each picture of the group shows at, which can be done only once the
// group is complete. Retire waits for shownRecord, so no picture leaves the queue before this has
// run for it.
void CPictureDecodeCheck::CloseGroup() {
    const std::size_t ulCount = m_pictures.size() - m_ulGroupStart;
    if (ulCount == 0) return;
    // Before the first key picture no group: each picture keeps its own stamp.
    if (m_pictures[m_ulGroupStart].bBeforeKey) {
        for (std::size_t i = m_ulGroupStart; i < m_pictures.size(); ++i) m_pictures[i].shownRecord = m_pictures[i].ullRecord;
        return;
    }
    std::vector<int> orders(ulCount);
    for (std::size_t i = 0; i < ulCount; ++i) orders[i] = m_pictures[m_ulGroupStart + i].nOrder;
    const std::vector<std::size_t> ranks = ShowingRanks(orders);
    for (std::size_t i = 0; i < ulCount; ++i) {
        Picture& picture = m_pictures[m_ulGroupStart + i];
        // Stamps follow the stored order, pictures the showing order, so a picture takes the stamp
        // of the record at its rank. With ranks 0, 2, 1 the second picture gets the third record's
        // stamp and the third picture the second's.
        picture.shownRecord = m_pictures[m_ulGroupStart + ranks[i]].ullRecord;
        // In the first key group only, a picture ranked before the key itself is leading: ranks 2,
        // 0, 1 make the second and third pictures leading. In later groups such pictures can refer
        // to the group before.
        picture.bLeading = !m_bFirstGroupClosed && ranks[i] < ranks[0];
    }
    m_bFirstGroupClosed = true;
}

// Removes finished pictures from the front, strictly in order, and records a fault for each lost
// or damaged one. A picture still awaited holds back those behind it.
void CPictureDecodeCheck::Retire(bool bFinal) {
    while (!m_pictures.empty()) {
        const Picture& picture = m_pictures.front();
        if (!picture.shownRecord) break;  // its group is still open
        // The front picture is given up once more than kDecoderDelay pictures are queued, that is,
        // when at least 64 were sent after it, or at the end of the stream.
        const bool bLost = !picture.bOut && (bFinal || m_pictures.size() > kDecoderDelay);
        if (!picture.bOut && !bLost) break;
        if (bLost || picture.ulFaults != 0) {
            // The list is capped at kListedPictureFaults; further faults are only counted.
            if (m_result.faults.size() == kListedPictureFaults) {
                ++m_result.ullUnlisted;
            } else {
                PictureFault fault;
                fault.kind = !bLost                                    ? PictureFaultKind::kDamaged
                             : picture.bBeforeKey || picture.bLeading ? PictureFaultKind::kBeforeKey
                                                                       : PictureFaultKind::kUndecodable;
                fault.bLeading = picture.bLeading;
                fault.place = picture.place;
                fault.ulOffset = picture.ulOffset;
                fault.ulFaults = picture.ulFaults;
                m_result.faults.push_back(fault);
                // Grows in step with faults: Finish pairs the two by index.
                m_shownRecords.push_back(*picture.shownRecord);
            }
        }
        m_pictures.pop_front();
        // Moves with pop_front so that tag minus m_ullFirstTag stays the index; m_ulGroupStart is
        // an index as well and shifts down for the same reason.
        ++m_ullFirstTag;
        if (m_ulGroupStart > 0) --m_ulGroupStart;
    }
}

// Call it once, after the last Add: it drains the decoder and moves the result out. The records
// must be numbered as the ullRecord values given to Add, since those index the stamps here.
PictureDecodeResult CPictureDecodeCheck::Finish(const std::vector<StampedRecord>& records, std::int64_t llFrameIntervalMs) {
    if (!m_unit.empty()) m_pDecoder->Send(m_unit, -1, true);
    m_unit.clear();
    m_pDecoder->Drain();
    Collect();
    CloseGroup();
    // Puts the last group behind the start index, as Add does at a key picture, before the final
    // Retire empties the queue.
    m_ulGroupStart = m_pictures.size();
    Retire(/*bFinal=*/true);
    // The stamps as the time line spreads them, for the times the pictures show at.
    std::vector<std::int64_t> stamps;
    stamps.reserve(records.size());
    for (const StampedRecord& record : records) stamps.push_back(record.llStampMs);
    // The resolution is worked out from the stamps as stored, because arguments are evaluated
    // before the call changes them.
    SpreadCoarseStamps(stamps, llFrameIntervalMs, CoarseStampResolutionMs(stamps, llFrameIntervalMs));
    for (std::size_t i = 0; i < m_result.faults.size(); ++i) {
        PictureFault& fault = m_result.faults[i];
        fault.llShownMs = m_shownRecords[i] < stamps.size() ? stamps[m_shownRecords[i]] : 0;
        // Stays empty when the recording had no key picture, which PictureFaultText words
        // differently.
        if (fault.kind == PictureFaultKind::kBeforeKey) fault.firstKey = m_firstKey;
    }
    return std::move(m_result);
}

const char* PictureFaultKindName(PictureFaultKind kind) {
    switch (kind) {
    case PictureFaultKind::kDamaged: return "picture-damaged";
    case PictureFaultKind::kUndecodable: return "picture-undecodable";
    case PictureFaultKind::kBeforeKey: return "picture-before-key";
    }
    return "picture";
}

std::string PictureFaultText(const PictureFault& fault, const TimeZone& zone) {
    const std::string strPicture = "the picture shown at " + FormatMoment(fault.llShownMs, zone);
    switch (fault.kind) {
    case PictureFaultKind::kDamaged: {
        std::string strWhat;
        // Joins the texts of the set bits with "; ", in the order of the calls below rather than
        // of the bits: slices lost comes before concealed.
        const auto add = [&](std::uint32_t ulBit, const char* pszText) {
            if (fault.ulFaults & ulBit) strWhat += (strWhat.empty() ? "" : "; ") + std::string(pszText);
        };
        add(kPictureBitstreamInvalid, "its slices break the H.264 syntax");
        add(kPictureSlicesLost, "slices of it could not be decoded");
        add(kPictureConcealed, "parts of it were lost and filled in from around them");
        add(kPictureReferenceMissing, "a picture it refers to is missing");
        add(kPictureCorrupt, "the decoder marks it corrupt");
        return strPicture + " decodes damaged: " + strWhat;
    }
    case PictureFaultKind::kUndecodable:
        return strPicture + " does not decode: nothing of it came out of the decoder";
    case PictureFaultKind::kBeforeKey: break;
    }
    if (!fault.firstKey) return strPicture + " does not decode: the recording holds no key picture to decode from";
    return strPicture + " does not decode: it " + (fault.bLeading ? "shows" : "comes") +
           " before the first key picture (frame " + std::to_string(fault.firstKey->nFrame) + " record " +
           std::to_string(fault.firstKey->ulRecord) + ") and refers to pictures the recording does not hold";
}

}  // namespace tool
