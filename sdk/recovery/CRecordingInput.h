// CRecordingInput.h - a recording read at offsets through the file layer's platform file,
// opened as CVDSFile::Open opens it (read access, shared with readers and writers). The probe,
// the survey and the rebuild all read one open input, so a recording is opened once for all.
#ifndef VELMAR_CRECORDINGINPUT_H
#define VELMAR_CRECORDINGINPUT_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace recovery {

class CRecordingInput {
public:
    [[nodiscard]] bool Open(const std::string& strPath) {
        m_pFile = platform::CreatePlatformFile();
        return m_pFile && m_pFile->Open(strPath.c_str(), platform::OpenMode::ReadShared) &&
               m_pFile->Seek(0, platform::SeekFrom::End) && m_pFile->GetPosition(m_ullLength);
    }
    // Exactly ulCount bytes from ullAt, or false (also for a stretch beyond the end).
    [[nodiscard]] bool ReadAt(std::uint64_t ullAt, void* pBuffer, std::size_t ulCount) {
        if (!m_pFile || ullAt > m_ullLength || ulCount > m_ullLength - ullAt || ulCount > UINT32_MAX) return false;
        std::uint32_t ulRead = 0;
        return m_pFile->Seek(static_cast<std::int64_t>(ullAt), platform::SeekFrom::Begin) &&
               m_pFile->Read(pBuffer, static_cast<std::uint32_t>(ulCount), ulRead) && ulRead == ulCount;
    }
    platform::IPlatformFile& File() { return *m_pFile; }
    std::uint64_t Length() const noexcept { return m_ullLength; }

private:
    std::unique_ptr<platform::IPlatformFile> m_pFile;
    std::uint64_t m_ullLength = 0;
};

}  // namespace recovery

#endif  // VELMAR_CRECORDINGINPUT_H
