/*
 * Keeps one character's pet progress (level and souls per pet id) in memory and mirrors it to one
 * JSON file per server and character name. PetStore::apply takes game events: a self profile
 * switches character and may read that character's file, a full collection replaces the progress,
 * and soul gains and level-ups edit it in place, each change ending in save. The collection stays
 * sorted by id so find_pet can binary-search it. Saves go through a ProgressWriter when one is
 * set, its outcomes collected into error_; otherwise the file is written at once.
 */
#include "varo_model/pet_store.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "json/json_record.hpp"
#include "json/json_writer.hpp"
#include "support/app_folders.hpp"
#include "support/atomic_file.hpp"
#include "support/path_text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace model {

namespace {

using support::JsonError;
using support::JsonReader;
using support::Result;

// The order is matched by position: read_pet maps index 0 to id, 1 to level and every other index
// to souls.
constexpr support::JsonField kPetFields[] = {
    {"id", support::FieldRule::Required},
    {"level", support::FieldRule::Required},
    {"souls", support::FieldRule::Required},
};

// parse_saved_progress matches indices 0 to 3 by position and sends the rest to mascotes; equipado
// is the only field that may be absent.
constexpr support::JsonField kSavedFields[] = {
    {"servidor", support::FieldRule::Required},
    {"nome", support::FieldRule::Required},
    {"recebida_em", support::FieldRule::Required},
    {"equipado", support::FieldRule::Optional},
    {"mascotes", support::FieldRule::Required},
};

Result<void, JsonError> read_pet(JsonReader& in, PetProgress& pet) {
    return support::read_record(in, "struct PetProgress", kPetFields, {},
                                [&](std::size_t field, JsonReader& r) -> Result<void, JsonError> {
                                    switch (field) {
                                        case 0: return support::json_assign(pet.id, r.read_u32());
                                        case 1: return support::json_assign(pet.level, r.read_u8());
                                        default: return support::json_assign(pet.souls, r.read_u32());
                                    }
                                });
}

// A stable sort keeps pets with equal ids in arrival order; find_pet depends on this ascending
// order.
void sort_by_id(std::vector<PetProgress>& pets) {
    std::stable_sort(pets.begin(), pets.end(),
                     [](const PetProgress& a, const PetProgress& b) { return a.id < b.id; });
}

// Returns the first pet whose id is not below id, which is also the sorted insertion point, so
// callers must still compare it->id.
std::vector<PetProgress>::iterator find_pet(std::vector<PetProgress>& pets, std::uint32_t id) {
    return std::lower_bound(pets.begin(), pets.end(), id,
                            [](const PetProgress& p, std::uint32_t v) { return p.id < v; });
}

}  // namespace

Result<SavedProgress, JsonError> parse_saved_progress(std::string_view text) {
    SavedProgress saved;
    JsonReader in(text);
    auto r = support::read_record(in, "struct Saved", kSavedFields, {},
                                  [&](std::size_t field, JsonReader& rd) -> Result<void, JsonError> {
                                      switch (field) {
                                          case 0: return support::json_assign(saved.servidor, rd.read_u16());
                                          case 1: return support::json_assign(saved.nome, rd.read_string());
                                          case 2: return support::json_assign(saved.recebida_em, rd.read_f64());
                                          case 3: return support::json_assign(saved.equipado, rd.read_u32());
                                          default:
                                              // A pet is appended only when read_pet succeeds; its
                                              // result, error included, goes back to read_array.
                                              return support::read_array(rd, [&](JsonReader& item) {
                                                  PetProgress pet;
                                                  auto pr = read_pet(item, pet);
                                                  if (pr) saved.mascotes.push_back(pet);
                                                  return pr;
                                              });
                                      }
                                  });
    if (!r) return support::err(std::move(r.error()));
    // Reading the record is not enough: the reader's finish check must also pass before saved is
    // returned.
    if (auto f = in.finish(); !f) return support::err(std::move(f.error()));
    return saved;
}

std::string saved_progress_json(const SavedProgress& saved) {
    support::JsonWriter w;
    w.begin_object();
    w.key("servidor").u64(saved.servidor);
    w.key("nome").string(saved.nome);
    // A non-finite time would be written as null, which no reader accepts.
    w.key("recebida_em").f64(std::isfinite(saved.recebida_em) ? saved.recebida_em : 0.0);
    // equipado is always written, as null when absent, mirroring the optional field on read.
    w.key("equipado");
    if (saved.equipado) {
        w.u64(*saved.equipado);
    } else {
        w.null();
    }
    w.key("mascotes").begin_array();
    for (const auto& p : saved.mascotes) {
        w.begin_object().key("id").u64(p.id).key("level").u64(p.level).key("souls").u64(p.souls).end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// Builds "<server>-<name>.json", copying letters and digits of the name byte for byte and writing
// '_' for every other decoded step. Example: server 7 and "Ana Lú" give "7-Ana_Lú.json".
std::string progress_file_name(std::uint16_t server, std::string_view name) {
    std::string out = std::to_string(server) + "-";
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        char32_t c;
        if (support::utf8_next(name, pos, c) && (support::is_unicode_alphabetic(c) || support::is_unicode_numeric(c))) {
            out.append(name.substr(start, pos - start));
        } else {
            out.push_back('_');
        }
    }
    out += ".json";
    return out;
}

std::optional<std::filesystem::path> pets_folder() {
    return support::app_folder(support::DataPlace::roaming, "mascotes");
}

// No path exists until both the folder and a character name are known.
std::optional<std::filesystem::path> PetStore::file_path() const {
    if (!folder_ || !name_) return std::nullopt;
    return *folder_ / support::path_from_text(progress_file_name(server_, *name_));
}

void PetStore::apply(double t, const messages::GameEvent& event, Instant now) {
    using E = messages::GameEvent;
    if (const auto* p = event.get_if<E::SelfProfile>()) {
        change_character(t, *p);
    } else if (const auto* c = event.get_if<E::PetCollection>()) {
        StoreProgress progress;
        progress.collection.reserve(c->pets.size());
        for (const auto& pet : c->pets) progress.collection.push_back(PetProgress{pet.id, pet.level, pet.souls});
        // Sorted so later soul and level events can binary-search by id.
        sort_by_id(progress.collection);
        progress.equipped = c->equipped;
        progress.received_at = t;
        // from_file false marks progress from the game, which change_character may hand to a newly
        // recognised character.
        progress.from_file = false;
        progress_ = std::move(progress);
        save();
    } else if (const auto* s = event.get_if<E::PetSouls>()) {
        // Gains and level-ups that arrive before any collection is known are dropped.
        if (!progress_) return;
        auto& pets = progress_->collection;
        for (const auto& gain : s->gains) {
            auto it = find_pet(pets, gain.id);
            if (it != pets.end() && it->id == gain.id) {
                // Summing in 64 bits and clamping saturates instead of wrapping: 4294967290 + 10
                // stays 4294967295.
                const std::uint64_t sum = std::uint64_t(it->souls) + gain.souls;
                it->souls = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
            } else {
                // An unknown pet is inserted at level 0 at its sorted place, keeping the order
                // intact.
                pets.insert(it, PetProgress{gain.id, 0, gain.souls});
            }
            const std::uint64_t session = std::uint64_t(session_souls_) + gain.souls;
            session_souls_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(session, UINT32_MAX));
            last_gain_ = LastGain{gain.id, now};
        }
        save();
    } else if (const auto* l = event.get_if<E::PetLevel>()) {
        if (!progress_) return;
        auto& pets = progress_->collection;
        auto it = find_pet(pets, l->id);
        if (it != pets.end() && it->id == l->id) {
            // A level-up sets the new level and resets that pet's souls to 0.
            it->level = l->level;
            it->souls = 0;
        } else {
            pets.insert(it, PetProgress{l->id, l->level, 0});
        }
        if (session_level_ups_ < UINT32_MAX) ++session_level_ups_;
        // A level-up to level 1 also counts as a newly obtained pet.
        if (l->level == 1 && session_obtained_ < UINT32_MAX) ++session_obtained_;
        save();
    }
}

void PetStore::change_character(double t, const messages::GameEvent::SelfProfile& p) {
    const std::string event_name = p.name.value_or(std::string());
    // Same server and name means no switch, so the session counters survive; a profile without a
    // name counts as the empty name.
    if (name_ && server_ == p.server && *name_ == event_name) return;

    // A collection that arrived from the game just before this profile belongs
    // to the character now being recognised: keep it instead of reading.
    const bool read_file = !progress_ || progress_->from_file || !(t - progress_->received_at <= 5.0);

    server_ = p.server;
    name_ = event_name;
    session_souls_ = 0;
    session_level_ups_ = 0;
    session_obtained_ = 0;
    last_gain_.reset();

    // Kept progress is written to the new character's file right away.
    if (!read_file) {
        save();
        return;
    }
    load_file();
}

void PetStore::load_file() {
    const auto path = file_path();
    if (!path) {
        progress_.reset();
        return;
    }
    // A save of this file still on its way would be read half-old.
    if (writer_) {
        // Waiting for this path's pending write and then collecting outcomes puts the finished
        // save's result in error_ before the read.
        writer_->wait_for(*path);
        collect_saves();
    }
    const std::string shown = support::path_text(*path);
    // Progress files are a few kilobytes; anything huge is not one of ours.
    // Read through the folder as it was checked, and only a file of the
    // user's own that nobody else may write.
    auto text = support::read_private_file(*path, std::size_t(16) << 20);
    if (!text) {
        // A missing file just means no saved progress: progress is cleared without setting an
        // error.
        if (!support::is_not_found(text.error())) error_ = shown + ": " + text.error().display();
        progress_.reset();
        return;
    }
    if (!support::is_valid_utf8(*text)) {
        error_ = shown + ": stream did not contain valid UTF-8";
        progress_.reset();
        return;
    }
    auto saved = parse_saved_progress(*text);
    if (!saved) {
        error_ = shown + ": ignorado (" + saved.error().display() + ")";
        progress_.reset();
        return;
    }
    // Names that differ only in replaced characters share one file, so a file naming another
    // server or character is rejected.
    if (saved->servidor != server_ || saved->nome != *name_) {
        error_ = shown + ": é de outro personagem";
        progress_.reset();
        return;
    }
    StoreProgress progress;
    progress.collection = std::move(saved->mascotes);
    // Sorted again, since the file may list pets in any order.
    sort_by_id(progress.collection);
    progress.equipped = saved->equipado;
    progress.received_at = saved->recebida_em;
    progress.from_file = true;
    progress_ = std::move(progress);
}

std::optional<std::string> write_progress_file(const ProgressWrite& w) {
    const std::string shown = support::path_text(w.file);
    // The message is returned rather than stored, so both the direct path and the writer's
    // outcomes go through save_ended.
    auto written = support::replace_private_file(w.file, w.tmp, w.text);
    if (!written) return shown + ": não gravado (" + written.error().display() + ")";
    return std::nullopt;
}

void PetStore::save() {
    if (!name_ || !progress_) return;
    const auto path = file_path();
    if (!path) return;

    SavedProgress saved;
    saved.servidor = server_;
    saved.nome = *name_;
    saved.recebida_em = progress_->received_at;
    saved.equipado = progress_->equipped;
    saved.mascotes = progress_->collection;

    ProgressWrite w;
    w.file = *path;
    // The temporary name carries the process id, e.g. "7-Ana.json.1234.tmp" for process 1234, so
    // processes never share one temporary file.
    w.tmp = support::with_extension(*path, "json." + std::to_string(support::process_id()) + ".tmp");
    w.text = saved_progress_json(saved);
    if (writer_) {
        writer_->write(std::move(w));
        collect_saves();
    } else {
        save_ended(write_progress_file(w));
    }
}

// Each finished save replaces error_: a success clears any earlier error, including one from
// load_file.
void PetStore::save_ended(std::optional<std::string> error) {
    if (error) {
        error_ = std::move(error);
    } else {
        error_.reset();
    }
}

void PetStore::collect_saves() {
    if (!writer_) return;
    for (auto& outcome : writer_->take_outcomes()) save_ended(std::move(outcome));
}

void PetStore::finish_saves() {
    if (!writer_) return;
    writer_->wait_all();
    collect_saves();
}

// The old writer's pending saves finish and report before it is replaced.
void PetStore::set_writer(std::shared_ptr<ProgressWriter> writer) {
    finish_saves();
    writer_ = std::move(writer);
}

}  // namespace model
