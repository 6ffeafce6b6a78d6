// The command line against arbitrary words, run in this process as kaltrix-cli runs them: in
// a scratch folder of its own, against a closed port on the loopback address only, with the
// shortest waits. Whatever the words, the program ends with one of its three statuses and
// names what it refused; nothing it writes leaves the scratch folder.
//
// Input: the words, separated by NUL bytes (at most 24). Inputs with a word that could reach
// beyond the folder or the loopback (a "/", "..", "-" for standard input, --server, --port)
// are skipped: the harness supplies the server and the port itself. The harness works in the
// scratch folder, so its corpus folders are given as absolute paths (./run.sh fuzz does).
#include "cli/cli.h"

#include "fuzz_check.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using fuzz_support::check;
namespace fs = std::filesystem;

// A loopback port nothing listens on: bound once to find a free one, then closed.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "a loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// The scratch folder, made once and made the current folder.
const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "kaltrix-fuzz-cli-XXXXXX").string();
        check(::mkdtemp(name.data()) != nullptr, "a scratch folder");
        fs::current_path(name);
        return fs::path(name);
    }();
    return folder;
}

bool stays_inside(std::string_view word) {
    return word.find('/') == std::string_view::npos && word.find("..") == std::string_view::npos &&
           word != "-" && !word.starts_with("--server") && !word.starts_with("--port") &&
           !word.starts_with("--config");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int port = closed_port();
    const fs::path& folder = scratch();
    std::vector<std::string> words{"--server", "127.0.0.1", "--port", std::to_string(port)};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    while (from <= input.size() && words.size() < 28) {
        const std::size_t nul = input.find('\0', from);
        const std::string_view word =
            input.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from);
        if (!stays_inside(word)) {
            return 0;
        }
        words.emplace_back(word);
        if (nul == std::string_view::npos) {
            break;
        }
        from = nul + 1;
    }
    kaltrix::cli::timings waits;
    waits.connect = {.wait_ms = 1,
                     .slice_ms = 1,
                     .waits_per_attempt = 1,
                     .attempts = 1,
                     .passes = 1,
                     .settle_ms = 0};
    waits.transfer.read_wait_ms = 1;
    waits.transfer.write_wait_ms = 1;
    waits.transfer.count = 1;
    waits.transfer.slice_ms = 1;
    std::ostringstream out;
    std::ostringstream err;
    const int status = kaltrix::cli::run(words, out, err, waits);
    check(status == kaltrix::cli::exit_ok || status == kaltrix::cli::exit_failed ||
              status == kaltrix::cli::exit_usage,
          "one of the three statuses");
    check(status == kaltrix::cli::exit_ok || !err.str().empty(), "a failure says why");
    // What the command wrote stays in the folder, which is emptied for the next words.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
    return 0;
}
