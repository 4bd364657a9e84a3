// BinaryStreamWin32.cpp - the C runtime's binary mode for a standard stream.
#include <fcntl.h>
#include <io.h>

#include "platform/BinaryStream.h"

namespace tool {

void SetBinaryMode(std::FILE* pStream) {
    std::fflush(pStream);
    _setmode(_fileno(pStream), _O_BINARY);
}

}  // namespace tool
