// ExitStatus.h - the tool's process exit statuses.
#ifndef VELMAR_TOOL_EXITSTATUS_H
#define VELMAR_TOOL_EXITSTATUS_H

namespace tool {

enum class ExitStatus : int {
    kSuccess = 0,     // done; for verify: the recording is clean
    kFailure = 1,     // the work failed, or a recording's problems were found
    kUsage = 2,       // the command line asks for something that cannot be done
    kCannotOpen = 2,  // verify: the recording cannot be opened at all
};

constexpr int ToProcessStatus(ExitStatus status) noexcept { return static_cast<int>(status); }

}  // namespace tool

#endif  // VELMAR_TOOL_EXITSTATUS_H
