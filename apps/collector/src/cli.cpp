/*
 * Turns the argument list into Options, starting from the defaults. Options are read left to
 * right, and a repeated option overwrites the earlier value. Help ends parsing with the bare usage
 * text; any error ends it with a refusal line followed by the usage text.
 */
#include "cli.hpp"

#include "collector_pipe/pipe_name.hpp"
#include "support/numbers.hpp"
#include "support/path_text.hpp"

namespace collector {

namespace {

CliMessage refused(std::string first_line) {
    first_line += '\n';
    first_line += kUsage;
    return {std::move(first_line)};
}

}  // namespace

Options default_options() {
    Options o;
    o.pipe = std::string(collector_pipe::kDefaultPipeName);
    return o;
}

CliResult parse_command_line(const std::vector<std::string>& args) {
    Options o = default_options();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help wins only when it comes before the first bad argument; an earlier unknown option is
        // refused first.
        if (a == "-h" || a == "--help") return CliMessage{std::string(kUsage)};
        if (a == "--ritmo-real") {
            o.ritmo_real = true;
            continue;
        }
        const bool takes_value = a == "--replay" || a == "--gravar" || a == "--tabela" || a == "--pipe" ||
                                 a == "--porta" || a == "--segundos";
        if (!takes_value) return refused("opção desconhecida '" + a + "'");
        // The next argument is always taken as the value, even one that starts with "--", e.g.
        // "--pipe --porta" names the pipe "--porta".
        if (i + 1 >= args.size()) return refused(a + " precisa de valor");
        const std::string& v = args[++i];
        if (a == "--replay") {
            o.replay = support::path_from_text(v);
        } else if (a == "--gravar") {
            o.gravar = support::path_from_text(v);
        } else if (a == "--tabela") {
            o.tabela = support::path_from_text(v);
        } else if (a == "--pipe") {
            o.pipe = v;
        } else if (a == "--porta") {
            auto n = support::parse_unsigned(v, 65535);
            if (!n) return refused("porta inválida");
            o.porta = static_cast<std::uint16_t>(n.value());
        } else {
            auto n = support::parse_unsigned(v);
            if (!n) return refused("segundos inválidos");
            o.segundos = n.value();
        }
    }
    return o;
}

}  // namespace collector
