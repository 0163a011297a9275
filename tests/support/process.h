// Running a program of the build from a test: its arguments, standard
// input and output on /dev/null, standard error into a file read back.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

struct ToolRun {
    int code = -1;    // exit code, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string err;  // standard error
};

// Runs PROGRAM with the arguments, its standard error into errPath; files
// may grow to fileLimit bytes (0: no limit), as on a disk that is full
// beyond that.
inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const std::string& errPath,
                       rlim_t fileLimit = 0) {
    std::vector<std::string> copies(args);
    std::string path = program;
    std::vector<char*> argv{path.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (fileLimit > 0) {
            // writes beyond the limit fail with EFBIG instead of ending the program
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.err = slurp(errPath);
    return run;
}

}  // namespace testsupport
