// CRecordingHandle.cpp - an open recording under an SDK handle.
#include "CRecordingHandle.h"

#include <filesystem>

#include "recovery/ErrorText.h"
#include "platform/NativePath.h"

namespace tool {

CRecordingHandle::CRecordingHandle(const std::string& strPath) : m_hFile(KivSDK_OpenFile(strPath.c_str())) {}

CRecordingHandle::~CRecordingHandle() {
    if (IsOpen()) KivSDK_CloseFile(m_hFile);
}

std::int32_t CRecordingHandle::FrameCount() const { return KivSDK_GetFrameNumber(m_hFile); }

std::int32_t CRecordingHandle::FormatSize(std::int32_t& lSize) const {
    // Offered no room, the call copies nothing: a block that does not fit is refused with
    // KIVSDK_E_INVALIDARG and its size, an absent one answers KIVSDK_OK and 0.
    std::uint8_t byProbe = 0;
    lSize = 0;
    const std::int32_t nResult = KivSDK_GetFormat(m_hFile, &byProbe, &lSize);
    if (nResult == KIVSDK_E_INVALIDARG && lSize > 0) return KIVSDK_OK;
    if (nResult != KIVSDK_OK) lSize = 0;
    return nResult;
}

std::int32_t CRecordingHandle::FileTime(std::uint32_t& dwStart, std::uint32_t& dwEnd) const {
    return KivSDK_GetFileTime(m_hFile, &dwStart, &dwEnd);
}

std::optional<std::uint64_t> OpenedFileLength(const CRecordingHandle& recording, const std::string& strPath) {
    if (!recording.IsOpen()) {
        ReportError(strPath, DescribeOpenFailure(strPath));
        return std::nullopt;
    }
    if (recording.FrameCount() == 0)
        if (auto damage = DescribeEmptyRecording(strPath)) {
            ReportError(strPath, *damage);
            return std::nullopt;
        }
    std::error_code ec;
    return std::filesystem::file_size(PathFromName(strPath), ec);
}

}  // namespace tool
