// PictureRate.cpp - a picture rate as an exact fraction.
#include "PictureRate.h"

#include <cctype>
#include <numeric>

namespace tool {

namespace {

// Digits only, at most 18 of them, so the value fits 64 bits with room to scale.
bool ParseDigits(const std::string& strDigits, std::uint64_t& ullValue) {
    if (strDigits.empty() || strDigits.size() > 18) return false;
    ullValue = 0;
    for (char ch : strDigits) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        ullValue = ullValue * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return true;
}

}  // namespace

std::optional<PictureRate> ParsePictureRate(const std::string& strText) {
    // The rates of NTSC video are written rounded; what they mean is 1000/1001 of the whole rate.
    const std::pair<const char*, PictureRate> kNtscRates[] = {
        {"23.976", {24000, 1001}}, {"29.97", {30000, 1001}}, {"59.94", {60000, 1001}}, {"119.88", {120000, 1001}}};
    for (const auto& [pszText, rate] : kNtscRates)
        if (strText == pszText) return rate;
    std::uint64_t ullNum = 0;
    std::uint64_t ullDen = 1;
    if (const auto ulSlash = strText.find('/'); ulSlash != std::string::npos) {
        if (!ParseDigits(strText.substr(0, ulSlash), ullNum) || !ParseDigits(strText.substr(ulSlash + 1), ullDen))
            return std::nullopt;
    } else if (const auto ulDot = strText.find('.'); ulDot != std::string::npos) {
        const std::string strFraction = strText.substr(ulDot + 1);
        if (strFraction.size() > 9 || !ParseDigits(strText.substr(0, ulDot) + strFraction, ullNum)) return std::nullopt;
        for (std::size_t i = 0; i < strFraction.size(); ++i) ullDen *= 10;
    } else if (!ParseDigits(strText, ullNum)) {
        return std::nullopt;
    }
    if (ullNum == 0 || ullDen == 0) return std::nullopt;
    const std::uint64_t ullGcd = std::gcd(ullNum, ullDen);
    ullNum /= ullGcd;
    ullDen /= ullGcd;
    if (ullNum > UINT32_MAX || ullDen > UINT32_MAX || ullNum > 1000 * ullDen) return std::nullopt;
    return PictureRate{static_cast<std::uint32_t>(ullNum), static_cast<std::uint32_t>(ullDen)};
}

std::uint64_t PictureOffsetMs(const PictureRate& rate, std::uint64_t ullIndex) noexcept {
    // index * 1000 * den / num in parts that cannot wrap: whole rate periods first, then the
    // remainder (below num) times the quotient and the remainder of 1000 * den / num.
    const std::uint64_t ullNum = rate.dwNumerator;
    const std::uint64_t ullScaled = 1000 * std::uint64_t{rate.dwDenominator};
    const std::uint64_t ullWhole = ullIndex / ullNum;
    const std::uint64_t ullRest = ullIndex % ullNum;
    return ullWhole * ullScaled + ullRest * (ullScaled / ullNum) + ullRest * (ullScaled % ullNum) / ullNum;
}

}  // namespace tool
