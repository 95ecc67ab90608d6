// Where the user left each panel window: the file "overlay.json" in the
// folder "korvanix" of the roaming data folder, and its store in memory.
//
// File (pretty JSON, two-space indentation, no final line feed):
//   {
//     "paineis": {
//       "dps": [
//         40.0,
//         440.0
//       ]
//     }
//   }
// Keys other than the three panels stay and are written back, in key order.
//
// Saving: a changed position is written once the panels have stood still for
// a whole second (and at exit), to "overlay.json.tmp" flushed and renamed over
// the file. A failed save keeps the change pending and tries again after 1 s,
// then 2, 4, ... up to a minute, and at exit; its notice stays until a save
// succeeds.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.hpp"
#include "json/json_reader.hpp"
#include "support/result.hpp"
#include "varo_model/clock.hpp"

namespace overlay {

using model::Instant;

// The file's record: panel key -> outer top-left corner in points.
struct SavedPositions {
    std::map<std::string, Vec2> paineis;
    bool operator==(const SavedPositions&) const = default;
};

// Largest overlay.json read.
inline constexpr std::size_t kMaxPositionsFile = std::size_t(1) << 20;

// Reads the record (keys in any order, other top-level keys skipped, the
// sequence form [{...}] too; a repeated panel key: the later one wins).
// Entries with a coordinate that is not finite as f32 (1e39) are dropped.
support::Result<SavedPositions, support::JsonError> parse_positions(std::string_view text);

// The file's exact text.
std::string positions_json(const SavedPositions& saved);

class PanelPositions {
public:
    PanelPositions() = default;
    // A store for the file at `path` (none: nothing is read or written).
    explicit PanelPositions(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

    // Reads the file at `path` when there is one; never fails: a file that
    // cannot be read or parsed leaves the map empty and a notice. The file is
    // read and written only through its folder as open_private_folder checks
    // it, and read only when it is the user's own (read_private_file).
    static PanelPositions load(std::optional<std::filesystem::path> path);
    // The store of this user: roaming data folder/korvanix/overlay.json.
    static PanelPositions load_default();
    static std::optional<std::filesystem::path> default_path();

    // The stored position of `key`, when there is one.
    std::optional<Vec2> position(std::string_view key) const;

    // Records a position; non-finite or unchanged positions are ignored.
    void set(std::string_view key, Vec2 pos, Instant now);

    // Writes the file when a change is due (a second of quiet, or the retry
    // time after a failure), or at once when `force` is set and a change is
    // pending.
    void save(Instant now, bool force);

    // When the frame loop should look again: while a change waits, 0.5 s from
    // now (the second of quiet), or the retry time after a failed save;
    // nullopt when nothing waits (or there is no file to write).
    std::optional<Instant> next_check(Instant now) const;

    bool pending() const { return changed_at_.has_value(); }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    const SavedPositions& saved() const { return saved_; }

private:
    std::optional<std::filesystem::path> path_;
    std::optional<std::string> notice_;
    std::optional<Instant> changed_at_;
    std::optional<Instant> retry_at_;         // after a failed save
    std::chrono::seconds backoff_{0};         // the last pause between attempts
    SavedPositions saved_;
};

}  // namespace overlay
