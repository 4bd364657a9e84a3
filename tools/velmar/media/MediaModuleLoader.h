// MediaModuleLoader.h - finds and loads the media module (MediaModule.h); one half per system.
#ifndef VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H
#define VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H

#include <string>

#include "MediaModule.h"

namespace tool {

// The module's table, checked to be of this build; null with the cause in strFailure (not
// found, not loadable, another build's). The module stays loaded for the process's life.
const MediaModuleTable* LoadMediaModule(std::string& strFailure);

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H
