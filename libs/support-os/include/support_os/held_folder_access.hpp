// A held folder (support_os/held_folder.hpp) for a process that runs with
// more rights than the user it works for (the elevated collector): besides
// being held, the folder must be one that the user, without those rights,
// could write in. Folders named by the user's side (--gravar, the local data
// folder) can otherwise lead the elevated process to make folders and files
// where only administrators may (C:\Windows).
#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "support_os/held_folder.hpp"

namespace support {

// Like hold_folder, for a folder the user's side named; refused (with a
// message naming the folder, and the folder released) unless the user may
// add files to it.
//
// Windows: the account checked is checked_account() of the process's token.
// Before anything is made, the deepest folder of the path that exists already
// (when the folder itself is missing) is opened (its own security, not a
// link's target) and must let that account add folders: otherwise nothing is
// made and the refusal names that folder. Once held, the folder's security
// (owner, group, access list and integrity label) is read through a reopening
// of the held handle (ReOpenFile for READ_CONTROL: nothing by path) and
// AccessCheck must grant that account FILE_ADD_FILE with the file mapping;
// the check of the held folder is the one that counts (the first one only
// keeps folders from being made where they would be refused). A check that
// cannot be made (a token or the security unreadable) refuses too.
//
// Linux: hold_folder alone; the collector makes the recording's folders with
// the identity of the user who asked for it (collector/startup_paths.hpp),
// and the kernel checks that.
Result<HeldFolder, std::string> hold_folder_for_user(const std::filesystem::path& folder);

// --- the decisions, the same on every system (tested with tables) ---

// The process token's TOKEN_ELEVATION_TYPE.
enum class ElevationKind {
    Default,  // no split token: UAC off, the built-in Administrator, a service account
    Full,     // elevated, with a linked unelevated token
    Limited,  // not elevated, with a linked elevated token
};

// Whose rights a folder is checked against.
enum class CheckedAccount {
    // The linked token of an elevated process (TokenLinkedToken): the same
    // user without the administrator rights. Without SeTcbPrivilege it comes
    // as an identification token, which is what AccessCheck needs; with it
    // enabled, as a primary token, which is duplicated as one.
    Unelevated,
    // The process's own token, duplicated as an identification token: where
    // there is no unelevated token to check (Default: the process has no
    // other rights than its account's; Limited: it is the unelevated one).
    Own,
};
CheckedAccount checked_account(ElevationKind kind);

// What the folder must let that account do.
enum class FolderNeed {
    AddFiles,    // the held folder itself: its files are made there
    AddFolders,  // the deepest existing folder, where the missing ones are made
};

// One folder's check as the system answered it.
struct FolderAccessCheck {
    std::filesystem::path folder;  // the folder checked
    std::filesystem::path asked;   // the folder asked for (the same one for AddFiles)
    FolderNeed need = FolderNeed::AddFiles;
    CheckedAccount account = CheckedAccount::Unelevated;
    int error = 0;          // the system error (GetLastError) that kept the check from being made; 0 when made
    bool granted = false;   // when made: whether the access is granted
};

// Nothing when the access was granted; otherwise the refusal:
// - not granted, AddFiles: "o usuário, sem os direitos de administrador, não
//   pode criar arquivos na pasta '{folder}'; recusada" (Own: "esta conta não
//   pode criar arquivos na pasta '{folder}'; recusada");
// - not granted, AddFolders: "o usuário, sem os direitos de administrador, não
//   pode criar pastas em '{folder}' (para '{asked}'); recusada" (Own: "esta
//   conta não pode ...");
// - not made: "não foi possível verificar se o usuário pode criar arquivos na
//   pasta '{folder}' ({IoError display}); recusada" ("... criar pastas em
//   '{folder}' (para '{asked}') ...").
Result<void, std::string> folder_access_verdict(const FolderAccessCheck& check);

}  // namespace support
