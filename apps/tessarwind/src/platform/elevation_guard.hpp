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

// An object's owner and access list; no list (a null DACL) grants everyone
// everything. A reparse point (a junction or a symbolic link) is marked.
struct ObjectSecurity {
    std::string owner_sid;
    std::string owner_name;
    std::optional<std::vector<AccessEntry>> dacl;
    bool reparse_point = false;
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

// Who, other than the trusted accounts, may move or replace a folder on the
// way to the collector, above its own folder: an owner, or an entry of the
// folder's own list that grants DELETE, WRITE_DAC, WRITE_OWNER or GENERIC_ALL
// (DELETE aside on a volume's root, which cannot be moved). Adding files or
// folders there is harmless (every drive's root grants it).
std::optional<std::string> untrusted_mover(const ObjectSecurity& security, bool volume_root = false);

// Who, other than the trusted accounts, may delete (so rename) what a folder
// holds: an entry of its list granting delete-child or GENERIC_ALL.
std::optional<std::string> untrusted_child_deleter(const ObjectSecurity& security);

// Reads an object's security; an error text when it cannot be read.
using SecurityReader = support::Result<ObjectSecurity, std::string> (*)(const std::filesystem::path&);

// Checks, with `read`, the collector program, its folder (untrusted_writer)
// and every folder above it up to the volume's root (untrusted_mover; and
// untrusted_child_deleter of each folder's parent); none may be a reparse
// point. Error, the user's text: "o coletor pode ser trocado por programas do
// usuário ({who} pode alterar {path}); instale o tessarwind para todos os
// usuários (por máquina), na pasta de programas" ("({path} é um link ou
// junção)" for a reparse point), or "não foi possível verificar {path}: {why}".
support::Result<void, std::string> check_elevation_target(const std::filesystem::path& collector,
                                                          SecurityReader read);

#ifdef _WIN32
// The system's reader: owner and DACL of a file or folder.
support::Result<ObjectSecurity, std::string> read_object_security(const std::filesystem::path& path);
#endif

}  // namespace tessarwind
