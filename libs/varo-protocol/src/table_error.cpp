#include "varo_protocol/table_error.hpp"

#include "varo_protocol/opcode_text.hpp"

namespace protocol {

namespace {

struct Display {
    std::string operator()(const TableError::Parse& e) const {
        return "tabela de opcodes ilegível em '" + e.location + "': " + e.reason;
    }
    std::string operator()(const TableError::Read& e) const {
        return "leitura de '" + e.path + "': " + e.error.display();
    }
    std::string operator()(const TableError::Format& e) const {
        return "formato " + std::to_string(e.found) + " não suportado (esperado 1)";
    }
    std::string operator()(const TableError::Game& e) const { return "jogo '" + e.game + "' não é varo2"; }
    std::string operator()(const TableError::NoOpcodes& e) const {
        return "events[" + std::to_string(e.position) + "] '" + e.id + "' sem opcodes";
    }
    std::string operator()(const TableError::DuplicateEvent& e) const {
        return "evento '" + e.id + "' declarado mais de uma vez";
    }
    std::string operator()(const TableError::DuplicateOpcode& e) const {
        return "opcode " + opcode_text(e.opcode) + " mapeado para '" + e.first + "' e '" + e.second + "'";
    }
    std::string operator()(const TableError::OpcodeInUnmapped& e) const {
        return "opcode " + opcode_text(e.opcode) + " aparece em events e em unmapped";
    }
    std::string operator()(const TableError::DuplicateUnmapped& e) const {
        return "opcode " + opcode_text(e.opcode) + " repetido em unmapped";
    }
    std::string operator()(const TableError::UnknownLayout& e) const {
        return "evento '" + e.id + "' usa layout '" + e.layout + "', que não existe neste app";
    }
    std::string operator()(const TableError::Fingerprint& e) const {
        return "fingerprint '" + e.fingerprint + "' não é sha256 hexadecimal minúsculo";
    }
};

}  // namespace

std::string TableError::display() const { return std::visit(Display{}, v); }

}  // namespace protocol
