// Win32ShareProbe.exe read|write <path>: opens the file from a second process, as another
// program would, through the platform seam (read: shared reading; write: create with no
// sharing), and reports the outcome as the exit code: 0 when the open succeeded, 100 + the
// failure cause otherwise, 2 for a bad command line. The file is closed again at once.
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

int main(int nArgs, char** ppszArgs) {
    if (nArgs != 3) {
        std::fprintf(stderr, "usage: %s read|write <path>\n", ppszArgs[0]);
        return 2;
    }
    platform::OpenMode mode;
    if (std::strcmp(ppszArgs[1], "read") == 0) {
        mode = platform::OpenMode::ReadShared;
    } else if (std::strcmp(ppszArgs[1], "write") == 0) {
        mode = platform::OpenMode::CreateExclusive;
    } else {
        std::fprintf(stderr, "unknown mode '%s'\n", ppszArgs[1]);
        return 2;
    }
    const std::unique_ptr<platform::IPlatformFile> pFile = platform::CreateNativeFile();
    if (!pFile) return 100 + platform::kCauseGeneric;
    if (!pFile->Open(ppszArgs[2], mode)) return 100 + pFile->LastCause();
    return pFile->Close() ? 0 : 100 + pFile->LastCause();
}
