#pragma once
// State that every transfer shares: the transfer buffer with its flags, the read cursor, the
// receive buffer and the pending write frame. One instance, in the client state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kaltrix {

struct transfer_buffer {
    static constexpr std::size_t record_text_size = 500;
    static constexpr std::size_t batch_area_size = 1500;

    std::array<char, record_text_size> record_text{}; // zero-terminated record text
    std::uint8_t stop_requested = 0;
    std::uint8_t skip_requested = 0;
    std::uint8_t repeat_requested = 0;
    std::array<char, batch_area_size> batch_area{}; // outgoing write frame
    std::size_t batch_length = 0;                   // bytes of batch_area in use

    std::string record() const; // record_text up to its terminator
};

struct read_cursor {
    std::int32_t remaining = 0;
    std::int32_t table = 0;
    std::int32_t next_record = 0;
    std::int32_t offset = 0;
};

struct transfer_state {
    static constexpr std::size_t receive_buffer_size = 3000;

    transfer_buffer buffer;
    read_cursor cursor;
    std::array<char, receive_buffer_size> receive_buffer{};
    std::size_t received = 0; // bytes of the answer held in receive_buffer
    bool batch_pending = false;
};

} // namespace kaltrix
