/*
 * Cuts a byte source into command lines of at most max_line_ bytes, keeping one chunk buffer and
 * its read position across calls. A carriage return before the line feed is dropped. An over-long
 * line is kept up to the limit and flagged cut, and the rest of it up to its line feed is
 * discarded. A last line without a line feed is still returned.
 */
#include <algorithm>

#include "overlay_lines/command.hpp"

namespace overlay_lines {

namespace {
constexpr std::size_t kReadChunk = 8192;
}

std::optional<CommandLineReader::Line> CommandLineReader::next() {
    Line line;
    // Up to max_line_ bytes of text, plus one for a carriage return that may
    // turn out to stand before the line feed.
    const std::size_t keep = max_line_ + 1;
    if (!buf_) buf_ = std::make_unique<char[]>(kReadChunk);
    bool any = false;
    for (;;) {
        if (pos_ == end_) {
            if (ended_) break;
            pos_ = end_ = 0;
            auto n = input_->read(reinterpret_cast<std::uint8_t*>(buf_.get()), kReadChunk);
            if (!n || *n == 0) {
                ended_ = true;
                // The bytes of the unfinished line are dropped along with the input.
                if (!n) return std::nullopt;  // a failed read ends the input
                break;
            }
            end_ = *n;
        }
        any = true;
        const char* begin = buf_.get() + pos_;
        const char* stop = buf_.get() + end_;
        const char* lf = std::find(begin, stop, '\n');
        const std::size_t len = static_cast<std::size_t>(lf - begin);
        if (line.text.size() < keep) {
            const std::size_t take = std::min(len, keep - line.text.size());
            line.text.append(begin, take);
            if (take < len) line.cut = true;
        } else if (len > 0) {
            line.cut = true;
        }
        if (lf == stop) {
            pos_ = end_;
            continue;
        }
        pos_ += len + 1;
        // Only an uncut line loses its carriage return. On a cut line the byte in the extra slot
        // is ordinary text, and the resize just below trims it off.
        if (!line.text.empty() && line.text.back() == '\r' && !line.cut) line.text.pop_back();
        if (line.text.size() > max_line_) {
            line.text.resize(max_line_);
            line.cut = true;
        }
        return line;
    }
    if (!any) return std::nullopt;
    if (line.text.size() > max_line_) {
        line.text.resize(max_line_);
        line.cut = true;
    }
    return line;
}

}  // namespace overlay_lines
