#pragma once
// The program's five windows: made once, in the order main window, about box, logo window,
// grid window, transfer error dialog, and kept until the end. Start-up hands each window what
// it works with; the windows made after one reach it through the callbacks it was given.
#include <memory>
#include <string>

class QWidget;

namespace kaltrix {

class channel;
class file_dialog;
class qt_file_dialog;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;

struct startup_options {
    std::unique_ptr<channel> socket; // nullptr: a TCP channel
    file_dialog* dialog = nullptr;   // nullptr: the Qt file dialogs
    std::string config_option{};     // --config FILE, UTF-8; empty: not given
};

class application_windows {
public:
    explicit application_windows(startup_options options = {});
    ~application_windows();
    application_windows(const application_windows&) = delete;
    application_windows& operator=(const application_windows&) = delete;

    TForm1& main_window() { return *form1_; }
    TForm2& about_box() { return *form2_; }
    TForm3& grid_view() { return *form3_; }
    TForm4& error_dialog() { return *form4_; }
    TForm5& logo_view() { return *form5_; }
    // Shows and activates the main window; the others wait until they are asked for.
    void show_main_window();
    // The about box naming the port in use, over a modal window or none.
    void show_about(QWidget* over);

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<qt_file_dialog> qt_dialog_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
};

} // namespace kaltrix
