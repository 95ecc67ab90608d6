// The names of the system's processes, kept from one scan to the next so that
// a scan reads only what changed: the process listing gives each process id
// with an identity of its entry (on Linux the inode of /proc/<pid>, new when
// a process id is used again), and a name once read is not read again while
// that entry stays. A process may still rename itself, which nothing in the
// listing shows; a rename soon after the start is seen because a name is
// only believed (and no longer read) once two scans in a row read the same
// one. A later rename is not seen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace capture {

struct ListedProcess {
    std::uint32_t pid = 0;
    std::uint64_t identity = 0;
};

class ProcessNames {
public:
    // One scan: `listing` is every process now, `read_name` reads one
    // process's name (none when it has gone meanwhile). Returns the ids of
    // the processes whose name `is_wanted` accepts, in listing order.
    std::vector<std::uint32_t> scan(const std::vector<ListedProcess>& listing,
                                    const std::function<std::optional<std::string>(std::uint32_t)>& read_name,
                                    const std::function<bool(std::string_view)>& is_wanted);

    std::size_t known() const { return known_.size(); }

private:
    struct Known {
        std::uint64_t identity = 0;
        std::string name;
        bool settled = false;      // read twice in a row with the same name
        std::uint64_t seen_in = 0; // the last scan that listed it
    };
    std::unordered_map<std::uint32_t, Known> known_;
    std::uint64_t scans_ = 0;
};

}  // namespace capture
