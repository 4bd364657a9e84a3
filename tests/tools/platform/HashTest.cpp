// HashTest.cpp - SHA-256 against the published test vectors, in one piece and in many.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Hash.h"

namespace tool {
namespace {

// Feeds known inputs to the SHA-256 wrapper in pieces of a given size and compares the hex digest
// with the expected one, then does the same for a file on disk. HexOf makes one hasher per call
// and runs Update over the pieces before Finish. The piece size must not be zero, or its loop
// would not advance; empty input goes straight to Finish.
std::string HexOf(const std::string& strBytes, std::size_t ulPiece) {
    Result<std::unique_ptr<ISha256>> hash = CreateSha256();
    EXPECT_TRUE(hash);
    for (std::size_t i = 0; i < strBytes.size(); i += ulPiece) {
        const std::string strPart = strBytes.substr(i, ulPiece);
        (*hash)->Update({reinterpret_cast<const std::uint8_t*>(strPart.data()), strPart.size()});
    }
    Result<Sha256Digest> digest = (*hash)->Finish();
    EXPECT_TRUE(digest);
    // A failed digest becomes an empty string, which equals none of the expected values.
    return digest ? DigestHex(*digest) : std::string();
}

TEST(HashTest, KnownVectorsWholeAndInPieces) {
    if (!HaveHashing()) {
        EXPECT_FALSE(CreateSha256());
        GTEST_SKIP() << "built without a SHA-256 library";
    }
    const std::string strMillion(1000000, 'a');
    const struct {
        std::string strInput;
        const char* pszHex;
    } kCases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {strMillion, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : kCases)
        for (std::size_t ulPiece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}})
            EXPECT_EQ(HexOf(c.strInput, ulPiece), c.pszHex) << c.strInput.size() << " bytes";
}

TEST(HashTest, FileHashAndMissingFile) {
    if (!HaveHashing()) GTEST_SKIP() << "built without a SHA-256 library";
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "velmar_hash_test.bin";
    {
        // The inner scope closes the stream, so the bytes are on file before HashFile opens it.
        std::ofstream file(path, std::ios::binary);
        file << std::string(1000000, 'a');
    }
    Result<FileHash> hash = HashFile(path.string());
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->strHex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hash->ullBytes, 1000000u);
    // Removing the file makes the same path serve as the missing one.
    std::filesystem::remove(path);
    const Result<FileHash> missing = HashFile(path.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error().kind, FailureKind::kInput);
}

}  // namespace
}  // namespace tool
