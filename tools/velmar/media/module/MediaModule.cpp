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

#if defined(_WIN32)
#define VELMAR_MEDIA_MODULE_EXPORT __declspec(dllexport)
#else
#define VELMAR_MEDIA_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELMAR_MEDIA_MODULE_EXPORT const tool::MediaModuleTable* VelmarMediaModuleTable(void) {
    return &tool::kTable;
}
