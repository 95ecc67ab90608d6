// Writes one file per sample payload: the layout's index, then the payload,
// the input form of the layout_decoders fuzz target.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "payload_builders.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: protocol-corpus <pasta>\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    // Creates the folder and any missing parents; an existing folder is not an error, and a
    // failure is reported through ec instead of an exception.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "protocol-corpus: %s: %s\n", dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    int written = 0;
    for (const auto& s : protocol::testsupport::sample_payloads()) {
        std::ofstream out(dir / s.label, std::ios::binary | std::ios::trunc);
        // The layout is stored as a single leading byte, so its value has to fit in one char; the
        // payload bytes follow unchanged.
        const char index = static_cast<char>(s.layout);
        out.write(&index, 1);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        // One check after both writes also covers a failed open, because writing to a stream that
        // did not open sets its failbit.
        if (!out) {
            std::fprintf(stderr, "protocol-corpus: %s: escrita falhou\n", (dir / s.label).string().c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d arquivos em %s\n", written, dir.string().c_str());
    return 0;
}
