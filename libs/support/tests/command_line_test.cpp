/*
 * Checks that quote_argument quotes one argument so the Windows C runtime splits it back
 * unchanged, and that join_command_line joins a program and its arguments with spaces.
 */
#include "support/command_line.hpp"

#include <gtest/gtest.h>

using namespace support;

TEST(CommandLine, QuotingForTheWindowsRuntime) {
    // The empty argument becomes a pair of quotes so it still counts as an argument, and an
    // argument is quoted only if it is empty or holds a space, tab, newline or quote.
    const struct {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"filter", "filter"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},  // a closing backslash is doubled
        {"C:\\dir\\file", "C:\\dir\\file"},                 // backslashes alone stay
        {"a\\\"b", "\"a\\\\\\\"b\""},                           // backslash then quote: 2n+1
        {"ção", "ção"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << c.arg;
    // The program path holds no space, so it stays bare; only the path with a space is quoted.
    EXPECT_EQ(join_command_line("C:\\Windows\\System32\\PktMon.exe", {"start", "--file-name", "C:\\Users\\Ana Maria\\PktMon.etl"}),
              "C:\\Windows\\System32\\PktMon.exe start --file-name \"C:\\Users\\Ana Maria\\PktMon.etl\"");
}

