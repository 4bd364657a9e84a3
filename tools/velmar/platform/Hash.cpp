// Hash.cpp - the parts of hashing that do not depend on the library: hex and reading files.
#include "platform/Hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tool {

// Hashes a file in pieces through whichever ISha256 the build provides and gives the digest as hex
// text. Each byte yields its high half first, so 0xA3 becomes "a3".
std::string DigestHex(const Sha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    strHex.reserve(digest.size() * 2);
    for (std::uint8_t by : digest) {
        strHex += kDigits[by >> 4];
        strHex += kDigits[by & 15];
    }
    return strHex;
}

Result<FileHash> HashFile(const std::string& strPath) {
    Result<std::unique_ptr<ISha256>> hash = CreateSha256();
    // Asked for before the file is opened, so a build without hashing fails here with no file to
    // close.
    if (!hash) return hash.Error();
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile) return Fail(FailureKind::kInput, strPath + ": cannot be opened: " + std::strerror(errno));
    std::vector<std::uint8_t> buffer(1 << 20);
    FileHash result;
    for (;;) {
        const std::size_t ulRead = std::fread(buffer.data(), 1, buffer.size(), pFile);
        // A short read is hashed like a full one; zero ends the loop at the end of the file and on
        // an error alike.
        if (ulRead == 0) break;
        (*hash)->Update({buffer.data(), ulRead});
        result.ullBytes += ulRead;
    }
    // The error flag must be read before fclose, which ends the stream's life.
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bFailed) return Fail(FailureKind::kInput, strPath + ": a read failed");
    Result<Sha256Digest> digest = (*hash)->Finish();
    if (!digest) return Fail(digest.Error().kind, strPath + ": " + digest.Error().strText);
    result.strHex = DigestHex(*digest);
    return result;
}

}  // namespace tool
