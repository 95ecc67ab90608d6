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

// How long a load of the page may go without committing (its answer has not
// begun to show) before it is started afresh: on a busy machine WebKitGTK has
// been seen to leave a load running for good after the page server had
// answered it, while a new load of the page goes through. Each restart in a
// row doubles the wait, up to kPageCommitDoublings times, so that a load that
// is only slow still ends.
inline constexpr std::chrono::seconds kPageCommitLimit{15};
inline constexpr int kPageCommitDoublings = 3;

class PageCommitWatch {
public:
    // The limit for the load that starts now.
    std::chrono::seconds limit() const;
    // The current load passed its limit and is started afresh.
    void restarted() { ++restarts_; }
    // A load committed: the next one gets the first limit again.
    void committed() { restarts_ = 0; }

private:
    int restarts_ = 0;  // in a row, for want of a commit
};

// The plain page shown once every try failed: what happened, in the
// window's colours, with the error text as the web view gave it.
std::string page_load_error_html(std::string_view error, int tries);

}  // namespace tessarwind
