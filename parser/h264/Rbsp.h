// Rbsp.h - the RBSP copy of a NAL unit (ITU-T H.264 7.3.1, 7.4.1).
#ifndef NALORA_H264_RBSP_H
#define NALORA_H264_RBSP_H

#include <cstddef>
#include <cstdint>
#include <span>

// Zero bytes appended after every RBSP copy: reads up to 64 bits past a set's end yield 0.
inline constexpr std::size_t kRbspZeroTail = 8;

// Copies nal into out, dropping every emulation_prevention_three_byte (a 0x03 that follows two
// 0x00 bytes). Writes at most out.size() bytes and returns how many it wrote; an out at least
// as large as nal always receives the whole RBSP. Appends nothing.
std::size_t CopyRbsp(std::span<const std::uint8_t> nal, std::span<std::uint8_t> out) noexcept;

#endif  // NALORA_H264_RBSP_H
