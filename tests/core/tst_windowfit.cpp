// Dialogs open at one place each time and message boxes keep their titles whole.
#include <QAbstractButton> // before modal.h, which clicks buttons
#include "core/boxes.h"
#include "core/windowfit.h"
#include "support/modal.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QtTest>

using namespace tlvx;

class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallWindowFit(qApp); }

    // A dialog made once and reused opens centred on the main window every time, wherever it
    // was left (under X11 a re-shown window came back lower by the title bar's height).
    void reusedDialogOpensCentredEachTime()
    {
        QMainWindow main;
        main.setGeometry(50, 40, 700, 500); // inside the offscreen screen (800x600)
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QDialog dialog(&main);
        dialog.resize(300, 200);
        QRect expected(QPoint(), QSize(300, 200));
        expected.moveCenter(main.frameGeometry().center());
        for (int round = 0; round < 3; ++round) {
            QRect shown;
            testenv::onNextModal([&](QWidget *w) {
                shown = w->geometry();
                w->move(w->pos() + QPoint(37, 20)); // the user drags it away
                static_cast<QDialog *>(w)->reject();
            });
            dialog.exec();
            QCOMPARE(shown, expected);
        }
    }

    // Short texts under long titles: the box is wide enough for the title beside the window
    // manager's buttons.
    void messageBoxWideEnoughForItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("warning") << box_title::warning << "Выберите группу.";
        QTest::newRow("confirmation") << box_title::confirmation << "Удалить?";
        QTest::newRow("text longer than the title") << box_title::error
                                                    << "Подключиться к БД не удалось, проверьте настройки.";
    }
    void messageBoxWideEnoughForItsTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QMainWindow main;
        main.resize(1200, 800);
        main.show();
        int width = 0;
        int needed = 0;
        int labelWidth = 0;
        int textWidth = 0;
        bool wrappedAndWhole = false;
        testenv::onNextModal([&](QWidget *w) {
            width = w->width();
            needed = MessageBoxWidthForTitle(w);
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                labelWidth = label->width();
                textWidth = label->fontMetrics().horizontalAdvance(text);
                // Qt wraps a text wider than half the screen: then it must have the lines it needs.
                wrappedAndWhole = label->wordWrap() && label->height() >= label->heightForWidth(label->width());
            }
            w->close();
        });
        QMessageBox::warning(&main, title, text);
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
        // The text itself is never cut for it.
        QVERIFY2(textWidth > 0 && (labelWidth >= textWidth || wrappedAndWhole),
                 qPrintable(QStringLiteral("label %1 for text %2").arg(labelWidth).arg(textWidth)));
        // The title's own width plus room for an icon and three buttons, at the least.
        QVERIFY(needed >= QFontMetrics(main.font()).horizontalAdvance(title) + 120);
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
