#include "h264/ScalingList.h"

namespace {

// scaling_list(scalingList, sizeOfScalingList, useDefaultScalingMatrixFlag), 7.3.2.1.1.1
void ReadScalingList(CBitReader& br, std::uint8_t* pbyList, std::size_t ulSize, bool& bUseDefault) noexcept {
    std::int64_t llLastScale = 8;
    std::int64_t llNextScale = 8;
    bUseDefault = false;
    for (std::size_t ulJ = 0; ulJ < ulSize; ++ulJ) {
        if (llNextScale != 0) {
            // delta_scale se(v); not range-limited here, so the sum is taken modulo 256 in 64
            // bits: whether it is 0 (which decides how many deltas follow) does not depend on
            // the sign convention of the remainder.
            const std::int64_t llDelta = br.ReadSe();
            llNextScale = ((llLastScale + llDelta + 256) % 256 + 256) % 256;
            bUseDefault = ulJ == 0 && llNextScale == 0;
        }
        const std::int64_t llScale = llNextScale == 0 ? llLastScale : llNextScale;
        pbyList[ulJ] = static_cast<std::uint8_t>(llScale);
        llLastScale = llScale;
        if (!br.Ok()) return;
    }
}

}  // namespace

bool ReadScalingMatrix(CBitReader& br, std::size_t ulListCount, H264_SCALING_MATRIX& matrix) noexcept {
    if (ulListCount > matrix.abListPresent.size()) ulListCount = matrix.abListPresent.size();
    for (std::size_t ulI = 0; ulI < ulListCount; ++ulI) {
        matrix.abListPresent[ulI] = br.ReadFlag();   // seq/pic_scaling_list_present_flag[i] u(1)
        if (!br.Ok()) return false;
        if (!matrix.abListPresent[ulI]) continue;
        bool bUseDefault = false;
        if (ulI < 6)
            ReadScalingList(br, matrix.aby4x4[ulI].data(), 16, bUseDefault);
        else
            ReadScalingList(br, matrix.aby8x8[ulI - 6].data(), 64, bUseDefault);
        matrix.abUseDefault[ulI] = bUseDefault;
        if (!br.Ok()) return false;
    }
    return true;
}
