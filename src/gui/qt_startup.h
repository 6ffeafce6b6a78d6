#pragma once
// The program's five windows: created once, in the order main window, about box, logo
// window, grid window, transfer error dialog, and kept until the end; while they exist each
// is reachable through its global reference (Form1 ... Form5).
#include <memory>

namespace kaltrix {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;

class application_windows {
public:
    application_windows();
    ~application_windows();
    application_windows(const application_windows&) = delete;
    application_windows& operator=(const application_windows&) = delete;

    TForm1& main_window() { return *form1_; }
    // Shows and activates the main window; the others wait until they are asked for.
    void show_main_window();

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
};

} // namespace kaltrix
