// CVDSFile over the POSIX platform: what the system's own failures become, on files that
// only POSIX systems have (a FIFO, /dev/full) and with the error numbers they leave.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "CRecordingBuilder.h"
#include "CVDSFile.h"

namespace {

TEST(CVDSFilePosix, OpenOfAPipeNeitherBlocksNorPasses) {
    fixtures::CTempDir dir;
    const std::string strFifo = dir.Path("fifo.vds");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    CVDSFile file;
    // No writer: the open must not wait for one; a pipe cannot seek, so it has no length.
    EXPECT_EQ(file.Open(strFifo.c_str()), VDS_E_IO);
    EXPECT_EQ(file.GetStreamCount(), -1);
}

TEST(CVDSFilePosix, CreateNamesTheSystemsCause) {
    fixtures::CTempDir dir;
    const struct {
        const char* pszCase;
        std::string strPath;
        std::int32_t nExpected;
        const char* pszText;
    } kRows[] = {
        {"missing folder", dir.Path("no-such-folder/x.vds"), VDS_E_BADFILE, "ERROR: File not found\n"},
        {"device without room", "/dev/full", VDS_E_IO, "ERROR: Disk full\n"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pszCase);
        CVDSFile file;
        EXPECT_EQ(file.Create(row.strPath.c_str(), 1, 2, 10, 1, 1, 1), row.nExpected);
        EXPECT_EQ(file.GetLastErrorText(), row.pszText);
        EXPECT_EQ(file.GetStreamCount(), -1);
    }
}

TEST(CVDSFilePosix, WritesOfAReaderReportTheErrorNumber) {
    fixtures::CTempDir dir;
    const std::string strPath = dir.Path("rec.vds");
    fixtures::WriteFile(strPath, fixtures::CRecordingBuilder::Valid(3).Build());
    CVDSFile file;
    ASSERT_EQ(file.Open(strPath.c_str()), VDS_OK);
    const std::uint8_t aby[4] = {1, 2, 3, 4};
    EXPECT_EQ(file.AppendData(0, 2, aby, 4), EBADF);
    EXPECT_EQ(file.WriteStreamInfo(0, aby, 4), EBADF);
}

}  // namespace
