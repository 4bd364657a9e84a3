// Counted.h - a count with its noun in the right number: "1 record", "2 records".
#ifndef VELMAR_TOOL_COUNTED_H
#define VELMAR_TOOL_COUNTED_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tool {

// The plural defaults to the singular with an "s".
inline std::string Counted(std::uint64_t ullCount, std::string_view singular, std::string_view plural = {}) {
    std::string strText = std::to_string(ullCount) + ' ';
    if (ullCount == 1) return strText.append(singular);
    return plural.empty() ? strText.append(singular).append("s") : strText.append(plural);
}

}  // namespace tool

#endif  // VELMAR_TOOL_COUNTED_H
