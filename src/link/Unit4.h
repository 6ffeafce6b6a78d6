#pragma once
#include <QDialog>

namespace kaltrix {

// The transfer error dialog.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4;

} // namespace kaltrix
