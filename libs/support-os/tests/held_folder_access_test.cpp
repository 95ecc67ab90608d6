#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/io_error.hpp"
#include "support_os/held_folder_access.hpp"

namespace fs = std::filesystem;
using namespace support;

// The account checked: the unelevated half of an elevated process's split
// token; the process's own token where there is no such half.
TEST(HeldFolderAccess, TheUnelevatedTokenIsCheckedWhereTheProcessHasOne) {
    EXPECT_EQ(checked_account(ElevationKind::Full), CheckedAccount::Unelevated);
    EXPECT_EQ(checked_account(ElevationKind::Default), CheckedAccount::Own);  // UAC off, another account
    EXPECT_EQ(checked_account(ElevationKind::Limited), CheckedAccount::Own);  // not elevated
}

TEST(HeldFolderAccess, AVerdictNamesTheFolderAndWhatWasRefused) {
    const fs::path rec = fs::path("C:") / "Windows" / "kx";
    const fs::path win = fs::path("C:") / "Windows";
    const std::string rec_text = rec.string();
    const std::string win_text = win.string();
    const std::string denied = IoError::from_system(5).display();
    const std::string no_token = IoError::from_system(1312).display();
    struct Case {
        const char* what;
        fs::path folder;
        FolderNeed need;
        CheckedAccount account;
        int error;
        bool granted;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"linked token, granted", rec, FolderNeed::AddFiles, CheckedAccount::Unelevated, 0, true, ""},
        {"own token, granted", rec, FolderNeed::AddFiles, CheckedAccount::Own, 0, true, ""},
        {"parent may take folders", win, FolderNeed::AddFolders, CheckedAccount::Unelevated, 0, true, ""},
        {"linked token, denied", rec, FolderNeed::AddFiles, CheckedAccount::Unelevated, 0, false,
         "o usuário, sem os direitos de administrador, não pode criar arquivos na pasta '" + rec_text + "'; recusada"},
        {"own token, denied", rec, FolderNeed::AddFiles, CheckedAccount::Own, 0, false,
         "esta conta não pode criar arquivos na pasta '" + rec_text + "'; recusada"},
        {"parent refuses folders", win, FolderNeed::AddFolders, CheckedAccount::Unelevated, 0, false,
         "o usuário, sem os direitos de administrador, não pode criar pastas em '" + win_text + "' (para '" +
             rec_text + "'); recusada"},
        {"parent refuses folders, own", win, FolderNeed::AddFolders, CheckedAccount::Own, 0, false,
         "esta conta não pode criar pastas em '" + win_text + "' (para '" + rec_text + "'); recusada"},
        // A check that could not be made refuses, whatever `granted` says.
        {"security unreadable", rec, FolderNeed::AddFiles, CheckedAccount::Unelevated, 5, true,
         "não foi possível verificar se o usuário pode criar arquivos na pasta '" + rec_text + "' (" + denied +
             "); recusada"},
        {"no linked token", rec, FolderNeed::AddFiles, CheckedAccount::Unelevated, 1312, false,
         "não foi possível verificar se o usuário pode criar arquivos na pasta '" + rec_text + "' (" + no_token +
             "); recusada"},
        {"parent unreadable", win, FolderNeed::AddFolders, CheckedAccount::Own, 5, false,
         "não foi possível verificar se o usuário pode criar pastas em '" + win_text + "' (para '" + rec_text +
             "') (" + denied + "); recusada"},
    };
    for (const Case& c : cases) {
        FolderAccessCheck check;
        check.folder = c.folder;
        check.asked = rec;
        check.need = c.need;
        check.account = c.account;
        check.error = c.error;
        check.granted = c.granted;
        const auto verdict = folder_access_verdict(check);
        if (c.refusal.empty()) {
            EXPECT_TRUE(verdict.ok()) << c.what << ": " << verdict.error();
        } else {
            ASSERT_FALSE(verdict.ok()) << c.what;
            EXPECT_EQ(verdict.error(), c.refusal) << c.what;
        }
    }
}
