/*
 * Asks GLX whether the calling thread has a current OpenGL context.
 */
#include "platform/gl_context.hpp"

#include <GL/glx.h>

namespace overlay {

bool gl_context_current() { return glXGetCurrentContext() != nullptr; }

}  // namespace overlay
