// ContainerFormat.cpp - the files extract writes.
#include "ContainerFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/NativePath.h"

namespace tool {

namespace {

// Turns the names and extensions a user gives into a ContainerFormat, and a format back into its
// name. ContainerFormatForPath cuts an output path down to its extension and hands it to
// ContainerFormatByName, which compares it in lower case with the kNames table. An unknown name
// gives nullopt, so the caller decides what to report.
struct FormatName {
    const char* pszName;
    ContainerFormat format;
};
constexpr FormatName kNames[] = {{"h264", ContainerFormat::kAnnexB},  {"264", ContainerFormat::kAnnexB},
                                 {"mp4", ContainerFormat::kMp4},      {"m4v", ContainerFormat::kMp4},
                                 {"mkv", ContainerFormat::kMatroska}, {"ts", ContainerFormat::kMpegTs},
                                 {"m2ts", ContainerFormat::kMpegTs},  {"mts", ContainerFormat::kMpegTs},
                                 {"mov", ContainerFormat::kQuickTime}};

std::string Lower(std::string strText) {
    // tolower is undefined for negative values other than EOF, so each char goes in as unsigned
    // char.
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return strText;
}

}  // namespace

std::optional<ContainerFormat> ContainerFormatByName(const std::string& strName) {
    const std::string strLower = Lower(strName);
    for (const FormatName& name : kNames)
        if (strLower == name.pszName) return name.format;
    return std::nullopt;
}

const char* const kContainerExtensions = ".h264, .mp4, .mov, .mkv or .ts";

std::optional<ContainerFormat> ContainerFormatForPath(const std::string& strPath) {
    if (strPath == "-") return ContainerFormat::kAnnexB;
    std::string strExtension = NameFromPath(PathFromName(strPath).extension());
    if (strExtension.empty()) return ContainerFormat::kAnnexB;
    // The extension still has its dot, which substr(1) drops: "clip.MKV" gives ".MKV", then "MKV",
    // found as "mkv". A name ending in a bare dot leaves an empty string, which matches no entry.
    return ContainerFormatByName(strExtension.substr(1));
}

// Gives one name per format, so aliases fold together: "m2ts" is read as kMpegTs and comes back as
// "ts".
const char* ContainerFormatName(ContainerFormat format) {
    switch (format) {
    case ContainerFormat::kMp4: return "mp4";
    case ContainerFormat::kMatroska: return "mkv";
    case ContainerFormat::kMpegTs: return "ts";
    case ContainerFormat::kQuickTime: return "mov";
    case ContainerFormat::kAnnexB: break;
    }
    return "h264";
}

bool ContainerCarriesText(ContainerFormat format) noexcept {
    return format == ContainerFormat::kMp4 || format == ContainerFormat::kQuickTime ||
           format == ContainerFormat::kMatroska;
}

}  // namespace tool
