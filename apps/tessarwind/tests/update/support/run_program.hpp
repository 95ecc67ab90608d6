// Running a program for a test or benchmark (Linux): its arguments as they
// are, standard input and output on /dev/null, standard error inherited.
#pragma once

#include <string>
#include <vector>

namespace update::testing {

// The program's exit status, or -1 when it could not run or was killed.
int run_program(const std::vector<std::string>& args);

}  // namespace update::testing
