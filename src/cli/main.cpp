#include "cli/cli.h"
#include "cli/session.h"
#include "base/files.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A save beyond the file-size limit is then a failed save, reported, not a dead process.
    kaltrix::ignore_file_size_signal();
    // run() names what escapes a command; this catches what escapes around it.
    try {
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        kaltrix::cli::set_process_ends_after_command(true);
        const int status = kaltrix::cli::run(args, std::cout, std::cerr);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "kaltrix-cli: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "kaltrix-cli: unknown exception\n";
    }
    return kaltrix::cli::exit_failed;
}
