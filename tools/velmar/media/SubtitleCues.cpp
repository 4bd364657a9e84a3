// SubtitleCues.cpp - cues of the recorder's clock and the records' text items.
#include "media/SubtitleCues.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/CAtomicOutputFile.h"
#include "output/TextEscape.h"
#include "platform/NativePath.h"
#include "time/TimeText.h"
#include "time/TimelineCheck.h"

namespace tool {

namespace {

// A line of a cue: texts come from files, and a line end or other control character in one
// would end the cue early in an SRT file or show as garbage.
std::string CueLine(const std::string& strText) {
    std::string strLine = ToValidUtf8(strText);
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and turn into spaces.
    for (char& ch : strLine)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    return strLine;
}

// Rounds down for negative stamps too: -1 gives -1 and -1000 gives -1, while 0 gives 0. Plain
// division would put -999 to 999 into one second.
std::int64_t SecondOf(std::int64_t llStampMs) noexcept {
    return llStampMs >= 0 ? llStampMs / 1000 : -((-llStampMs + 999) / 1000);
}

std::string SrtTime(std::int64_t llMs) {
    // SRT has no negative times, so these become zero. 3661042 gives 01:01:01,042.
    const std::int64_t llAt = std::max<std::int64_t>(0, llMs);
    char szText[48];
    std::snprintf(szText, sizeof szText, "%02" PRId64 ":%02d:%02d,%03d", llAt / 3600000,
                  static_cast<int>(llAt / 60000 % 60), static_cast<int>(llAt / 1000 % 60), static_cast<int>(llAt % 1000));
    return szText;
}

}  // namespace

CSubtitleCues::CSubtitleCues(TimeZone zone, std::int64_t llFrameIntervalMs, std::int64_t llMaxGapMs)
    : m_zone(std::move(zone)),
      m_llIntervalMs(std::max<std::int64_t>(1, llFrameIntervalMs)),
      m_llMaxGapMs(std::max<std::int64_t>(1, llMaxGapMs)) {}

std::optional<SubtitleCue> CSubtitleCues::Add(std::int64_t llTimeMs, std::int64_t llStampMs,
                                              const std::vector<std::string>& texts) {
    std::optional<SubtitleCue> ended;
    if (m_open) {
        // Measured from the last picture, not from the cue's start, so a long cue is no gap.
        const bool bGap = llTimeMs - m_llLastTimeMs > m_llMaxGapMs;
        if (!bGap && SecondOf(llStampMs) == m_llOpenSecond && texts == m_openTexts) {
            m_llLastTimeMs = std::max(m_llLastTimeMs, llTimeMs);
            return std::nullopt;
        }
        ended = std::move(m_open);
        // Without a gap the cue runs up to the new picture, leaving no hole. After one, with the
        // last picture at 5000 and an interval of 40, it ends at 5040.
        ended->llEndMs = bGap ? m_llLastTimeMs + m_llIntervalMs : llTimeMs;
        ended->llEndMs = std::max(ended->llEndMs, ended->llStartMs + 1);
    }
    SubtitleCue cue;
    // Keeps cues from overlapping: two pictures at 1000 with different texts give 1000 to 1001 and
    // a start at 1001.
    cue.llStartMs = ended ? std::max(llTimeMs, ended->llEndMs) : llTimeMs;
    cue.strText = FormatIsoTime(llStampMs, m_zone);
    for (const std::string& strItem : texts)
        if (!strItem.empty()) cue.strText += "\n" + CueLine(strItem);
    m_open = std::move(cue);
    m_llOpenSecond = SecondOf(llStampMs);
    // The texts are kept as they came, since Add compares them with unprocessed ones.
    m_openTexts = texts;
    m_llLastTimeMs = std::max(llTimeMs, m_open->llStartMs);
    return ended;
}

std::optional<SubtitleCue> CSubtitleCues::Finish() {
    if (!m_open) return std::nullopt;
    SubtitleCue ended = std::move(*m_open);
    // A second call then returns nothing, and a later Add starts afresh.
    m_open.reset();
    ended.llEndMs = std::max(m_llLastTimeMs + m_llIntervalMs, ended.llStartMs + 1);
    return ended;
}

std::string SrtCue(std::uint64_t ullNumber, const SubtitleCue& cue) {
    return std::to_string(ullNumber) + "\n" + SrtTime(cue.llStartMs) + " --> " + SrtTime(cue.llEndMs) + "\n" +
           cue.strText + "\n\n";
}

std::string SidecarPathFor(const std::string& strOutput) {
    std::filesystem::path path = PathFromName(strOutput);
    // Replacing the extension here would give the output's own name, and the cues would overwrite
    // it.
    if (NameFromPath(path.extension()) == ".srt") return strOutput + ".srt";
    return NameFromPath(path.replace_extension(".srt"));
}

CSrtSidecar::CSrtSidecar(std::string strPath, TimeZone zone, std::int64_t llFrameIntervalMs)
    : m_strPath(std::move(strPath)), m_cues(std::move(zone), llFrameIntervalMs, DefaultMaxGapMs(llFrameIntervalMs)) {}

// The count goes up first, so numbering starts at 1.
void CSrtSidecar::Append(const SubtitleCue& cue) { m_strSrt += SrtCue(++m_ullCues, cue); }

void CSrtSidecar::Add(std::int64_t llTimeMs, std::int64_t llStampMs, const std::vector<std::string>& texts) {
    if (auto ended = m_cues.Add(llTimeMs, llStampMs, texts)) Append(*ended);
}

Status CSrtSidecar::Finish() {
    // The last cue is still open until now and would otherwise be missing from the file.
    if (auto ended = m_cues.Finish()) Append(*ended);
    const auto failed = [&](const std::string& strCause) {
        return Fail(FailureKind::kOutput, m_strPath + ": the subtitles cannot be written: " + strCause);
    };
    CAtomicOutputFile output(m_strPath);
    if (auto strCause = output.Begin()) return failed(*strCause);
    std::ofstream file(PathFromName(output.TemporaryPath()), std::ios::binary | std::ios::trunc);
    if (file) file.write(m_strSrt.data(), static_cast<std::streamsize>(m_strSrt.size()));
    // Closing writes out what is still buffered and sets the stream's error state if that fails.
    // The check therefore comes after it, and Commit only after the check.
    file.close();
    if (!file) return failed("writing failed");
    if (auto strCause = output.Commit()) return failed(*strCause);
    return {};
}

}  // namespace tool
