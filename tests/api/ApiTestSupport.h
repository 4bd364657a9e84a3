// ApiTestSupport.h - small helpers for the tests of the SDK front: recordings on disk and an
// RAII handle, all through the public exports.
#ifndef VELMAR_TESTS_APITESTSUPPORT_H
#define VELMAR_TESTS_APITESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "CRecordingBuilder.h"
#include "kivsdk.h"

namespace apitest {

using fixtures::Bytes;

// An open recording, closed when the object goes (unless Close() was called already).
class CHandle {
public:
    explicit CHandle(const std::string& strPath) : m_hFile(KivSDK_OpenFile(strPath.c_str())) {}
    ~CHandle() {
        if (m_hFile != KIVSDK_INVALID_HANDLE) KivSDK_CloseFile(m_hFile);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    std::int64_t Get() const { return m_hFile; }
    std::int32_t Close() {
        const std::int32_t nResult = KivSDK_CloseFile(m_hFile);
        m_hFile = KIVSDK_INVALID_HANDLE;
        return nResult;
    }

private:
    std::int64_t m_hFile;
};

// Writes the builder's file into dir and returns its path.
inline std::string WriteRecording(const fixtures::CTempDir& dir, const fixtures::CRecordingBuilder& builder,
                                  const std::string& strName = "recording.vds") {
    const std::string strPath = dir.Path(strName);
    fixtures::WriteFile(strPath, builder.Build());
    return strPath;
}

// A one-stream recording whose frame 0 holds exactly these bytes.
inline fixtures::CRecordingBuilder OneFrame(const Bytes& frame) {
    fixtures::CRecordingBuilder builder;
    builder.SetFrame(0, 0, frame);
    return builder;
}

// The header and extension (64 + wExtSize bytes) and the payload of an encoded record.
inline Bytes HeadOf(const fixtures::FrameRecord& record) {
    const Bytes bytes = record.Encode();
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(record.payload.size()));
}

// A record with a payload of nSize bytes counting up from byFirst, and an extension area of
// nExt bytes (wExtSize nExt - 1; 0 for none).
inline fixtures::FrameRecord Record(int nSize, std::uint8_t byFirst, int nExt = 0) {
    fixtures::FrameRecord record;
    for (int i = 0; i < nSize; ++i) record.payload.push_back(static_cast<std::uint8_t>(byFirst + i));
    for (int i = 0; i < nExt; ++i) record.extArea.push_back(static_cast<std::uint8_t>(0xC0 + i));
    return record;
}

}  // namespace apitest

#endif  // VELMAR_TESTS_APITESTSUPPORT_H
