#include "support/io_error.hpp"
#include "support/path_text.hpp"
#include "support_os/held_folder_access.hpp"

namespace support {

CheckedAccount checked_account(ElevationKind kind) {
    return kind == ElevationKind::Full ? CheckedAccount::Unelevated : CheckedAccount::Own;
}

Result<void, std::string> folder_access_verdict(const FolderAccessCheck& check) {
    if (check.error == 0 && check.granted) return {};
    const std::string folder = "'" + path_text(check.folder) + "'";
    const std::string what = check.need == FolderNeed::AddFiles
                                 ? "criar arquivos na pasta " + folder
                                 : "criar pastas em " + folder + " (para '" + path_text(check.asked) + "')";
    if (check.error != 0) {
        return err("não foi possível verificar se o usuário pode " + what + " (" +
                   IoError::from_system(check.error).display() + "); recusada");
    }
    const std::string who = check.account == CheckedAccount::Unelevated
                                ? "o usuário, sem os direitos de administrador, não pode "
                                : "esta conta não pode ";
    return err(who + what + "; recusada");
}

}  // namespace support
