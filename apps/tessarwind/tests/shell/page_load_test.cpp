#include <gtest/gtest.h>

#include "shell/page_load.hpp"

namespace tessarwind {
namespace {

TEST(PageLoad, TriesAgainAFewTimesThenSaysWhatHappened) {
    PageLoadRetry retry;
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i < kPageLoadTries; ++i) {
            const auto s = retry.failed("Connection terminated unexpectedly");
            EXPECT_TRUE(s.again) << i;
            EXPECT_EQ(s.pause, kPageLoadPause);
            EXPECT_TRUE(s.error_page.empty());
        }
        const auto last = retry.failed("Connection terminated <unexpectedly> & \"so\"");
        EXPECT_FALSE(last.again);
        EXPECT_NE(last.error_page.find("A página do Tessarwind não carregou"), std::string::npos);
        EXPECT_NE(last.error_page.find(std::to_string(kPageLoadTries) + " vezes"), std::string::npos);
        EXPECT_NE(last.error_page.find("Erro: Connection terminated &lt;unexpectedly&gt; &amp; &quot;so&quot;"),
                  std::string::npos);
        // After the error page the count starts anew.
    }
    // A load that succeeds starts the count anew.
    for (int i = 1; i < kPageLoadTries; ++i) EXPECT_TRUE(retry.failed("x").again);
    retry.loaded();
    for (int i = 1; i < kPageLoadTries; ++i) EXPECT_TRUE(retry.failed("x").again);
    EXPECT_FALSE(retry.failed("x").again);
}

TEST(PageLoad, ALoadThatDoesNotCommitIsStartedAfreshWithLongerWaits) {
    using std::chrono::seconds;
    PageCommitWatch watch;
    // Restarts in a row double the wait, up to eight times the first.
    for (const seconds expected : {seconds(15), seconds(30), seconds(60), seconds(120), seconds(120), seconds(120)}) {
        EXPECT_EQ(watch.limit(), expected);
        watch.restarted();
    }
    // A load that commits gives the next one the first wait again.
    watch.committed();
    EXPECT_EQ(watch.limit(), seconds(15));
    watch.restarted();
    EXPECT_EQ(watch.limit(), seconds(30));
}

}  // namespace
}  // namespace tessarwind
