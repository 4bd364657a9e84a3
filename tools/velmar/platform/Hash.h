// Hash.h - SHA-256 of bytes and of files, through the system's own cryptography library.
//
// POSIX builds use OpenSSL's libcrypto when pkg-config finds it, Windows builds CNG (bcrypt).
// A POSIX build without libcrypto still runs: HaveHashing() says false, and every hash gives
// the failure that says hashing is not built in.
#ifndef VELMAR_TOOL_HASH_H
#define VELMAR_TOOL_HASH_H

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Result.h"

namespace tool {

using Sha256Digest = std::array<std::uint8_t, 32>;

bool HaveHashing() noexcept;

// An incremental SHA-256. Create gives the failure when hashing is not built in; Finish the
// failure when the library refused any step, so that no digest of bytes not hashed is given.
class ISha256 {
public:
    virtual ~ISha256() = default;
    virtual void Update(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<Sha256Digest> Finish() = 0;  // once
};
Result<std::unique_ptr<ISha256>> CreateSha256();

// 64 lower-case hex digits.
std::string DigestHex(const Sha256Digest& digest);

// The SHA-256 of the whole file (its name in the process's narrow encoding), in hex, with the
// number of bytes read.
struct FileHash {
    std::string strHex;
    std::uint64_t ullBytes = 0;
};
Result<FileHash> HashFile(const std::string& strPath);

}  // namespace tool

#endif  // VELMAR_TOOL_HASH_H
