#include "gui/qt_startup.h"
#include "gui/About.h"
#include "gui/Unit1.h"
#include "gui/F_tabl.h"
#include "gui/Unit4.h"
#include "gui/F_logo.h"

namespace kaltrix {

application_windows::application_windows() {
    form1_ = std::make_unique<TForm1>();
    Form1 = form1_.get();
    form2_ = std::make_unique<TForm2>();
    Form2 = form2_.get();
    form5_ = std::make_unique<TForm5>();
    Form5 = form5_.get();
    form3_ = std::make_unique<TForm3>();
    Form3 = form3_.get();
    form4_ = std::make_unique<TForm4>();
    Form4 = form4_.get();
}

application_windows::~application_windows() {
    Form4 = nullptr;
    form4_.reset();
    Form3 = nullptr;
    form3_.reset();
    Form5 = nullptr;
    form5_.reset();
    Form2 = nullptr;
    form2_.reset();
    Form1 = nullptr;
    form1_.reset();
}

void application_windows::show_main_window() {
    form1_->show();
    form1_->activateWindow();
}

} // namespace kaltrix
