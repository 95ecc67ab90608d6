/*
 * Runs external programs for the tests by fork and execvp. It also uses this to make minisign key
 * pairs whose public key file has the length the update settings take, retrying up to 64 times.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "minisign_signer.hpp"

namespace update::testing {

int run_program(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Only the child reaches this point; standard input and output go to /dev/null, while
        // standard error stays shared with the test. A failed exec ends the child with status 127.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure leaves status 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_minisign_keys(const std::string& pub, const std::string& key) {
    constexpr std::size_t setting_chars = 152;
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (run_program({"minisign", "-G", "-W", "-f", "-p", pub, "-s", key}) != 0) return false;
        std::ifstream in(pub, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A key whose base64 falls short of 152 characters is regenerated; minisign -f overwrites
        // the files on the next attempt.
        if (base64(file).size() == setting_chars) return true;
    }
    return false;
}

}  // namespace update::testing
