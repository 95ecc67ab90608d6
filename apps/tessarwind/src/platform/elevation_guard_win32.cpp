/*
 * Reads the owner and discretionary access list of a file-system path through the Win32 security
 * API and turns them into an ObjectSecurity record. The record holds text SIDs, resolved account
 * names and allow/deny entries. read_object_security fetches the security descriptor, then checks
 * separately whether the entry itself is a reparse point, then walks the list's entries. Two local
 * helpers turn each SID into its string form and into a domain-qualified account name, and return
 * empty text when they fail. Once the descriptor is obtained, it is freed with LocalFree before
 * every later return.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/elevation_guard.hpp"
#include "support/io_error.hpp"
#include "support/wide_text.hpp"

namespace tessarwind {

namespace {

// A null sid or a failed conversion gives an empty string. The converted buffer is allocated by
// the system and freed with LocalFree after it is narrowed.
std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::string s = support::narrow(text);
    LocalFree(text);
    return s;
}

// Both buffers hold 256 wide characters. On success the lookup sets each length to the characters
// written, without the terminator, so the appends below copy exactly those. Any failed lookup,
// including a name too long for the buffer, gives empty text.
std::string account_name(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD name_len = 256, domain_len = 256;
    SID_NAME_USE use;
    if (!sid || !LookupAccountSidW(nullptr, sid, name, &name_len, domain, &domain_len, &use)) return {};
    // An empty domain (length 0) gives the bare name with no leading backslash.
    std::wstring full = domain_len > 0 ? std::wstring(domain, domain_len) + L"\\" : std::wstring();
    full.append(name, name_len);
    return support::narrow(full);
}

}  // namespace

support::Result<ObjectSecurity, std::string> read_object_security(const std::filesystem::path& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // owner and dacl point into sd, so they stay valid only until sd is freed.
    const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                           &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) return support::err(support::IoError::from_system(static_cast<int>(rc)).display());
    ObjectSecurity s;
    // The entry's own attributes (GetNamedSecurityInfoW follows a link).
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        LocalFree(sd);
        return support::err(support::IoError::from_system(static_cast<int>(code)).display());
    }
    s.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    s.owner_sid = sid_text(owner);
    s.owner_name = account_name(owner);
    // A null DACL leaves s.dacl without a value. A present but empty list gives an empty vector,
    // so callers can tell the two apart.
    if (dacl) {
        s.dacl.emplace();
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            // An entry that cannot be read is skipped; the rest of the list is still reported.
            if (!GetAce(dacl, i, &raw)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(raw);
            AccessEntry e;
            PSID sid = nullptr;
            switch (header->AceType) {
                case ACCESS_ALLOWED_ACE_TYPE:
                // The callback variants begin with the same header, Mask and SidStart as the plain
                // ones, so they are read the same way.
                case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
                    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
                    e.mask = ace->Mask;
                    // SidStart is the first word of the SID stored inline in the entry, so its
                    // address is the SID itself.
                    sid = &ace->SidStart;
                    break;
                }
                case ACCESS_DENIED_ACE_TYPE:
                case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
                    auto* ace = static_cast<ACCESS_DENIED_ACE*>(raw);
                    // Only deny entries set allows to false; allow entries keep AccessEntry's
                    // default.
                    e.allows = false;
                    e.mask = ace->Mask;
                    sid = &ace->SidStart;
                    break;
                }
                default:
                    continue;  // audit, label and object entries grant no file rights here
            }
            // Inherit-only entries are kept but flagged, since they apply to child objects and not
            // to this one.
            e.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
            e.sid = sid_text(sid);
            e.name = account_name(sid);
            s.dacl->push_back(std::move(e));
        }
    }
    LocalFree(sd);
    return s;
}

}  // namespace tessarwind
