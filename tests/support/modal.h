#pragma once
// Acting on a modal dialog or message box that a handler is about to open with exec().
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace testenv {

// Arms a timer that waits for the next modal widget and hands it to act() once.
inline void onNextModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), notThis] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == notThis)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// Remembers the next message box's text and presses the given button (or closes it).
inline void answerNextMessageBox(QString *text, QMessageBox::StandardButton button = QMessageBox::NoButton)
{
    onNextModal([text, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        if (text)
            *text = box->text();
        if (button != QMessageBox::NoButton && box->button(button))
            box->button(button)->click();
        else
            box->done(0);
    });
}

// Enter on a question box. The key goes through the shortcut map of the focused widget: on a
// loaded machine the focus may still be on the list behind the box, and Enter then reaches the
// list's own "open" shortcut. A box that does not get the focus gets what Enter means, its
// default button.
inline void pressEnterOn(QMessageBox *box)
{
    box->activateWindow();
    const auto focusInBox = [box] {
        QWidget *f = QApplication::focusWidget();
        return f && (f == box || box->isAncestorOf(f));
    };
    if (QTest::qWaitFor(focusInBox, 5000)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return;
    }
    qWarning("the question box did not get the focus; its default button is pressed");
    if (QPushButton *b = box->defaultButton())
        b->click();
    else
        box->done(0);
}

} // namespace testenv
