// VerifyCommand.h - velmar verify: checks a recording and reports every problem with its position.
#ifndef VELMAR_TOOL_VERIFYCOMMAND_H
#define VELMAR_TOOL_VERIFYCOMMAND_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tool {

struct VerifyOptions {
    std::string strFile;
    bool bJson = false;
    std::string strTz = "Z";  // the zone of the times printed
    std::optional<std::int64_t> maxGapMs;
    bool bAllowGaps = false;  // gaps are listed but are no problem
    std::string strManifest;  // --manifest: check an export manifest instead of a recording
    bool bDecode = false;     // --decode: every picture through the media module's decoder
};

ExitStatus RunVerify(const VerifyOptions& options);
// Hashes every file an export manifest names again (exit status 0: all unchanged, 1: some
// changed or gone, 2: the manifest cannot be read).
ExitStatus RunVerifyManifest(const std::string& strManifest, bool bJson);

// The subcommand for the table: its options on the command line, then RunVerify.
std::unique_ptr<ICommand> NewVerifyCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_VERIFYCOMMAND_H
