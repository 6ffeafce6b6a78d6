/*
 * Exercises a TCP client channel over real loopback sockets, with the test playing the server. The
 * fixture opens a listener on a port the kernel picks, connects the channel to it and accepts the
 * other end, so a test body starts with both ends of one live connection. Bytes, an orderly close
 * or a reset are then produced at the server end, and the channel's result and its two state flags
 * are checked. Being open and being connected are separate states: losing the peer ends the
 * second, while the first lasts until close(). The remaining tests need no accepted peer and cover
 * a closed channel, failing opens and the connect time limit.
 */
#include "base/errors.h"
#include "link/tcp_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket bound to 127.0.0.1 on a port of the kernel's choosing, optionally listening.
class loopback_socket {
public:
    explicit loopback_socket(bool listening, int backlog = 4) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        // The && chain stops at the first failing call, so a later system call is not made on a
        // bad descriptor and ok() reports one combined result.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              (!listening || ::listen(fd_, backlog) == 0);
        // Port 0 made the kernel choose, so the real number has to be read back after bind;
        // getsockname overwrites the address that was passed in.
        socklen_t length = sizeof address;
        ok_ = ok_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(address.sin_port);
    }
    ~loopback_socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    loopback_socket(const loopback_socket&) = delete;
    loopback_socket& operator=(const loopback_socket&) = delete;

    bool ok() const { return ok_; }
    int port() const { return port_; }

    // The server end of the connection a client has made; -1 after 5 s without one.
    int accept_one() {
        pollfd p{fd_, POLLIN, 0};
        // poll bounds the wait, since accept4 on this blocking socket would hang the test run if
        // no client ever came.
        if (::poll(&p, 1, 5000) != 1) {
            return -1;
        }
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

// One accepted connection, closed at the end of the test.
struct server_end {
    // Owned by this object; -1 means there is nothing to close.
    int fd;
    ~server_end() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void send_all(const std::string& bytes) const {
        // MSG_NOSIGNAL turns a send to a vanished peer into an error return; without it SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::string receive(std::size_t count) const {
        std::string got;
        char buffer[4096];
        // TCP keeps no message boundaries, so pieces are collected until count is reached. A
        // silent peer (5 s), an end of stream or an error ends the loop early, and the caller sees
        // a short string instead of a hang.
        while (got.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) {
                break;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void close_now() {
        ::close(fd);
        // Resetting to -1 keeps the destructor from closing the same number again, which by then
        // could belong to another socket.
        fd = -1;
    }
};

// Reads until count bytes have arrived or the peer stops sending.
std::string read_exactly(kaltrix::tcp_channel& channel, std::size_t count) {
    std::string got;
    while (got.size() < count && channel.wait_for_data(5000)) {
        // Asking for just the missing bytes leaves anything beyond count in the channel for a
        // later read.
        const std::string part = channel.read(count - got.size());
        // Data was reported ready, so an empty result means that the peer has closed. Without the
        // break the loop would spin, because a closed stream stays ready.
        if (part.empty()) {
            break;
        }
        got += part;
    }
    return got;
}

class TcpChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.ok());
        // The connect completes before anyone accepts, because the kernel finishes the handshake
        // into the listener's queue; that is why one thread is enough here.
        channel.open("127.0.0.1", listener.port());
        server.fd = listener.accept_one();
        ASSERT_GE(server.fd, 0);
    }

    loopback_socket listener{true};
    kaltrix::tcp_channel channel;
    server_end server{-1};
};

TEST_F(TcpChannel, ExchangesBytesBothWays) {
    EXPECT_TRUE(channel.is_open());
    EXPECT_TRUE(channel.is_connected());

    // The explicit length of 8 keeps the zero byte and the 'z' after it; built from a plain C
    // string, the text would stop at the zero.
    const std::string id("\x01\x02"
                         "ID\x80\x05\0z",
                         8);
    channel.write(id);
    EXPECT_EQ(server.receive(id.size()), id);

    server.send_all("Ready");
    EXPECT_EQ(read_exactly(channel, 5), "Ready");
    EXPECT_TRUE(channel.is_connected());
}

TEST_F(TcpChannel, LargeWriteArrivesWhole) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The pattern repeats after 256 bytes, since 7 is odd, so a lost or shifted piece shows up
        // unless its length is a multiple of 256.
        big[i] = static_cast<char>(i * 7);
    }
    // More than the socket buffers hold: write must keep sending while the peer drains.
    std::string received;
    // The peer must drain on another thread: with both ends on one thread, write would wait for
    // buffer space that nobody frees. The join comes before received is looked at, so the two
    // threads never use it at once.
    std::thread reader([&] { received = server.receive(big.size()); });
    channel.write(big);
    reader.join();
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big);
}

TEST_F(TcpChannel, ReadGivesAtMostMaxBytes) {
    server.send_all("abcdef");
    ASSERT_TRUE(channel.wait_for_data(5000));
    std::string first;
    // A read may return fewer bytes than asked, so the four are gathered in a loop; the limit
    // shrinks with each piece and "ef" stays behind for the next call.
    while (first.size() < 4) {
        first += channel.read(4 - first.size());
    }
    EXPECT_EQ(first, "abcd");
    EXPECT_EQ(read_exactly(channel, 2), "ef");
}

TEST_F(TcpChannel, WaitWithoutDataReturnsFalse) {
    EXPECT_FALSE(channel.wait_for_data(50));
    EXPECT_FALSE(channel.wait_for_data(0));
    // A negative timeout given straight to poll means waiting without end, so the channel has to
    // treat it differently.
    EXPECT_FALSE(channel.wait_for_data(-5)); // not forever
    EXPECT_TRUE(channel.is_connected());
}

TEST_F(TcpChannel, PeerClosingIsReadyAndEndsTheConnection) {
    server.send_all("Rea");
    // Data sent before an orderly close is still delivered, so the channel first yields "Rea" and
    // only then the end of the stream.
    server.close_now();
    EXPECT_EQ(read_exactly(channel, 3), "Rea");
    EXPECT_TRUE(channel.is_connected()); // the closing has not been read yet
    ASSERT_TRUE(channel.wait_for_data(5000));
    // An empty string from a ready channel is the sign of an orderly close, unlike a reset, which
    // throws. This read is also what turns is_connected() false.
    EXPECT_EQ(channel.read(10), "");
    EXPECT_FALSE(channel.is_connected());
    EXPECT_TRUE(channel.is_open());
    // The closing stays ready, as it does on the socket.
    EXPECT_TRUE(channel.wait_for_data(0));
    EXPECT_EQ(channel.read(10), "");

    channel.close();
    EXPECT_FALSE(channel.is_open());
    EXPECT_FALSE(channel.is_connected());
}

TEST_F(TcpChannel, ResetByPeerThrowsAndEndsTheConnection) {
    // Linger switched on with a time of 0 makes close send a reset instead of the normal ending.
    // It must be set before close_now().
    const linger abort_on_close{1, 0};
    ASSERT_EQ(
        ::setsockopt(server.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    server.close_now();
    // A pending socket error counts as ready too, so the wait succeeds and the failure surfaces in
    // the read.
    ASSERT_TRUE(channel.wait_for_data(5000));
    EXPECT_THROW(channel.read(10), kaltrix::link_error);
    EXPECT_FALSE(channel.is_connected());
    EXPECT_TRUE(channel.is_open());
}

TEST_F(TcpChannel, WriteToClosedPeerThrows) {
    server.close_now();
    // The first send may still be taken by the kernel; the peer's reset fails a later one.
    bool thrown = false;
    // Up to 100 tries about 1 ms apart give the peer's reset time to arrive; the loop ends at the
    // first exception.
    for (int i = 0; i < 100 && !thrown; ++i) {
        try {
            channel.write("W0;1;x;");
        } catch (const kaltrix::link_error&) {
            thrown = true;
        }
        ::usleep(1000);
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(channel.is_connected());
}

TEST_F(TcpChannel, ReopenReplacesTheConnection) {
    // Opening again without close() is allowed. Using a name this time also takes the channel
    // through host resolution, where the fixture passed a numeric address.
    channel.open("localhost", listener.port());
    server_end second{listener.accept_one()};
    ASSERT_GE(second.fd, 0);
    // The first connection was closed by the reopen.
    EXPECT_EQ(server.receive(1), "");
    channel.write("x");
    EXPECT_EQ(second.receive(1), "x");
}

TEST(TcpChannelClosed, OperationsThrowWhileClosed) {
    kaltrix::tcp_channel channel;
    EXPECT_FALSE(channel.is_open());
    EXPECT_FALSE(channel.is_connected());
    EXPECT_THROW(channel.write("x"), kaltrix::link_error);
    EXPECT_THROW(channel.wait_for_data(0), kaltrix::link_error);
    EXPECT_THROW(channel.read(1), kaltrix::link_error);
    channel.close(); // harmless
}

TEST(TcpChannelOpen, FailuresThrow) {
    // Held for the whole test, so the port stays reserved and no other process can start listening
    // on it.
    loopback_socket bound_only(false); // bound but not listening: the kernel refuses
    ASSERT_TRUE(bound_only.ok());
    struct item {
        const char* name;
        std::string host;
        int port;
    };
    // The failures come from different stages: connect, name lookup and the range check of the
    // port. 65536 is one above the largest 16-bit port and would become 0 if it were simply cut to
    // 16 bits.
    const item cases[] = {
        {"refused port", "127.0.0.1", bound_only.port()},
        {"unresolvable host", "no-such-host.invalid", 34949},
        {"empty host", "", 34949},
        {"port zero", "127.0.0.1", 0},
        {"port too large", "127.0.0.1", 65536},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.name);
        kaltrix::tcp_channel channel;
        EXPECT_THROW(channel.open(c.host, c.port), kaltrix::link_error);
        EXPECT_FALSE(channel.is_open());
        EXPECT_FALSE(channel.is_connected());
    }
}

// A listener whose accept queue is full drops further connection attempts, so the connect
// never completes: open() must give up at its time limit instead of hanging.
TEST(TcpChannelOpen, ConnectGivesUpAtItsTimeLimit) {
    loopback_socket full(true, 0);
    ASSERT_TRUE(full.ok());
    // Earlier channels are kept alive because their connections occupy the accept queue;
    // destroying them could free room, and the connect might then never stall.
    std::vector<std::unique_ptr<kaltrix::tcp_channel>> channels;
    bool timed_out = false;
    // How many connections fit into a queue of backlog 0 is up to the kernel, so channels are
    // added until one stalls, eight at the most.
    while (!timed_out && channels.size() < 8) {
        channels.push_back(std::make_unique<kaltrix::tcp_channel>(200));
        try {
            channels.back()->open("127.0.0.1", full.port());
        } catch (const kaltrix::link_error& e) {
            timed_out = true;
            // The wording separates running into the limit from other failures, such as a refusal,
            // which throw the same type.
            EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
            EXPECT_FALSE(channels.back()->is_open());
        }
    }
    EXPECT_TRUE(timed_out) << channels.size() << " connections completed";
}

} // namespace
