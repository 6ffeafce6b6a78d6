/*
 * Drives connect_sequence, connect_button_click and cancel_connect through a headless display and
 * a recording platform, and checks what an attempt leaves behind: result, lamps, status, caption,
 * messages and socket. A test arms its peer (the simulator, capture_peer or full_listener), runs
 * the sequence on its own thread, then reads the display and the recorded messages. Handlers
 * hooked to the platform's process calls run inside the sequence, which is how a test cancels or
 * looks at the display halfway. With capture_peer the socket has to close before the received
 * bytes are asked for, because that call waits for the peer's thread to end.
 */
#include "base/errors.h"
#include "link/connection.h"
#include "link/headless_link_display.h"
#include "link/link_display.h"
#include "link/tcp_channel.h"
#include "recording_platform.h"
#include "sim_fixture.h"
#include "text/cp1251.h"
#include "throwing_channel.h"
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kaltrix {
namespace {

using namespace std::chrono_literals;
using test::recording_platform;
using test::sim_fixture;

// Expected texts are written here in UTF-8. Display texts are CP1251 and go through cp1251_to_utf8
// before a comparison, while texts_utf8() hands over the messages already converted.
const char* const cannot_open_text = "Невозможно подключиться к IP-адресу";
const char* const refused_text = "Сервер не нашел регистратор с искомым ID_DEV!";

// A one-connection loopback peer that keeps every byte the client sends and answers the
// identifier with fixed segments, for what the simulator does not show: the bytes on the
// wire and answers no relay server gives. It ends when the client closes or after 10 s.
class capture_peer {
public:
    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once, even if the thread has not reached accept yet.
    explicit capture_peer(std::vector<std::string> reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname reads the choice back for port().
        a.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 1) != 0) {
            throw std::runtime_error("capture_peer: cannot listen");
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because run() uses fd_ and reply_ from its first steps.
        thread_ = std::thread([this] { run(); });
    }
    // The join comes before the close because run() still polls and accepts on fd_. A client that
    // stays open holds this destructor until the thread's time limit passes.
    ~capture_peer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }
    // The running thread holds this object's address and the destructor closes fd_, so a copy
    // would share both.
    capture_peer(const capture_peer&) = delete;
    capture_peer& operator=(const capture_peer&) = delete;

    int port() const { return port_; }
    // Everything the client sent, once it has closed.
    std::string received() {
        // received_ has no lock: the join is what makes reading it here sound. Once joined, the
        // thread is no longer joinable, so a second call and the destructor skip this step.
        if (thread_.joinable()) {
            thread_.join();
        }
        return received_;
    }

private:
    void run() {
        pollfd p{fd_, POLLIN, 0};
        // A test whose client never connects still ends: after 10 s without a connection the
        // thread returns and received_ stays empty.
        if (::poll(&p, 1, 10000) <= 0) {
            return;
        }
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        bool answered = false;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // The answer waits for the whole identifier, which TCP may deliver in several reads,
            // and is sent once. Reading goes on afterwards, so surplus bytes from the client show
            // up in received().
            if (!answered && received_.size() >= identifier_message_size) {
                for (std::size_t i = 0; i < reply_.size(); ++i) {
                    if (i > 0) {
                        // The pause keeps the segments apart; sent back to back, they could reach
                        // the client in a single read and the test would no longer exercise
                        // pieces.
                        std::this_thread::sleep_for(200ms);
                    }
                    ::send(c, reply_[i].data(), reply_[i].size(), MSG_NOSIGNAL);
                }
                answered = true;
            }
            // The short poll brings the loop back to its deadline check at least every 50 ms while
            // the client is quiet.
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            // Zero means the client closed its side and a negative value is an error; either one
            // ends the recording.
            if (n <= 0) {
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(c);
    }

    std::vector<std::string> reply_;
    int fd_ = -1;
    int port_ = 0;
    // Written by the thread alone and read by the test only after the join.
    std::string received_;
    std::thread thread_;
};

// A channel that, asked whether it is still connected, looks for the peer's closing on the
// socket itself (a plain socket only learns of it from a read).
class peeking_channel final : public channel {
public:
    // Bytes held from the previous connection are dropped, or they would be read as the new
    // server's answer. The count rises before the attempt, so an open that throws is counted too.
    void open(const std::string& host, int port) override {
        ++opens;
        held_.clear();
        inner_.open(host, port);
    }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    bool is_connected() const override {
        if (!inner_.is_connected()) {
            return false;
        }
        // Readable data followed by an empty read is how a closed connection shows itself. Bytes
        // that do arrive belong to the caller, so they are kept in held_ for read(). A quiet
        // connection costs up to 200 ms here and still counts as connected.
        if (inner_.wait_for_data(200)) {
            const std::string more = inner_.read(64);
            if (more.empty()) {
                return false;
            }
            held_ += more;
        }
        return inner_.is_connected();
    }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    // Held bytes count as data; otherwise the caller would wait on the socket for bytes that have
    // already been taken from it.
    bool wait_for_data(int ms) override { return !held_.empty() || inner_.wait_for_data(ms); }
    std::string read(std::size_t max) override {
        // Held bytes arrived first, so they go out first, without topping up from the socket. With
        // "Ready" held, read(3) gives "Rea" and the next read(3) gives "dy".
        if (!held_.empty()) {
            std::string part = held_.substr(0, max);
            held_.erase(0, part.size());
            return part;
        }
        return inner_.read(max);
    }

    int opens = 0;

private:
    // Mutable, together with held_, because is_connected() is const in the interface but has to
    // read from the socket here.
    mutable tcp_channel inner_;
    mutable std::string held_;
};

headless_link_display display_for(const std::string& identifier) {
    return headless_link_display("127.0.0.1", identifier);
}

// The display a refusal leaves.
void expect_refused(const headless_link_display& display, const recording_platform& ui,
                    const channel& socket) {
    EXPECT_EQ(display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Не подключена: регистратор не найден");
    EXPECT_EQ(display.status_text_colour(), status_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Подключить");
    EXPECT_TRUE(display.connect_enabled());
    EXPECT_TRUE(display.register_choice_enabled());
    EXPECT_FALSE(socket.is_open());
    // Comparing the whole list also proves that the user was told exactly once.
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{refused_text});
}

// The display "Отмена" leaves.
void expect_cancelled(const headless_link_display& display, const recording_platform& ui,
                      const channel& socket) {
    EXPECT_EQ(display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Нет подключения");
    EXPECT_EQ(display.status_text_colour(), status_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Подключить");
    EXPECT_TRUE(display.connect_enabled());
    EXPECT_FALSE(socket.is_open());
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{"Подключение отменено."});
}

// ---- The handshake bytes -----------------------------------------------------------------

TEST(Handshake, IdentifierMessageIsNineBytes) {
    // The explicit length 9 is needed: built from the pointer alone, the string would end at the
    // first zero byte. Five characters are followed by four zeros, while twelve are cut to the
    // first nine.
    EXPECT_EQ(identifier_message("12345"), std::string("12345\0\0\0\0", 9));
    EXPECT_EQ(identifier_message("ABCDEFGHIJKL"), "ABCDEFGHI");
    EXPECT_EQ(identifier_message("ABCDEFGHI"), "ABCDEFGHI");
    EXPECT_EQ(identifier_message(""), std::string(9, '\0'));
    // In CP1251 each of these letters is one byte, so four letters leave five zeros.
    EXPECT_EQ(identifier_message(cp("КАСА")), std::string("\xCA\xC0\xD1\xC0\0\0\0\0\0", 9));
}

TEST(Handshake, OnlyExactlyReadyIsAcceptance) {
    EXPECT_TRUE(is_ready_answer("Ready"));
    // A zero byte ends the answer, so the CR LF behind it does not count; the same CR LF directly
    // after "Ready" makes it a refusal in the list below.
    EXPECT_TRUE(is_ready_answer(std::string("Ready\0\r\n", 8)));
    for (const std::string answer :
         {"Ready\r\n", "ready", "READY", "Rea", "", "Ready!", " Ready", "Unknown"}) {
        EXPECT_FALSE(is_ready_answer(answer)) << answer;
    }
}

// Carries only the identifier. The three values cover padding, a message filled to the last byte
// with no zero at its end, and an empty identifier, which still sends nine zero bytes.
class WireBytes : public testing::TestWithParam<const char*> {};

TEST_P(WireBytes, TheServerReceivesTheNineByteMessageOnly) {
    capture_peer peer({"Ready"});
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(GetParam());

    EXPECT_EQ(connect_sequence(socket, display, ui, peer.port()), connect_result::connected);
    // Closing ends the peer's loop. Without it, received() would sit in the join until the peer's
    // 10 s are over.
    socket.close();
    EXPECT_EQ(peer.received(), identifier_message(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Identifiers, WireBytes, testing::Values("12345", "ABCDEFGHI", ""));

// An identifier the nine bytes would cut names another register: refused, naming its length,
// before the socket is opened; "Подключить" stays usable.
TEST(Connect, AnIdentifierLongerThanNineBytesIsRefusedUnconnected) {
    struct identifier_case {
        std::string identifier;
        std::vector<std::string> told;
    };
    // Lengths are counted in CP1251 bytes: the Cyrillic case has four letters, a dash and five
    // digits, which makes 10, one more than fits. In UTF-8 the same text would take 14.
    const std::vector<identifier_case> cases{
        {"ABCDEFGHIJ", {"Идентификатор ЭККА слишком длинный: 10 байт, допускается не более 9!"}},
        {"ABCDEFGHIXYZ", {"Идентификатор ЭККА слишком длинный: 12 байт, допускается не более 9!"}},
        {cp("КАСА-00001"),
         {"Идентификатор ЭККА слишком длинный: 10 байт, допускается не более 9!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        sim_fixture sim; // knows no such register, but would answer
        tcp_channel socket;
        recording_platform ui;
        auto display = display_for(c.identifier);
        EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()),
                  connect_result::bad_identifier);
        EXPECT_EQ(ui.texts_utf8(), c.told);
        EXPECT_FALSE(socket.is_open());
        // The simulator was reachable all along, so a count of zero shows that the length check
        // came before any connect.
        EXPECT_EQ(sim.server().connections_taken(), 0u);
        EXPECT_TRUE(display.connect_enabled());
        EXPECT_FALSE(IsLinkUp(display));
    }
}

// ---- Against the simulator ---------------------------------------------------------------

TEST(Connect, KnownRegisterConnects) {
    sim_fixture sim;
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());

    EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
    EXPECT_TRUE(IsLinkUp(display));
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "KESTA-9 подключена");
    EXPECT_EQ(display.status_text_colour(), status_colour::green);
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Отключить");
    EXPECT_TRUE(display.connect_enabled());
    EXPECT_FALSE(display.register_choice_enabled());
    EXPECT_TRUE(socket.is_open());
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{"Успешно!"});
    // The pauses the sequence asked of the platform are recorded and must add up to 80 ms; a
    // different total fails here even when the connection succeeds.
    EXPECT_EQ(ui.paused_ms(), 4 * 20);
}

TEST(Connect, StatusNamesTheChosenRegisterType) {
    sim_fixture sim;
    tcp_channel socket;
    recording_platform ui;
    // The third argument is the register type, which has to turn up at the start of the status
    // text.
    headless_link_display display("127.0.0.1", sim.device(), "Datecs MP-01");

    ASSERT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Datecs MP-01 подключена");
}

TEST(Connect, ShowsWaitingWhileTheServerLooksForTheRegister) {
    sim_fixture sim;
    // Splitting the answer with a 300 ms gap keeps the sequence waiting long enough for process
    // calls to fall inside the wait.
    sim.set_faults(sim.device(), {.ready_split = true, .split_pause_ms = 300});
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    bool seen_waiting = false;
    ui.on_each_process_call([&](int) {
        // The flag stays set once a single call has seen all four conditions together, because
        // later calls see the display after it has moved on.
        seen_waiting = seen_waiting || (display.socket_lamp() == lamp_colour::lime &&
                                        display.register_lamp() == lamp_colour::yellow &&
                                        !display.connect_enabled() &&
                                        cp1251_to_utf8(display.status_text()) == "Ожидание ЭККА!");
    });
    connect_sequence(socket, display, ui, sim.port());
    EXPECT_TRUE(seen_waiting);
}

// One way of being refused. known chooses between the simulator's own identifier and one it does
// not have; the unknown case carries empty faults, so its refusal comes from the identifier alone.
struct refusal_case {
    const char* name;
    sim::fault_settings faults;
    bool known;
    // GoogleTest finds this function by argument lookup and prints the case's name in failures
    // instead of a dump of its bytes.
    friend void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }
};

class Refusal : public testing::TestWithParam<refusal_case> {};

TEST_P(Refusal, EndsWithTheServerDidNotFindTheRegister) {
    sim_fixture sim;
    sim.set_default_faults(GetParam().faults);
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(GetParam().known ? sim.device() : "NOBODY");

    EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::refused);
    expect_refused(display, ui, socket);
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(refusal_case{"unknown_identifier", {}, false},
                    refusal_case{"ready_with_crlf", {.ready_crlf = true}, true},
                    refusal_case{"server_refuses", {.refuse = true}, true}),
    [](const testing::TestParamInfo<refusal_case>& p) { return std::string(p.param.name); });

// However "Ready" is cut into segments, the pieces make one answer.
TEST(Connect, ReadyInPiecesConnects) {
    struct pieces_case {
        const char* name;
        sim::fault_settings faults;
    };
    const std::vector<pieces_case> cases{
        {"three bytes, then two", {.ready_split = true, .split_pause_ms = 100}},
        {"a byte at a time", {.ready_bytes = true, .split_pause_ms = 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator, socket and display, so neither faults nor lamps carry
        // over from the case before.
        sim_fixture sim;
        sim.set_faults(sim.device(), c.faults);
        tcp_channel socket;
        recording_platform ui;
        auto display = display_for(sim.device());

        EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
        EXPECT_TRUE(IsLinkUp(display));
        EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{"Успешно!"});
    }
}

// The pieces are judged together: what follows "Ready" in a later piece still refuses.
TEST(Connect, PiecesThatRunPastReadyAreARefusal) {
    // Joined, the pieces read "Ready\r\n", "Ready!" and "Reed". The first two would pass if
    // judging stopped after five bytes, and the last goes wrong at its third byte.
    for (const std::vector<std::string>& pieces :
         {std::vector<std::string>{"Rea", "dy\r\n"}, std::vector<std::string>{"R", "eady!"},
          std::vector<std::string>{"Re", "ed"}}) {
        SCOPED_TRACE(pieces.front() + "|" + pieces.back());
        // Declared before the socket and so destroyed after it; the peer's destructor waits for
        // the client to close.
        capture_peer peer(pieces);
        tcp_channel socket;
        recording_platform ui;
        auto display = display_for("DEV1");

        EXPECT_EQ(connect_sequence(socket, display, ui, peer.port()), connect_result::refused);
        expect_refused(display, ui, socket);
    }
}

TEST(Connect, LowerCaseReadyIsARefusal) {
    capture_peer peer({"ready"});
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for("DEV1");

    EXPECT_EQ(connect_sequence(socket, display, ui, peer.port()), connect_result::refused);
    expect_refused(display, ui, socket);
}

TEST(Connect, AnAddressThatCannotBeReachedChangesNoLamp) {
    // Two ways to fail: a name under .invalid, a domain reserved so that it does not resolve, and
    // a reachable address where nothing listens on the port.
    for (const char* address : {"no-such-relay.invalid", "127.0.0.1"}) {
        int closed_port = 0;
        {
            sim_fixture gone; // a port that was just free, and is closed again
            // The port number outlives the simulator, whose destructor runs at the end of this
            // block, before the connect.
            closed_port = gone.port();
        }
        tcp_channel socket;
        recording_platform ui;
        headless_link_display display(address, "DEV1");

        EXPECT_EQ(connect_sequence(socket, display, ui, closed_port), connect_result::cannot_open)
            << address;
        EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{cannot_open_text});
        EXPECT_EQ(display.socket_lamp(), lamp_colour::red);
        EXPECT_EQ(display.register_lamp(), lamp_colour::red);
        EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Не подключена");
        EXPECT_TRUE(display.connect_enabled());
        EXPECT_FALSE(socket.is_open());
    }
}

TEST(Connect, ExceptionsNotOfTheChannelPassWithTheConnectButtonBack) {
    // arm sets up the fault on either the platform or the channel, and escapes is the text the
    // exception must still carry when it reaches the test.
    struct fault_case {
        const char* name;
        std::function<void(recording_platform&, test::throwing_channel&)> arm;
        const char* escapes;
    };
    const std::vector<fault_case> cases{
        // Taken for "cannot connect" if it were the channel's own.
        {"opening the socket",
         [](recording_platform&, test::throwing_channel& c) {
             // A std::logic_error is not the link_error that a channel throws for a failed
             // connect, which is what lets the sequence tell the two apart.
             c.throw_at(test::throwing_channel::call::open, std::logic_error("broken invariant"));
         },
         "broken invariant"},
        // Taken for no answer, and so for a refusal, if it were the channel's own.
        {"a handler run while the answer is awaited",
         [](recording_platform& ui, test::throwing_channel&) {
             ui.at_process_call(1, [] { throw std::runtime_error("handler failed"); });
         },
         "handler failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fixture sim;
        tcp_channel socket;
        // Wraps the real socket, so calls without an armed fault can still reach the simulator.
        test::throwing_channel faulty(socket);
        recording_platform ui;
        auto display = display_for(sim.device());
        c.arm(ui, faulty);
        try {
            connect_sequence(faulty, display, ui, sim.port());
            // ADD_FAILURE records the failure without leaving the block, so the checks after the
            // handler still run.
            ADD_FAILURE() << "nothing escaped";
        } catch (const std::exception& e) {
            // Both cases derive from std::exception; comparing the text proves that the armed
            // exception arrived and not some other one.
            EXPECT_STREQ(e.what(), c.escapes);
        }
        // No message at all means that the exception was not turned into the "cannot connect" or
        // the refusal text.
        EXPECT_TRUE(ui.messages().empty());
        EXPECT_TRUE(display.connect_enabled());
        EXPECT_FALSE(IsLinkUp(display));
    }
}

TEST(Connect, CancelEndsTheWaitForASilentServerWithinTwoSeconds) {
    sim_fixture sim;
    sim.set_faults(sim.device(), {.silent = true});
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    std::chrono::steady_clock::time_point cancelled;
    // The clock starts inside the handler, at the moment of cancelling, so the two-second limit
    // leaves out the time before it. The fifth call lets the wait get under way first.
    ui.at_process_call(5, [&] {
        cancelled = std::chrono::steady_clock::now();
        cancel_connect(display);
    });

    EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    expect_cancelled(display, ui, socket);
}

// A listening socket whose queue is full: a connect to it neither succeeds nor fails until
// the connect's own limit, as an address that does not answer.
class full_listener {
public:
    // If any setup step fails, port_ stays 0 and the test has to check for that before using the
    // listener. sin_port is zero from the initialisation, so the system picks the port.
    full_listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // Connections nobody accepts fill the queue; the connect after them hangs.
        for (int i = 0; i < 4; ++i) {
            queued_.push_back(std::make_unique<tcp_channel>(300));
            try {
                queued_.back()->open("127.0.0.1", port_);
            } catch (const link_error&) {
                queued_.pop_back();
                break;
            }
        }
    }
    ~full_listener() { ::close(fd_); }
    full_listener(const full_listener&) = delete;
    full_listener& operator=(const full_listener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Owns the channels that occupy the queue, so their connections stay open while the test runs.
    std::vector<std::unique_ptr<tcp_channel>> queued_;
};

TEST(Connect, CancelEndsAConnectToAnAddressThatDoesNotAnswer) {
    const full_listener listener;
    ASSERT_NE(listener.port(), 0);
    // The listener stops after four channels whether or not the queue filled up, so a further
    // connect must fail here before the test can rely on it.
    tcp_channel probe(200);
    ASSERT_THROW(probe.open("127.0.0.1", listener.port()), link_error) << "the queue is not full";

    tcp_channel socket; // the connect's own limit: ten seconds
    recording_platform ui;
    auto display = display_for("DEMO1");
    int pumps = 0;
    std::chrono::steady_clock::time_point cancelled;
    ui.on_each_process_call([&](int) {
        // Equality, not "at least", so that the cancel is sent once and its time is not
        // overwritten by later pumps.
        if (++pumps == 3) {
            cancelled = std::chrono::steady_clock::now();
            cancel_connect(display);
        }
    });
    EXPECT_EQ(connect_sequence(socket, display, ui, listener.port()), connect_result::cancelled);
    EXPECT_GE(pumps, 3); // the window was pumped while the connect waited
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    expect_cancelled(display, ui, socket);
}

TEST(Connect, AnAttemptWithoutAnswerTurnsTheRegisterLampRed) {
    sim_fixture sim;
    sim.set_faults(sim.device(), {.silent = true});
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    std::vector<lamp_colour> register_lamp;
    // Samples the lamp at each process call; the first sample falls in the first attempt and the
    // last one in the last.
    ui.on_each_process_call([&](int) { register_lamp.push_back(display.register_lamp()); });
    // Far shorter than the default timing used by the other tests, so that both attempts run out
    // quickly against the silent server.
    const connection_timing quick{
        .wait_ms = 30, .slice_ms = 10, .waits_per_attempt = 2, .attempts = 2, .passes = 4};

    EXPECT_EQ(connect_sequence(socket, display, ui, sim.port(), quick), connect_result::refused);
    // Has to be an ASSERT: front() and back() on an empty vector are undefined.
    ASSERT_FALSE(register_lamp.empty());
    EXPECT_EQ(register_lamp.front(), lamp_colour::yellow);
    EXPECT_EQ(register_lamp.back(), lamp_colour::red); // the second attempt waits with it red
    expect_refused(display, ui, socket);
}

TEST(Connect, ReadyOnAConnectionThatKeepsClosingIsNoSuccess) {
    sim_fixture sim;
    sim.set_faults(sim.device(), {.close_after_frames = 0});
    // With a plain tcp_channel the closing would go unnoticed until a read; this channel finds it
    // when the sequence asks whether it is still connected.
    peeking_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());

    EXPECT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::lost);
    // The socket is opened four times before the sequence gives up, yet the user gets a single
    // message.
    EXPECT_EQ(socket.opens, 4);
    EXPECT_EQ(ui.texts_utf8(), std::vector<std::string>{"Ошибка! Потеряно соединение TCP/IP!"});
    EXPECT_FALSE(IsLinkUp(display));
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Не подключена");
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Подключить");
    EXPECT_TRUE(display.connect_enabled());
    EXPECT_FALSE(socket.is_open());
}

// ---- Disconnecting and connecting again --------------------------------------------------

TEST(Disconnect, ShowsTheLinkDownAndKeepsTheRegisterChoiceDisabled) {
    sim_fixture sim;
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    // ASSERT rather than EXPECT, since the click below disconnects only when a connection is up.
    ASSERT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);

    connect_button_click(socket, display, ui, sim.port()); // "Отключить"
    EXPECT_FALSE(socket.is_open());
    EXPECT_EQ(display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(display.register_lamp(), lamp_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.status_text()), "Не подключена");
    EXPECT_EQ(display.status_text_colour(), status_colour::red);
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Подключить");
    EXPECT_TRUE(display.connect_enabled());
    EXPECT_TRUE(display.register_choice_enabled()); // another register may come next

    // The same call now connects, because the socket is closed and the display shows the link
    // down.
    connect_button_click(socket, display, ui, sim.port()); // "Подключить" again
    EXPECT_TRUE(IsLinkUp(display));
}

TEST(Disconnect, DoesNothingWhenTheSocketIsNoLongerOpen) {
    sim_fixture sim;
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    ASSERT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
    // Closed behind the display's back, so the lamps still show a link. The click must leave lamps
    // and caption as they are.
    socket.close();

    connect_button_click(socket, display, ui, sim.port());
    EXPECT_TRUE(IsLinkUp(display));
    EXPECT_EQ(cp1251_to_utf8(display.connect_caption()), "Отключить");
}

TEST(Connect, ASecondConnectClosesTheOldSocketFirst) {
    sim_fixture sim;
    tcp_channel socket;
    recording_platform ui;
    auto display = display_for(sim.device());
    ASSERT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
    // Changes the display only, which leaves the old connection for the next connect_sequence to
    // close.
    ShowLinkDown(display); // a transfer lost the link; the socket stays open

    ASSERT_EQ(connect_sequence(socket, display, ui, sim.port()), connect_result::connected);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The simulator notices the closed socket in its own time, so the count is polled for up to 5
    // s. An old socket left open would keep it at 2 and fail the check below.
    while (sim.server().connection_count() != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sim.server().connection_count(), 1u);
}

TEST(LinkDisplay, LinkIsUpExactlyWhenBothLampsAreLime) {
    headless_link_display display;
    const lamp_colour all[] = {lamp_colour::red, lamp_colour::lime, lamp_colour::yellow};
    // Goes through all nine pairs of colours, of which only lime with lime may count as up.
    for (lamp_colour s : all) {
        for (lamp_colour r : all) {
            display.set_socket_lamp(s, false);
            display.set_register_lamp(r, false);
            EXPECT_EQ(IsLinkUp(display), s == lamp_colour::lime && r == lamp_colour::lime);
        }
    }
    // The loops end with both lamps yellow, so red here can only come from this call.
    ShowLinkDown(display);
    EXPECT_EQ(display.socket_lamp(), lamp_colour::red);
    EXPECT_EQ(display.register_lamp(), lamp_colour::red);
}

} // namespace
} // namespace kaltrix
