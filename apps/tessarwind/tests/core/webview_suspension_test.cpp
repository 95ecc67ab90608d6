/*
 * Checks that WebviewSuspension::follow returns whether the main window counts as shown, and that
 * it sends a suspend or a resume to the UI thread only when that shown state changes from the
 * previous call, with nothing for a repeat.
 */
#include "main/webview_suspension.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace tessarwind {
namespace {

TEST(WebviewSuspension, SuspendsAndResumesOnChangesOnly) {
    testing::FakeShell shell;
    WebviewSuspension s;
    struct Step {
        MainWindowState window;
        bool shown;
        std::vector<std::string> asked;  // what reached the UI thread
    };
    // The expected shown value is true only when the second flag is set and the third is not; the
    // first step asks for a suspend because no earlier state exists.
    const Step steps[] = {
        {{true, false, false}, false, {"suspend"}},  // created hidden (started in the tray)
        {{true, false, false}, false, {}},
        {{true, true, false}, true, {"resume"}},
        {{true, true, false}, true, {}},
        {{true, true, true}, false, {"suspend"}},   // minimised
        {{true, false, true}, false, {}},
        {{true, true, false}, true, {"resume"}},
        {{false, false, false}, false, {"suspend"}},  // no window (Windows: Edge closed)
    };
    for (const auto& st : steps) {
        shell.window = st.window;
        EXPECT_EQ(s.follow(shell), st.shown);
        // Whatever follow logged directly is dropped here, so only what the queued UI work logs is
        // compared with asked.
        shell.take_log();
        shell.run_ui();
        EXPECT_EQ(shell.take_log(), st.asked);
    }
}

}  // namespace
}  // namespace tessarwind
