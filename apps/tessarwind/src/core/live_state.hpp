// LiveState: everything the collector publishes, gathered for the page. One
// per process, behind one mutex in a shared pointer (`SharedLive`), shared by
// the collector-reader thread (its only writer of the link fields), the
// commands and the snapshot thread. Every access takes the mutex; it is held
// only while one message is applied or a lost link recorded, or while a
// command or the snapshot reads or changes the models.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "collector_messages/pipe_message.hpp"
#include "support/guarded.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/language.hpp"
#include "varo_model/live_model.hpp"

namespace tessarwind {

// The live models (roster, world, meter, pet store) and what the link and
// the collector's greeting tell.
struct LiveState : model::LiveModel {
    using Pets = model::LiveModel::Pets;

    explicit LiveState(Pets p) : LiveModel(std::move(p)) {}

    std::optional<messages::Stats> stats;              // the last statistics
    std::optional<std::uint64_t> game_build;           // of the last Hello
    std::optional<std::uint64_t> table_build;          // of the last Hello
    std::optional<messages::CaptureStatus> capture;    // none while no collector is connected
    std::optional<std::string> last_error;             // why the link is down or the capture failed
    std::optional<std::string> faction;                // "Solari" or "Umbrano", from self_profile
    std::optional<std::uint16_t> server;               // own server, from self_profile
    bool connected = false;                            // a Hello arrived on the current connection
    model::Language language = model::lang_pt_br;      // of the texts built from this state

    // Sets the language here and in the meter.
    void set_language(model::Language l) {
        language = l;
        meter.language = l;
    }

    // Applies one collector message: Hello, capture state, statistics and
    // events (to roster, world, meter and pet store, in this order, with
    // `now` as the monotonic instant); markers and stops change nothing.
    void apply_message(const messages::PipeMessage& msg, model::Instant now);
    // The same at the current instant, which is read only for the events
    // whose arrival the models date (the own position, a zone change, combat
    // power, pet gains): most messages are hits, which need no clock.
    void apply_message(const messages::PipeMessage& msg);

    // The link went down: not connected, no capture state; the error text
    // becomes `last_error`, unless the capture had failed, whose text wins
    // as "a captura falhou: {}". Without an error the last one is cleared.
    void link_lost(std::optional<std::string> error);
};

using SharedLive = support::Guarded<LiveState>;

// The live state of start-up: a new meter, the pet progress store over the
// embedded pet catalog and the pets folder (or the catalog's error text),
// everything else empty, in the given language.
std::shared_ptr<SharedLive> make_live_state(model::Language language);

}  // namespace tessarwind
