/*
 * Turns a RecordingError, a variant of I/O, not-a-recording, too-large-entry and decode failures,
 * into text and exposes its cause. display() gives the user-facing message and debug() a
 * structured form with quoted paths and enum names. io_source() and decode_source() return the
 * wrapped cause only for their own alternative, and null or empty otherwise. recording_file_name
 * builds the name of a new recording file.
 */
#include "debug_text.hpp"
#include "varo_capture/recording.hpp"

namespace capture {
namespace {

using debug_text::quoted;

// Maps each decode failure to its enumerator name for debug(); a value outside the enum falls
// through to "Unknown".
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
    // A negative time clamps to zero: -5 gives "sessao-0.v2rec", and 1700 gives
    // "sessao-1700.v2rec".
    return "sessao-" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + ".v2rec";
}

std::string RecordingError::display() const {
    if (const auto* e = std::get_if<Io>(&v)) return "gravação '" + e->path + "': " + e->source.display();
    if (const auto* e = std::get_if<NotRecording>(&v)) {
        if (e->cut) return "'" + e->path + "' é uma gravação korvanix cortada antes do fim do seu cabeçalho";
        return "'" + e->path + "' não é uma gravação korvanix (assinatura inválida)";
    }
    if (const auto* e = std::get_if<TooLarge>(&v)) return "entrada de " + std::to_string(e->length) + " bytes acima do limite";
    // After the three checks above, Decode is the one alternative left.
    const auto& d = std::get<Decode>(v);
    return std::string("entrada ilegível: ") + messages::decode_failure_text(d.failure);
}

std::string RecordingError::debug() const {
    if (const auto* e = std::get_if<Io>(&v)) {
        return "Io { path: " + quoted(e->path) + ", source: " + debug_text::io_error(e->source) + " }";
    }
    if (const auto* e = std::get_if<NotRecording>(&v)) {
        return "NotRecording(" + quoted(e->path) + (e->cut ? ", cut" : "") + ")";
    }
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
