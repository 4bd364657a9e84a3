// PictureDecoding.cpp - one picture of a recording found and decoded with the media libraries.
#include "PictureDecoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "files/SameFile.h"
#include "recovery/ErrorText.h"
#include "h264/AnnexB.h"
#include "walk/RecordSpan.h"

namespace tool {

namespace {

std::string PlaceText(const RecordPlace& place) {
    return "frame " + std::to_string(place.nFrame) + " record " + std::to_string(place.ulRecord);
}

// The parameter sets of the cut's lead-in, to go in front of its first record: sent apart,
// they would be an access unit without a picture.
std::vector<std::uint8_t> LeadInParameterSets(CFrameWalker& walker, const Timeline& timeline, const Cut& cut) {
    std::vector<std::uint8_t> parameterSets;
    // Each lead-in entry is walked as a span of one record, in the order the cut lists them, which
    // keeps the sets in that order too. An empty result tells the callers that the cut's first
    // record can go out as it is.
    for (std::size_t i : cut.leadIn)
        WalkSpan(walker, {timeline.entries[i].place, timeline.entries[i].place}, [&](const RecordView& record) {
            const std::vector<std::uint8_t> sets = ParameterSetsOf(record.payload);
            parameterSets.insert(parameterSets.end(), sets.begin(), sets.end());
        });
    return parameterSets;
}

}  // namespace

namespace {

// Steps over the cut's records in front of its key picture. The search stops at ulEntry, so the
// result stays between cut.ulFirst and ulEntry even when no entry before ulEntry is marked as a
// key picture.
std::size_t KeyPictureOfCut(const Timeline& timeline, const Cut& cut, std::size_t ulEntry) {
    std::size_t ulKey = cut.ulFirst;
    while (ulKey < ulEntry && timeline.entries[ulKey].nFrameType != KIVSDK_FRAME_KEY) ++ulKey;
    return ulKey;
}

}  // namespace

std::optional<std::size_t> KeyPictureEntry(const Timeline& timeline, std::size_t ulEntry) {
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut) return std::nullopt;
    return KeyPictureOfCut(timeline, *cut, ulEntry);
}

// Sends the cut's records up to the target to a new decoder, each tagged with its entry number,
// and takes what comes out under the target's tag. Problems of the walk matter only when no
// picture came out; the first of them then goes into the message.
Result<std::unique_ptr<IPicture>> DecodeEntryPicture(CFrameWalker& walker, const Timeline& timeline,
                                                     std::size_t ulEntry, bool bKeyOnly) {
    const auto& entries = timeline.entries;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut)
        return Fail(FailureKind::kInput,
                    "no key picture at or before " + PlaceText(entries[ulEntry].place) + ": it cannot be decoded");
    const std::size_t ulTarget = bKeyOnly ? KeyPictureOfCut(timeline, *cut, ulEntry) : ulEntry;
    std::string strError;
    const std::unique_ptr<IPictureDecoder> pDecoder = OpenPictureDecoder(strError);
    if (!pDecoder) return Fail(FailureKind::kUnavailable, strError);
    IPictureDecoder& decoder = *pDecoder;
    // The wanted tag is set before the first Send, since the picture may come out while records
    // are still being sent.
    decoder.Want(static_cast<std::int64_t>(ulTarget));
    std::vector<std::uint8_t> firstUnit = LeadInParameterSets(walker, timeline, *cut);
    // The walk delivers the records in timeline order: count them off from the cut's first.
    std::size_t ulNext = cut->ulFirst;
    const std::vector<std::string> problems =
        WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulTarget].place}, [&](const RecordView& record) {
            const std::size_t i = ulNext++;
            // Records without a picture are needed because they may carry parameter sets the
            // target relies on. Earlier pictures are passed as not needed, which lets the decoder
            // leave out those that no other picture refers to.
            const bool bNeeded = i == ulTarget || !entries[i].bPicture;
            if (i != cut->ulFirst || firstUnit.empty()) return decoder.Send(record.payload, static_cast<std::int64_t>(i), bNeeded);
            firstUnit.insert(firstUnit.end(), record.payload.begin(), record.payload.end());
            decoder.Send(firstUnit, static_cast<std::int64_t>(i), bNeeded);
        });
    // A decoder can hold pictures back to put them in showing order, and the target is the last
    // record sent, so it may come out only during the drain. TakeWanted has to come after it.
    decoder.Drain();
    std::unique_ptr<IPicture> pPicture = decoder.TakeWanted();
    if (!pPicture)
        return Fail(FailureKind::kInput, "the picture of " + PlaceText(entries[ulTarget].place) + " does not decode" +
                                             (problems.empty() ? std::string() : " (" + problems.front() + ")"));
    return pPicture;
}

namespace {

// A group of pictures read in one walk: the lead-in's parameter sets, then every record
// delivered from the cut's first entry on, with the frames whose walk ended early.
struct GroupBytes {
    std::vector<std::uint8_t> leadInSets;
    // The payloads are copies because they are used after the walk has ended, first for the order
    // counts and then for the decoding.
    std::vector<std::pair<RecordPlace, std::vector<std::uint8_t>>> records;
    std::vector<std::pair<std::int32_t, std::string>> problems;  // frame, problem
};

// Walks whole frames and keeps what lies inside the span, as the first and last frames may hold
// other records too. Going frame by frame lets each problem be stored with its frame number, in
// ascending order.
GroupBytes ReadGroup(CFrameWalker& walker, const Timeline& timeline, const Cut& cut, std::size_t ulLast) {
    GroupBytes group;
    group.leadInSets = LeadInParameterSets(walker, timeline, cut);
    const RecordSpan span{timeline.entries[cut.ulFirst].place, timeline.entries[ulLast].place};
    for (std::int32_t nFrame = span.first.nFrame; nFrame <= span.last.nFrame; ++nFrame) {
        const FrameResult result = walker.WalkFrame(nFrame, [&](const RecordView& record) {
            const RecordPlace place{record.nFrame, record.ulRecord};
            if (span.Holds(place))
                group.records.emplace_back(place, std::vector<std::uint8_t>(record.payload.begin(), record.payload.end()));
        });
        if (std::string strProblem = FrameProblemText(nFrame, result); !strProblem.empty())
            group.problems.emplace_back(nFrame, std::move(strProblem));
    }
    return group;
}

// The records of the group from entry ulFirst on and inside span, each with its entry, the
// lead-in's parameter sets in front of the first: the access units a decoder or parser takes.
template <class Visit>
void ForEachUnit(const GroupBytes& group, const RecordSpan& span, std::size_t ulFirst, const Visit& visit) {
    // Entry numbers are counted, not looked up, so span has to start at the place of entry
    // ulFirst. Records outside the span are skipped without being counted. With ulFirst 10, the
    // units come as 10, 11, 12 and so on.
    std::size_t ulNext = ulFirst;
    // A copy for each call: the group stays unchanged, and a second pass gets the sets in front of
    // its first record again.
    std::vector<std::uint8_t> firstUnit = group.leadInSets;
    for (const auto& [place, payload] : group.records) {
        if (!span.Holds(place)) continue;
        const std::size_t i = ulNext++;
        if (i != ulFirst || firstUnit.empty()) {
            visit(i, std::span<const std::uint8_t>(payload));
            continue;
        }
        firstUnit.insert(firstUnit.end(), payload.begin(), payload.end());
        // This view points into a buffer local to the call, so visit must not keep it.
        visit(i, std::span<const std::uint8_t>(firstUnit));
    }
}

}  // namespace

// Reads the group around ulEntry once, finds which of its pictures takes ulEntry's position in
// showing order, and decodes that one from the bytes in memory. Where there is no cut or no order
// reader, or the cut has changed, it falls back to decodeAlone. On each of these paths prepare
// runs once, before the decoding.
Result<ShownPicture> DecodeShownPicture(CFrameWalker& walker, Timeline& timeline, std::size_t ulEntry,
                                        const std::function<void(std::size_t)>& prepare) {
    // A reference to the timeline's own list, so that changes made by prepare are seen by the code
    // after it.
    const auto& entries = timeline.entries;
    const auto decodeAlone = [&](std::size_t ulShown) -> Result<ShownPicture> {
        Result<std::unique_ptr<IPicture>> decoded = DecodeEntryPicture(walker, timeline, ulShown);
        if (!decoded) return decoded.Error();
        return ShownPicture{ulShown, std::move(*decoded)};
    };
    const std::optional<Cut> cut = entries[ulEntry].bPicture ? PlanCut(timeline, ulEntry, ulEntry) : std::nullopt;
    if (!cut) {
        prepare(ulEntry);
        return decodeAlone(ulEntry);
    }
    // The loop has no bound of its own: it relies on the cut holding a key picture from ulFirst
    // on.
    std::size_t ulKey = cut->ulFirst;
    while (entries[ulKey].nFrameType != KIVSDK_FRAME_KEY) ++ulKey;
    // One past the group's last entry: the next key picture, or the end of the timeline. With key
    // pictures at entries 10 and 22, the group is 10 to 21.
    std::size_t ulEnd = ulKey + 1;
    while (ulEnd < entries.size() && entries[ulEnd].nFrameType != KIVSDK_FRAME_KEY) ++ulEnd;
    const std::unique_ptr<IPictureOrderReader> pOrder = OpenPictureOrderReader();
    if (!pOrder) {
        prepare(ulEntry);
        return decodeAlone(ulEntry);
    }

    const GroupBytes group = ReadGroup(walker, timeline, *cut, ulEnd - 1);
    // The group's pictures in decoding order with their order counts.
    std::vector<std::pair<int, std::size_t>> pictures;
    const RecordSpan groupSpan{entries[cut->ulFirst].place, entries[ulEnd - 1].place};
    ForEachUnit(group, groupSpan, cut->ulFirst, [&](std::size_t i, std::span<const std::uint8_t> unit) {
        // Every unit goes through the parser in decoding order, including those whose count is not
        // kept, because reading a picture's count depends on the parameter sets before it.
        const int nOrder = pOrder->Next(unit);
        if (i >= ulKey && entries[i].bPicture) pictures.emplace_back(nOrder, i);
    });
    std::size_t ulShown = ulEntry;
    std::size_t ulRank = 0;
    while (ulRank < pictures.size() && pictures[ulRank].second != ulEntry) ++ulRank;
    // The position of ulEntry in decoding order is looked up before sorting, then read again in
    // showing order. Entries 10, 11, 12, 13 with counts 0, 6, 2, 4 sort to 10, 12, 13, 11, so
    // entry 11 at position 1 gives 12. Equal counts keep their decoding order. If the walk did not
    // deliver ulEntry, it stands for itself.
    if (ulRank != pictures.size()) {
        std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ulShown = pictures[ulRank].second;
    }

    // The picture shown, decoded from the bytes read: its cut is the group's unless preparing
    // it changed what the cut needs, which then takes a walk of its own.
    prepare(ulShown);
    // The cut is planned again because prepare may have changed frame types. The bytes in memory
    // serve only if the lead-in and the first entry are still the same.
    const std::optional<Cut> shownCut = PlanCut(timeline, ulShown, ulShown);
    if (!shownCut || shownCut->leadIn != cut->leadIn || shownCut->ulFirst != cut->ulFirst || ulShown >= ulEnd)
        return decodeAlone(ulShown);
    std::string strError;
    const std::unique_ptr<IPictureDecoder> pDecoder = OpenPictureDecoder(strError);
    if (!pDecoder) return Fail(FailureKind::kUnavailable, strError);
    IPictureDecoder& decoder = *pDecoder;
    decoder.Want(static_cast<std::int64_t>(ulShown));
    // Ends at the picture shown, since what follows it in decoding order is not needed to decode
    // it.
    const RecordSpan span{entries[cut->ulFirst].place, entries[ulShown].place};
    ForEachUnit(group, span, cut->ulFirst, [&](std::size_t i, std::span<const std::uint8_t> unit) {
        decoder.Send(unit, static_cast<std::int64_t>(i), i == ulShown || !entries[i].bPicture);
    });
    decoder.Drain();
    std::unique_ptr<IPicture> pPicture = decoder.TakeWanted();
    if (!pPicture) {
        // The first problem of the frames the decoding needed, as a walk of them would give it.
        std::string strProblem;
        // Problems are in frame order, so the first match is the earliest. With the picture in
        // frame 7, a problem of frame 9 is passed over.
        for (const auto& [nFrame, strText] : group.problems)
            if (nFrame <= span.last.nFrame) {
                strProblem = strText;
                break;
            }
        return Fail(FailureKind::kInput, "the picture of " + PlaceText(entries[ulShown].place) + " does not decode" +
                                             (strProblem.empty() ? std::string() : " (" + strProblem + ")"));
    }
    return ShownPicture{ulShown, std::move(pPicture)};
}

namespace {

// The pictures of the group (a key picture to the next) that holds entry ulEntry, in decoding
// order, with their showing ranks; and where ulEntry is among them. Nothing when the entry
// holds no picture or the order cannot be read.
struct ShowingGroup {
    std::vector<std::size_t> pictures;
    std::vector<std::size_t> ranks;
    std::size_t ulAt = 0;
};

// Finds the same group as DecodeShownPicture but keeps no payloads, as only the order is wanted.
std::optional<ShowingGroup> GroupOf(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry) {
    const auto& entries = timeline.entries;
    if (!entries[ulEntry].bPicture) return std::nullopt;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut) return std::nullopt;
    std::size_t ulKey = cut->ulFirst;
    while (entries[ulKey].nFrameType != KIVSDK_FRAME_KEY) ++ulKey;
    std::size_t ulEnd = ulKey + 1;
    while (ulEnd < entries.size() && entries[ulEnd].nFrameType != KIVSDK_FRAME_KEY) ++ulEnd;
    const std::unique_ptr<IPictureOrderReader> pOrder = OpenPictureOrderReader();
    if (!pOrder) return std::nullopt;
    std::vector<std::uint8_t> firstUnit = LeadInParameterSets(walker, timeline, *cut);
    ShowingGroup group;
    std::vector<int> orders;
    std::size_t ulNext = cut->ulFirst;
    WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulEnd - 1].place}, [&](const RecordView& record) {
        const std::size_t i = ulNext++;
        if (i == cut->ulFirst && !firstUnit.empty())
            firstUnit.insert(firstUnit.end(), record.payload.begin(), record.payload.end());
        // The first record is read with the lead-in's sets in front of it, the others straight
        // from the walk.
        const int nOrder = pOrder->Next(i == cut->ulFirst && !firstUnit.empty() ? std::span<const std::uint8_t>(firstUnit)
                                                                                 : record.payload);
        if (i >= ulKey && entries[i].bPicture) {
            group.pictures.push_back(i);
            orders.push_back(nOrder);
        }
    });
    // The walk may end before it delivers ulEntry; the callers then use the entry itself.
    const auto it = std::find(group.pictures.begin(), group.pictures.end(), ulEntry);
    if (it == group.pictures.end()) return std::nullopt;
    group.ulAt = static_cast<std::size_t>(it - group.pictures.begin());
    // ranks[j] is the showing position of the j-th picture in decoding order: counts 0, 6, 2, 4
    // give 0, 3, 1, 2.
    group.ranks = ShowingRanks(orders);
    return group;
}

}  // namespace

std::size_t ShownEntry(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry) {
    const std::optional<ShowingGroup> group = GroupOf(walker, timeline, ulEntry);
    if (!group) return ulEntry;
    // Looks for the picture whose rank equals ulEntry's decoding position. With ranks 0, 3, 1, 2
    // and ulAt 1, that is j = 2.
    for (std::size_t j = 0; j < group->ranks.size(); ++j)
        if (group->ranks[j] == group->ulAt) return group->pictures[j];
    return ulEntry;
}

std::int64_t ShownStamp(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry) {
    const std::optional<ShowingGroup> group = GroupOf(walker, timeline, ulEntry);
    // The other direction: the picture's own rank picks the entry whose stamp it takes. With ranks
    // 0, 3, 1, 2, the picture at 1 takes the stamp of the entry at 3.
    const std::size_t ulShownAt = group ? group->pictures[group->ranks[group->ulAt]] : ulEntry;
    return timeline.entries[ulShownAt].llStampMs;
}

std::optional<PictureFormat> PictureFormatForPath(const std::string& strPath) {
    std::string strExtension = std::filesystem::path(strPath).extension().string();
    // tolower is undefined for negative values other than EOF, so each character passes through
    // unsigned char.
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (strExtension == ".png") return PictureFormat::kPng;
    if (strExtension == ".jpg" || strExtension == ".jpeg") return PictureFormat::kJpeg;
    return std::nullopt;
}

std::optional<ExitStatus> RefusePictureOutput(const std::string& strOutput, const std::string& strFile,
                                              const std::string& strCommand, const std::string& strWhat) {
    // Has to run before the output is opened for writing. This check comes first, so a clash with
    // the recording is reported even when the libraries are missing too.
    if (IsSameFile(strOutput, strFile)) {
        ReportError(strOutput, "is the recording: writing " + strWhat + " would destroy the frames being read");
        return ExitStatus::kFailure;
    }
    if (auto unavailable = MediaLibrariesUnavailable(strCommand)) {
        ReportError(*unavailable);
        return ExitStatus::kFailure;
    }
    return std::nullopt;
}

}  // namespace tool
