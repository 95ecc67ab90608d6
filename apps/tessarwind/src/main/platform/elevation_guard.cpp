#include "main/platform/elevation_guard.hpp"

#include "support/path_text.hpp"

namespace tessarwind {

namespace {

// Rights that let their holder change the object or what lies in a folder:
// write data / add a file (0x2), append / add a folder (0x4), delete a child
// (0x40), DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL, GENERIC_WRITE.
constexpr std::uint32_t kChangingRights =
    0x2u | 0x4u | 0x40u | 0x10000u | 0x40000u | 0x80000u | 0x10000000u | 0x40000000u;

}  // namespace

bool is_trusted_installer_sid(const std::string& sid) {
    return sid == "S-1-5-32-544" ||  // Administrators
           sid == "S-1-5-18" ||      // SYSTEM
           sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" ||  // TrustedInstaller
           sid == "S-1-3-0";         // CREATOR OWNER
}

std::optional<std::string> untrusted_writer(const ObjectSecurity& security) {
    auto who = [](const std::string& name, const std::string& sid) { return name.empty() ? sid : name; };
    if (!is_trusted_installer_sid(security.owner_sid)) return who(security.owner_name, security.owner_sid);
    if (!security.dacl) return std::string("Todos");
    for (const AccessEntry& e : *security.dacl) {
        if (!e.allows || e.inherit_only || (e.mask & kChangingRights) == 0) continue;
        if (!is_trusted_installer_sid(e.sid)) return who(e.name, e.sid);
    }
    return std::nullopt;
}

support::Result<void, std::string> check_elevation_target(const std::filesystem::path& collector,
                                                          SecurityReader read) {
    for (const std::filesystem::path& p : {collector, collector.parent_path()}) {
        auto security = read(p);
        if (!security) return support::err("não foi possível verificar " + support::path_text(p) + ": " + security.error());
        if (auto who = untrusted_writer(*security)) {
            return support::err("o coletor pode ser trocado por programas do usuário (" + *who + " pode alterar " +
                                support::path_text(p) +
                                "); instale o tessarwind para todos os usuários (por máquina), na pasta de programas");
        }
    }
    return {};
}

}  // namespace tessarwind
