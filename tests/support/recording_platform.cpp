/*
 * Stores shown messages in order and runs the actions that tests registered, by pump call number
 * or by message text. A message is stored before its action runs, so the action already finds it
 * in the list. Texts are kept and compared in code page 1251 and converted only at the UTF-8 entry
 * and exit points.
 */
#include "recording_platform.h"

#include "text/cp1251.h"

#include <algorithm>
#include <utility>

namespace kaltrix::test {

void recording_platform::show_message(const std::string& text) {
    messages_.push_back({text, {}, false});
    after_message(text);
}

void recording_platform::message_box(const std::string& text, const std::string& caption) {
    messages_.push_back({text, caption, true});
    after_message(text);
}

void recording_platform::process_messages() {
    ++process_calls_;
    // Runs before the timed actions of the same call.
    if (each_) {
        each_(process_calls_);
    }
    for (auto& timed : timed_) {
        if (timed.call == process_calls_ && timed.action) {
            // Taken out and emptied before the call, so an action that pumps messages again cannot
            // start itself a second time.
            auto action = std::move(timed.action);
            timed.action = nullptr;
            action();
        }
    }
}

void recording_platform::pause(int ms) {
    // Only adds up the time, so tests do not really wait.
    paused_ms_ += ms;
}

std::vector<std::string> recording_platform::texts_utf8() const {
    std::vector<std::string> texts;
    texts.reserve(messages_.size());
    for (const auto& m : messages_) {
        texts.push_back(cp1251_to_utf8(m.text));
    }
    return texts;
}

int recording_platform::count(std::string_view utf8_text) const {
    const std::string text = cp(utf8_text);
    return static_cast<int>(std::count_if(messages_.begin(), messages_.end(),
                                          [&](const shown& m) { return m.text == text; }));
}

// Compared with a count that clear() resets, so after a clear() n is counted from there.
void recording_platform::at_process_call(int n, std::function<void()> action) {
    timed_.push_back({n, std::move(action)});
}

void recording_platform::on_each_process_call(std::function<void(int)> action) {
    each_ = std::move(action);
}

void recording_platform::when_shown(std::string_view utf8_text, std::function<void()> action) {
    on_message_.push_back({cp(utf8_text), std::move(action)});
}

void recording_platform::after_message(const std::string& text) {
    for (auto& m : on_message_) {
        if (m.action && m.text == text) {
            auto action = std::move(m.action);
            m.action = nullptr;
            action();
        }
    }
}

} // namespace kaltrix::test
