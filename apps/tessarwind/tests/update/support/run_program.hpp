// Running a program for a test or benchmark (Linux): its arguments as they
// are, standard input and output on /dev/null, standard error inherited.
#pragma once

#include <string>
#include <vector>

namespace update::testing {

// The program's exit status, or -1 when it could not run or was killed.
int run_program(const std::vector<std::string>& args);

// A key pair made by minisign itself (no password) into the files `pub` and
// `key`; false when minisign fails. minisign writes the key id in the public
// key file's comment without leading zeros, so about one key in 256 gives a
// file shorter than the 152 base64 characters the update settings take; such
// a key is made again.
bool make_minisign_keys(const std::string& pub, const std::string& key);

}  // namespace update::testing
