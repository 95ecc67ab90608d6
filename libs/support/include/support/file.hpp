// Plain sequential file access behind a small portable interface: reading a
// file through a byte source, and creating a new file (never an existing one)
// for writing, optionally readable by the current user alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// The error of open_regular for something that is not a regular file.
IoError not_regular_file();

// A sequential source of bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most `n` bytes into `out` and returns how many were read; 0
    // means the end of the source. Interrupted system reads are retried.
    virtual Result<std::size_t, IoError> read(std::uint8_t* out, std::size_t n) = 0;
};

// Who may open a newly created file.
enum class FileAccess {
    Default,    // the system's default permissions for new files
    OwnerOnly,  // only the current user (and, on Windows, the system account)
};

// An open file. Move-only; closed on destruction.
class File final : public ByteSource {
public:
    // Opens an existing file for reading.
    static Result<File, IoError> open_read(const std::filesystem::path& path);
    // Opens an existing regular file for reading (a symbolic link to one is
    // followed) and never waits on what it finds there: a FIFO, a device or
    // a folder is refused with an error that says so (not_regular_file).
    // For the programs' own data files, which someone else may have replaced.
    static Result<File, IoError> open_regular(const std::filesystem::path& path);
    // Opens an existing file for reading and keeps it as it is while open: on
    // Windows nobody may write, rename or delete it meanwhile (reading it
    // stays allowed); Linux has no such lock, and there this is open_read
    // refusing a symbolic link.
    static Result<File, IoError> open_read_locked(const std::filesystem::path& path);
    // Creates a new file for writing; fails when anything already exists
    // under that name (the existing file is left untouched).
    static Result<File, IoError> create_new(const std::filesystem::path& path, FileAccess access);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() override;

    Result<std::size_t, IoError> read(std::uint8_t* out, std::size_t n) override;
    // Writes every byte, retrying short and interrupted writes.
    Result<void, IoError> write_all(const std::uint8_t* data, std::size_t n);
    // Closes the file now and reports a failure of the close itself.
    Result<void, IoError> close();
    // The descriptor (Linux) or HANDLE value (Windows); -1 when closed.
    std::intptr_t native_handle() const { return handle_; }

private:
    friend class Folder;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows; -1 when closed
};

// A byte source over memory the caller keeps alive (tests, fuzzing).
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Result<std::size_t, IoError> read(std::uint8_t* out, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Reads a byte source through a buffer of fixed capacity. Requests at least as
// large as the buffer bypass it once it is empty.
class BufferedReader {
public:
    explicit BufferedReader(std::unique_ptr<ByteSource> source, std::size_t capacity = 8192);

    // Reads until `n` bytes are in `out` or the source ends; returns the count
    // (less than `n` only at the end of the source).
    Result<std::size_t, IoError> read_up_to(std::uint8_t* out, std::size_t n);

    // Discards up to `n` bytes, reading them through a scratch buffer of the
    // reader's capacity; returns the count discarded (less only at the end).
    Result<std::uint64_t, IoError> skip_up_to(std::uint64_t n);

    // Consumes up to `n` bytes (at most the capacity given at construction)
    // without copying them out: `*out` points at them in the reader's own
    // buffer, valid until the next call on the reader. Returns the count
    // (less than `n` only at the end of the source).
    Result<std::size_t, IoError> take_up_to(std::size_t n, const std::uint8_t** out);

    // The same when all `n` bytes are in the buffer already: a pointer to
    // them (consumed then), else null and nothing consumed, and the caller
    // goes on with take_up_to. Inline, for readers of many small records.
    // The next `n` bytes when they are all in the buffer already, without
    // consuming them; else null.
    const std::uint8_t* peek_buffered(std::size_t n) const { return end_ - pos_ < n ? nullptr : buf_.get() + pos_; }

    const std::uint8_t* take_buffered(std::size_t n) {
        if (end_ - pos_ < n) return nullptr;
        const std::uint8_t* p = buf_.get() + pos_;
        pos_ += n;
        return p;
    }

private:
    Result<bool, IoError> refill();  // false at the end of the source

    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t capacity_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

}  // namespace support
