#include <gtest/gtest.h>

#include <map>

#include "process_names.hpp"

using namespace capture;

namespace {

// A fake process table: the names the reads see, and how many reads happened.
struct Table {
    std::map<std::uint32_t, std::string> names;
    int reads = 0;
    std::vector<std::uint32_t> scan(ProcessNames& p, const std::vector<ListedProcess>& listing) {
        return p.scan(
            listing,
            [this](std::uint32_t pid) -> std::optional<std::string> {
                ++reads;
                auto it = names.find(pid);
                if (it == names.end()) return std::nullopt;
                return it->second;
            },
            [](std::string_view name) { return name == "Varo2.exe"; });
    }
};

using Pids = std::vector<std::uint32_t>;

}  // namespace

// A name read twice alike is not read again; new processes are read.
TEST(ProcessNames, ReadsOnlyWhatChanged) {
    ProcessNames p;
    Table t;
    t.names = {{10, "bash"}, {11, "Varo2.exe"}, {12, "sleep"}};
    const std::vector<ListedProcess> listing = {{10, 100}, {11, 110}, {12, 120}};
    EXPECT_EQ(t.scan(p, listing), (Pids{11}));
    EXPECT_EQ(t.reads, 3);
    EXPECT_EQ(t.scan(p, listing), (Pids{11}));  // the second read settles the names
    EXPECT_EQ(t.reads, 6);
    EXPECT_EQ(t.scan(p, listing), (Pids{11}));
    EXPECT_EQ(t.reads, 6);  // nothing read
    t.names[13] = "Varo2.exe";
    EXPECT_EQ(t.scan(p, {{10, 100}, {11, 110}, {12, 120}, {13, 130}}), (Pids{11, 13}));
    EXPECT_EQ(t.reads, 7);  // only the new process
}

// A process that renames itself soon after it started is seen under its new name.
TEST(ProcessNames, EarlyRenameIsSeen) {
    ProcessNames p;
    Table t;
    t.names = {{20, "python3"}};
    EXPECT_EQ(t.scan(p, {{20, 200}}), (Pids{}));
    t.names[20] = "Varo2.exe";
    EXPECT_EQ(t.scan(p, {{20, 200}}), (Pids{20}));
    EXPECT_EQ(t.scan(p, {{20, 200}}), (Pids{20}));  // now settled
    const int reads = t.reads;
    EXPECT_EQ(t.scan(p, {{20, 200}}), (Pids{20}));
    EXPECT_EQ(t.reads, reads);
}

// A process id used again (another identity) is read again; processes that
// went away are forgotten; a process gone between listing and read is left out.
TEST(ProcessNames, ReusedAndGoneProcesses) {
    ProcessNames p;
    Table t;
    t.names = {{30, "Varo2.exe"}, {31, "cat"}};
    t.scan(p, {{30, 300}, {31, 310}});
    t.scan(p, {{30, 300}, {31, 310}});
    EXPECT_EQ(p.known(), 2u);
    t.names[31] = "Varo2.exe";  // pid 31 now belongs to a new process
    EXPECT_EQ(t.scan(p, {{30, 300}, {31, 311}}), (Pids{30, 31}));
    t.names.erase(30);
    EXPECT_EQ(t.scan(p, {{31, 311}}), (Pids{31}));
    EXPECT_EQ(p.known(), 1u);
    EXPECT_EQ(t.scan(p, {{31, 311}, {32, 320}}), (Pids{31}));  // 32 has no name: gone
    EXPECT_EQ(p.known(), 1u);
}
