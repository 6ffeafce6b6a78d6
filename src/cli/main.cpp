#include "base/files.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/texts.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The status, and a line on stderr, once standard output could not take everything.
int checked_output(int status, const kaltrix::cli::descriptor_output& out) {
    if (out.error() == 0) {
        return status;
    }
    std::cerr << "kaltrix-cli: "
              << kaltrix::cli::tr("cannot write to standard output: {1}",
                                  {std::strerror(out.error())})
              << '\n';
    return status == kaltrix::cli::exit_ok ? kaltrix::cli::exit_failed : status;
}

} // namespace

int main(int argc, char** argv) {
    // A save beyond the file-size limit is then a failed save, reported, not a dead process.
    kaltrix::ignore_file_size_signal();
    // A reader that went away (| head) ends the program quietly, as it ends other tools;
    // the relay's socket sends without the signal. Set, not inherited: a parent that
    // ignores SIGPIPE passes that on.
    std::signal(SIGPIPE, SIG_DFL);
    kaltrix::cli::use_user_language();
    kaltrix::cli::descriptor_output out(STDOUT_FILENO);
    std::streambuf* const standard = std::cout.rdbuf(&out);
    int status = kaltrix::cli::exit_failed;
    // run() names what escapes a command; this catches what escapes around it.
    try {
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        kaltrix::cli::set_process_ends_after_command(true);
        status = kaltrix::cli::run(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "kaltrix-cli: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "kaltrix-cli: unknown exception\n";
    }
    std::cout.flush();
    std::cout.rdbuf(standard);
    return checked_output(status, out);
}
