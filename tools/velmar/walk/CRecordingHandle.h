// CRecordingHandle.h - an open recording under an SDK handle, closed when the object goes.
#ifndef VELMAR_TOOL_CRECORDINGHANDLE_H
#define VELMAR_TOOL_CRECORDINGHANDLE_H

#include <cstdint>
#include <optional>
#include <string>

#include "kivsdk.h"

namespace tool {

class CRecordingHandle {
public:
    // Opens the recording; IsOpen() tells whether that worked (the SDK gives no cause).
    explicit CRecordingHandle(const std::string& strPath);
    CRecordingHandle(const CRecordingHandle&) = delete;
    CRecordingHandle& operator=(const CRecordingHandle&) = delete;
    ~CRecordingHandle();

    bool IsOpen() const noexcept { return m_hFile != KIVSDK_INVALID_HANDLE; }
    std::int64_t Handle() const noexcept { return m_hFile; }

    // The frame count (negative values as the SDK reports them).
    std::int32_t FrameCount() const;
    // The size of stream 0's format block (0 when there is none); KIVSDK_OK or the SDK code.
    std::int32_t FormatSize(std::int32_t& lSize) const;
    std::int32_t FileTime(std::uint32_t& dwStart, std::uint32_t& dwEnd) const;

private:
    std::int64_t m_hFile;
};

// The size in bytes of the recording at strPath, opened as recording (as std::filesystem gives
// it, all bits set when it cannot be read); when it is not open, nothing, after reporting why
// on standard error in the words verify uses.
std::optional<std::uint64_t> OpenedFileLength(const CRecordingHandle& recording, const std::string& strPath);

}  // namespace tool

#endif  // VELMAR_TOOL_CRECORDINGHANDLE_H
