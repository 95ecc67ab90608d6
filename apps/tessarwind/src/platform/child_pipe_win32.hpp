// Windows only: the command pipe of a child (its standard input). A name
// nobody can guess, a security descriptor that lets only this user in, and
// the one client checked to be this process, which opens it for the child to
// inherit: no other process can take the pipe first and stop the start.
#pragma once

#include <windows.h>

#include <string>

namespace tessarwind::win32 {

// A new pipe name: "\\.\pipe\tessarwind-child-" and 32 hexadecimal digits
// from the system's random generator; empty when that fails.
std::wstring child_pipe_name();

// Whether the process connected to the server end `server` is this one.
bool pipe_client_is_this_process(HANDLE server);

}  // namespace tessarwind::win32
