/*
 * Turns Image pixel buffers into WebP bytes with libwebp. encode_lossy imports packed RGB rows
 * into a WebPPicture and collects the encoder's output through a memory writer. encode_lossless
 * uses the one-call RGBA encoder. Both copy the result into a vector, release libwebp's buffers
 * and return an empty vector on failure.
 */
#include "webp_out.hpp"

#include <webp/encode.h>

namespace tilegen {

std::vector<std::uint8_t> encode_lossy(const Image& rgb) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
    config.quality = 90;
    config.method = 0;  // quick; the same bytes every run
    picture.width = rgb.width;
    picture.height = rgb.height;
    // The stride is width × 3, so rows must be packed RGB with no padding.
    if (!WebPPictureImportRGB(&picture, rgb.pixels.data(), rgb.width * 3)) return {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    std::vector<std::uint8_t> out;
    if (ok) out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return out;
}

std::vector<std::uint8_t> encode_lossless(const Image& rgba) {
    std::uint8_t* data = nullptr;
    // The stride is width × 4: packed RGBA rows.
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4, &data);
    std::vector<std::uint8_t> out;
    if (size != 0 && data) out.assign(data, data + size);
    WebPFree(data);
    return out;
}

}  // namespace tilegen
