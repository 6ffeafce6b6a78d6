#pragma once
#include <QDialog>

namespace kaltrix {

// The grid window: one register table as an editable grid.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3;

} // namespace kaltrix
