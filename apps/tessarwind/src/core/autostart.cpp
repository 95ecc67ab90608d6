/*
 * Builds the texts of the start-with-the-system entry and writes or removes it through the store.
 * The Linux desktop entry's Exec value is quoted twice, first for the Exec line's own parser and
 * then as a key-file string.
 */
#include "core/autostart.hpp"

#include "core/app_version.hpp"

#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace tessarwind {

std::string run_value_text(const std::string& program) { return "\"" + program + "\" --bandeja"; }

support::Result<std::string, std::string> autostart_desktop_entry(const std::string& program) {
    if (!support::is_valid_utf8(program))
        return support::err(std::string("o caminho do programa não é UTF-8 válido"));
    // A byte below 0x20 or DEL is refused; a newline would end the Exec line and begin another
    // key.
    for (unsigned char c : program) {
        if (c < 0x20 || c == 0x7F)
            return support::err(std::string("o caminho do programa tem caracteres de controle"));
    }
    // Quoted for the Exec line's own parser: ", `, $ and \ take a backslash.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Then written as a key-file string (every backslash doubled), with the
    // percent sign escaped from the field codes.
    std::string exec;
    // Example: the path a$b is quoted as "a\$b", then written as "a\\$b"; a path with 50% becomes
    // 50%%.
    for (char c : quoted) {
        if (c == '\\') exec += "\\\\";
        else if (c == '%') exec += "%%";
        else exec += c;
    }
    return "[Desktop Entry]\nType=Application\nName=Tessarwind\nComment=" + std::string(kAppDescription) + "\nExec=" + exec +
           " --bandeja\n";
}

support::Result<void, std::string> set_autostart(AutostartStore& store,
                                                 const std::optional<std::filesystem::path>& program, bool enabled) {
    if (!program) return support::err(std::string("caminho do app: o caminho do programa não pôde ser lido"));
    // Enabled writes the entry for the given path; disabled removes it, and a missing path fails
    // before the store is touched.
    auto r = enabled ? store.write(*program) : store.remove();
    if (!r) return support::err("abrir com o Windows: " + r.error());
    return {};
}

}  // namespace tessarwind
