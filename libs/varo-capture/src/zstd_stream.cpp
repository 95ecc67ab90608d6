/*
 * Implements the streaming zstd writer and reader. The writer copies raw bytes and compressor
 * output into one fixed stage_ buffer and writes it to the file when it fills, on flush and on
 * finish. Raw bytes therefore have to be written before any compressed ones. The reader keeps a
 * buffer of file bytes and one of decompressed bytes, each with a position and end, and refills
 * them on demand in read_up_to.
 */
#include "zstd_stream.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace capture {

using support::err;
using support::IoError;
using support::Result;

namespace {

IoError zstd_error(std::size_t code) { return IoError::other(std::string("zstd: ") + ZSTD_getErrorName(code)); }

}  // namespace

ZstdWriter::ZstdWriter(support::File file, ZSTD_CCtx* cctx)
    : file_(std::move(file)), cctx_(cctx), stage_(kStageSize) {}

// The writer owns cctx_ and frees it here.
ZstdWriter::~ZstdWriter() { ZSTD_freeCCtx(cctx_); }

Result<std::unique_ptr<ZstdWriter>, IoError> ZstdWriter::create(support::File file, int level) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (!cctx) return err(IoError::other("zstd: sem memória para o compressor"));
    const std::size_t rc = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    if (ZSTD_isError(rc)) {
        // The context is freed here because no writer owns it yet.
        ZSTD_freeCCtx(cctx);
        return err(zstd_error(rc));
    }
    return std::unique_ptr<ZstdWriter>(new ZstdWriter(std::move(file), cctx));
}

Result<void, IoError> ZstdWriter::drain() {
    if (staged_ == 0) return {};
    auto r = file_.write_all(stage_.data(), staged_);
    // staged_ is reset even when the write fails, so the failed bytes are not retried.
    staged_ = 0;
    return r;
}

Result<void, IoError> ZstdWriter::write_raw(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const std::size_t k = std::min(n, stage_.size() - staged_);
        std::memcpy(stage_.data() + staged_, data, k);
        staged_ += k;
        data += k;
        n -= k;
        // A full stage is written out before more bytes are copied in.
        if (staged_ == stage_.size()) {
            if (auto r = drain(); !r) return r;
        }
    }
    return {};
}

Result<void, IoError> ZstdWriter::compress(const std::uint8_t* data, std::size_t n, int mode) {
    ZSTD_inBuffer in{data, n, 0};
    for (;;) {
        // Output goes straight into the free tail of stage_; draining it when full leaves the next
        // call room.
        ZSTD_outBuffer out{stage_.data() + staged_, stage_.size() - staged_, 0};
        const std::size_t rc = ZSTD_compressStream2(cctx_, &out, &in, static_cast<ZSTD_EndDirective>(mode));
        if (ZSTD_isError(rc)) return err(zstd_error(rc));
        staged_ += out.pos;
        if (staged_ == stage_.size()) {
            if (auto r = drain(); !r) return r;
        }
        const bool input_done = in.pos == in.size;
        // In continue mode the call ends once zstd has taken all input; flush and end also need rc
        // 0, meaning zstd holds no more output.
        if (mode == ZSTD_e_continue ? input_done : (input_done && rc == 0)) return {};
    }
}

Result<void, IoError> ZstdWriter::write(const std::uint8_t* data, std::size_t n) {
    return compress(data, n, ZSTD_e_continue);
}

Result<void, IoError> ZstdWriter::flush() {
    if (auto r = compress(nullptr, 0, ZSTD_e_flush); !r) return r;
    // The flushed block is written out here, not left in stage_.
    return drain();
}

Result<void, IoError> ZstdWriter::finish() {
    if (auto r = compress(nullptr, 0, ZSTD_e_end); !r) return r;
    if (auto r = drain(); !r) return r;
    // The file is closed only after the last bytes are written; any earlier failure returns
    // without closing it.
    return file_.close();
}

ZstdReader::ZstdReader(std::unique_ptr<support::ByteSource> source, ZSTD_DCtx* dctx)
    : source_(std::move(source)), dctx_(dctx), in_(kInSize), out_(kOutSize) {}

ZstdReader::~ZstdReader() { ZSTD_freeDCtx(dctx_); }

Result<std::unique_ptr<ZstdReader>, IoError> ZstdReader::create(std::unique_ptr<support::ByteSource> source) {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (!dctx) return err(IoError::other("zstd: sem memória para o descompressor"));
    // A frame says how large a window its decoder must keep; a recording is
    // written with far less than this (level 3: 2 MiB at most), and a file
    // that asks for more is refused before anything that large is allocated.
    const std::size_t rc = ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kMaxWindowLog);
    if (ZSTD_isError(rc)) {
        ZSTD_freeDCtx(dctx);
        return err(zstd_error(rc));
    }
    return std::unique_ptr<ZstdReader>(new ZstdReader(std::move(source), dctx));
}

Result<std::size_t, IoError> ZstdReader::read_up_to(std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // Decompressed bytes left over from an earlier call are served first.
        if (out_pos_ < out_end_) {
            const std::size_t k = std::min(n - done, out_end_ - out_pos_);
            std::memcpy(dst + done, out_.data() + out_pos_, k);
            out_pos_ += k;
            done += k;
            continue;
        }
        // Large requests are decompressed straight into place.
        const bool direct = n - done >= out_.size();
        ZSTD_outBuffer out = direct ? ZSTD_outBuffer{dst + done, n - done, 0} : ZSTD_outBuffer{out_.data(), out_.size(), 0};
        ZSTD_inBuffer in{in_.data(), in_end_, in_pos_};
        const std::size_t rc = ZSTD_decompressStream(dctx_, &out, &in);
        if (ZSTD_isError(rc)) return err(zstd_error(rc));
        // Progress is either input taken or output produced; with neither and input still
        // buffered, zstd is stuck and the read fails rather than looping.
        const bool consumed = in.pos != in_pos_;
        in_pos_ = in.pos;
        if (direct) {
            done += out.pos;
        } else {
            out_pos_ = 0;
            out_end_ = out.pos;
        }
        if (out.pos > 0 || consumed) continue;
        if (in_pos_ < in_end_) return err(IoError::other("zstd: o descompressor parou sem avançar"));
        // A read of zero from the source marks its end; the next stall returns what was gathered,
        // which may be fewer than n bytes.
        if (source_ended_) break;  // the end of the file, perhaps inside a frame
        auto r = source_->read(in_.data(), in_.size());
        if (!r) return err(std::move(r).error());
        in_pos_ = 0;
        in_end_ = r.value();
        if (in_end_ == 0) source_ended_ = true;
    }
    return done;
}

}  // namespace capture
