// el_tab — one cell of a record (unit El_tab)
#pragma once
#include <string>
#include <utility>

namespace kaltrix {

// One cell: code page 1251 text, empty by default.
class el_tab {
public:
    el_tab() = default;
    explicit el_tab(std::string text) : text_(std::move(text)) {}
    std::string get_text() const { return text_; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace kaltrix
