/*
 * Builds recording bytes for tests. The output is the signature from varo_capture/recording.hpp
 * followed by one zstd frame of length-prefixed entry bodies.
 */
#include "recording_builder.hpp"

#include <zstd.h>

#include "varo_capture/recording.hpp"

namespace capture::testing {

Bytes zstd_frame(const std::uint8_t* content, std::size_t size) {
    Bytes frame(ZSTD_compressBound(size));
    const std::size_t n = ZSTD_compress(frame.data(), frame.size(), content, size, 3);
    // A compression error leaves an empty frame, so no error code ends up in the output.
    frame.resize(ZSTD_isError(n) ? 0 : n);
    return frame;
}

Bytes handmade_recording(const std::vector<Bytes>& bodies) {
    Bytes stream;
    for (const auto& b : bodies) {
        const auto n = static_cast<std::uint32_t>(b.size());
        // The length prefix is written lowest byte first: a 5-byte body gets 05 00 00 00.
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Bytes out(kRecordingSignature.begin(), kRecordingSignature.end());
    const Bytes frame = zstd_frame(stream.data(), stream.size());
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace capture::testing
