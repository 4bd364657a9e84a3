// CatalogCommand.h - velmar catalog: the catalogue of a whole export (build, find).
#ifndef VELMAR_TOOL_CATALOGCOMMAND_H
#define VELMAR_TOOL_CATALOGCOMMAND_H

#include <memory>

#include "CommandLine.h"

namespace tool {

// The subcommand for the table: catalog build and catalog find.
std::unique_ptr<ICommand> NewCatalogCommand();

}  // namespace tool

#endif  // VELMAR_TOOL_CATALOGCOMMAND_H
