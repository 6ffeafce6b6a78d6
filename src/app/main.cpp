#include "app/Unit1.h"
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kaltrix::TForm1 form1;
    form1.show();
    return QApplication::exec();
}
