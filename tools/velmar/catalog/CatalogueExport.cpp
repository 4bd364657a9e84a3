// CatalogueExport.cpp - the recordings of a source joined into one container.
#include "catalog/CatalogueExport.h"

#include <filesystem>
#include <optional>

#include "catalog/Catalogue.h"
#include "evidence/Manifest.h"
#include "h264/AnnexB.h"
#include "media/ContainerExport.h"
#include "platform/NativePath.h"
#include "recovery/ErrorText.h"
#include "time/TimeAddressing.h"
#include "walk/CFrameWalker.h"
#include "walk/CRecordingHandle.h"
#include "walk/RecordSpan.h"

namespace tool {

// Joins the recordings of one source over a time range into a single container file.
// FindInCatalogue names the files; each is opened, given a time line and a cut, and its records go
// through one callback that feeds both the manifest entry and the shared container. The container
// and the picture size seen so far live across all files, so stamps run on and a change of size is
// caught at a file boundary. The output is finished and let go before the manifest is written.
// Trouble with single files becomes a note where the export can go on, otherwise a failure.
Result<CatalogueExportSummary> ExportFromCatalogue(const CatalogueExportRequest& request) {
    const std::optional<ContainerFormat> format = ContainerFormatForPath(request.strOutput);
    // Annex B is a bare H.264 byte stream without time stamps, so it cannot hold records timed by
    // their own stamps.
    if (!format || *format == ContainerFormat::kAnnexB)
        return Fail(FailureKind::kUsage, request.strOutput + ": name the output .mp4, .mov, .mkv or .ts");
    if (auto unavailable = MediaLibrariesUnavailable(std::string("writing ") + ContainerFormatName(*format) + " files"))
        return Fail(FailureKind::kUnavailable, *unavailable);

    CatalogueQuery query;
    query.strSource = request.strSource;
    query.fromMs = request.llFromMs;
    query.toMs = request.llToMs;
    Result<std::vector<CatalogueHit>> hits = FindInCatalogue(request.strCatalogue, query);
    if (!hits) return hits.Error();
    CatalogueExportSummary summary;
    std::vector<std::string> paths;
    for (const CatalogueHit& hit : *hits) {
        // A file with several footage segments gives several hits. Only the last path kept is
        // compared, so this relies on the hits of one file following each other.
        if (hit.strKind != "footage" || (!paths.empty() && paths.back() == hit.strPath)) continue;
        if (!hit.frame) {
            summary.notes.push_back(hit.strFile + " is " + hit.strDiagnosis +
                                    ": it has no index to cut by and is left out (`velmar recover` rebuilds it)");
            continue;
        }
        paths.push_back(hit.strPath);
    }
    if (paths.empty())
        return Fail(FailureKind::kInput, "source " + request.strSource + " has no footage in the range");

    // Stays empty when no separate subtitle file is wanted; the checks and the manifest below take
    // empty to mean none.
    const std::string strSidecar =
        request.bNoSubtitles || ContainerCarriesText(*format) ? "" : SidecarPathFor(request.strOutput);
    std::error_code error;
    for (const std::string& strPath : paths) {
        // Compares the files themselves rather than their spelling, so a link or another form of
        // the path is caught too. It has to run before the container is opened on that name. An
        // output that does not exist yet simply compares as different.
        if (std::filesystem::equivalent(PathFromName(strPath), PathFromName(request.strOutput), error))
            return Fail(FailureKind::kUsage, request.strOutput + ": is one of the recordings read");
        if (!strSidecar.empty() && std::filesystem::equivalent(PathFromName(strPath), PathFromName(strSidecar), error))
            return Fail(FailureKind::kUsage, strSidecar + ": is one of the recordings read, and the subtitles would go "
                                                          "there: name the output otherwise, or give --no-subtitles");
    }

    std::optional<CContainerExport> container;
    std::vector<CManifestInput> inputs;
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    Status written;
    for (const std::string& strPath : paths) {
        CRecordingHandle recording(strPath);
        if (!recording.IsOpen()) return Fail(FailureKind::kInput, strPath + ": " + DescribeOpenFailure(strPath));
        std::error_code lengthError;
        const std::uint64_t ullLength = std::filesystem::file_size(PathFromName(strPath), lengthError);
        if (lengthError) return Fail(FailureKind::kInput, strPath + ": " + lengthError.message());
        Timeline timeline = ReadTimeline(strPath, recording, ullLength, nullptr);
        for (const std::string& strProblem : timeline.problems) summary.notes.push_back(strPath + ": " + strProblem);
        const auto range = FindRange(timeline, request.llFromMs, request.llToMs);
        if (!range) continue;
        const std::optional<Cut> cut = PlanCut(timeline, range->first, range->second);
        if (!cut) {
            summary.notes.push_back(strPath + ": no key picture in the range, left out");
            continue;
        }
        // Opened only at the first file that has a cut, because the frame interval comes from that
        // file's time line. When no file gets this far, container stays empty and the check after
        // the loop reports it.
        if (!container) {
            container.emplace(request.strOutput, *format, timeline.llFrameIntervalMs);
            if (!request.bNoSubtitles) container->ShowTime(request.zone, strSidecar);
        }
        // The reference points into the vector and holds only until the next emplace_back, which
        // comes with the next file.
        CManifestInput& used = inputs.emplace_back(strPath);
        CFrameWalker walker(recording, ullLength, /*bClassify=*/true);
        std::optional<std::string> sizeChange;
        const auto visit = [&](const RecordView& record) {
            // After a failed write or a size change the remaining records of the walk pass through
            // here without effect.
            if (!written || sizeChange || record.payload.empty()) return;
            // Only picture records that state a width are compared. Since size outlives the file,
            // a 1920x1080 recording followed by a 1280x720 one stops at the first such picture of
            // the second.
            if (record.nFrameType != KIVSDK_FRAME_NONE && record.lWidth > 0) {
                const std::pair<std::int32_t, std::int32_t> here{record.lWidth, record.lHeight};
                if (size && *size != here) {
                    sizeChange = "the picture size changes from " + std::to_string(size->first) + "x" +
                                 std::to_string(size->second) + " to " + std::to_string(here.first) + "x" +
                                 std::to_string(here.second) + " at " + strPath + " frame " + std::to_string(record.nFrame) +
                                 ": a container holds one size, export the stretches apart";
                    return;
                }
                size = here;
            }
            used.Take(record);
            written = container->Take(record);
        };
        std::vector<std::uint8_t> parameterSets;
        // Each lead-in record is walked alone, as a span whose two ends are the same, and only its
        // parameter sets are passed on. With the frame type set to none the copy skips the size
        // comparison, and a record without parameter sets is dropped by the empty payload test in
        // visit.
        for (std::size_t i : cut->leadIn) {
            const RecordPlace& place = timeline.entries[i].place;
            WalkSpan(walker, {place, place}, [&](const RecordView& record) {
                parameterSets = ParameterSetsOf(record.payload);
                RecordView sets = record;
                sets.payload = parameterSets;
                sets.nFrameType = KIVSDK_FRAME_NONE;
                visit(sets);
            });
        }
        const RecordSpan span{timeline.entries[cut->ulFirst].place, timeline.entries[cut->ulLast].place};
        for (std::string& strProblem : WalkSpan(walker, span, visit)) summary.notes.push_back(strPath + ": " + strProblem);
        const auto removeOutput = [&] {
            // The container goes first, as Windows normally refuses to delete a file that is still
            // open.
            container.reset();
            std::error_code ignored;
            std::filesystem::remove(PathFromName(request.strOutput), ignored);
        };
        if (sizeChange) {
            removeOutput();
            return Fail(FailureKind::kInput, *sizeChange);
        }
        if (!written) {
            removeOutput();
            return Fail(FailureKind::kOutput, request.strOutput + ": " + written.Error().strText);
        }
        summary.files.push_back(strPath);
    }
    if (!container) return Fail(FailureKind::kInput, "source " + request.strSource + " has no key picture in the range");
    written = container->Finish();
    // The figures have to be taken before the reset below destroys the container.
    summary.ullPictures = container->Pictures();
    summary.llFirstMs = container->FirstStampMs().value_or(0);
    summary.llLastMs = container->LastStampMs();
    summary.ullCues = container->Cues();
    summary.strSidecar = strSidecar;
    container.reset();
    if (!written) {
        std::filesystem::remove(PathFromName(request.strOutput), error);
        return Fail(FailureKind::kOutput, request.strOutput + ": " + written.Error().strText);
    }
    std::vector<std::string> sidecars;
    if (!strSidecar.empty()) sidecars.push_back(strSidecar);
    if (Status manifest = WriteManifest(request.strOutput, inputs, sidecars); !manifest) {
        // A manifest that is merely unavailable costs a note and the export still succeeds; other
        // manifest failures are returned.
        if (manifest.Error().kind != FailureKind::kUnavailable) return manifest.Error();
        summary.notes.push_back("no manifest written: " + manifest.Error().strText);
    }
    return summary;
}

}  // namespace tool
