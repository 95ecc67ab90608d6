// The texture store of the overlay: OpenGL textures (linear filtering,
// clamped edges, no mipmaps) in whichever panel window's context is current;
// the windows share their objects. The panels' painter uploads the
// minimap's tiles through it.
#pragma once

#include "panels/tiles.hpp"

namespace overlay {

class GlTextureStore final : public TextureStore {
public:
    std::optional<TextureId> upload(const RgbaImage& image, std::string_view name) override;
    void release(TextureId texture) override;
};

}  // namespace overlay
