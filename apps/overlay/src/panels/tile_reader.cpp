/*
 * Decodes a WebP tile into an RGBA buffer with libwebp, checking its size first.
 */
#include <webp/decode.h>

#include "panels/tiles.hpp"

namespace overlay {

support::Result<RgbaImage, std::string> decode_tile(std::span<const std::uint8_t> bytes) {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) {
        return support::err(std::string("não é uma imagem WebP válida"));
    }
    // The sizes come from the header alone, so the buffer is at most 1024 × 1024 × 4 bytes.
    if (width <= 0 || height <= 0 || width > kMaxTileSide || height > kMaxTileSide) {
        return support::err("imagem de " + std::to_string(width) + " × " + std::to_string(height) +
                            " pixels acima do limite de " + std::to_string(kMaxTileSide));
    }
    RgbaImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int stride = width * 4;
    // Decodes straight into pixels with a row stride of width × 4, at most 4096 bytes.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride)) {
        return support::err(std::string("falha ao decodificar a imagem WebP"));
    }
    return img;
}

}  // namespace overlay
