// TForm2 — the about box (unit About)
#pragma once
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class QKeyEvent;

namespace kaltrix {

// The about box, shown without waiting from the main window, the grid window and the logo
// window.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1;       // the about text
    QPushButton* Button1; // "Закрыть"

    // Shows the box without waiting for it; when it is open already, brings it forward.
    // Asked for from a modal window (over), the box is modal too, so that it can be used
    // and closed while that window stays open beneath it.
    void Show(QWidget* over = nullptr);
    // The relay server's port the about text names: the one in use (Kaltrix.ini's Port=).
    void set_port(int port);

protected:
    void keyPressEvent(QKeyEvent* event) override; // Escape closes the box

public slots:
    void Button1Click(); // hides the box
};

} // namespace kaltrix
