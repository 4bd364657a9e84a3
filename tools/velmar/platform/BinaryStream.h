// BinaryStream.h - standard streams that pass bytes unchanged.
//
// Windows' C runtime opens the standard streams in text mode, which writes every LF as CR LF.
// Human-readable output and JSON keep that line convention; an H.264 stream on standard output
// and CSV rows (CR LF on every system, line breaks inside quoted texts) must not be touched.
#ifndef VELMAR_TOOL_BINARYSTREAM_H
#define VELMAR_TOOL_BINARYSTREAM_H

#include <cstdio>

namespace tool {

// Switches the stream to binary mode after flushing what it holds; nothing to do where the
// streams are binary already. Call before the first byte that must pass unchanged.
void SetBinaryMode(std::FILE* pStream);

}  // namespace tool

#endif  // VELMAR_TOOL_BINARYSTREAM_H
