// MediaModuleLoader.h - finds and loads the media module (MediaModule.h); one half per system.
#ifndef VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H
#define VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H

#include <optional>
#include <string>

#include "MediaModule.h"

namespace tool {

// The module's table, checked to be of this build; null with the cause in strFailure (not
// found, not loadable, another build's). The module stays loaded for the process's life.
const MediaModuleTable* LoadMediaModule(std::string& strFailure);
// Why the table a module's entry gave is none of this build's: null (strModule has no entry),
// or of another table version, size or tool version. Nothing for this build's table; both
// halves of the loader ask before they keep a module.
std::optional<std::string> ForeignTableText(const MediaModuleTable* pTable, const std::string& strModule);

}  // namespace tool

#endif  // VELMAR_TOOL_MEDIA_MEDIAMODULELOADER_H
