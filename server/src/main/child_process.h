// Running a standard tool as a child process, with an argument vector and no shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qorkiv {

// Runs argv[0] (searched in PATH) with the arguments and returns its standard output, decoded as
// UTF-8 with invalid bytes replaced; its standard error is discarded and its exit status not
// looked at. Nothing when the program cannot be started.
std::optional<std::string> run_and_capture(const std::vector<std::string>& argv);

}  // namespace qorkiv
