// A FIFO where a character's progress file goes: reading it neither waits for
// a writer (the collector link reads it holding the live state) nor moves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/app_folders.hpp"
#include "varo_model/pet_store.hpp"

namespace fs = std::filesystem;
using namespace model;

TEST(PetStoreLinux, AFifoAtTheProgressFileIsAnUnreadableFile) {
    const fs::path dir = fs::temp_directory_path() / ("kx-pets-fifo-" + std::to_string(support::process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir / "mascotes");
    const fs::path fifo = dir / "mascotes" / "12-Fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto catalog = load_pet_catalog();
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    PetStore store(std::move(catalog.value()), dir / "mascotes");

    messages::GameEvent::SelfProfile p;
    p.entity = 1;
    p.server = 12;
    p.name = "Fifo";
    std::promise<void> done;
    auto ended = done.get_future();
    std::thread t([&] {
        // An exception here would end the whole program: it goes to the test's own thread instead.
        try {
            store.apply(1, messages::GameEvent{p}, Instant{std::chrono::seconds(50)});
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // A read held by the FIFO never ends by itself: the limit only ends that wait.
    const bool in_time = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!in_time) {  // let a held reader go, so that the thread ends
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
    }
    t.join();
    ASSERT_TRUE(in_time) << "the read waited for a writer";
    ASSERT_NO_THROW(ended.get());
    EXPECT_FALSE(store.progress());
    ASSERT_TRUE(store.error());
    EXPECT_NE(store.error()->find("12-Fifo.json: não é um arquivo comum"), std::string::npos) << *store.error();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    fs::remove_all(dir);
}
