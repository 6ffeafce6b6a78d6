#pragma once
// The file dialogs as a user answers them, one answer per use (none left: cancel). Each use
// is kept with what the window looked like at that moment.
#include "base/file_dialog.h"
#include "base/operation_guard.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaltrix::test {

class scripted_dialog : public file_dialog {
public:
    struct use {
        bool save;
        std::string filter;
        std::string title;
        dialog_setup setup;
        bool buttons_disabled; // every managed button, while the dialog is up
        bool stop_enabled;

        // No folder and no filter index set: the dialog as an earlier use left it.
        bool left_as_it_was() const { return setup.folder.empty() && !setup.first_filter; }
    };

    // The grid or the logo window, headless: its managed buttons and "Стоп".
    template <class Window>
    explicit scripted_dialog(const Window& window)
        : buttons_disabled_([&window] {
              return std::none_of(managed_buttons.begin(), managed_buttons.end(),
                                  [&window](int key) { return window.button_enabled(key); });
          }),
          stop_enabled_([&window] { return window.stop_enabled(); }) {}

    std::optional<std::filesystem::path> choose_open_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override {
        return answer(false, filter, title, setup);
    }
    std::optional<std::filesystem::path> choose_save_file(const std::string& filter,
                                                          const std::string& title,
                                                          const dialog_setup& setup) override {
        return answer(true, filter, title, setup);
    }

    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<use> uses;

private:
    std::optional<std::filesystem::path> answer(bool save, const std::string& filter,
                                                const std::string& title,
                                                const dialog_setup& setup) {
        uses.push_back({save, filter, title, setup, buttons_disabled_(), stop_enabled_()});
        if (uses.size() > answers.size()) {
            return std::nullopt;
        }
        return answers[uses.size() - 1];
    }

    std::function<bool()> buttons_disabled_;
    std::function<bool()> stop_enabled_;
};

} // namespace kaltrix::test
