// NoMediaLibraries.cpp - stands in for FFmpeg's libraries in a build without them.
#include "MediaLibraries.h"

#include "ErrorText.h"
#include "SheetCommand.h"
#include "SnapshotCommand.h"

namespace tool {

// Answers each request with the not-built-in text and does no other work: the two openers return
// null with the text in strError, the two commands report it and return 1. Paths and options are
// ignored, so no file is created or opened.
std::unique_ptr<IContainerWriter> OpenContainerWriter(const std::string&, const ContainerStreamSetup& setup,
                                                      std::string& strError) {
    strError = NotBuiltInText(std::string("writing ") + ContainerFormatName(setup.format) + " files");
    return nullptr;
}

std::unique_ptr<IContainerReader> OpenContainerReader(const std::string&, std::string& strError) {
    strError = NotBuiltInText("reading containers");
    return nullptr;
}

int RunSnapshot(const SnapshotOptions&) {
    ReportError(NotBuiltInText("velmar snapshot"));
    return 1;
}

int RunSheet(const SheetOptions&) {
    ReportError(NotBuiltInText("velmar sheet"));
    return 1;
}

}  // namespace tool
