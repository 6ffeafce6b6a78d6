#pragma once
#include <QWidget>

namespace kaltrix {

// The main window: the hub that owns the program's shared state.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};

extern TForm1* Form1;

} // namespace kaltrix
