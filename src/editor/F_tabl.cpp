/*
 * Defines the Form3 pointer, null at start, and constructs the titled dialog.
 */
#include "editor/F_tabl.h"

namespace kaltrix {

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Зорвель Remote "));
}

} // namespace kaltrix
