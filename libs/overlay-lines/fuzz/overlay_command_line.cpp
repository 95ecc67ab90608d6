// Fuzz target for the command lines on the overlay's standard input.
//   - Any bytes: cut into lines as the command thread reads them, every line
//     is skipped, obeyed, rejected with a text or ends the input; nothing
//     else. The line limit is lowered to kLineLimit so that cut lines, and
//     lines that end right at the limit, are reached with small inputs (the
//     program's 65,536 bytes would make every run a large one).
//   - An obeyed panel command has its opacity and scale in range.
//   - A rejected line's answer is one event line (no line feed inside).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "overlay_lines/command.hpp"
#include "overlay_lines/evento.hpp"
#include "support/file.hpp"

namespace {

constexpr std::size_t kLineLimit = 256;

void check(bool ok) {
    if (!ok) std::abort();
}

// Hands the input over in small reads, as a pipe may.
class SmallReads : public support::ByteSource {
public:
    SmallReads(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        const std::size_t k = std::min({n, size_ - pos_, std::size_t{7}});
        std::memcpy(out, data_ + pos_, k);
        pos_ += k;
        return k;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    overlay_lines::CommandLineReader reader(std::make_unique<SmallReads>(data, size), kLineLimit);
    std::size_t lines = 0;
    while (auto line = reader.next()) {
        check(++lines <= size + 1);
        check(line->text.size() <= kLineLimit);
        check(line->text.find('\n') == std::string::npos);
        const auto o = overlay_lines::prepare_command_line(line->text, line->cut);
        switch (o.kind) {
            case overlay_lines::LineOutcome::Kind::Obey:
                if (const auto* p = std::get_if<overlay_lines::Command::Painel>(&o.command.value)) {
                    check(!p->opacidade || (*p->opacidade >= 20 && *p->opacidade <= 100));
                    check(!p->escala || (*p->escala >= 50 && *p->escala <= 200));
                }
                break;
            case overlay_lines::LineOutcome::Kind::Reject: {
                check(!o.error.empty());
                const std::string ev = overlay_lines::evento_json(overlay_lines::Evento{overlay_lines::Evento::ComandoInvalido{o.error}});
                check(ev.find('\n') == std::string::npos);
                break;
            }
            case overlay_lines::LineOutcome::Kind::End: return 0;
            case overlay_lines::LineOutcome::Kind::Skip: break;
        }
    }
    return 0;
}
