#pragma once
// Acting on a modal dialog or message box that a handler is about to open with exec().
#include <QApplication>
#include <QMessageBox>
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

} // namespace testenv
