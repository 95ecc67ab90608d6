// Before the collector is started elevated: neither the program nor its
// folder may be writable by anyone but the administrators, else any program
// of the user could replace the collector (or put a DLL beside it) and have
// the elevation prompt run that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessarwind {

// One entry of an access list, as the check needs it.
struct AccessEntry {
    bool allows = true;          // an access-allowed entry (a deny entry is never counted as protection)
    bool inherit_only = false;   // applies only to what is made inside, not to the object itself
    std::uint32_t mask = 0;      // the access rights (generic rights as given)
    std::string sid;             // "S-1-5-32-544"
    std::string name;            // the account's name, when known (for the message)
};

// An object's owner and access list; no list (a null DACL) grants everyone everything.
struct ObjectSecurity {
    std::string owner_sid;
    std::string owner_name;
    std::optional<std::vector<AccessEntry>> dacl;
};

// The accounts trusted with an installation: Administrators, SYSTEM,
// TrustedInstaller, and CREATOR OWNER (a placeholder that grants nothing on
// the object itself).
bool is_trusted_installer_sid(const std::string& sid);

// Who, other than the trusted accounts, may change the object: an owner
// (who may always rewrite the access list) or an entry that grants a right
// to write, add or delete files, delete the object, or change its access
// list or owner. Returns that account's name (or SID), none when nobody.
std::optional<std::string> untrusted_writer(const ObjectSecurity& security);

// Reads an object's security; an error text when it cannot be read.
using SecurityReader = support::Result<ObjectSecurity, std::string> (*)(const std::filesystem::path&);

// Checks the collector program and its folder with `read`. Error, the user's
// text: "o coletor pode ser trocado por programas do usuário ({who} pode
// alterar {path}); instale o tessarwind para todos os usuários (por máquina),
// na pasta de programas", or "não foi possível verificar {path}: {why}".
support::Result<void, std::string> check_elevation_target(const std::filesystem::path& collector,
                                                          SecurityReader read);

#ifdef _WIN32
// The system's reader: owner and DACL of a file or folder.
support::Result<ObjectSecurity, std::string> read_object_security(const std::filesystem::path& path);
#endif

}  // namespace tessarwind
