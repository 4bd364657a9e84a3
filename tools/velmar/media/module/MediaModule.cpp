// MediaModule.cpp - the media module's entry point: the table of its functions.
#include "MediaModule.h"

namespace tool {

namespace {

constexpr MediaModuleTable kTable{
    kMediaModuleVersion, sizeof(MediaModuleTable), VELMAR_TOOL_VERSION,
    &OpenContainerWriter, &OpenContainerReader, &OpenPictureDecoder, &OpenPictureOrderReader, &PictureFromRgb,
};

}  // namespace

}  // namespace tool

extern "C" __attribute__((visibility("default"))) const tool::MediaModuleTable* VelmarMediaModuleTable(void) {
    return &tool::kTable;
}
