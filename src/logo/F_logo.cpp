/*
 * Creates an empty titled dialog; its global pointer starts out null.
 */
#include "logo/F_logo.h"

namespace kaltrix {

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Зорвель Remote "));
}

} // namespace kaltrix
