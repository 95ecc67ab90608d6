#include "platform/elevation_guard.hpp"

#include <vector>

#include "support/folder_walk.hpp"
#include "support/path_text.hpp"

namespace tessarwind {

namespace {

// Rights that let their holder change the object or what lies in a folder:
// write data / add a file (0x2), append / add a folder (0x4), delete a child
// (0x40), DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL, GENERIC_WRITE.
constexpr std::uint32_t kChangingRights =
    0x2u | 0x4u | 0x40u | 0x10000u | 0x40000u | 0x80000u | 0x10000000u | 0x40000000u;
// Rights that let their holder move, remove or take over the object itself:
// DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL.
constexpr std::uint32_t kMovingRights = 0x10000u | 0x40000u | 0x80000u | 0x10000000u;
// A volume's root can be neither moved nor removed: only taking it over counts.
constexpr std::uint32_t kRootRights = kMovingRights & ~0x10000u;
// Rights over what a folder holds: delete a child (0x40), GENERIC_ALL.
constexpr std::uint32_t kChildDeletingRights = 0x40u | 0x10000000u;

std::string who(const std::string& name, const std::string& sid) { return name.empty() ? sid : name; }

// The first account beside the trusted ones that holds one of `rights` on
// the object itself (and the owner, when it counts).
std::optional<std::string> untrusted_holder(const ObjectSecurity& security, std::uint32_t rights, bool owner_counts) {
    if (owner_counts && !is_trusted_installer_sid(security.owner_sid))
        return who(security.owner_name, security.owner_sid);
    if (!security.dacl) return std::string("Todos");
    for (const AccessEntry& e : *security.dacl) {
        if (!e.allows || e.inherit_only || (e.mask & rights) == 0) continue;
        if (!is_trusted_installer_sid(e.sid)) return who(e.name, e.sid);
    }
    return std::nullopt;
}

}  // namespace

bool is_trusted_installer_sid(const std::string& sid) {
    return sid == "S-1-5-32-544" ||  // Administrators
           sid == "S-1-5-18" ||      // SYSTEM
           sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" ||  // TrustedInstaller
           sid == "S-1-3-0";         // CREATOR OWNER
}

std::optional<std::string> untrusted_writer(const ObjectSecurity& security) {
    return untrusted_holder(security, kChangingRights, true);
}

std::optional<std::string> untrusted_mover(const ObjectSecurity& security, bool volume_root) {
    return untrusted_holder(security, volume_root ? kRootRights : kMovingRights, true);
}

std::optional<std::string> untrusted_child_deleter(const ObjectSecurity& security) {
    return untrusted_holder(security, kChildDeletingRights, false);
}

support::Result<void, std::string> check_elevation_target(const std::filesystem::path& collector,
                                                          SecurityReader read) {
    auto replaceable = [](const std::string& why) {
        return support::err("o coletor pode ser trocado por programas do usuário (" + why +
                            "); instale o tessarwind para todos os usuários (por máquina), na pasta de programas");
    };
    // From the program up to the volume's root: the program and its folder
    // may be changed by nobody else; a folder above may be neither moved nor
    // removed from its parent (the path would then lead elsewhere).
    const std::vector<std::filesystem::path> chain = support::folders_from_root(collector.lexically_normal());
    for (std::size_t i = chain.size(); i-- > 0;) {
        const std::filesystem::path& p = chain[i];
        auto security = read(p);
        if (!security) return support::err("não foi possível verificar " + support::path_text(p) + ": " + security.error());
        if (security->reparse_point) return replaceable(support::path_text(p) + " é um link ou junção");
        const bool near = i + 2 >= chain.size();  // the program or its folder
        const bool root = i == 0 && p.has_root_directory() && !p.has_relative_path();
        if (auto w = near ? untrusted_writer(*security) : untrusted_mover(*security, root))
            return replaceable(*w + " pode alterar " + support::path_text(p));
        if (!near) {
            if (auto w = untrusted_child_deleter(*security))
                return replaceable(*w + " pode alterar " + support::path_text(p));
        }
    }
    return {};
}

}  // namespace tessarwind
