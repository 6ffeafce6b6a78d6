#pragma once
// The program's standard output: a buffer over the file descriptor that keeps the reason of
// the first write that failed (a full disk, a closed pipe where SIGPIPE is ignored), so that
// the program can say why and exit 1 instead of losing its output in silence.
#include <array>
#include <streambuf>

namespace kaltrix::cli {

class descriptor_output final : public std::streambuf {
public:
    explicit descriptor_output(int fd);
    ~descriptor_output() override;
    descriptor_output(const descriptor_output&) = delete;
    descriptor_output& operator=(const descriptor_output&) = delete;

    // errno of the first write that failed; 0 while none did. Everything after it is dropped.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    bool write_all(const char* bytes, std::size_t count);
    bool drain();

    int fd_;
    int error_ = 0;
    std::array<char, 65536> buffer_{};
};

} // namespace kaltrix::cli
