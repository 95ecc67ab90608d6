// Console lines of the collector: each line leaves in one write, so lines
// from different threads never mix. Safe to call from detached threads while
// the process exits (nothing used here is ever destroyed).
#pragma once

#include <string_view>

namespace collector {

void print_out_line(std::string_view line);  // standard output
void print_err_line(std::string_view line);  // standard error

}  // namespace collector
