// CAtomicOutputFileTest.cpp - the output file that appears whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CRecordingBuilder.h"
#include "files/CAtomicOutputFile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using tool::CAtomicOutputFile;
using fixtures::Bytes;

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
