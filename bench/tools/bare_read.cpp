// The floor of a table read as a whole process: connect, send the identifier, then replay the
// read requests a batch read of the table sends (one request per batch of records), each
// answer taken as soon as its length field is met, and nothing done with the records.
//   bare-read HOST PORT DEVICE TABLE RECORDS BATCH
// The command line's read of the same records, timed from outside against this, shows what
// the client costs beyond the round trips.
#include "link/connection.h"
#include "link/frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int link_socket = -1;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "bare-read: %s\n", what);
    std::exit(1);
}

void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(link_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            die("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: bare-read HOST PORT DEVICE TABLE RECORDS BATCH\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    const int table = std::atoi(argv[4]);
    const int records = std::atoi(argv[5]);
    const int batch = std::atoi(argv[6]);
    link_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (link_socket < 0 || ::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
        ::connect(link_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        die("cannot connect");
    }
    const int on = 1;
    ::setsockopt(link_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    send_all(kaltrix::identifier_message(argv[3]));
    char ready[16];
    if (::recv(link_socket, ready, sizeof ready, 0) != 5) {
        die("no Ready");
    }
    static char buffer[4096];
    long bytes = 0;
    for (int first = 1; first <= records; first += batch + 1) {
        const int count = first + batch > records ? records - first : batch;
        send_all(kaltrix::build_frame(kaltrix::read_request_payload(table, first, count)));
        std::size_t held = 0;
        int length = -1;
        while (length < 0 || held < static_cast<std::size_t>(length)) {
            const ssize_t n = ::recv(link_socket, buffer + held, sizeof buffer - held, 0);
            if (n <= 0) {
                die("connection lost");
            }
            held += static_cast<std::size_t>(n);
            length = kaltrix::decode_length({buffer, held});
        }
        bytes += static_cast<long>(held);
    }
    ::close(link_socket);
    std::printf("%ld bytes\n", bytes);
    return 0;
}
