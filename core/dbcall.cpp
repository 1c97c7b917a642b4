#include "core/dbcall.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <thread>

namespace tlvx {

DbCallAborted::DbCallAborted(Reason reason, const QString &text)
    : std::runtime_error(text.toStdString())
    , m_reason(reason)
    , m_text(text)
{
}

namespace {
int runningCalls = 0;
} // namespace

bool DbCallRunning() { return runningCalls > 0; }

fb::CallCancel *CurrentDbCallCancel() { return fb::CallCancel::current(); }

void RunDbCallVoid(QWidget *parent, const std::function<void()> &job, const DbCallOptions &options)
{
    struct Shared {
        fb::CallCancel cancel;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    } shared;

    QEventLoop loop;
    ++runningCalls;
    struct Leave {
        ~Leave() { --runningCalls; }
    } leave;

    std::thread worker([&] {
        fb::CallCancel::Scope scope(&shared.cancel);
        try {
            job();
        } catch (...) {
            shared.error = std::current_exception();
        }
        shared.done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    // First a short wait without user input, so a quick call shows no box and no second click
    // can start another call meanwhile.
    if (options.showAfterMs > 0) {
        QTimer::singleShot(options.showAfterMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    std::unique_ptr<QProgressDialog> box;
    if (!shared.done && options.showWaitBox) {
        box = std::make_unique<QProgressDialog>(options.waitText, QString(), 0, 0, parent);
        box->setWindowTitle(QStringLiteral("Подождите"));
        box->setWindowModality(Qt::ApplicationModal);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->setMinimumDuration(0);
        if (options.cancellable) {
            auto *button = new QPushButton(dbcall_text::cancelButton);
            box->setCancelButton(button);
        }
        QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&] {
            if (shared.cancel.requested())
                return;
            box->setLabelText(dbcall_text::cancelling);
            shared.cancel.cancel(false);
            QTimer::singleShot(options.abortAfterMs, &loop, [&] {
                if (!shared.done)
                    shared.cancel.cancel(true);
            });
        });
        box->show();
    }
    while (!shared.done)
        loop.exec();
    worker.join();
    box.reset();

    if (shared.error) {
        if (shared.cancel.requested())
            throw DbCallAborted(DbCallAborted::Reason::Cancelled, dbcall_text::cancelled);
        std::rethrow_exception(shared.error);
    }
}

} // namespace tlvx
