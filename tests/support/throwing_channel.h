#pragma once
// A channel over a real one that throws, from one chosen call, an exception of the test's
// choosing instead of reaching the real channel; every other call goes through. For the
// boundaries that take the channel's own link_error for a lost connection and must let any
// other exception pass.
//
//     test::throwing_channel faulty(rig.socket);
//     faulty.throw_at(throwing_channel::call::write, std::logic_error("broken invariant"), 2);
#include "link/channel.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kaltrix::test {

class throwing_channel final : public channel {
public:
    enum class call { open, write, wait_for_data, read };

    explicit throwing_channel(channel& real) : real_(real) {}

    // The n-th call of `which` from now on (1: the next one) throws `error`, once.
    template <class E>
    void throw_at(call which, E error, int n = 1) {
        which_ = which;
        calls_left_ = n;
        error_ = std::make_exception_ptr(std::move(error));
    }

    void open(const std::string& host, int port) override {
        raise_at(call::open);
        real_.open(host, port);
    }
    void close() override { real_.close(); }
    bool is_open() const override { return real_.is_open(); }
    bool is_connected() const override { return real_.is_connected(); }
    void write(std::string_view bytes) override {
        raise_at(call::write);
        real_.write(bytes);
    }
    bool wait_for_data(int ms) override {
        raise_at(call::wait_for_data);
        return real_.wait_for_data(ms);
    }
    std::string read(std::size_t max) override {
        raise_at(call::read);
        return real_.read(max);
    }

private:
    void raise_at(call c) {
        if (error_ && c == which_ && --calls_left_ == 0) {
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
    }

    channel& real_;
    call which_ = call::open;
    int calls_left_ = 0;
    std::exception_ptr error_;
};

} // namespace kaltrix::test
