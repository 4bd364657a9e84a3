// CsvOutput.cpp - rows of comma-separated values (RFC 4180).
#include "CsvOutput.h"

#include "TextEscape.h"

namespace tool {

// Turns fields into one comma-separated row: WriteCsvRow() passes each through CsvField(), which
// repairs the UTF-8 first and adds quotes only where the field needs them.
std::string CsvField(std::string_view field) {
    std::string strField = ToValidUtf8(field);
    if (strField.find_first_of(",\"\r\n") == std::string::npos) return strField;
    std::string strQuoted = "\"";
    for (char ch : strField) {
        // The extra quote goes first: a"b becomes "a""b".
        if (ch == '"') strQuoted += '"';
        strQuoted += ch;
    }
    strQuoted += '"';
    return strQuoted;
}

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out << ',';
        out << CsvField(fields[i]);
    }
    out << '\n';
}

}  // namespace tool
