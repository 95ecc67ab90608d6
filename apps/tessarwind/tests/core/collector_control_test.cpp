#include "core/collector_control.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "collector_messages/frame.hpp"
#include "collector_pipe/pipe_client.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "collector_pipe/pipe_server.hpp"
#include "fakes.hpp"
#include "support/app_folders.hpp"
#include "support/program_path.hpp"
#include "temp_folder.hpp"

namespace tessarwind {
namespace {

using testing::TempFolder;
using testing::write_text;

// A program folder with the collector and its tables.
struct Folder {
    TempFolder dir{"collector-control"};
    ProgramPaths paths;
    Folder(bool collector = true, bool tables = true) {
        paths.executable = dir.path() / support::program_file_name("tessarwind");
        write_text(*paths.executable, "");
        if (collector) write_text(dir.path() / collector_program_name(), "");
        if (tables) std::filesystem::create_directories(dir.path() / "protocol" / "tables" / "global");
    }
};

TEST(ProgramPaths, Siblings) {
    Folder f;
    auto found = f.paths.sibling(collector_program_name());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, f.dir.path() / collector_program_name());

    auto missing = f.paths.sibling("korvanix-overlay.exe");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "korvanix-overlay.exe não encontrado em " + support::path_text(f.dir.path()));

    std::filesystem::create_directories(f.dir.path() / "pasta");
    auto folder = f.paths.sibling("pasta");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "pasta não encontrado em " + support::path_text(f.dir.path()));

    auto unknown = ProgramPaths{}.sibling("x");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().rfind("caminho do app: ", 0), 0u);
    ProgramPaths bare;
    bare.executable = std::filesystem::path("tessarwind");
    auto no_folder = bare.sibling("x");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), "app sem pasta");
}

TEST(CollectorControl, LaunchFromTheCollectorsOwnFolder) {
    testing::TempFolder local("collector-local");
    const char* old = std::getenv("LOCALAPPDATA");
    const std::string saved = old ? old : "";
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", support::path_text(local.path()).c_str());
#else
    ::setenv("LOCALAPPDATA", local.path().c_str(), 1);
#endif
    Folder f;
    auto starter = std::make_shared<testing::FakeStarter>();
    CollectorControl c(std::string(collector_pipe::kDefaultPipeName) + "-tw-test-absent", f.paths, starter);
    ASSERT_TRUE(c.launch(false, 0).ok());
    ASSERT_TRUE(c.launch(true, 0).ok());
    ASSERT_EQ(starter->launches.size(), 2u);
    EXPECT_EQ(starter->launches[0].exe, f.dir.path() / collector_program_name());
    EXPECT_EQ(starter->launches[0].working_folder, f.dir.path());
    EXPECT_EQ(starter->launches[0].event_pipe, c.event_pipe());
    const std::string rec = support::path_text(local.path() / "korvanix" / "gravacoes");
    EXPECT_EQ(starter->launches[0].args, (std::vector<std::string>{"--pipe", c.event_pipe()}));
    EXPECT_EQ(starter->launches[1].args, (std::vector<std::string>{"--gravar", rec, "--pipe", c.event_pipe()}));
    // The recordings folder is not made here.
    EXPECT_FALSE(std::filesystem::exists(local.path() / "korvanix"));

    // With the default pipe only the recording is passed, as one quoted parameter on Windows.
    CollectorControl d(std::string(collector_pipe::kDefaultPipeName), f.paths, starter);
    EXPECT_EQ(d.launch_args(std::filesystem::path("C:\\X\\korvanix\\gravacoes")),
              (std::vector<std::string>{"--gravar", "C:\\X\\korvanix\\gravacoes"}));
    EXPECT_EQ(windows_command_line(d.launch_args(std::filesystem::path("C:\\X\\korvanix\\gravacoes"))),
              "--gravar \"C:\\X\\korvanix\\gravacoes\"");
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", saved.c_str());
#else
    if (old) ::setenv("LOCALAPPDATA", saved.c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
#endif
}

TEST(CollectorControl, LaunchFailures) {
    auto starter = std::make_shared<testing::FakeStarter>();
    {
        Folder f(false, true);
        auto r = CollectorControl("\\\\.\\pipe\\tw-absent", f.paths, starter).launch(false, 0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), collector_program_name() + " não encontrado em " + support::path_text(f.dir.path()));
    }
    {
        // Tables higher up the tree do not count: only the collector's own folder.
        Folder f(true, false);
        std::filesystem::create_directories(f.dir.path().parent_path() / "protocol" / "tables" / "global");
        auto r = CollectorControl("\\\\.\\pipe\\tw-absent", f.paths, starter).launch(false, 0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "pasta protocol/tables/global não encontrada ao lado do app");
        std::filesystem::remove_all(f.dir.path().parent_path() / "protocol");
    }
    {
        Folder f;
        starter->fail = "a permissão de administrador foi negada";
        auto r = CollectorControl("\\\\.\\pipe\\tw-absent", f.paths, starter).launch(false, 0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "a permissão de administrador foi negada");
    }
    EXPECT_TRUE(starter->launches.size() == 1u);
}

TEST(CollectorControl, StopWithoutACollector) {
    CollectorControl c("\\\\.\\pipe\\tw-test-nobody-serves-this", ProgramPaths{}, nullptr);
    EXPECT_FALSE(c.running());
    auto r = c.request_stop();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("coletor não está aberto: abrir o canal '\\\\.\\pipe\\tw-test-nobody-serves-this-ctl': ", 0),
              0u)
        << r.error();
}

// A collector on its way up may serve its event pipe before its control pipe
// (a Windows named pipe is open to clients from its creation): it counts as
// running only once it can take a stop request.
TEST(CollectorControl, RunningOnceBothPipesAreServed) {
    const std::string pipe = "\\\\.\\pipe\\tw-test-running-" + std::to_string(support::process_id());
    CollectorControl c(pipe, ProgramPaths{}, nullptr);
    auto events = collector_pipe::create_pipe(pipe, false);
    ASSERT_TRUE(events.ok()) << events.error().display();
    EXPECT_FALSE(c.running());
    auto control = collector_pipe::create_pipe(c.control_pipe(), true);
    ASSERT_TRUE(control.ok()) << control.error().display();
    EXPECT_TRUE(c.running());
    EXPECT_TRUE(c.request_stop().ok());
}

// A collector whose pipes are busy: each one's waiting instance was taken by a
// client and its thread has not come back to accept the next (it is between
// two accepts). It is running, and a stop asked now waits for the control
// pipe's next accept and reaches it.
TEST(CollectorControl, RunningAndStoppableWhileItsPipesAreBusy) {
    const std::string pipe = "\\\\.\\pipe\\tw-test-busy-" + std::to_string(support::process_id());
    CollectorControl c(pipe, ProgramPaths{}, nullptr);
    auto events = collector_pipe::create_pipe(pipe, false);
    ASSERT_TRUE(events.ok()) << events.error().display();
    auto control = collector_pipe::create_pipe(c.control_pipe(), true);
    ASSERT_TRUE(control.ok()) << control.error().display();
    auto link = collector_pipe::open_pipe(pipe, collector_pipe::PipeAccess::Read);
    ASSERT_TRUE(link.ok()) << link.error().display();
    auto earlier = collector_pipe::open_pipe(c.control_pipe(), collector_pipe::PipeAccess::Write);
    ASSERT_TRUE(earlier.ok()) << earlier.error().display();

    EXPECT_TRUE(c.running());
    // A stop that fails ends the pipe's accepts too, so that the test fails
    // instead of waiting for a client that never comes.
    auto stop = std::async(std::launch::async, [&] {
        auto r = c.request_stop();
        if (!r) (*control)->cancel();
        return r;
    });
    // The control pipe's thread comes back: the earlier client first, then
    // whoever comes next until the stop (on Linux the look of running() is a
    // connection too).
    auto first = (*control)->accept_client();
    ASSERT_TRUE(first.ok()) << first.error().display();
    earlier->reset();
    auto nothing = messages::read_frame(**first);
    ASSERT_TRUE(nothing.ok()) << nothing.error().display();
    EXPECT_FALSE(nothing->has_value());
    bool stopped = false;
    for (int n = 0; n < 4 && !stopped; ++n) {
        auto next = (*control)->accept_client();
        ASSERT_TRUE(next.ok()) << next.error().display();
        auto got = messages::read_frame(**next);
        ASSERT_TRUE(got.ok()) << got.error().display();
        stopped = got->has_value() && (*got)->is<messages::PipeMessage::Stop>();
    }
    EXPECT_TRUE(stopped);
    auto sent = stop.get();
    EXPECT_TRUE(sent.ok()) << sent.error();
}

TEST(CollectorControl, WindowsCommandLineQuoting) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, ""},
        {{"--gravar", "C:\\Program Files\\x"}, "--gravar \"C:\\Program Files\\x\""},
        {{""}, "\"\""},
        {{"a\"b"}, "\"a\\\"b\""},
        {{"tail\\ slash\\"}, "\"tail\\ slash\\\\\""},
        {{"plain\\path"}, "\"plain\\path\""},
        {{"--pipe", "\\\\.\\pipe\\x"}, "--pipe \"\\\\.\\pipe\\x\""},
        {{"-o\"x"}, "\"-o\\\"x\""},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(windows_command_line(args), want);
}

}  // namespace
}  // namespace tessarwind
