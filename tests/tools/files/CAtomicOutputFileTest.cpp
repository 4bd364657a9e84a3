// CAtomicOutputFileTest.cpp - the atomic output file: the target touched only by the commit,
// targets that are no regular file, names at the folder's limit and a read-only target.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "CRecordingBuilder.h"
#include "files/CAtomicOutputFile.h"

namespace {

using fixtures::Bytes;
using tool::CAtomicOutputFile;
namespace fs = std::filesystem;

// Begin, the content written to the temporary file, Commit; the first cause on the way.
std::optional<std::string> WriteWhole(CAtomicOutputFile& output, const Bytes& content) {
    if (auto strCause = output.Begin()) return strCause;
    fixtures::WriteFile(output.TemporaryPath(), content);
    return output.Commit();
}

bool IsUtf8(const std::string& strText) {
    for (std::size_t i = 0; i < strText.size();) {
        const auto by = static_cast<unsigned char>(strText[i]);
        const std::size_t ulLength = by < 0x80 ? 1 : (by >> 5) == 6 ? 2 : (by >> 4) == 14 ? 3 : (by >> 3) == 30 ? 4 : 0;
        if (ulLength == 0 || i + ulLength > strText.size()) return false;
        for (std::size_t k = 1; k < ulLength; ++k)
            if ((static_cast<unsigned char>(strText[i + k]) & 0xC0) != 0x80) return false;
        i += ulLength;
    }
    return true;
}

TEST(AtomicOutputFile, NamesUpToTheFoldersLimitGetATemporaryNameWithinIt) {
#if defined(_WIN32)
    // Windows limits the whole path to 260 characters unless long paths are enabled, far below
    // a folder's name limit: the cut of the temporary name is the POSIX case.
    GTEST_SKIP() << "names at the folder's limit exceed MAX_PATH here";
#endif
    fixtures::CTempDir dir;
    const std::string strEuro = "\xE2\x82\xAC";  // three bytes, one character
    std::string strEuros;
    while (strEuros.size() + strEuro.size() <= 251) strEuros += strEuro;
    const struct {
        const char* pszCase;
        std::string strName;
    } kRows[] = {
        {"a short name", "out.vds"},
        {"a name that fits with the whole suffix", std::string(220, 'a') + ".vds"},
        {"244 bytes", std::string(240, 'b') + ".vds"},
        {"255 bytes, the usual limit", std::string(251, 'c') + ".vds"},
        {"multi-byte characters up to the limit", strEuros + ".vds"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        const std::string strTarget = dir.Path(row.strName);
        CAtomicOutputFile output(strTarget);
        ASSERT_EQ(output.Begin(), std::nullopt);
        const fs::path temporary = output.TemporaryPath();
        EXPECT_EQ(temporary.parent_path(), fs::path(strTarget).parent_path()) << "beside the target";
        const std::string strTemporaryName = temporary.filename().string();
        EXPECT_LE(strTemporaryName.size(), 255u);
        EXPECT_TRUE(IsUtf8(strTemporaryName)) << "cut inside a character";
        EXPECT_NE(strTemporaryName.find(".velmar-tmp-"), std::string::npos);
        if (row.strName.size() <= 220) {
            EXPECT_EQ(strTemporaryName.rfind(row.strName + ".velmar-tmp-", 0), 0u);
        }
        fixtures::WriteFile(output.TemporaryPath(), Bytes{1, 2, 3});
        ASSERT_EQ(output.Commit(), std::nullopt);
        EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{1, 2, 3}));
        EXPECT_FALSE(fs::exists(temporary));
    }
}

#if !defined(_WIN32)
TEST(AtomicOutputFile, AReadOnlyTargetIsReplacedAndKeepsItsMode) {
    fixtures::CTempDir dir;
    // A user without the right to write the target (root has every right: the child gives
    // them up), in a folder open to every user.
    const std::string strFolder = dir.Path("shared");
    ASSERT_TRUE(fs::create_directory(strFolder));
    fs::permissions(strFolder, fs::perms::all);
    const std::string strTarget = strFolder + "/out.vds";
    const Bytes old{9, 9}, content{1, 2, 3, 4};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        fixtures::WriteFile(strTarget, old);
        if (chmod(strTarget.c_str(), 0444) != 0) _exit(11);
        CAtomicOutputFile output(strTarget);
        if (WriteWhole(output, content)) _exit(12);
        _exit(0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_NE(WEXITSTATUS(nStatus), 10) << "could not become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "12: the read-only target was not replaced";
    EXPECT_EQ(fixtures::ReadFile(strTarget), content);
    struct stat st{};
    ASSERT_EQ(stat(strTarget.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(std::distance(fs::directory_iterator(strFolder), fs::directory_iterator{}), 1) << "a temporary file was left";
}
#endif

TEST(AtomicOutputFile, TheTargetIsTouchedOnlyByTheCommit) {
    fixtures::CTempDir dir;
    const std::string strTarget = dir.Path("target.vds");
    fixtures::WriteFile(strTarget, Bytes{1, 2, 3});
    {
        CAtomicOutputFile output(strTarget);
        ASSERT_FALSE(output.Begin());
        EXPECT_EQ(std::filesystem::path(output.TemporaryPath()).parent_path(), std::filesystem::path(strTarget).parent_path());
        fixtures::WriteFile(output.TemporaryPath(), Bytes{9});
        EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{1, 2, 3}));
    }  // not committed: only the temporary file goes
    EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);

    CAtomicOutputFile output(strTarget);
    ASSERT_FALSE(output.Begin());
    fixtures::WriteFile(output.TemporaryPath(), Bytes{7, 7});
    ASSERT_FALSE(output.Commit());
    EXPECT_EQ(fixtures::ReadFile(strTarget), (Bytes{7, 7}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);
}

TEST(AtomicOutputFile, ATargetThatIsNoRegularFileIsRefused) {
    fixtures::CTempDir dir;
    std::filesystem::create_directory(dir.Path("folder"));
    EXPECT_TRUE(CAtomicOutputFile(dir.Path("folder")).Begin());
#ifndef _WIN32
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    CAtomicOutputFile fifo(dir.Path("fifo"));
    const auto strCause = fifo.Begin();
    ASSERT_TRUE(strCause);
    EXPECT_NE(strCause->find("not a regular file"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
    // A link to a recording is followed: the link stays and the file it names is replaced.
    fixtures::WriteFile(dir.Path("real.vds"), Bytes{1});
    std::filesystem::create_symlink(dir.Path("real.vds"), dir.Path("link.vds"));
    CAtomicOutputFile link(dir.Path("link.vds"));
    ASSERT_FALSE(link.Begin());
    fixtures::WriteFile(link.TemporaryPath(), Bytes{2});
    ASSERT_FALSE(link.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.vds")));
    EXPECT_EQ(fixtures::ReadFile(dir.Path("real.vds")), Bytes{2});
#endif
}

}  // namespace
