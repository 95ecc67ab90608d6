#include <algorithm>
#include <cstring>
#include <utility>

#include "support/file.hpp"

namespace support {

IoError not_regular_file() { return IoError::other("não é um arquivo comum"); }

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

File::~File() { (void)close(); }

Result<std::size_t, IoError> MemorySource::read(std::uint8_t* out, std::size_t n) {
    const std::size_t k = std::min(n, size_ - pos_);
    if (k > 0) std::memcpy(out, data_ + pos_, k);
    pos_ += k;
    return k;
}

BufferedReader::BufferedReader(std::unique_ptr<ByteSource> source, std::size_t capacity)
    : source_(std::move(source)), buf_(new std::uint8_t[capacity]), capacity_(capacity) {}

Result<bool, IoError> BufferedReader::refill() {
    auto r = source_->read(buf_.get(), capacity_);
    if (!r) return err(std::move(r).error());
    pos_ = 0;
    end_ = r.value();
    return end_ > 0;
}

Result<std::size_t, IoError> BufferedReader::read_up_to(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ < end_) {
            const std::size_t k = std::min(n - done, end_ - pos_);
            std::memcpy(out + done, buf_.get() + pos_, k);
            pos_ += k;
            done += k;
            continue;
        }
        if (n - done >= capacity_) {
            // Large request with an empty buffer: read straight into place.
            auto r = source_->read(out + done, n - done);
            if (!r) return err(std::move(r).error());
            if (r.value() == 0) break;
            done += r.value();
            continue;
        }
        auto more = refill();
        if (!more) return err(std::move(more).error());
        if (!more.value()) break;
    }
    return done;
}

Result<std::size_t, IoError> BufferedReader::take_up_to(std::size_t n, const std::uint8_t** out) {
    n = std::min(n, capacity_);
    if (end_ - pos_ < n) {
        // Move what is left to the front and read the rest in behind it.
        const std::size_t kept = end_ - pos_;
        if (kept > 0 && pos_ > 0) std::memmove(buf_.get(), buf_.get() + pos_, kept);
        pos_ = 0;
        end_ = kept;
        while (end_ < n) {
            auto r = source_->read(buf_.get() + end_, capacity_ - end_);
            if (!r) return err(std::move(r).error());
            if (r.value() == 0) break;
            end_ += r.value();
        }
    }
    const std::size_t k = std::min(n, end_ - pos_);
    *out = buf_.get() + pos_;
    pos_ += k;
    return k;
}

Result<std::uint64_t, IoError> BufferedReader::skip_up_to(std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
        if (pos_ == end_) {
            auto more = refill();
            if (!more) return err(std::move(more).error());
            if (!more.value()) break;
        }
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, end_ - pos_));
        pos_ += k;
        done += k;
    }
    return done;
}

}  // namespace support
