// TForm2 — the about box (unit About)
#include "gui/about_box.h"
#include "app/settings.h"
#include "base/version.h"
#include "gui/qt_placement.h"
#include "gui/qt_platform.h"
#include <QKeyEvent>

namespace kaltrix {

namespace {

// The window's outer size; the frame takes 4 pixels at each side and 23 for the caption.
constexpr int outer_width = 386;
constexpr int outer_height = 306;
constexpr int client_width = outer_width - 8;
constexpr int client_height = outer_height - 31;

QString about_text(int port) {
    return utf8_text("Tarvex\n"
                     "\n"
                     "Программирование ЭККА KESTA-9\n"
                     "через сервер-ретранслятор\n"
                     "ver.") +
           utf8_text(version_number) +
           utf8_text("\n"
                     "\n"
                     "Разработка: группа Tarvex\n"
                     "Сопровождение: служба ЭККА почтовой сети\n"
                     "Связь с ЭККА: TCP, порт ") +
           QString::number(port);
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(utf8_text("Tarvex о программе"));
    setFont(form_font());
    setFixedSize(client_width, client_height);
    move(192, 124);

    Label1 = new QLabel(about_text(default_relay_port), this);
    Label1->setGeometry(0, 0, 265, client_height);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setLayoutDirection(Qt::RightToLeft);

    Button1 = new QPushButton(utf8_text("Закрыть"), this);
    Button1->setGeometry(288, 192, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Show(QWidget* over) {
    // A window blocked by a modal one takes no clicks: the box rises above the modal window
    // as the newest modal one, and goes back to being an ordinary window afterwards.
    const Qt::WindowModality wanted = over != nullptr ? Qt::ApplicationModal : Qt::NonModal;
    if (windowModality() != wanted) {
        hide(); // a new modality takes effect when the window is shown again
        setWindowModality(wanted);
    }
    if (!isVisible()) {
        place_on_screen(*this, pos());
    }
    show();
    raise();
    activateWindow();
}

void TForm2::Button1Click() {
    hide();
}

void TForm2::set_port(int port) {
    Label1->setText(about_text(port));
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Button1Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kaltrix
