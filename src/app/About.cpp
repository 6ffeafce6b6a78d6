/*
 * Builds a bare widget with only a title; Form2 starts null.
 */
#include "app/About.h"

namespace kaltrix {

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::fromUtf8("Tarvex о программе"));
}

} // namespace kaltrix
