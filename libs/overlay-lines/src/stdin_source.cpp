/*
 * Reads standard input byte by byte with fgetc, stopping after a line feed so a complete line is
 * handed on at once.
 */
#include "overlay_lines/stdin_source.hpp"

#include <cstdio>

namespace overlay_lines {

namespace {

class CStdin final : public support::ByteSource {
public:
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const int c = std::fgetc(stdin);
            // fgetc's EOF covers both the end of input and a read error; either one ends the read
            // with the bytes gathered so far.
            if (c == EOF) break;
            out[got++] = static_cast<std::uint8_t>(c);
            if (c == '\n') break;
        }
        return got;
    }
};

}  // namespace

std::unique_ptr<support::ByteSource> c_standard_input() { return std::make_unique<CStdin>(); }

}  // namespace overlay_lines
