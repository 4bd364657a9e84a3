// CsvOutput.h - rows of comma-separated values (RFC 4180).
#ifndef VELMAR_TOOL_CSVOUTPUT_H
#define VELMAR_TOOL_CSVOUTPUT_H

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The field as it goes into a row: quoted, with inner quotes doubled, when it holds a comma,
// a quote or a line break; ill-formed UTF-8 replaced by U+FFFD.
std::string CsvField(std::string_view field);
// Writes the fields as one row ending in a line end: LF, which a text-mode stream on Windows
// writes as CR LF.
void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace tool

#endif  // VELMAR_TOOL_CSVOUTPUT_H
