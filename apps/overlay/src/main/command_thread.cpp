/*
 * Reads standard input as bounded lines and turns each one into a command for the GUI thread. The
 * reader keeps one chunk buffer and its read position across calls, so bytes after a line feed
 * stay for the next line. stdin_thread reports rejected lines as events, sends obeyed commands
 * with an immediate repaint and, when input ends or an End line arrives, sends Sair.
 */
#include <algorithm>

#include "overlay/command.hpp"

namespace overlay {

namespace {
constexpr std::size_t kReadChunk = 8192;
}

std::optional<CommandLineReader::Line> CommandLineReader::next() {
    Line line;
    // Up to max_line_ bytes of text, plus one for a carriage return that may
    // turn out to stand before the line feed.
    const std::size_t keep = max_line_ + 1;
    // The buffer is made on the first call and reused by every later one.
    if (!buf_) buf_ = std::make_unique<char[]>(kReadChunk);
    bool any = false;
    for (;;) {
        if (pos_ == end_) {
            if (ended_) break;
            pos_ = end_ = 0;
            auto n = input_->read(reinterpret_cast<std::uint8_t*>(buf_.get()), kReadChunk);
            if (!n || *n == 0) {
                ended_ = true;
                // A failed read drops any partial line gathered so far and reports no line.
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
        // Once `keep` bytes are gathered, further bytes only mark the line cut: with max_line_ 4,
        // "abcdef\n" keeps "abcde", is cut, and is then trimmed to "abcd".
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
        // With max_line_ 4, "abcd\r\n" keeps "abcd\r" uncut, so the CR is dropped and "abcd" is
        // not marked cut.
        if (!line.text.empty() && line.text.back() == '\r' && !line.cut) line.text.pop_back();
        if (line.text.size() > max_line_) {
            line.text.resize(max_line_);
            line.cut = true;
        }
        return line;
    }
    // End of input with no byte since the last line gives no line; a final line without a line
    // feed is still returned.
    if (!any) return std::nullopt;
    if (line.text.size() > max_line_) {
        line.text.resize(max_line_);
        line.cut = true;
    }
    return line;
}

void stdin_thread(support::Sender<Command> sender, std::shared_ptr<RepaintScheduler> repaint, LineOutput& out,
                  std::unique_ptr<support::ByteSource> input) {
    CommandLineReader reader(std::move(input));
    for (;;) {
        auto line = reader.next();
        if (!line) break;
        LineOutcome o = prepare_command_line(line->text, line->cut);
        switch (o.kind) {
            case LineOutcome::Kind::Skip: continue;
            case LineOutcome::Kind::Reject:
                write_evento(out, Evento{Evento::ComandoInvalido{std::move(o.error)}});
                continue;
            case LineOutcome::Kind::Obey:
                // When the receiving side is gone the thread ends at once, without sending Sair.
                if (sender.try_send(std::move(o.command)) != support::SendResult::Sent) return;
                repaint->request_now();
                continue;
            case LineOutcome::Kind::End: break;
        }
        break;
    }
    (void)sender.try_send(Command{Command::Sair{}});
    repaint->request_now();
}

}  // namespace overlay
