// Qt's own texts in the program's language: the file dialogs and standard buttons speak
// Russian unless the system asks for another language Qt has.
#include "gui/qt_application.h"

#include <QFileDialog>
#include <QLabel>
#include <QtTest>

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void file_dialog_speaks_russian_by_default() {
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        const QLocale installed = kaltrix::install_qt_translations(*qApp);
        QCOMPARE(installed.language(), QLocale::Russian);

        const QString look_in = QCoreApplication::translate("QFileDialog", "Look in:");
        QVERIFY(look_in != QStringLiteral("Look in:"));
        QVERIFY(look_in.contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))));

        // The dialog as a user sees it: its labels come out translated too.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            labels << label->text();
        }
        QVERIFY2(labels.contains(look_in), qPrintable(labels.join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TranslationsTest)
#include "qtest_translations.moc"
