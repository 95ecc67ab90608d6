// One zstd stream over a file: a compressing writer that stages its output in
// a fixed buffer and writes it out when the buffer fills or on flush, and a
// decompressing reader that treats a cut-off frame as the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/file.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace capture {

class ZstdWriter {
public:
    static constexpr std::size_t kStageSize = 32768;

    static support::Result<std::unique_ptr<ZstdWriter>, support::IoError> create(support::File file, int level);
    ~ZstdWriter();

    // Bytes written as they are, ahead of the compressed stream.
    support::Result<void, support::IoError> write_raw(const std::uint8_t* data, std::size_t n);
    // Bytes fed to the compressor; nothing is forced out.
    support::Result<void, support::IoError> write(const std::uint8_t* data, std::size_t n);
    // Closes the current block so that everything written so far can be
    // decompressed from the file, and writes it out; the frame stays open.
    support::Result<void, support::IoError> flush();
    // Ends the frame, writes everything out and closes the file.
    support::Result<void, support::IoError> finish();

private:
    ZstdWriter(support::File file, ZSTD_CCtx* cctx);
    support::Result<void, support::IoError> compress(const std::uint8_t* data, std::size_t n, int mode);
    support::Result<void, support::IoError> drain();

    support::File file_;
    ZSTD_CCtx* cctx_;
    std::vector<std::uint8_t> stage_;
    std::size_t staged_ = 0;
};

// A buffer of bytes that are always written before they are read, so it is
// not zero-filled when made (a reader per replay makes two).
class UnfilledBuffer {
public:
    explicit UnfilledBuffer(std::size_t n) : bytes_(new std::uint8_t[n]), size_(n) {}
    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

class ZstdReader {
public:
    // The reader's two buffers: the file is read, and the decompressed bytes
    // are staged, in pieces of this size. zstd takes input and output in
    // pieces of any size; these stay under the 128 KiB that ZSTD_DStreamInSize
    // and ZSTD_DStreamOutSize suggest, from which on allocators (glibc's, the
    // sanitizers') map and unmap each block: a replay opened per file, or per
    // input, would pay for it each time.
    static constexpr std::size_t kInSize = 64 * 1024;
    static constexpr std::size_t kOutSize = 64 * 1024;
    // The largest window a frame may ask the decoder to keep: 8 MiB (zstd's
    // own limit is 128 MiB).
    static constexpr int kMaxWindowLog = 23;

    static support::Result<std::unique_ptr<ZstdReader>, support::IoError> create(
        std::unique_ptr<support::ByteSource> source);
    ~ZstdReader();

    // Decompresses until `n` bytes are in `out`; fewer only at the end of the
    // data: the file's end, also inside a frame that the file cuts off. A
    // damaged stream is an error.
    support::Result<std::size_t, support::IoError> read_up_to(std::uint8_t* out, std::size_t n);

private:
    ZstdReader(std::unique_ptr<support::ByteSource> source, ZSTD_DCtx* dctx);

    std::unique_ptr<support::ByteSource> source_;
    ZSTD_DCtx* dctx_;
    UnfilledBuffer in_;
    std::size_t in_pos_ = 0;
    std::size_t in_end_ = 0;
    UnfilledBuffer out_;
    std::size_t out_pos_ = 0;
    std::size_t out_end_ = 0;
    bool source_ended_ = false;
};

}  // namespace capture
