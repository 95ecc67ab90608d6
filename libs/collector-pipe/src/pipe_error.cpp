/*
 * Builds PipeError values and renders them. os and file give Kind::Os, with file adding a path and
 * a ready-made message. name_taken gives Kind::NameTaken, and connect wraps an IoError as
 * Kind::Connect. display gives Portuguese text for people, while debug gives a struct-like form
 * with JSON-quoted strings that leaves detail out.
 */
#include "collector_pipe/pipe_error.hpp"

#include "json/json_writer.hpp"

namespace collector_pipe {

PipeError PipeError::os(std::string call, std::uint32_t code) {
    PipeError e;
    e.kind = Kind::Os;
    e.call = std::move(call);
    e.code = code;
    return e;
}

PipeError PipeError::file(std::string call, std::uint32_t code, std::string path, std::string detail) {
    // Starts from os, so kind, call and code are set in one place.
    PipeError e = os(std::move(call), code);
    e.path = std::move(path);
    e.detail = std::move(detail);
    return e;
}

PipeError PipeError::name_taken(std::string name) {
    PipeError e;
    e.kind = Kind::NameTaken;
    e.name = std::move(name);
    return e;
}

PipeError PipeError::connect(std::string name, support::IoError source) {
    PipeError e;
    e.kind = Kind::Connect;
    e.name = std::move(name);
    e.source = std::move(source);
    return e;
}

std::string PipeError::display() const {
    switch (kind) {
        case Kind::Os:
            // A caller-written detail is shown on its own, without the call name or the code.
            if (!detail.empty()) return detail;
            return call + " falhou com código " + std::to_string(code);
        case Kind::NameTaken: return "o pipe '" + name + "' já existe (outro processo o criou antes do coletor)";
        case Kind::Connect: return "abrir o canal '" + name + "': " + source.display();
    }
    // Reached only for a kind value outside the three enumerators.
    return "erro de pipe";
}

std::string PipeError::debug() const {
    std::string out;
    switch (kind) {
        case Kind::Os:
            out = "Os { call: ";
            support::append_json_string(out, call);
            out += ", code: " + std::to_string(code);
            // An Os error without a path, such as one made by os, has no path field.
            if (!path.empty()) {
                out += ", path: ";
                support::append_json_string(out, path);
            }
            out += " }";
            break;
        case Kind::NameTaken:
            out = "NameTaken { name: ";
            support::append_json_string(out, name);
            out += " }";
            break;
        case Kind::Connect:
            out = "Connect { name: ";
            support::append_json_string(out, name);
            out += ", source: ";
            support::append_json_string(out, source.display());
            out += " }";
            break;
    }
    return out;
}

}  // namespace collector_pipe
