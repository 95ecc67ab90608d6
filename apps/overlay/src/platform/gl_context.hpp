// Whether this thread has a current OpenGL context (GLX / WGL).
#pragma once

namespace overlay {

bool gl_context_current();

}  // namespace overlay
