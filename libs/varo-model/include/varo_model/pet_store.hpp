// The pet progress store: the current character's pets with their levels and
// souls, the equipped pet, and what was gained since the character was
// recognised. One compact JSON file per character keeps the progress between
// runs, in the folder "mascotes" of the roaming data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "json/json_reader.hpp"
#include "support/result.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/clock.hpp"

namespace model {

struct PetProgress {
    std::uint32_t id = 0;
    std::uint8_t level = 0;     // 0: souls collected for a pet not obtained yet
    std::uint32_t souls = 0;    // since the pet's last level change
    bool operator==(const PetProgress&) const = default;
};

// The content of one progress file.
struct SavedProgress {
    std::uint16_t servidor = 0;
    std::string nome;
    double recebida_em = 0;
    std::optional<std::uint32_t> equipado;
    std::vector<PetProgress> mascotes;
    bool operator==(const SavedProgress&) const = default;
};

// Reads a progress file's text (keys in any order, unknown keys skipped,
// strict types, only whitespace after the object).
support::Result<SavedProgress, support::JsonError> parse_saved_progress(std::string_view text);
// The compact JSON of a progress file, keys in file order. A non-finite
// received-at time is written as 0 so that the file stays readable.
std::string saved_progress_json(const SavedProgress& saved);

// "{server}-{name}.json", every character of the name that is neither
// alphabetic nor numeric replaced by "_".
std::string progress_file_name(std::uint16_t server, std::string_view name);

// "korvanix/mascotes" inside the folder that APPDATA names; none without it.
std::optional<std::filesystem::path> pets_folder();

// One save of a character's file: the file, the temporary sibling it is
// written through, and the compact JSON.
struct ProgressWrite {
    std::filesystem::path file;
    std::filesystem::path tmp;
    std::string text;
};

// Creates the file's folder and replaces the file through its temporary
// sibling, through the folder as open_private_folder made and checked it
// (replace_private_file). None when it worked, else the store's error text
// "{file}: não gravado ({system error})".
std::optional<std::string> write_progress_file(const ProgressWrite& w);

// Takes the store's saves away from the thread that applies the events (the
// overlay's frame loop must not wait for the disk). Without one the store
// writes each save at once.
class ProgressWriter {
public:
    virtual ~ProgressWriter() = default;
    // Hands one save over and returns at once.
    virtual void write(ProgressWrite w) = 0;
    // What became of the saves that ended since the last call, oldest first:
    // none for a save that worked, else its error text.
    virtual std::vector<std::optional<std::string>> take_outcomes() = 0;
    // Returns once no save of `file` is waiting or being written.
    virtual void wait_for(const std::filesystem::path& file) = 0;
    // Returns once no save at all is waiting or being written.
    virtual void wait_all() = 0;
};

struct StoreProgress {
    std::vector<PetProgress> collection;  // ascending id
    std::optional<std::uint32_t> equipped;
    double received_at = 0;               // Unix seconds
    bool from_file = false;
};

struct LastGain {
    std::uint32_t pet = 0;
    Instant at{};
};

class PetStore {
public:
    PetStore(PetCatalog catalog, std::optional<std::filesystem::path> folder,
             std::shared_ptr<ProgressWriter> writer = nullptr)
        : catalog_(std::move(catalog)), folder_(std::move(folder)), writer_(std::move(writer)) {}

    // Applies one collector event of event time t; reads or writes the
    // character's file as needed. Problems end up in error().
    void apply(double t, const messages::GameEvent& event, Instant now);
    // Writes the current character's file (hands it to the writer when the
    // store has one).
    void save();
    // With a writer: takes in the outcomes of the saves that ended (a failed
    // one sets the error, one that worked clears it). Call it every frame.
    void collect_saves();
    // With a writer: waits until every save handed over is on disk, then
    // takes in their outcomes (at the end of the program).
    void finish_saves();
    // Replaces the writer (none: write at once); saves already handed to the
    // old one are finished first.
    void set_writer(std::shared_ptr<ProgressWriter> writer);

    std::optional<std::filesystem::path> file_path() const;

    const PetCatalog& catalog() const { return catalog_; }
    std::uint16_t server() const { return server_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<StoreProgress>& progress() const { return progress_; }
    const std::optional<std::string>& error() const { return error_; }
    std::uint32_t session_souls() const { return session_souls_; }
    std::uint32_t session_level_ups() const { return session_level_ups_; }
    std::uint32_t session_obtained() const { return session_obtained_; }
    const std::optional<LastGain>& last_gain() const { return last_gain_; }

private:
    void change_character(double t, const messages::GameEvent::SelfProfile& p);
    void load_file();
    void save_ended(std::optional<std::string> error);

    PetCatalog catalog_;
    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<ProgressWriter> writer_;
    std::uint16_t server_ = 0;
    std::optional<std::string> name_;
    std::optional<StoreProgress> progress_;
    std::optional<std::string> error_;
    std::uint32_t session_souls_ = 0;
    std::uint32_t session_level_ups_ = 0;
    std::uint32_t session_obtained_ = 0;
    std::optional<LastGain> last_gain_;
};

}  // namespace model
