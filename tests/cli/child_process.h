#pragma once
// Runs a program as a child process and collects its exit status, stdout and stderr.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kaltrix::test {

struct process_result {
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct process_options {
    std::filesystem::path cwd{}; // empty: the test's own current folder
    // stderr on a pseudo-terminal instead of a pipe (what it shows still lands in err; the
    // terminal turns each LF into CR LF).
    bool stderr_terminal = false;
    // Called with the child's process id and its stderr so far, whenever more of it came.
    std::function<void(pid_t, const std::string&)> on_err{};
    // The child's file-size limit (RLIMIT_FSIZE, bytes), with SIGXFSZ at its default action
    // when the child starts: what happens at the limit is then the child's own doing.
    std::optional<rlim_t> file_size_limit{};
    // Variables set in the child's environment (an empty value unsets the variable).
    std::vector<std::pair<std::string, std::string>> environment{};
    // The file the child reads as its standard input; empty: the test's own.
    std::filesystem::path stdin_file{};
    // Above 0: stdout on a pseudo-terminal this many columns wide instead of a pipe (its LF
    // then comes as CR LF).
    unsigned short stdout_columns = 0;
};

// stderr as the command line writes it: every line after "kaltrix-cli: " (the lines that
// have it already are kept as they are).
inline std::string program_lines(const std::string& lines) {
    std::string text;
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end == std::string::npos ? end : end + 1 - at);
        text += (line.rfind("kaltrix-cli: ", 0) == 0 ? "" : "kaltrix-cli: ") + line;
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return text;
}

inline process_result run_process(const std::string& path, const std::vector<std::string>& args,
                                  const process_options& options = {}) {
    int out_pipe[2];
    int err_pipe[2];
    winsize size{};
    size.ws_row = 24;
    size.ws_col = options.stdout_columns;
    if ((options.stdout_columns > 0 ? openpty(&out_pipe[0], &out_pipe[1], nullptr, nullptr, &size)
                                    : pipe(out_pipe)) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int made = options.stderr_terminal
                         ? openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr)
                         : pipe(err_pipe);
    if (made != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        if (!options.stdin_file.empty()) {
            const int in = open(options.stdin_file.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, STDIN_FILENO) < 0) {
                _exit(126);
            }
            close(in);
        }
        if (options.file_size_limit) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
            limit.rlim_cur = *options.file_size_limit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        for (const auto& [name, value] : options.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Both pipes are drained together so that a child filling one of them cannot stall.
    process_result result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    char buffer[4096];
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                if (i == 1 && options.on_err) {
                    options.on_err(pid, result.err);
                }
            } else if (n == 0 || errno != EINTR) { // a terminal whose child has gone: EIO
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

} // namespace kaltrix::test
