#include "varo_protocol/reader.hpp"

#include "support/utf8.hpp"

namespace protocol {

support::Err<DecodeError::Field> Reader::short_at(std::size_t offset) const {
    return support::err(fail(reason::payload_short, offset));
}

support::Err<DecodeError::Field> Reader::expect_failed(std::string_view why) const {
    if (pos_ == size_) return short_at(size_);
    return support::err(fail_here(why));
}

support::Err<DecodeError::Field> Reader::trailing_failed() const {
    return support::err(fail_here(reason::trailing_bytes));
}

ReadResult<std::uint32_t> Reader::read_varint_slow() {
    std::uint32_t v = 0;
    std::size_t used = 0;
    const VarintStatus s = parse_varint(data_ + pos_, remaining(), v, used);
    pos_ += used;
    switch (s) {
        case VarintStatus::Ok: return v;
        case VarintStatus::Short: return short_at(size_);
        case VarintStatus::TooLong: return support::err(fail_here(reason::varint_too_long));
        case VarintStatus::TooBig: break;
    }
    return support::err(fail_here(reason::varint_too_big));
}

ReadResult<std::uint8_t> Reader::read_small_slow() {
    auto v = read_varint();
    if (!v) return support::err(v.error());
    if (*v > 255) return support::err(fail_here(reason::small_too_big));
    return static_cast<std::uint8_t>(*v);
}

ReadResult<std::string> Reader::read_name() {
    if (pos_ == size_) return support::err(fail(reason::payload_short, size_));
    const std::size_t n = data_[pos_++];
    if (remaining() < n) return support::err(fail_here(reason::payload_short));
    const std::string_view text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    if (!support::is_valid_utf8(text)) return support::err(fail_here(reason::name_not_utf8));
    return std::string(text);
}

}  // namespace protocol
