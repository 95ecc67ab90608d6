/*
 * Checks message_json against exact expected strings for a few messages. It also checks that, for
 * every sample message, the output contains no newline and parses as exactly one JSON value.
 */
#include "message_json.hpp"

#include <gtest/gtest.h>

#include "json/json_reader.hpp"
#include "sample_messages.hpp"

namespace pipe_tools {
namespace {

using messages::GameEvent;
using messages::PipeMessage;

TEST(MessageJson, Lines) {
    EXPECT_EQ(message_json(messages::testing::event_message(1.5, GameEvent::Despawn{300})),
              R"({"msg":"Event","t":1.5,"event":{"kind":"despawn","entity":300}})");
    // The quote inside the marker label has to come out escaped as \".
    EXPECT_EQ(message_json({PipeMessage::Marker{2.0, "a\"b"}}), R"({"msg":"Marker","t":2.0,"rotulo":"a\"b"})");
    EXPECT_EQ(message_json({PipeMessage::Stop{}}), R"({"msg":"Stop"})");
    EXPECT_EQ(message_json({PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}}),
              R"({"msg":"Hello","version":"0.1.0","capture_mode":"replay","game_build":null,"fingerprint":null,"table_build":300})");
}

TEST(MessageJson, EveryMessageIsOneLineOfValidJson) {
    for (const auto& m : messages::testing::sample_messages()) {
        const std::string line = message_json(m);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        support::JsonReader r(line);
        // Calling read_value and then finish requires the line to hold one complete value with
        // nothing after it.
        EXPECT_TRUE(r.read_value().ok()) << line;
        EXPECT_TRUE(r.finish().ok()) << line;
    }
}

}  // namespace
}  // namespace pipe_tools
