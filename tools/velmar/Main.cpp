// Main.cpp - the velmar command-line tool.
#include <exception>
#include <iostream>
#include <new>

#include "CommandLine.h"
#include "output/TextEscape.h"

int main(int argc, char** argv) {
    try {
        return tool::RunCommandLine(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "velmar: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "velmar: " << tool::EscapeFileNameForTerminal(e.what()) << '\n';
    }
    return 1;
}
