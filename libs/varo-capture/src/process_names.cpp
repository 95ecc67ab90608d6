#include "process_names.hpp"

namespace capture {

std::vector<std::uint32_t> ProcessNames::scan(const std::vector<ListedProcess>& listing,
                                               const std::function<std::optional<std::string>(std::uint32_t)>& read_name,
                                               const std::function<bool(std::string_view)>& is_wanted) {
    const std::uint64_t scan = ++scans_;
    std::vector<std::uint32_t> wanted;
    for (const ListedProcess& p : listing) {
        auto it = known_.find(p.pid);
        const bool same = it != known_.end() && it->second.identity == p.identity;
        if (!same || !it->second.settled) {
            std::optional<std::string> name = read_name(p.pid);
            if (!name) {  // gone meanwhile
                if (it != known_.end()) known_.erase(it);
                continue;
            }
            if (same) {
                it->second.settled = it->second.name == *name;
                it->second.name = std::move(*name);
            } else {
                it = known_.insert_or_assign(p.pid, Known{p.identity, std::move(*name), false, scan}).first;
            }
        }
        it->second.seen_in = scan;
        if (is_wanted(it->second.name)) wanted.push_back(p.pid);
    }
    std::erase_if(known_, [scan](const auto& entry) { return entry.second.seen_in != scan; });
    return wanted;
}

}  // namespace capture
