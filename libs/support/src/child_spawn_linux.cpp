#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "support_os/child_spawn_linux.hpp"

extern char** environ;

namespace support {

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct Actions {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    Actions() {
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
    }
    ~Actions() {
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
    }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
};

int set_stream(posix_spawn_file_actions_t& fa, ChildStream s, int target) {
    if (s.fd < 0) return posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    // dup2 onto the same number clears close-on-exec in the child.
    return posix_spawn_file_actions_adddup2(&fa, s.fd, target);
}

}  // namespace

Result<int, int> spawn_child(const ChildSpawn& spawn) {
    Actions a;
    // A stream given as a descriptor that is itself 0-2 and is replaced by an
    // earlier stream would be lost; the callers hand their streams over as
    // descriptors above 2, or as their own stream under the same number.
    int rc = set_stream(a.fa, spawn.in, 0);
    if (rc == 0) rc = set_stream(a.fa, spawn.out, 1);
    if (rc == 0) rc = set_stream(a.fa, spawn.err, 2);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&a.fa, 3);
    if (rc == 0 && spawn.working_folder) rc = posix_spawn_file_actions_addchdir_np(&a.fa, spawn.working_folder->c_str());

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spawn.new_session) flags |= POSIX_SPAWN_SETSID;
    if (rc == 0) rc = posix_spawnattr_setsigmask(&a.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&a.attr, &all);
    if (rc == 0) rc = posix_spawnattr_setflags(&a.attr, flags);
    if (rc != 0) return err(rc);

    const std::string program = spawn.program.string();
    std::vector<std::string> words;
    words.reserve(spawn.args.size() + 1);
    words.push_back(program);
    words.insert(words.end(), spawn.args.begin(), spawn.args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = spawn.search_path ? ::posix_spawnp(&pid, program.c_str(), &a.fa, &a.attr, argv.data(), environ)
                           : ::posix_spawn(&pid, program.c_str(), &a.fa, &a.attr, argv.data(), environ);
    if (rc != 0) return err(rc);
    return static_cast<int>(pid);
}

}  // namespace support
