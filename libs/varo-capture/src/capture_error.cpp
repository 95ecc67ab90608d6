/*
 * Turns the capture library's errors into user-facing Portuguese messages (display) and a
 * structured debug form, and exposes each error's underlying cause. CaptureError and CapFileError
 * each hold a variant, and every method dispatches on it through std::visit with one lambda per
 * alternative. A new alternative therefore needs a lambda in each visit before std::visit will
 * compile. os_call chooses between NeedsAdmin and Os by the code.
 */
#include "varo_capture/capture_error.hpp"

#include "debug_text.hpp"

namespace capture {
namespace {

// Visitor helper: inherits every lambda's call operator so that one object handles each variant
// alternative; the deduction guide below lets the lambdas' types be deduced from the braces.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// The code os_call treats as access denied, turning the failure into a request to run as
// administrator.
constexpr std::int32_t kAccessDenied = 5;

using debug_text::quoted;

std::string io_debug(const support::IoError& e) { return debug_text::io_error(e); }

// Always two lowercase hex digits, high nibble first: 0x0a gives "0a", 255 gives "ff".
std::string hex2(std::uint8_t b) {
    static const char digits[] = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 15]};
}

}  // namespace

std::string CapFileError::display() const {
    return std::visit(overloaded{
                          [](const Io& e) { return "leitura do arquivo de captura: " + e.error.display(); },
                          [](const UnknownFormat& e) {
                              // Display lists the signature bytes in hex ("[0a, ff]"), while debug
                              // lists the same bytes in decimal ("[10, 255]"); an empty signature
                              // gives "[]".
                              std::string list = "[";
                              for (std::size_t i = 0; i < e.signature.size(); ++i) {
                                  if (i) list += ", ";
                                  list += hex2(e.signature[i]);
                              }
                              return "assinatura " + list + "] não é pcap nem pcapng";
                          },
                          [](const BadBlock& e) { return "bloco pcapng inválido: tamanho " + std::to_string(e.length); },
                          [](const Oversized& e) {
                              return "pacote declara " + std::to_string(e.length) + " bytes, acima do limite";
                          },
                      },
                      v);
}

std::string CapFileError::debug() const {
    return std::visit(overloaded{
                          [](const Io& e) { return "Io(" + io_debug(e.error) + ")"; },
                          [](const UnknownFormat& e) {
                              std::string s = "UnknownFormat([";
                              for (std::size_t i = 0; i < e.signature.size(); ++i) {
                                  if (i) s += ", ";
                                  s += std::to_string(e.signature[i]);
                              }
                              return s + "])";
                          },
                          [](const BadBlock& e) { return "BadBlock(" + std::to_string(e.length) + ")"; },
                          [](const Oversized& e) { return "Oversized(" + std::to_string(e.length) + ")"; },
                      },
                      v);
}

// Points into this error's own variant, so it stays valid only while this error lives and still
// holds an Io; null for every other alternative.
const support::IoError* CapFileError::source() const {
    const Io* io = std::get_if<Io>(&v);
    return io ? &io->error : nullptr;
}

// Code 5 becomes NeedsAdmin, whose message adds the hint to run as administrator; any other code,
// 0 included, becomes Os, keeping the call name.
CaptureError CaptureError::os_call(std::string call, std::int32_t code) {
    if (code == kAccessDenied) return {NeedsAdmin{std::move(call), code}};
    return {Os{std::move(call), code}};
}

std::string CaptureError::display() const {
    return std::visit(
        overloaded{
            [](const Os& e) { return e.call + " falhou com código " + std::to_string(e.code); },
            [](const NeedsAdmin& e) {
                return e.call + " falhou com código " + std::to_string(e.code) + ": execute como administrador";
            },
            [](const PktmonBusy&) {
                return std::string("já existe outra sessão do pktmon ativa; ela não foi alterada "
                                   "(encerre-a com `pktmon stop` se for sua)");
            },
            [](const PktmonStart& e) {
                return "o pktmon não iniciou a captura (código " + std::to_string(e.code) + ")";
            },
            [](const Recording& e) { return "gravação: " + e.text; },
            [](const CapFile& e) { return "arquivo de captura: " + e.error.display(); },
            [](const Open& e) { return "abrir '" + e.path + "': " + e.source.display(); },
        },
        v);
}

// Mirrors the alternative and field names, and passes free text through quoted, so control
// characters in a call name or path show escaped instead of breaking the line.
std::string CaptureError::debug() const {
    return std::visit(
        overloaded{
            [](const Os& e) { return "Os { call: " + quoted(e.call) + ", code: " + std::to_string(e.code) + " }"; },
            [](const NeedsAdmin& e) {
                return "NeedsAdmin { call: " + quoted(e.call) + ", code: " + std::to_string(e.code) + " }";
            },
            [](const PktmonBusy&) { return std::string("PktmonBusy"); },
            [](const PktmonStart& e) { return "PktmonStart { code: " + std::to_string(e.code) + " }"; },
            [](const Recording& e) { return "Recording(" + quoted(e.text) + ")"; },
            [](const CapFile& e) { return "CapFile(" + e.error.debug() + ")"; },
            [](const Open& e) {
                return "Open { path: " + quoted(e.path) + ", source: " + io_debug(e.source) + " }";
            },
        },
        v);
}

// Only Open carries an I/O cause here; a CapFile's own I/O error is reached through
// cap_file_source and then its source().
const support::IoError* CaptureError::io_source() const {
    const Open* o = std::get_if<Open>(&v);
    return o ? &o->source : nullptr;
}

const CapFileError* CaptureError::cap_file_source() const {
    const CapFile* c = std::get_if<CapFile>(&v);
    return c ? &c->error : nullptr;
}

}  // namespace capture
