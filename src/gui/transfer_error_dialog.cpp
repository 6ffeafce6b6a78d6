// TForm4 — the transfer error dialog (unit Unit4)
#include "gui/transfer_error_dialog.h"
#include "gui/qt_platform.h"
#include "transfer/transfer_control.h"

namespace kaltrix {

namespace {

// The window's outer size; the frame takes 4 pixels at each side and 23 for the caption.
constexpr int outer_width = 425;
constexpr int outer_height = 118;

} // namespace

// The buffer is held by reference, so it must outlive the dialog.
TForm4::TForm4(transfer_buffer& buffer, QWidget* parent) : QDialog(parent), buffer_(buffer) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(utf8_text("Ошибка чтения/записи"));
    setFont(form_font());
    // The inner size is the outer one less the frame: 425 - 8 = 417 wide, 118 - 23 - 8 = 87 high.
    setFixedSize(outer_width - 8, outer_height - 31);

    Label1 = new QLabel(utf8_text("Ошибка записи/чтения таблицы ЭККА - запись пропущена"), this);
    QFont italic = form_font();
    italic.setItalic(true);
    italic.setPixelSize(13); // a cell height of 15 pixels
    Label1->setFont(italic);
    Label1->move(8, 16);
    // Sized only after the italic font is set, since the text's width depends on it.
    Label1->adjustSize();

    Button1 = new QPushButton(utf8_text("Пропустить"), this);
    Button1->setGeometry(80, 48, 75, 25);
    Button3 = new QPushButton(utf8_text("Повторить"), this);
    Button3->setGeometry(160, 48, 75, 25);
    Button2 = new QPushButton(utf8_text("Завершить операцию"), this);
    Button2->setGeometry(248, 48, 139, 25);
    for (QPushButton* b : {Button1, Button2, Button3}) {
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
        // one.
        b->setAutoDefault(false);
    }
    // Tab goes from skip to end to repeat, not left to right as the buttons stand.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm4::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

void TForm4::Button1Click() {
    // Stored before the dialog closes, so that the choice is there once the modal call returns.
    // Closing by the title bar records no choice.
    apply_error_choice(buffer_, error_choice::skip);
    close();
}

void TForm4::Button3Click() {
    apply_error_choice(buffer_, error_choice::repeat);
    close();
}

void TForm4::Button2Click() {
    apply_error_choice(buffer_, error_choice::end_operation);
    close();
}

} // namespace kaltrix
