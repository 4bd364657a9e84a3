// HashPosix.cpp - SHA-256 through OpenSSL's libcrypto (EVP), when the build found it.
#include "platform/Hash.h"

#if VELMAR_TOOL_WITH_LIBCRYPTO
#include <openssl/evp.h>
#endif

namespace tool {

#if VELMAR_TOOL_WITH_LIBCRYPTO

namespace {

// Feeds bytes to an OpenSSL digest context that the object owns and frees. CreateSha256 hands over
// a context already initialised for SHA-256, then come any number of Update calls and one Finish.
// Update cannot return a failure, so it records one in a flag that Finish turns into an error.
class CEvpSha256 final : public ISha256 {
public:
    explicit CEvpSha256(EVP_MD_CTX* pContext) : m_pContext(pContext) {}
    ~CEvpSha256() override { EVP_MD_CTX_free(m_pContext); }
    // A copy would free the same context a second time.
    CEvpSha256(const CEvpSha256&) = delete;
    CEvpSha256& operator=(const CEvpSha256&) = delete;
    void Update(std::span<const std::uint8_t> bytes) override {
        if (EVP_DigestUpdate(m_pContext, bytes.data(), bytes.size()) != 1) m_bRefused = true;
    }
    Result<Sha256Digest> Finish() override {
        Sha256Digest digest{};
        unsigned nLength = 0;
        // After a refused update the digest is not even computed, as it would leave out bytes.
        if (m_bRefused || EVP_DigestFinal_ex(m_pContext, digest.data(), &nLength) != 1 || nLength != digest.size())
            return Fail(FailureKind::kUnavailable, "libcrypto failed to hash");
        return digest;
    }

private:
    EVP_MD_CTX* m_pContext;
    // Once set it stays set, so a later successful update cannot hide the earlier failure.
    bool m_bRefused = false;
};

}  // namespace

bool HaveHashing() noexcept { return true; }

Result<std::unique_ptr<ISha256>> CreateSha256() {
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    if (!pContext) return Fail(FailureKind::kInput, "out of memory for a SHA-256 context");
    if (EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1) {
        // No object owns the context yet, so it has to be freed by hand.
        EVP_MD_CTX_free(pContext);
        return Fail(FailureKind::kUnavailable, "libcrypto offers no SHA-256");
    }
    return std::unique_ptr<ISha256>(std::make_unique<CEvpSha256>(pContext));
}

#else

bool HaveHashing() noexcept { return false; }

// HashFile passes this failure on before it touches the file.
Result<std::unique_ptr<ISha256>> CreateSha256() {
    return Fail(FailureKind::kUnavailable,
                "SHA-256 hashing is not built in (this velmar was built without OpenSSL's libcrypto)");
}

#endif

}  // namespace tool
