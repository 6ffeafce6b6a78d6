// Reading all 14000 records of the goods table (table 0) from the register simulator over
// loopback and writing them back, against replaying the same read requests over a bare
// socket: the floor that the round trips alone set.
#include "app/client_state.h"
#include "editor/grid_fill.h"
#include "editor/headless_grid_view.h"
#include "goods_register.h"
#include "link/connection.h"
#include "link/frame.h"
#include "link/headless_link_display.h"
#include "link/tcp_channel.h"
#include "recording_platform.h"
#include "sim_fixture.h"
#include "text/cp1251.h"
#include "transfer/reading.h"
#include "transfer/writing.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kaltrix;

using bench::goods_records;

// The socket channel, counting the frames written and keeping those of a read.
class counting_channel : public channel {
public:
    void open(const std::string& host, int port) override { inner_.open(host, port); }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    bool is_connected() const override { return inner_.is_connected(); }
    void write(std::string_view bytes) override {
        ++writes;
        if (keep) {
            frames.emplace_back(bytes);
        }
        inner_.write(bytes);
    }
    bool wait_for_data(int ms) override { return inner_.wait_for_data(ms); }
    std::string read(std::size_t max) override { return inner_.read(max); }

    long writes = 0;
    bool keep = false;
    std::vector<std::string> frames;

private:
    tcp_channel inner_;
};

// The simulator with a goods table filled in every record and field, and a client connected
// to it through the real connect sequence.
struct setup {
    test::sim_fixture sim;
    test::recording_platform ui;
    headless_grid_view window;
    headless_link_display display{"127.0.0.1", test::sim_fixture::default_device};
    client_state state{std::make_unique<counting_channel>()};
    counting_channel& socket = static_cast<counting_channel&>(*state.socket);
    transfer_context ctx{state.transfer, socket, ui, window, display};
    t* goods = nullptr;
    t empty_goods;

    setup() {
        bench::fill_goods(sim);
        connection_timing fast;
        fast.settle_ms = 0;
        if (connect_sequence(socket, display, ui, sim.port(), fast) != connect_result::connected) {
            throw std::runtime_error("no connection to the simulator");
        }
        ui.clear();
        goods = state.tables.find_number(0);
        empty_goods = *goods;
        ShowTable(state.current_table, window, *goods);
        ctx.current_table = state.current_table;
    }

    void read_all() {
        window.set_interval_texts("1", std::to_string(goods_records), "1");
        read_into_grid(ctx, *goods, state.current_table);
        if (!ui.messages().empty()) {
            throw std::runtime_error("the read failed: " + cp1251_to_utf8(ui.messages()[0].text));
        }
        if (goods->get_interval_end() != goods_records) {
            throw std::runtime_error("the read stopped short");
        }
    }
};

setup& shared() {
    static setup s;
    return s;
}

void BM_ReadTable0(benchmark::State& state) {
    setup& s = shared();
    long requests = 0;
    for (auto _ : state) {
        // Every read goes into a table without data, as the first read of a session does.
        state.PauseTiming();
        *s.goods = s.empty_goods;
        ShowTable(s.state.current_table, s.window, *s.goods);
        state.ResumeTiming();
        const long before = s.socket.writes;
        s.read_all();
        requests += s.socket.writes - before;
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(goods_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["requests"] =
        static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadTable0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTable0(benchmark::State& state) {
    setup& s = shared();
    if (!s.goods->get_has_data()) {
        s.read_all();
    }
    ShowTable(s.state.current_table, s.window, *s.goods); // the grid as the write button finds it
    long requests = 0;
    for (auto _ : state) {
        const long before = s.socket.writes;
        write_table(s.ctx, *s.goods);
        requests += s.socket.writes - before;
        if (!s.ui.messages().empty() || s.state.transfer.answered == 0) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(goods_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["requests"] =
        static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteTable0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records of the goods table written with a register that takes 2 ms for every answer, so
// that round trips dominate: a frame per record, or gathered.
constexpr int delayed_records = 2000;

void write_delayed(benchmark::State& state, bool gather) {
    setup& s = shared();
    if (!s.goods->get_has_data()) {
        s.read_all();
    }
    ShowTable(s.state.current_table, s.window, *s.goods);
    s.window.set_interval_texts("1", std::to_string(delayed_records), "1");
    s.sim.set_faults(s.sim.device(), {.answer_delay_ms = 2});
    s.ctx.gather_writes = gather;
    long exchanges = 0;
    for (auto _ : state) {
        const long before = s.socket.writes;
        write_table(s.ctx, *s.goods);
        exchanges += s.socket.writes - before;
        if (!s.ui.messages().empty() || s.state.transfer.answered == 0) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    s.ctx.gather_writes = false;
    s.sim.clear_faults(s.sim.device());
    s.window.set_interval_texts("1", std::to_string(goods_records), "1");
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(delayed_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["exchanges"] =
        static_cast<double>(exchanges) / static_cast<double>(state.iterations());
    // The time a write of all 14000 records takes at this rate: what a changed-only write
    // is measured against.
    state.counters["s_per_14000"] =
        benchmark::Counter(static_cast<double>(delayed_records) *
                               static_cast<double>(state.iterations()) / goods_records,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WriteTable0Delayed(benchmark::State& state) {
    write_delayed(state, false);
}
BENCHMARK(BM_WriteTable0Delayed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_WriteTable0Gathered(benchmark::State& state) {
    write_delayed(state, true);
}
BENCHMARK(BM_WriteTable0Gathered)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 rows of the 14000 changed against the register: the whole interval read (batched), the
// rows compared, then only the 50 written, as write --changed-only does. BM_WriteTable0 is
// the full write it replaces; with the register's answers delayed as on a real link, the
// same against BM_WriteTable0Delayed's time per record.
void write_changed(benchmark::State& state, int answer_delay_ms, bool gather) {
    setup& s = shared();
    constexpr int changed = 50;
    constexpr int step = goods_records / changed;
    const std::int32_t columns = s.goods->get_column_count();
    long exchanges = 0;
    // Benchmark runs this more than once: each round writes prices no earlier one wrote.
    static long round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The file's rows: what the register holds, with a new price in 50 of them.
        ++round;
        s.read_all();
        std::vector<t_base> wanted;
        for (int r = 0; r < goods_records; ++r) {
            t_base row = s.goods->get_row(r);
            if (r % step == 0) {
                row.set_cell(2, std::to_string(round) + ".25");
            }
            wanted.push_back(std::move(row));
        }
        *s.goods = s.empty_goods;
        ShowTable(s.state.current_table, s.window, *s.goods);
        if (answer_delay_ms > 0) {
            s.sim.set_faults(s.sim.device(), {.answer_delay_ms = answer_delay_ms});
        }
        state.ResumeTiming();

        const long before = s.socket.writes;
        s.read_all();
        std::set<std::int32_t> rows;
        for (int r = 0; r < goods_records; ++r) {
            if (write_record_text(s.goods->get_row(r), columns) !=
                write_record_text(wanted[static_cast<std::size_t>(r)], columns)) {
                rows.insert(r);
                s.window.set_cell(3, r + 1, wanted[static_cast<std::size_t>(r)].get_cell(2));
            }
        }
        s.ctx.only_rows = &rows;
        s.ctx.gather_writes = gather;
        write_table(s.ctx, *s.goods);
        s.ctx.gather_writes = false;
        s.ctx.only_rows = nullptr;
        exchanges += s.socket.writes - before;
        state.PauseTiming();
        s.sim.clear_faults(s.sim.device());
        state.ResumeTiming();
        if (rows.size() != changed || !s.ui.messages().empty()) {
            state.SkipWithError(
                ("the changed write failed: " + std::to_string(rows.size()) + " rows, " +
                 (s.ui.messages().empty() ? std::string("no message")
                                          : cp1251_to_utf8(s.ui.messages()[0].text)))
                    .c_str());
            break;
        }
    }
    state.counters["exchanges"] =
        static_cast<double>(exchanges) / static_cast<double>(state.iterations());
}

void BM_WriteChanged50(benchmark::State& state) {
    write_changed(state, 0, false);
}
BENCHMARK(BM_WriteChanged50)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2 ms for every answer, as BM_WriteTable0Delayed, whose time per record times 14000 is the
// full write this replaces; the 50 records gathered, as write --changed-only --gather sends them.
void BM_WriteChanged50Delayed(benchmark::State& state) {
    write_changed(state, 2, true);
}
BENCHMARK(BM_WriteChanged50Delayed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A plain blocking socket after the handshake: send a frame, read until its answer's length
// field is met.
class bare_socket {
public:
    bare_socket(int port, const std::string& device) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect");
        }
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        send_all(identifier_message(device));
        char ready[16];
        if (::recv(fd_, ready, sizeof ready, 0) != 5) {
            throw std::runtime_error("no Ready");
        }
    }
    ~bare_socket() { ::close(fd_); }
    bare_socket(const bare_socket&) = delete;
    bare_socket& operator=(const bare_socket&) = delete;

    std::size_t exchange(const std::string& frame) {
        send_all(frame);
        std::size_t held = 0;
        int length = -1;
        while (length < 0 || held < static_cast<std::size_t>(length)) {
            const ssize_t n = ::recv(fd_, buffer_ + held, sizeof buffer_ - held, 0);
            if (n <= 0) {
                throw std::runtime_error("recv");
            }
            held += static_cast<std::size_t>(n);
            length = decode_length({buffer_, held});
        }
        return held;
    }

private:
    void send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error("send");
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    char buffer_[4096];
};

void BM_BareReplayRead(benchmark::State& state) {
    setup& s = shared();
    // The request frames of one whole read, as the client sent them.
    s.socket.frames.clear();
    s.socket.keep = true;
    s.read_all();
    s.socket.keep = false;
    const std::vector<std::string> frames = s.socket.frames;
    bare_socket bare(s.sim.port(), s.sim.device());
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& frame : frames) {
            bytes += bare.exchange(frame);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(goods_records) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["requests"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_BareReplayRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
