// What the window does when its page fails to load (the page server refused
// or cut the connection): loads it again after a pause, a few times, and
// then shows a plain page that says what happened instead of an empty window.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tessarwind {

inline constexpr int kPageLoadTries = 5;
inline constexpr std::chrono::milliseconds kPageLoadPause{1000};

class PageLoadRetry {
public:
    struct Step {
        bool again = false;                  // load the page again after `pause`
        std::chrono::milliseconds pause{0};
        std::string error_page;              // else: show this HTML
    };

    // One load of the page failed with the web view's `error` text.
    Step failed(std::string_view error);
    // A load of the page succeeded: the next failure starts counting anew.
    void loaded() { failures_ = 0; }

private:
    int failures_ = 0;
};

// The plain page shown once every try failed: what happened, in the
// window's colours, with the error text as the web view gave it.
std::string page_load_error_html(std::string_view error, int tries);

}  // namespace tessarwind
