#pragma once
#include <QWidget>

namespace kaltrix {

// The about box.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};

extern TForm2* Form2;

} // namespace kaltrix
