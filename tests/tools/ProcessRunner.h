// ProcessRunner.h - starts a program of the build as a user's shell would, and waits for it.
//
// One implementation per system, chosen by the build: ProcessRunnerPosix.cpp spawns the
// program directly, ProcessRunnerWin32.cpp creates the process with a command line quoted for
// the C runtime's argument parsing. Neither goes through a shell, so arguments arrive unchanged.
#ifndef VELMAR_TESTS_TOOLS_PROCESSRUNNER_H
#define VELMAR_TESTS_TOOLS_PROCESSRUNNER_H

#include <cstddef>
#include <string>
#include <vector>

namespace tooltest {

// Runs the program with the arguments, standard input empty and standard output and error
// written to the two files; its exit status, or -1 when it could not be started or did not
// end by exiting.
int RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strOutPath,
               const std::string& strErrPath);

// The longest command line (program and arguments, with separators and quoting) the system
// hands to a new process.
std::size_t MaxCommandLineLength();

// The path of a program found on the search path ("ffprobe"), or "" when there is none.
std::string FindProgram(const std::string& strName);

// The line end a program's text output has on this system: "\n", or "\r\n" on Windows, whose
// C runtime writes every line end of a text-mode stream as CR LF.
const char* TextLineEnd();

}  // namespace tooltest

#endif  // VELMAR_TESTS_TOOLS_PROCESSRUNNER_H
