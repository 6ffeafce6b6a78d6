#pragma once
// A platform for tests: keeps every message it is asked to show, in order, and can act at a
// chosen moment (press "Стоп" at the n-th pass of the message pump, say, or when a given
// message appears), as a user in front of the real window would.
#include "base/platform.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix::test {

class recording_platform : public platform {
public:
    struct shown {
        std::string text;    // code page 1251, as the core passed it
        std::string caption; // empty for the simple message box
        bool boxed = false;  // message_box rather than show_message
    };

    void show_message(const std::string& text) override;
    void message_box(const std::string& text, const std::string& caption) override;
    void process_messages() override;
    void pause(int ms) override;

    const std::vector<shown>& messages() const { return messages_; }
    // The texts of every message, converted to UTF-8 for readable test failures.
    std::vector<std::string> texts_utf8() const;
    // How many messages had this text (given in UTF-8).
    int count(std::string_view utf8_text) const;
    int process_calls() const { return process_calls_; }
    int paused_ms() const { return paused_ms_; }
    // Forgets the messages and the message pump's count (after a set-up that used them);
    // the actions set stay.
    void clear() {
        messages_.clear();
        process_calls_ = 0;
    }

    // Runs action at the n-th call of process_messages (1 = the first after construction).
    void at_process_call(int n, std::function<void()> action);
    // Runs action at every call of process_messages, with the call's number.
    void on_each_process_call(std::function<void(int)> action);
    // Runs action (once) when a message with this text (UTF-8) is shown.
    void when_shown(std::string_view utf8_text, std::function<void()> action);

private:
    struct timed_action {
        int call;
        std::function<void()> action;
    };
    struct message_action {
        std::string text; // code page 1251
        std::function<void()> action;
    };
    void after_message(const std::string& text);

    std::vector<shown> messages_;
    int process_calls_ = 0;
    int paused_ms_ = 0;
    std::vector<timed_action> timed_;
    std::function<void(int)> each_;
    std::vector<message_action> on_message_;
};

} // namespace kaltrix::test
