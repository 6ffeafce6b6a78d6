/*
 * Builds a fixed-size titled widget; the constructor does not set Form1.
 */
#include "app/Unit1.h"

namespace kaltrix {

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setFixedSize(777, 545);
    setWindowTitle(QString::fromUtf8("Программирование KESTA-9 v.1.23"));
}

} // namespace kaltrix
