// TranslateFileResult.h - the one mapping of file-layer results (VDS_ codes) into SDK results
// (KIVSDK_ codes) at the SDK boundary.
#ifndef VELMAR_TRANSLATEFILERESULT_H
#define VELMAR_TRANSLATEFILERESULT_H

#include <cstdint>

// VDS_OK -> 0; each VDS_E_ code -> its KIVSDK_E_ code; a positive value and any value outside
// the table (including the never-produced 0x80000004 and 0x80000005) -> KIVSDK_E_IO.
[[nodiscard]] std::int32_t TranslateFileResult(std::int32_t nCode) noexcept;

#endif  // VELMAR_TRANSLATEFILERESULT_H
