// JsonOutput.h - JSON documents on an output stream.
//
// Texts from recordings are arbitrary bytes; every string is written as well-formed UTF-8
// (ill-formed bytes become U+FFFD), so the output is valid JSON for any input.
#ifndef VELMAR_TOOL_JSONOUTPUT_H
#define VELMAR_TOOL_JSONOUTPUT_H

#include <nlohmann/json.hpp>
#include <ostream>

namespace tool {

// Members keep the order in which they were added, so documents read like the text output.
using Json = nlohmann::ordered_json;

// The version of the documents' schemas (docs/schema/), MAJOR.MINOR, as the first member of
// every document: within a major version a field is never renamed or removed, a new minor
// version only adds fields.
inline constexpr const char* kJsonSchemaVersion = "1.0";

// Writes the document, with schema_version put first, indented by two spaces, with a line end.
void WriteJson(std::ostream& out, const Json& document);

// Writes a document too long to hold in memory: an object whose last member is an array
// written element by element. The constructor writes the leading members, Add() one element,
// Close() the end of the array, any trailing members and the end of the object. schema_version
// comes first, as in WriteJson. Elements are
// written one to a line, or indented over several lines with bIndentElements.
class CJsonArrayWriter {
public:
    CJsonArrayWriter(std::ostream& out, const Json& head, const char* pszArrayName, bool bIndentElements = false);
    void Add(const Json& element);
    // Members written after the array (such as totals known only at the end).
    void Close(const Json& tail = Json::object());

private:
    std::ostream& m_out;
    bool m_bIndentElements;
    bool m_bFirst = true;
};

}  // namespace tool

#endif  // VELMAR_TOOL_JSONOUTPUT_H
