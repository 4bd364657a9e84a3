// PictureDecoding.h - one picture of a recording found and decoded with the media
// libraries (MediaLibraries.h).
//
// A picture is decoded from the key picture at or before it (TimeAddressing's cut, with the
// parameter sets it needs): at most one group of pictures is read and decoded, and of the
// pictures before the one wanted only those that others refer to.
#ifndef VELMAR_TOOL_MEDIA_PICTUREDECODING_H
#define VELMAR_TOOL_MEDIA_PICTUREDECODING_H

#include <functional>
#include <optional>
#include <string>

#include "Result.h"
#include "walk/CFrameWalker.h"
#include "MediaLibraries.h"
#include "time/TimeAddressing.h"

namespace tool {

// The entry of the key picture a cut to entry ulEntry starts at (the timeline classified
// there: ClassifyAround); nothing when there is none.
std::optional<std::size_t> KeyPictureEntry(const Timeline& timeline, std::size_t ulEntry);

// The picture of timeline entry ulEntry, or what went wrong. bKeyOnly decodes the key picture
// the cut starts at instead (KeyPictureEntry: one picture, for thumbnails).
Result<std::unique_ptr<IPicture>> DecodeEntryPicture(CFrameWalker& walker, const Timeline& timeline,
                                                     std::size_t ulEntry, bool bKeyOnly = false);

// The picture that shows in the place of entry ulEntry, decoded, and its entry. Records are
// stored in decoding order; with B pictures the pictures of a group (from a key picture to the
// next) show in the order of their picture order counts, which libavcodec's parser reads, and
// take the group's stamps in that order (as containers written by extract do). Without B
// pictures that is ulEntry. The group is walked once and its payloads are kept in memory for
// both the order and the decoding; prepare(shown) runs between the two (to classify around the
// picture found). The picture and any failure are those DecodeEntryPicture gives for it.
struct ShownPicture {
    std::size_t ulEntry = 0;
    std::unique_ptr<IPicture> pPicture;
};
Result<ShownPicture> DecodeShownPicture(CFrameWalker& walker, Timeline& timeline, std::size_t ulEntry,
                                        const std::function<void(std::size_t)>& prepare);

// The entry whose picture shows in the place of entry ulEntry (as DecodeShownPicture finds it),
// without decoding; ulEntry where the order cannot be read.
std::size_t ShownEntry(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry);
// The stamp the picture of entry ulEntry shows at: the inverse of ShownEntry.
std::int64_t ShownStamp(CFrameWalker& walker, const Timeline& timeline, std::size_t ulEntry);

// From the extension of strPath: .png, .jpg or .jpeg (case-insensitive).
std::optional<PictureFormat> PictureFormatForPath(const std::string& strPath);
// Refuses, with the cause on standard error, to let a command that writes pictures (strCommand:
// "velmar sheet") write strWhat ("the sheet") to strOutput when that is the recording strFile
// (through links too) or FFmpeg's libraries are missing: the exit status then, else nothing.
std::optional<ExitStatus> RefusePictureOutput(const std::string& strOutput, const std::string& strFile,
                                              const std::string& strCommand, const std::string& strWhat);

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_PICTUREDECODING_H
