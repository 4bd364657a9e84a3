// PictureDecoding.cpp - one picture of a recording found and decoded with the media libraries.
#include "PictureDecoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "h264/AnnexB.h"
#include "walk/RecordSpan.h"

namespace tool {

namespace {

std::string PlaceText(const RecordPlace& place) {
    return "frame " + std::to_string(place.nFrame) + " record " + std::to_string(place.ulRecord);
}

}  // namespace

Result<std::unique_ptr<IPicture>> DecodeEntryPicture(CFrameWalker& walker, const Timeline& timeline,
                                                     std::size_t ulEntry, bool bKeyOnly) {
    const auto& entries = timeline.entries;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut)
        return Fail(FailureKind::kInput,
                    "no key picture at or before " + PlaceText(entries[ulEntry].place) + ": it cannot be decoded");
    std::size_t ulTarget = ulEntry;
    if (bKeyOnly) {
        ulTarget = cut->ulFirst;
        while (ulTarget < ulEntry && entries[ulTarget].nFrameType != KIVSDK_FRAME_KEY) ++ulTarget;
    }
    std::string strError;
    const std::unique_ptr<IPictureDecoder> pDecoder = OpenPictureDecoder(strError);
    if (!pDecoder) return Fail(FailureKind::kUnavailable, strError);
    IPictureDecoder& decoder = *pDecoder;
    decoder.Want(static_cast<std::int64_t>(ulTarget));
    std::vector<std::uint8_t> parameterSets;
    for (std::size_t i : cut->leadIn)
        WalkSpan(walker, {entries[i].place, entries[i].place}, [&](const RecordView& record) {
            parameterSets = ParameterSetsOf(record.payload);
            decoder.Send(parameterSets, -1, true);
        });
    // The walk delivers the records in timeline order: count them off from the cut's first.
    std::size_t ulNext = cut->ulFirst;
    const std::vector<std::string> problems =
        WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulTarget].place}, [&](const RecordView& record) {
            const std::size_t i = ulNext++;
            decoder.Send(record.payload, static_cast<std::int64_t>(i), i == ulTarget || !entries[i].bPicture);
        });
    decoder.Drain();
    std::unique_ptr<IPicture> pPicture = decoder.TakeWanted();
    if (!pPicture)
        return Fail(FailureKind::kInput, "the picture of " + PlaceText(entries[ulTarget].place) + " does not decode" +
                                             (problems.empty() ? std::string() : " (" + problems.front() + ")"));
    return pPicture;
}

std::size_t ShownEntry(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry) {
    const auto& entries = timeline.entries;
    if (!entries[ulEntry].bPicture) return ulEntry;
    const std::optional<Cut> cut = PlanCut(timeline, ulEntry, ulEntry);
    if (!cut) return ulEntry;
    std::size_t ulKey = cut->ulFirst;
    while (entries[ulKey].nFrameType != KIVSDK_FRAME_KEY) ++ulKey;
    std::size_t ulEnd = ulKey + 1;
    while (ulEnd < entries.size() && entries[ulEnd].nFrameType != KIVSDK_FRAME_KEY) ++ulEnd;

    const std::unique_ptr<IPictureOrderReader> pOrder = OpenPictureOrderReader();
    if (!pOrder) return ulEntry;
    const auto parse = [&](std::span<const std::uint8_t> annexB) { return pOrder->Next(annexB); };
    std::vector<std::uint8_t> parameterSets;
    for (std::size_t i : cut->leadIn)
        WalkSpan(walker, {entries[i].place, entries[i].place}, [&](const RecordView& record) {
            parameterSets = ParameterSetsOf(record.payload);
            parse(parameterSets);
        });
    // The group's pictures in decoding order with their order counts.
    std::vector<std::pair<int, std::size_t>> pictures;
    std::size_t ulNext = cut->ulFirst;
    WalkSpan(walker, {entries[cut->ulFirst].place, entries[ulEnd - 1].place}, [&](const RecordView& record) {
        const std::size_t i = ulNext++;
        const int nOrder = parse(record.payload);
        if (i >= ulKey && entries[i].bPicture) pictures.emplace_back(nOrder, i);
    });
    std::size_t ulRank = 0;
    while (ulRank < pictures.size() && pictures[ulRank].second != ulEntry) ++ulRank;
    if (ulRank == pictures.size()) return ulEntry;
    std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pictures[ulRank].second;
}

std::optional<PictureFormat> PictureFormatForPath(const std::string& strPath) {
    std::string strExtension = std::filesystem::path(strPath).extension().string();
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (strExtension == ".png") return PictureFormat::kPng;
    if (strExtension == ".jpg" || strExtension == ".jpeg") return PictureFormat::kJpeg;
    return std::nullopt;
}

}  // namespace tool
