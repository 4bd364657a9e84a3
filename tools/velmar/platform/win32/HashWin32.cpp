// HashWin32.cpp - SHA-256 through Windows' CNG (bcrypt.dll).
#include "platform/Hash.h"

#include <windows.h>
#include <bcrypt.h>

namespace tool {

namespace {

// SHA-256 over data fed in by any number of Update calls and read once with Finish. CreateSha256
// opens the provider, creates the hash from it and hands both handles to this class, which owns
// them until its destructor. Update returns nothing, so a piece that CNG refuses is remembered in
// m_bRefused and reported by Finish.
class CCngSha256 final : public ISha256 {
public:
    CCngSha256(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE hHash) : m_hAlgorithm(hAlgorithm), m_hHash(hHash) {}
    ~CCngSha256() override {
        // The hash goes first, while the provider it was created from is still open.
        BCryptDestroyHash(m_hHash);
        BCryptCloseAlgorithmProvider(m_hAlgorithm, 0);
    }
    CCngSha256(const CCngSha256&) = delete;
    CCngSha256& operator=(const CCngSha256&) = delete;
    void Update(std::span<const std::uint8_t> bytes) override {
        // BCryptHashData takes a ULONG count: feed large spans in pieces.
        while (!bytes.empty()) {
            // At most 1 GiB a piece, which fits a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            const std::size_t ulPiece = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
            if (BCryptHashData(m_hHash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(ulPiece), 0) != 0)
                m_bRefused = true;
            bytes = bytes.subspan(ulPiece);
        }
    }
    Result<Sha256Digest> Finish() override {
        Sha256Digest digest{};
        // Finishing ends the hash: CNG takes no more data on this handle.
        if (m_bRefused || BCryptFinishHash(m_hHash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
            return Fail(FailureKind::kUnavailable, "Windows failed to hash");
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE m_hAlgorithm;
    BCRYPT_HASH_HANDLE m_hHash;
    bool m_bRefused = false;
};

}  // namespace

bool HaveHashing() noexcept { return true; }

Result<std::unique_ptr<ISha256>> CreateSha256() {
    BCRYPT_ALG_HANDLE hAlgorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&hAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return Fail(FailureKind::kUnavailable, "Windows offers no SHA-256 provider");
    BCRYPT_HASH_HANDLE hHash = nullptr;
    if (BCryptCreateHash(hAlgorithm, &hHash, nullptr, 0, nullptr, 0, 0) != 0) {
        // No object owns hAlgorithm yet, so this path closes it itself.
        BCryptCloseAlgorithmProvider(hAlgorithm, 0);
        return Fail(FailureKind::kUnavailable, "Windows cannot create a SHA-256 hash");
    }
    return std::unique_ptr<ISha256>(std::make_unique<CCngSha256>(hAlgorithm, hHash));
}

}  // namespace tool
