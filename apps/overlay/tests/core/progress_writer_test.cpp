#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/progress_writer.hpp"
#include "overlay_events.hpp"
#include "support/atomic_file.hpp"
#include "temp_app_data.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using fakes::FakeOverlay;
using fakes::feed;
using messages::GameEvent;
using model::script::self_id;
using model::script::self_profile;

const auto* const kAppData = fakes::use_temporary_app_data("kx-overlay-progress");

constexpr auto kDeadline = 60s;

GameEvent collection(std::uint32_t souls) {
    return GameEvent{GameEvent::PetCollection{std::nullopt, {messages::PetEntry{1001, 0, souls}}}};
}
GameEvent souls(std::uint32_t n) { return GameEvent{GameEvent::PetSouls{{messages::SoulGain{1001, n}}}}; }

// Whether the overlay has its pet store (it has none when the embedded pet
// catalog did not load); store_of is for after this held.
::testing::AssertionResult has_pet_store(const FakeOverlay& o) {
    if (o.app->pet_store()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no pet store: " << std::get<std::string>(o.app->pets);
}
model::PetStore& store_of(FakeOverlay& o) { return std::get<model::PetStore>(o.app->pets); }

// A file writer that records every write and holds each one until the gate
// is opened; then it writes through `then` (none: nothing on disk). The gate
// opens at the latest when this goes, so that a test that ends early leaves
// no save held for the overlay's end to wait on; the writer keeps what it
// uses alive for as long as the writer thread holds it.
class GatedFiles {
public:
    using Then = BackgroundProgressWriter::WriteFile;
    explicit GatedFiles(Then then = nullptr) : s_(std::make_shared<Shared>()) { s_->then = std::move(then); }
    ~GatedFiles() { open(); }
    GatedFiles(const GatedFiles&) = delete;
    GatedFiles& operator=(const GatedFiles&) = delete;

    BackgroundProgressWriter::WriteFile writer() {
        return [s = s_](const model::ProgressWrite& w) -> std::optional<std::string> {
            std::unique_lock lock(s->m);
            s->writes.push_back(w.text);
            s->cv.notify_all();
            s->cv.wait(lock, [&] { return s->open; });
            lock.unlock();
            return s->then ? s->then(w) : std::nullopt;
        };
    }
    void open() {
        std::lock_guard lock(s_->m);
        s_->open = true;
        s_->cv.notify_all();
    }
    // Waits until `n` writes have begun.
    bool begun(std::size_t n) {
        std::unique_lock lock(s_->m);
        return s_->cv.wait_for(lock, kDeadline, [&] { return s_->writes.size() >= n; });
    }
    std::vector<std::string> writes() {
        std::lock_guard lock(s_->m);
        return s_->writes;
    }

private:
    struct Shared {
        Then then;
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::vector<std::string> writes;
    };
    std::shared_ptr<Shared> s_;
};

// Runs one frame on a thread of its own: true when it returned in time. A
// frame that waits for the gated disk would hang there; the gate is opened
// then so that the test ends.
bool frame_returns(FakeOverlay& o, GatedFiles& files) {
    auto done = std::async(std::launch::async, [&] { o.frame(); });
    if (done.wait_for(kDeadline) == std::future_status::ready) return true;
    files.open();
    done.wait();
    return false;
}

TEST(ProgressSaves, FramesGoOnWhileTheDiskIsBusyAndTheNewestStateIsWritten) {
    FakeOverlay o;
    ASSERT_TRUE(has_pet_store(o));
    GatedFiles files;
    auto writer = std::make_shared<BackgroundProgressWriter>(files.writer());
    store_of(o).set_writer(writer);

    feed(o, 1, self_profile(self_id, "Eu", 5));
    feed(o, 1, collection(2));
    ASSERT_TRUE(frame_returns(o, files));
    ASSERT_TRUE(files.begun(1));  // the first save is held on the "disk"
    for (std::uint32_t i = 0; i < 4; ++i) {
        feed(o, 2 + i, souls(1));
        ASSERT_TRUE(frame_returns(o, files)) << "frame " << i << " waited for the disk";
    }
    const auto& progress = store_of(o).progress();
    ASSERT_TRUE(progress);
    ASSERT_FALSE(progress->collection.empty());
    EXPECT_EQ(progress->collection.front().souls, 6u);

    files.open();
    o.app->shutdown();
    // The held save, then only the newest of the four that piled up.
    const auto writes = files.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[0].find("\"souls\":2"), std::string::npos) << writes[0];
    EXPECT_NE(writes[1].find("\"souls\":6"), std::string::npos) << writes[1];
    EXPECT_FALSE(store_of(o).error());
}

TEST(ProgressSaves, AFailedWriteIsReportedAndTheNextGoodOneClearsIt) {
    FakeOverlay o;
    ASSERT_TRUE(has_pet_store(o));
    std::mutex m;
    std::optional<std::string> answer = "x/7-Eu.json: não gravado (disco cheio)";
    auto writer = std::make_shared<BackgroundProgressWriter>([&](const model::ProgressWrite&) {
        std::lock_guard lock(m);
        return answer;
    });
    store_of(o).set_writer(writer);

    feed(o, 1, self_profile(self_id, "Eu", 5));
    feed(o, 1, collection(2));
    o.frame();
    writer->wait_all();
    o.frame();  // the frame takes in what became of the save
    ASSERT_TRUE(store_of(o).error());
    EXPECT_EQ(*store_of(o).error(), "x/7-Eu.json: não gravado (disco cheio)");
    const auto& progress = store_of(o).progress();
    ASSERT_TRUE(progress);
    ASSERT_FALSE(progress->collection.empty());
    EXPECT_EQ(progress->collection.front().souls, 2u);  // memory kept

    {
        std::lock_guard lock(m);
        answer.reset();
    }
    feed(o, 2, souls(1));
    o.frame();
    writer->wait_all();
    o.frame();
    EXPECT_FALSE(store_of(o).error());
}

// The real writer on the disk: after a clean end (the loop's shutdown, or the
// app simply destroyed) the file holds the last state, complete, and no
// temporary file is left.
TEST(ProgressSaves, TheFileIsCompleteAfterTheOverlayEnds) {
    for (const bool with_shutdown : {true, false}) {
        SCOPED_TRACE(with_shutdown ? "shutdown" : "app destroyed");
        FakeOverlay o;
        ASSERT_TRUE(has_pet_store(o));
        const std::string name = with_shutdown ? "Fim" : "Destruido";
        feed(o, 1, self_profile(self_id, name, 5));
        feed(o, 1, collection(0));
        o.frame();
        for (std::uint32_t i = 0; i < 40; ++i) {
            feed(o, 2 + i, souls(i + 1));
            o.frame();
        }
        const auto path = store_of(o).file_path();
        ASSERT_TRUE(path) << "no file for the character";
        const auto file = *path;
        ASSERT_TRUE(store_of(o).progress());
        const auto expected = store_of(o).progress()->collection;
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(expected.front().souls, 820u);
        if (with_shutdown) o.app->shutdown();
        o.app.reset();

        auto text = support::read_file(file);
        ASSERT_TRUE(text.ok()) << file << ": " << text.error().display();
        auto saved = model::parse_saved_progress(*text);
        ASSERT_TRUE(saved.ok()) << *text;
        EXPECT_EQ(saved->nome, name);
        EXPECT_EQ(saved->mascotes, expected);
        for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
            EXPECT_EQ(e.path().extension(), ".json") << e.path();
        }
    }
}

// The system's request to end (a signal; Windows: the console's close) wakes
// the loop at once; that frame applies what the collector sent before it and
// closes the root window, and the shutdown writes everything: the pet save
// and the panel position still waiting for its quiet second.
TEST(ProgressSaves, TheSystemsRequestToEndWritesWhatCameBeforeIt) {
    const char* app_data = std::getenv("APPDATA");
    ASSERT_NE(app_data, nullptr) << "APPDATA is not set";
    const auto positions_file = std::filesystem::path(app_data) / "fim-pedido" / "overlay.json";
    FakeOverlay o(OverlayOptions{"Marcador", true, std::nullopt}, std::nullopt, PanelPositions(positions_file));
    ASSERT_TRUE(has_pet_store(o));
    feed(o, 1, self_profile(self_id, "Pedido", 5));
    feed(o, 1, collection(2));
    o.frame();
    o.app->positions.set("mascotes", {300, 200}, o.clock.now());
    feed(o, 2, souls(5));  // in the channel, not applied yet
    o.repaint->clear();

    EXPECT_TRUE(o.end.request());
    EXPECT_FALSE(o.end.request());  // asked before: the signal thread's cue for "now"
    EXPECT_EQ(o.repaint->deadline(), o.clock.now());
    EXPECT_FALSE(o.windows.closed);
    o.frame();
    EXPECT_TRUE(o.windows.closed);
    EXPECT_FALSE(o.end.wait_shut_down(0ms));
    o.app->shutdown();
    EXPECT_TRUE(o.end.wait_shut_down(0ms));

    const auto file = store_of(o).file_path();
    ASSERT_TRUE(file) << "no file for the character";
    auto text = support::read_file(*file);
    ASSERT_TRUE(text.ok()) << *file << ": " << text.error().display();
    auto saved = model::parse_saved_progress(*text);
    ASSERT_TRUE(saved.ok()) << *text;
    ASSERT_EQ(saved->mascotes.size(), 1u);
    EXPECT_EQ(saved->mascotes.front().souls, 7u);
    auto positions = support::read_file(positions_file);
    ASSERT_TRUE(positions.ok()) << positions_file << ": " << positions.error().display();
    EXPECT_NE(positions->find("\"mascotes\": [\n      300.0,\n      200.0"), std::string::npos) << *positions;
}

// A character's file is read only after its own save still on the way has
// been written: reading it earlier would bring back an older state.
TEST(ProgressSaves, ReadingAFileWaitsForItsPendingSave) {
    FakeOverlay o;
    ASSERT_TRUE(has_pet_store(o));
    GatedFiles files(model::write_progress_file);
    store_of(o).set_writer(std::make_shared<BackgroundProgressWriter>(files.writer()));

    feed(o, 1, self_profile(self_id, "Volta", 5));
    feed(o, 1, collection(2));
    feed(o, 2, souls(3));
    ASSERT_TRUE(frame_returns(o, files));
    feed(o, 100, self_profile(self_id, "Outro", 5));  // no file: not ready
    ASSERT_TRUE(frame_returns(o, files));
    EXPECT_FALSE(store_of(o).progress());

    feed(o, 200, self_profile(self_id, "Volta", 5));
    auto back = std::async(std::launch::async, [&] { o.frame(); });
    files.open();
    ASSERT_EQ(back.wait_for(kDeadline), std::future_status::ready);
    back.get();
    ASSERT_TRUE(store_of(o).progress());
    EXPECT_TRUE(store_of(o).progress()->from_file);
    ASSERT_FALSE(store_of(o).progress()->collection.empty());
    EXPECT_EQ(store_of(o).progress()->collection.front().souls, 5u);
}

}  // namespace
}  // namespace overlay
