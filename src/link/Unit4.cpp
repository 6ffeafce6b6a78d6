/*
 * Gives the dialog its title; the global pointer starts out null.
 */
#include "link/Unit4.h"

namespace kaltrix {

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Ошибка чтения/записи"));
}

} // namespace kaltrix
