#pragma once
// The ways a simulated relay server can misbehave, so that the client's failure paths can be
// driven from a test. Everything off by default: a well-behaved server.

namespace kaltrix::sim {

struct fault_settings {
    bool silent = false;           // never answers: neither the handshake nor any frame
    bool refuse = false;           // answers "Unknown" even to a known identifier
    bool ready_crlf = false;       // the handshake answer is "Ready" CR LF
    bool ready_split = false;      // "Rea", a pause, then "dy"
    bool ready_bytes = false;      // "Ready" a byte at a time, with a pause between bytes
    int split_segments = 0;        // above 1: every frame answer goes out in this many pieces
    bool split_bytes = false;      // every frame answer one byte at a time
    bool split_records = false;    // every frame answer cut into its header, each record with
                                   // its end mark, the rest of its payload and its end byte
    int split_pause_ms = 200;      // pause between pieces (split answers and Ready in pieces)
    int answer_delay_ms = 0;       // pause before every frame answer
    int close_after_frames = -1;   // 0 or more: close once this many frames were answered
                                   // (0: right after the handshake answer)
    bool wrong_length = false;     // length field one more than the answer's real length
    bool missing_end_mark = false; // the last record of a read answer lacks its 0x80
    bool oversized_record = false; // the first record of a read answer padded to 600 bytes
    bool garbage = false;          // every frame answer replaced by noise bytes
    int refuse_first = 0;          // the first this many handshakes naming the device are
                                   // answered "Unknown", later ones served
    int silent_after_frames = -1;  // 0 or more: no frame is answered once this many were (the
                                   // connection stays open): a register that stops answering

    // More ways for a connection to end badly, and where in it the answer faults begin.
    bool silent_after_ready = false; // "Ready", then no frame answered
    bool garbage_ready = false;      // noise bytes in place of "Ready"
    bool max_length_field = false;   // the answer as it is, its length field 16383 (the
                                     // largest it holds) whatever the answer's real length
    int close_mid_answer = -1;       // 0 or more: this many answers go whole ("Ready" the
                                     // first), then half of the next, and the connection closes
    int cut_fields = 0;              // above 0: every field of a write stored cut to this many
                                     // bytes (a register that takes a write and keeps less)
    int renumber = 0;                // read answers' records carry their record number plus
                                     // this: an answer numbered for another request
    bool bare_ok = false;            // write answers are the two bytes "OK", no frame
    bool counted_garbage = false;    // every frame answered with 00 07 00 FF FE FD FC: noise
                                     // whose length field counts its seven bytes
    bool drop_while_busy = false;    // requests that arrive while an answer is on its way are
                                     // dropped: a relay that serves one request at a time
    int link_delay_ms = 0;           // every answer, "Ready" too, delivered this long after its
                                     // request arrived, answers to requests that came together
                                     // not waiting for each other: a long wire (the delay above
                                     // is the register's own time, one request after another)
    int faults_from_frame = 1;       // the answer faults (silent_after_ready, split_*, the delay,
                                     // wrong_length ... garbage, max_length_field, renumber,
                                     // bare_ok, counted_garbage) apply from
                                     // this frame received on (1: the first)

    bool operator==(const fault_settings&) const = default;
};

inline constexpr int oversized_record_length = 600;
inline constexpr int garbage_length = 64;

} // namespace kaltrix::sim
