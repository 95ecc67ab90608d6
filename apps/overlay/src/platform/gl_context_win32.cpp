/*
 * Asks WGL whether the calling thread has a current OpenGL context.
 */
#include "platform/gl_context.hpp"

#include <windows.h>

namespace overlay {

bool gl_context_current() { return wglGetCurrentContext() != nullptr; }

}  // namespace overlay
