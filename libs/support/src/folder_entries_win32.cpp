#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "support/folder.hpp"
#include "support/wide_text.hpp"
#include "support_os/folder_entries_win32.hpp"

namespace support {

namespace {

// The longest name a UNICODE_STRING carries, in UTF-16 units.
constexpr std::size_t kMaxNameUnits = 32767;

}  // namespace

IoError status_error(long status) {
    return IoError::from_system(static_cast<int>(RtlNtStatusToDosError(static_cast<NTSTATUS>(status))));
}

Result<std::wstring, IoError> wide_entry_name(std::string_view name) {
    if (!is_bare_file_name(name)) return err(invalid_file_name(name));
    std::wstring wide = widen(name);
    if (wide.size() > kMaxNameUnits) return err(IoError::from_system(ERROR_FILENAME_EXCED_RANGE));
    return wide;
}

Result<void*, IoError> open_entry_at(void* folder, std::string_view name, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, std::uint32_t options, void* descriptor) {
    auto wide = wide_entry_name(name);
    if (!wide) return err(std::move(wide).error());
    UNICODE_STRING text;
    text.Buffer = wide->data();
    text.Length = text.MaximumLength = static_cast<USHORT>(wide->size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, static_cast<HANDLE>(folder), descriptor);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    const NTSTATUS status = NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (status < 0) return err(status_error(status));
    return static_cast<void*>(h);
}

Result<std::vector<FolderEntry>, IoError> list_entries(void* folder) {
    std::vector<FolderEntry> entries;
    std::vector<std::uint64_t> buf(64 * 1024 / sizeof(std::uint64_t));
    // The first call starts the listing over; the next ones go on from there.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(static_cast<HANDLE>(folder), kind, buf.data(),
                                          static_cast<DWORD>(buf.size() * sizeof(std::uint64_t)))) {
            const DWORD e = GetLastError();
            if (e == ERROR_NO_MORE_FILES) return entries;
            return err(IoError::from_system(static_cast<int>(e)));
        }
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buf.data());
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
            std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), e->FileAttributes});
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

}  // namespace support
