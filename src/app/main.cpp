#include "app/About.h"
#include "app/Unit1.h"
#include "editor/F_tabl.h"
#include "link/Unit4.h"
#include "logo/F_logo.h"
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Created once, in this order, and kept for the whole run.
    kaltrix::TForm1 form1;
    kaltrix::Form1 = &form1;
    kaltrix::TForm2 form2;
    kaltrix::Form2 = &form2;
    kaltrix::TForm5 form5;
    kaltrix::Form5 = &form5;
    kaltrix::TForm3 form3;
    kaltrix::Form3 = &form3;
    kaltrix::TForm4 form4;
    kaltrix::Form4 = &form4;
    form1.show();
    return QApplication::exec();
}
