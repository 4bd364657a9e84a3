// BinaryStreamPosix.cpp - POSIX streams make no difference between text and binary.
#include "platform/BinaryStream.h"

namespace tool {

void SetBinaryMode(std::FILE* /*pStream*/) {}

}  // namespace tool
