#include "bridge/bridge_table_read.hpp"

#include <algorithm>

namespace tessarwind::bridge {

namespace {

// Room for a table that needed `size` bytes a moment ago and may have grown
// since by as much as it grew meanwhile: a quarter more, and a few rows.
std::uint32_t room_for(std::uint32_t size, std::uint32_t max_bytes) {
    const std::uint64_t room = std::uint64_t{size} + size / 4 + 4096;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, max_bytes));
}

std::string unreadable(const std::string& why) { return "tabela de conexões ilegível (" + why + ")"; }

}  // namespace

TableRead read_whole_table(TableSource& source, TableFamily family, std::uint32_t room, const TableReadLimits& limits) {
    using std::chrono::milliseconds;
    const auto deadline = source.now() + limits.patience;
    auto pause = std::max(limits.first_pause, milliseconds(1));
    room = std::min(room, limits.max_bytes);
    TableBytes table;
    bool overtime = false;  // asked again past the patience
    for (;;) {
        table.words.assign((std::size_t{room} + 7) / 8, 0);
        std::uint32_t size = room;
        const std::uint32_t code = source.read(family, room ? table.words.data() : nullptr, size);
        if (code == kTableRead) {
            table.bytes = room;
            return table;
        }
        // Grown past the room: asked again at once with room for it.
        const bool grown = code == kTableTooSmall && size > room;
        if (grown) {
            if (size > limits.max_bytes)
                return support::err(unreadable(source.call(family) + " pede " + std::to_string(size) + " bytes"));
            room = room_for(size, limits.max_bytes);
        }
        // A read that named the room it needs is asked again with it once
        // more, past the patience too: on a long table each call may take
        // that long by itself (wine's, with tens of thousands of rows).
        const auto now = source.now();
        if (now >= deadline && (!grown || overtime))
            return support::err(unreadable(source.call(family) + " falhou com código " + std::to_string(code)));
        overtime = now >= deadline;
        if (grown) continue;
        // Any other answer (wine's ERROR_OUTOFMEMORY among them) may pass.
        source.pause(std::min(pause, std::chrono::ceil<milliseconds>(deadline - now)));
        pause = std::max(std::min(pause * 2, limits.longest_pause), milliseconds(1));
    }
}

void OwnerTables::new_batch() {
    batches_ = true;
    for (Family* f : {&v4_, &v6_}) {
        f->fresh = false;
        f->read.reset();  // a batch's reading is not kept past it
    }
}

const TableRead& OwnerTables::table_for(const TcpEndpoint& local, const TcpEndpoint& remote) {
    const bool v4 = is_ipv4(local) && is_ipv4(remote);
    Family& f = v4 ? v4_ : v6_;
    if (f.read && f.fresh) return *f.read;
    f.read.reset();  // the old reading's memory goes before the new one is asked for
    f.read = read_whole_table(source_, v4 ? TableFamily::V4 : TableFamily::V6, std::max(f.room, limits_.first_room),
                              limits_);
    if (*f.read) f.room = static_cast<std::uint32_t>((*f.read)->bytes);
    f.fresh = batches_;
    return *f.read;
}

}  // namespace tessarwind::bridge
