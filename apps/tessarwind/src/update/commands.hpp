// The bodies of the page's two update commands, "verificar_atualizacao" and
// "instalar_atualizacao", over what they need of the application
// (`UpdateHost`). Both run on a worker, never on the window's thread; they
// share only `Pending`, whose lock is never held across a check or a download.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace update {

// The update found by the last check, kept for the installation.
struct Pending {
    std::mutex mutex;
    std::optional<Update> update;
    // An installation is running: a second one is refused rather than
    // downloading into the same file and starting a second installer.
    std::atomic<bool> installing{false};
};

// The answer of `verificar_atualizacao` when an update exists.
struct UpdateInfo {
    std::string version;
    std::string current;
    std::optional<std::string> notes;
    std::optional<std::int64_t> date;
};

// {"version":…,"current":…,"notes":…|null,"date":…|null}
std::string update_info_json(const UpdateInfo& info);

// A progress record of `instalar_atualizacao`, sent on the page's channel.
struct UpdateProgress {
    enum class Fase { Baixando, Instalando };
    Fase fase = Fase::Baixando;
    std::uint64_t recebido = 0;
    std::optional<std::uint64_t> total;
};

// {"fase":"baixando","recebido":…,"total":…|null} or {"fase":"instalando"}
std::string update_progress_json(const UpdateProgress& progress);

// "Tessarwind: versão {} disponível" in the language of the settings index
// (0 pt-BR, 1 en, 2 es; anything else, "none chosen" included, pt-BR).
std::string update_tooltip(std::uint8_t language, const std::string& version);

// What the two commands use of the application.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // The settings' language index (255 while none is chosen).
    virtual std::uint8_t language() = 0;
    // Sets the tray icon's tooltip; an error text when that failed. Nothing
    // happens (and nothing is returned) when there is no tray icon.
    virtual std::optional<std::string> set_tray_tooltip(const std::string& text) = 0;
    // Asks the overlay to close and waits for it (kills it in the end).
    virtual void stop_overlay() = 0;
    virtual bool collector_running() = 0;
    // An error text when the stop request could not be sent.
    virtual std::optional<std::string> request_collector_stop() = 0;
    virtual void clear_capture_requested() = 0;
    // Asks the window shell to end the program with `code` (tray icon removed).
    virtual void request_exit(int code) = 0;
    // One line for standard error, ending in "\n".
    virtual void print_error(const std::string& line) = 0;
};

// A command's answer: JSON text, or the error text for the page.
using Answer = support::Result<std::string, std::string>;

// Checks for an update; keeps what it finds in `pending` and answers
// UpdateInfo or null.
Answer verificar_atualizacao(const UpdaterOptions& options, UpdateHost& host, Pending& pending);

// Downloads and checks the pending update, sending progress records (JSON
// text) through `send_progress`, then stops the overlay and the collector
// and starts the installer, after which the program is asked to exit and
// the answer is null. Linux keeps the checked package and answers why it
// does not install it.
Answer instalar_atualizacao(const UpdaterOptions& options, UpdateHost& host, Pending& pending,
                            const std::function<void(const std::string&)>& send_progress);

}  // namespace update
