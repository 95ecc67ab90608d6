/*
 * Loads, keeps and saves panel positions as JSON shaped {"paineis": {key: [x, y]}}. load() reads
 * the file once; any failure other than a missing file leaves a notice and no positions. set()
 * changes positions in memory and records when the last change happened. save(now) writes only
 * after a quiet second, and after a failed write it backs off with growing delays. next_check()
 * gives the time at which calling save() next matters.
 */
#include "core/positions.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "json/json_record.hpp"
#include "json/json_writer.hpp"
#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace overlay {

namespace {

using support::JsonError;
using support::JsonReader;
using support::Result;

// A change is written only after a second with no further change.
constexpr std::chrono::seconds kQuiet{1};
constexpr std::chrono::seconds kFirstRetry{1};
// Retry delays double from 1 s and are capped here: 1, 2, 4, 8, 16, 32, 60, 60 s.
constexpr std::chrono::seconds kLongestRetry{60};
// Polling interval next_check proposes while a change waits and no write has failed; save() itself
// enforces the quiet second.
constexpr std::chrono::milliseconds kLookAgain{500};

Result<void, JsonError> read_paineis(JsonReader& in, SavedPositions& out) {
    return support::read_map(in, [&](std::string key, JsonReader& r) -> Result<void, JsonError> {
        Vec2 pos;
        auto a = support::read_fixed_array(r, 2, "an array of length 2",
                                           [&](std::size_t i, JsonReader& item) -> Result<void, JsonError> {
                                               auto v = item.read_f32();
                                               if (!v) return support::err(std::move(v.error()));
                                               (i == 0 ? pos.x : pos.y) = *v;
                                               return {};
                                           });
        if (!a) return a;
        // Non-finite numbers parse, but they are not kept, so a stored position never holds a NaN
        // or an infinity.
        if (std::isfinite(pos.x) && std::isfinite(pos.y)) {
            out.paineis[std::move(key)] = pos;
        } else {
            out.paineis.erase(key);  // a later entry replaces an earlier one, even to drop it
        }
        return {};
    });
}

constexpr support::JsonField kSavedFields[] = {{"paineis", support::FieldRule::Required}};

}  // namespace

Result<SavedPositions, JsonError> parse_positions(std::string_view text) {
    SavedPositions saved;
    JsonReader in(text);
    // "paineis" is the only field, so the callback ignores the index and always reads the panel
    // map.
    auto r = support::read_record(in, "struct Saved", kSavedFields, {},
                                  [&](std::size_t, JsonReader& field) { return read_paineis(field, saved); });
    if (!r) return support::err(std::move(r.error()));
    // Anything left after the record makes the whole text an error.
    if (auto end = in.finish(); !end) return support::err(std::move(end.error()));
    return saved;
}

std::string positions_json(const SavedPositions& saved) {
    support::JsonWriter w(support::JsonWriter::Style::Pretty);
    w.begin_object().key("paineis").begin_object();
    for (const auto& [key, pos] : saved.paineis) {
        w.key(key).begin_array().f32(pos.x).f32(pos.y).end_array();
    }
    w.end_object().end_object();
    return w.take();
}

std::optional<std::filesystem::path> PanelPositions::default_path() {
    auto dir = support::app_folder(support::DataPlace::roaming);
    // Without a data folder there is no path: positions then live only in memory.
    if (!dir) return std::nullopt;
    return *dir / "overlay.json";
}

PanelPositions PanelPositions::load_default() { return load(default_path()); }

PanelPositions PanelPositions::load(std::optional<std::filesystem::path> path) {
    PanelPositions store(std::move(path));
    // A store without a path starts empty and has no notice.
    if (!store.path_) return store;
    const std::string shown = support::path_text(*store.path_);
    // Read through its folder as that was checked, and only when it is the
    // user's own file: another user's folder, a folder reached through a
    // link or a file that others may write gives the notice and no positions.
    auto text = support::read_private_file(*store.path_, kMaxPositionsFile);
    if (!text) {
        // A file that does not exist gives empty positions without a notice; every other read
        // failure is reported.
        if (!support::is_not_found(text.error())) store.notice_ = shown + ": " + text.error().display();
        return store;
    }
    if (!support::is_valid_utf8(*text)) {
        store.notice_ = shown + ": stream did not contain valid UTF-8";
        return store;
    }
    auto saved = parse_positions(*text);
    if (!saved) {
        // A file that fails to parse is dropped as a whole; none of its entries are kept.
        store.notice_ = shown + ": ignorado (" + saved.error().display() + ")";
        return store;
    }
    store.saved_ = std::move(*saved);
    return store;
}

std::optional<Vec2> PanelPositions::position(std::string_view key) const {
    auto it = saved_.paineis.find(std::string(key));
    if (it == saved_.paineis.end()) return std::nullopt;
    return it->second;
}

void PanelPositions::set(std::string_view key, Vec2 pos, Instant now) {
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return;
    auto [it, inserted] = saved_.paineis.try_emplace(std::string(key), pos);
    if (!inserted) {
        // Setting an unchanged position does not restart the quiet second, so a pending save is
        // not postponed by it.
        if (it->second.x == pos.x && it->second.y == pos.y) return;
        it->second = pos;
    }
    // Without a file nothing will ever be written: the change is kept in
    // memory but never waits for a save.
    if (path_) changed_at_ = now;
}

void PanelPositions::save(Instant now, bool force) {
    if (!changed_at_ || !path_) return;
    if (!force) {
        // Waits a full second after the last change. A clock reading earlier than the change also
        // waits. With a change at t, save(t+0.5 s) returns and save(t+1 s) writes.
        if (now < *changed_at_ || now - *changed_at_ < kQuiet) return;
        // After a failure, no new attempt is made before retry_at, even after the quiet second.
        if (retry_at_ && now < *retry_at_) return;
    }
    const std::string shown = support::path_text(*path_);
    auto fail = [&](const std::string& why) {
        notice_ = shown + ": não gravado (" + why + ")";
        // The backoff starts at 1 s, then doubles on each failure up to the 60 s cap.
        backoff_ = backoff_ == std::chrono::seconds::zero() ? kFirstRetry : std::min(backoff_ * 2, kLongestRetry);
        retry_at_ = now + backoff_;
    };
    // The text goes through a temporary path beside the file, which then replaces it.
    auto r = support::replace_private_file(*path_, support::with_extension(*path_, "json.tmp"), positions_json(saved_));
    // changed_at_ stays set, so the change remains pending and a later save() tries again.
    if (!r) return fail(r.error().display());
    notice_.reset();
    changed_at_.reset();
    retry_at_.reset();
    // After a success the next failure starts again from a 1 s delay.
    backoff_ = std::chrono::seconds::zero();
}

std::optional<Instant> PanelPositions::next_check(Instant now) const {
    // With nothing pending or no file, there is nothing to check.
    if (!changed_at_ || !path_) return std::nullopt;
    // With no failed write yet, check again in half a second.
    if (!retry_at_) return now + kLookAgain;
    // After a failure, the first moment that is past both the retry time and the quiet second,
    // never earlier than now. Changed at 10 s, retry at 14 s, now 12 s gives 14 s.
    return std::max({*retry_at_, *changed_at_ + kQuiet, now});
}

}  // namespace overlay
