#include <cstdio>

#include "varo_capture/recording.hpp"

namespace capture {
namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* failure_name(messages::DecodeFailure f) {
    switch (f) {
        case messages::DecodeFailure::UnexpectedEnd: return "UnexpectedEnd";
        case messages::DecodeFailure::BadVarint: return "BadVarint";
        case messages::DecodeFailure::BadBool: return "BadBool";
        case messages::DecodeFailure::BadUtf8: return "BadUtf8";
        case messages::DecodeFailure::BadOption: return "BadOption";
        case messages::DecodeFailure::BadVariant: return "BadVariant";
    }
    return "Unknown";
}

}  // namespace

std::string recording_file_name(std::int64_t unix_seconds) {
    return "sessao-" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + ".v2rec";
}

std::string RecordingError::display() const {
    if (const auto* e = std::get_if<Io>(&v)) return "gravação '" + e->path + "': " + e->source.display();
    if (const auto* e = std::get_if<NotRecording>(&v)) {
        return "'" + e->path + "' não é uma gravação korvanix (assinatura inválida)";
    }
    if (const auto* e = std::get_if<TooLarge>(&v)) return "entrada de " + std::to_string(e->length) + " bytes acima do limite";
    const auto& d = std::get<Decode>(v);
    return std::string("entrada ilegível: ") + messages::decode_failure_text(d.failure);
}

std::string RecordingError::debug() const {
    if (const auto* e = std::get_if<Io>(&v)) {
        return "Io { path: " + quoted(e->path) + ", source: IoError { code: " + std::to_string(e->source.code) +
               ", message: " + quoted(e->source.message) + " } }";
    }
    if (const auto* e = std::get_if<NotRecording>(&v)) return "NotRecording(" + quoted(e->path) + ")";
    if (const auto* e = std::get_if<TooLarge>(&v)) return "TooLarge(" + std::to_string(e->length) + ")";
    return std::string("Decode(") + failure_name(std::get<Decode>(v).failure) + ")";
}

const support::IoError* RecordingError::io_source() const {
    const auto* e = std::get_if<Io>(&v);
    return e ? &e->source : nullptr;
}

std::optional<messages::DecodeFailure> RecordingError::decode_source() const {
    const auto* e = std::get_if<Decode>(&v);
    if (!e) return std::nullopt;
    return e->failure;
}

}  // namespace capture
