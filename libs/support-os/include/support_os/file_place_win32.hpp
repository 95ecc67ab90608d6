// Windows only: where an open file or folder really is. Held folders compare
// their components so, and a Folder the entries it opens. The bodies build
// into kx_support, whose Windows file code uses them.
#pragma once

#include <string>
#include <string_view>

namespace support {

// The final path of an open file or folder (GetFinalPathNameByHandleW, with
// a drive letter: "\\?\C:\a\b"); empty when the system cannot give it.
std::wstring final_path_of(void* handle);

// Whether the final path `entry_final` names the entry `name` directly in
// the folder whose final path is `folder_final` (letter case aside). Final
// paths spell every name long: a short 8.3 `name` (one with '~') is another
// name, and the caller expands it first (GetLongPathNameW).
bool lies_directly_in(std::wstring_view entry_final, std::wstring_view folder_final, std::wstring_view name);

}  // namespace support
