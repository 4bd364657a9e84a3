// Main.cpp - the velmar command-line tool: its subcommands, in the order --help lists them.
#include <exception>
#include <iostream>
#include <new>

#include "CommandLine.h"
#include "commands/CatalogCommand.h"
#include "commands/CreateCommand.h"
#include "commands/ExtractCommand.h"
#include "commands/FramesCommand.h"
#include "commands/InfoCommand.h"
#include "commands/RecoverCommand.h"
#include "commands/SheetCommand.h"
#include "commands/SnapshotCommand.h"
#include "commands/VerifyCommand.h"
#include "output/TextEscape.h"

namespace {

// Hands the command line to tool::RunCommandLine together with this table, which pairs a
// subcommand's name and help text with the function that makes the command. The status that comes
// back becomes the exit status of the process. Exceptions that escape from there end in main,
// which prints one line to standard error and exits with the general failure status.
const std::vector<tool::CommandEntry> kCommands = {
    {"info",
     "Show a recording at a glance: streams, frames, time range, blocks, picture sizes, records and pictures, texts",
     tool::NewInfoCommand},
    {"frames", "List every frame record in walking order", tool::NewFramesCommand},
    {"extract",
     "Write stream 0's pictures as an H.264 Annex B elementary stream, or into an MP4, Matroska or MPEG-TS file "
     "timed by the records' stamps",
     tool::NewExtractCommand},
    {"create",
     "Wrap an H.264 stream into a new recording, one frame record per access unit: an Annex B stream (a file, a "
     "pipe or - for standard input), or an MP4, Matroska or MPEG-TS file",
     tool::NewCreateCommand},
    {"verify",
     "Check a recording and report every problem with its frame and record (exit status 0: clean, 1: problems "
     "found, 2: cannot be opened)",
     tool::NewVerifyCommand},
    {"recover",
     "Rebuild a recording that was never closed, was cut short or has a damaged index into a new file: the index's "
     "frames up to the first damaged one, then every whole record found by scanning",
     tool::NewRecoverCommand},
    {"snapshot",
     "Store the picture showing at a moment (or of a frame) as PNG or JPEG, decoded from the key picture at or "
     "before it; with --every, one picture per interval into a folder",
     tool::NewSnapshotCommand},
    {"sheet", "Store thumbnails of the whole recording in a grid, one per interval", tool::NewSheetCommand},
    {"catalog", "Catalogue every recording of an export in SQLite, and find footage in it by time, source and text",
     tool::NewCatalogCommand},
};

}  // namespace

int main(int argc, char** argv) {
    // Failures a command expects travel as Result values, so these handlers are the last stop for
    // what was thrown and not caught further in.
    try {
        return tool::RunCommandLine(kCommands, argc, argv);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stand first to be
        // reached. It prints a fixed text and builds no string while memory is short.
        std::cerr << "velmar: out of memory\n";
    } catch (const std::exception& e) {
        // The text of an exception can quote a file name, as std::filesystem's errors do, so it is
        // escaped before it reaches the terminal.
        std::cerr << "velmar: " << tool::EscapeFileNameForTerminal(e.what()) << '\n';
    }
    // Reached from both handlers, since a normal run has returned inside the try block.
    return tool::ToProcessStatus(tool::ExitStatus::kFailure);
}
