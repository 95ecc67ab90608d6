/*
 * Implements the two update commands over UpdateHost and Pending. The check sets up an Updater,
 * asks for an update, sets the tray tooltip and stores the result. The install copies the stored
 * update, downloads it under the installing flag, and then either holds the package and answers
 * why it is not installed, or stops the overlay and collector, holds the package, starts the
 * installer and asks for exit. Answers are JSON text built with JsonWriter, or error text.
 * Pending's lock is taken only to copy the update in or out.
 */
#include "update/commands.hpp"

#include "json/json_writer.hpp"

namespace update {

namespace {

std::string path_text(const std::filesystem::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Set-up failures as the commands answer them.
std::string setup_answer(const SetupError& e) {
    // A not-configured text is answered as is; any other gets a prefix. Example: "x" becomes
    // "atualização: x".
    return e.not_configured ? e.text : "atualização: " + e.text;
}

// Clears the installing flag when the installation ends in any other way
// than the program's exit.
class InstallingFlag {
public:
    explicit InstallingFlag(std::atomic<bool>& flag) : flag_(flag) {}
    // Runs on every early return after the flag was taken, so a later request can try again;
    // keep() skips the reset once the installer has started.
    ~InstallingFlag() {
        if (!kept_) flag_.store(false);
    }
    void keep() { kept_ = true; }

private:
    std::atomic<bool>& flag_;
    bool kept_ = false;
};

}  // namespace

std::string update_info_json(const UpdateInfo& info) {
    support::JsonWriter w;
    w.begin_object().member("version", info.version).member("current", info.current);
    w.key("notes");
    // Missing notes or date are written as JSON null, so every answer has all four keys.
    if (info.notes) w.string(*info.notes); else w.null();
    w.key("date");
    if (info.date) w.i64(*info.date); else w.null();
    w.end_object();
    return w.take();
}

std::string update_progress_json(const UpdateProgress& progress) {
    support::JsonWriter w;
    w.begin_object();
    // The installing record carries only the phase; recebido and total are left out.
    if (progress.fase == UpdateProgress::Fase::Instalando) {
        w.member("fase", "instalando");
    } else {
        w.member("fase", "baixando").key("recebido").u64(progress.recebido).key("total");
        if (progress.total) w.u64(*progress.total); else w.null();
    }
    w.end_object();
    return w.take();
}

std::string update_tooltip(std::uint8_t language, const std::string& version) {
    // Index 255, meaning no language chosen, falls to the default case.
    switch (language) {
        case 1: return "Tessarwind: version " + version + " available";
        case 2: return "Tessarwind: versión " + version + " disponible";
        default: return "Tessarwind: versão " + version + " disponível";
    }
}

Answer verificar_atualizacao(const UpdaterOptions& options, UpdateHost& host, Pending& pending) {
    auto updater = Updater::set_up(options);
    if (!updater) return support::err(setup_answer(updater.error()));
    auto found = updater->check();
    if (!found) return support::err("verificar atualização: " + found.error());

    std::optional<UpdateInfo> info;
    // *found is an optional update; an empty one means no newer version, and the answer is "null".
    if (const auto& u = *found) {
        info = UpdateInfo{u->version, u->current, u->notes, u->date};
        // A tooltip failure is only printed; the check still answers.
        if (auto failed = host.set_tray_tooltip(update_tooltip(host.language(), u->version))) {
            host.print_error("tessarwind: bandeja: " + *failed + "\n");
        }
    }
    {
        std::lock_guard lock(pending.mutex);
        pending.update = std::move(*found);  // a check that finds nothing forgets an earlier update
    }
    return info ? update_info_json(*info) : std::string("null");
}

Answer instalar_atualizacao(const UpdaterOptions& options, UpdateHost& host, Pending& pending,
                            const std::function<void(const std::string&)>& send_progress) {
    // The pending update first: without one nothing else is looked at.
    std::optional<Update> update;
    {
        std::lock_guard lock(pending.mutex);
        update = pending.update;  // stays pending for a retry
    }
    if (!update) return support::err(std::string("nenhuma atualização verificada"));
    // Refers into the local copy, which lives to the end of the function.
    const std::string& version = update->version;

    auto updater = Updater::set_up(options);
    if (!updater) return support::err(setup_answer(updater.error()));
    // exchange returns the earlier value, so a concurrent second call is refused before its guard
    // exists and cannot clear the first installation's flag.
    if (pending.installing.exchange(true)) return support::err(std::string("atualização já em andamento"));
    InstallingFlag installing(pending.installing);

    auto partial = updater->download(*update, [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        if (send_progress) send_progress(update_progress_json({UpdateProgress::Fase::Baixando, received, total}));
    });
    if (!partial) return support::err("baixar a versão " + version + ": " + partial.error());

    // Where the updater does not run installers, the checked package is held and the command ends
    // with an error naming its path.
    if (!updater->runs_installers()) {
        auto held = updater->hold(*partial, *update);
        if (!held) return support::err("instalar a versão " + version + ": " + held.error());
        return support::err("instalar a versão " + version + ": no Linux a instalação é manual; pacote verificado em " +
                            path_text(held->path));
    }

    if (send_progress) send_progress(update_progress_json({UpdateProgress::Fase::Instalando, 0, std::nullopt}));
    // The overlay and collector are stopped before the installer starts; a failed stop request is
    // only printed.
    host.stop_overlay();
    if (host.collector_running()) {
        if (auto failed = host.request_collector_stop()) host.print_error("tessarwind: atualização: " + *failed + "\n");
    }
    host.clear_capture_requested();

    auto held = updater->hold(*partial, *update);
    if (!held) return support::err("instalar a versão " + version + ": " + held.error());
    // A failed start returns an error, and the guard clears the installing flag.
    if (auto started = updater->start_installer(*held, *update); !started) {
        return support::err("instalar a versão " + version + ": " + started.error());
    }
    installing.keep();  // the program is on its way out
    host.request_exit(0);
    return std::string("null");
}

}  // namespace update
