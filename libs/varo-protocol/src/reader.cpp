#include "varo_protocol/reader.hpp"

#include "support/utf8.hpp"

namespace protocol {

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
