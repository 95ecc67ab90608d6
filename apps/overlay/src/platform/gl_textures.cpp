// Map tiles as OpenGL textures of the panels' shared graphics objects.
#include "platform/gl_textures.hpp"

#include <GL/gl.h>

#include <atomic>

#include "core/console_io.hpp"
#include "platform/gl_context.hpp"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace overlay {

std::optional<TextureId> GlTextureStore::upload(const RgbaImage& image, std::string_view) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return std::nullopt;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return static_cast<TextureId>(tex);
}

void GlTextureStore::release(TextureId texture) {
    // The GUI loop releases the textures while a window's context is current.
    // Without one a GL call reaches no context at all (with the last context
    // its objects are gone anyway): nothing is done, and the fault is told once.
    if (!gl_context_current()) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) write_error_line("overlay: textura liberada sem contexto GL");
        return;
    }
    const GLuint tex = static_cast<GLuint>(texture);
    glDeleteTextures(1, &tex);
}

}  // namespace overlay
