// Map tiles as OpenGL textures of the panels' shared graphics objects.
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>

#include "imgui_textures.hpp"

#ifndef GL_CLAMP_TO_EDGE
// Defined here only when gl.h does not provide it.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace overlay {

std::optional<TextureId> GlTextureStore::upload(const RgbaImage& image, std::string_view) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // A zero name means no texture was made.
    if (tex == 0) return std::nullopt;
    GLint previous = 0;
    // The previous binding is saved and restored after the upload, so the renderer's bound texture
    // is unchanged.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Four-byte row alignment; RGBA rows of one byte per channel are always a multiple of four
    // bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return static_cast<TextureId>(tex);
}

void GlTextureStore::release(TextureId texture) {
    const GLuint tex = static_cast<GLuint>(texture);
    // The TextureId is the GL texture name itself.
    glDeleteTextures(1, &tex);
}

}  // namespace overlay
