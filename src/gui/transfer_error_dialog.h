// TForm4 — the transfer error dialog (unit Unit4)
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace kaltrix {

struct transfer_buffer;

// The transfer error dialog, shown modally after ten failed attempts. Each button sets its
// flag in the transfer buffer and closes.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(transfer_buffer& buffer, QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Button1; // "Пропустить"
    QPushButton* Button3; // "Повторить"
    QPushButton* Button2; // "Завершить операцию"

public slots:
    void Button1Click(); // skip_requested
    void Button3Click(); // repeat_requested
    void Button2Click(); // stop_requested

private:
    transfer_buffer& buffer_;
};

} // namespace kaltrix
