// MediaModuleLoader.cpp - the check of a loaded module's table, shared by both systems' loaders.
#include "MediaModuleLoader.h"

#include <cstring>

namespace tool {

std::optional<std::string> ForeignTableText(const MediaModuleTable* pTable, const std::string& strModule) {
    if (!pTable) return strModule + " is not velmar's module of FFmpeg code (it has no " VELMAR_MEDIA_MODULE_ENTRY ")";
    // The first three fields are read only in that order, each once the ones before match.
    const bool bSameTable = pTable->ulVersion == kMediaModuleVersion && pTable->ulSize == sizeof(MediaModuleTable);
    if (bSameTable && pTable->pszToolVersion && std::strcmp(pTable->pszToolVersion, VELMAR_TOOL_VERSION) == 0)
        return std::nullopt;
    return "the module of FFmpeg code " + strModule + " belongs to another velmar (" +
           (bSameTable && pTable->pszToolVersion ? std::string("version ") + pTable->pszToolVersion
                                                 : "table version " + std::to_string(pTable->ulVersion)) +
           "; this is version " VELMAR_TOOL_VERSION ")";
}

}  // namespace tool
