// JsonOutput.cpp - JSON documents on an output stream.
#include "JsonOutput.h"

namespace tool {

namespace {

std::string Dump(const Json& value, int nIndent) {
    return value.dump(nIndent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void WriteJson(std::ostream& out, const Json& document) {
    Json versioned{{"schema_version", kJsonSchemaVersion}};
    for (const auto& [strKey, value] : document.items()) versioned[strKey] = value;
    out << Dump(versioned, 2) << '\n';
}

CJsonArrayWriter::CJsonArrayWriter(std::ostream& out, const Json& head, const char* pszArrayName, bool bIndentElements)
    : m_out(out), m_bIndentElements(bIndentElements) {
    m_out << "{\n  \"schema_version\": " << Dump(kJsonSchemaVersion, -1) << ",\n";
    for (const auto& [strKey, value] : head.items()) m_out << "  " << Dump(strKey, -1) << ": " << Dump(value, -1) << ",\n";
    m_out << "  " << Dump(pszArrayName, -1) << ": [";
}

void CJsonArrayWriter::Add(const Json& element) {
    std::string strElement = Dump(element, m_bIndentElements ? 2 : -1);
    // Shift the element's lines under the array; line breaks inside strings are escaped, so
    // every raw one is a line of the layout.
    for (std::size_t ulAt = strElement.find('\n'); ulAt != std::string::npos; ulAt = strElement.find('\n', ulAt + 5))
        strElement.replace(ulAt, 1, "\n    ");
    m_out << (m_bFirst ? "\n    " : ",\n    ") << strElement;
    m_bFirst = false;
}

void CJsonArrayWriter::Close(const Json& tail) {
    m_out << (m_bFirst ? "]" : "\n  ]");
    for (const auto& [strKey, value] : tail.items()) m_out << ",\n  " << Dump(strKey, -1) << ": " << Dump(value, -1);
    m_out << "\n}\n";
}

}  // namespace tool
