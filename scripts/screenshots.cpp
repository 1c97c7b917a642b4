// Drives the real main window on the demo database and saves the main screens as PNG files:
// built and run by scripts/screenshots.sh under Xvfb. Add a line to shots() when a screen comes.
#include "app/mainwindow.h"
#include "contacts/mod_selclients.h"
#include "core/listgrid.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"
#include "messages/smseditor.h"
#include "messages/statstab.h"

#include <QApplication>
#include <QDateEdit>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>

using namespace tlvx;

namespace {

// Folder given on the command line; every PNG is written here and named after its shot.
QString g_outDir;
// Counts shots that could not be saved and paths that stopped early; the remaining shots still
// run, and main turns any count above zero into exit code 1.
int g_failures = 0;

// Runs a local event loop for ms milliseconds so that pending paints, layouts and queued slots
// finish before a grab; main waits 800 after showing the window, each shot 400.
void settle(int ms = 400)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// From the X server's screen, so that what Qt paints outside the widget (popups) shows too.
void save(QWidget *w, const QString &name)
{
    settle();
    const QRect r = w->frameGeometry();
    // Window id 0 grabs from the whole screen, cropped to the frame geometry, so the title bar and
    // anything painted over the widget end up in the PNG.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString file = QDir(g_outDir).filePath(name + QStringLiteral(".png"));
    // A null grab or a failed write is reported and counted, and the caller goes on with the next
    // shot.
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "screenshots: cannot save %s\n", qPrintable(file));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}

// Opens a modal dialog by open(), lets fill() put example values in, saves it and closes it.
void saveModal(const QString &name, const std::function<void()> &open, const std::function<void(QWidget *)> &fill)
{
    // open() blocks inside the dialog's own modal loop, and this timer, still firing inside that
    // loop, finds the dialog, shoots it and rejects it so that open() can return.
    bool shot = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dlg = QApplication::activeModalWidget();
        // shot keeps the timer from acting twice, since it can fire again before the dialog has
        // gone.
        if (!dlg || shot)
            return;
        shot = true;
        poll.stop();
        if (fill)
            fill(dlg);
        save(dlg, name);
        if (auto *d = qobject_cast<QDialog *>(dlg))
            d->reject();
        else
            dlg->close();
    });
    poll.start();
    open();
    // open() returned without any modal widget having been seen, so nothing was saved for this
    // name.
    if (!shot) {
        std::fprintf(stderr, "screenshots: %s did not open\n", qPrintable(name));
        ++g_failures;
    }
}

// Acts on the modal windows of one path as they come up: a step returns false while what it
// waits for is not there yet. Steps run outside the poll, since one may open a modal window.
void walkModals(const QString &name, const std::function<void()> &open, std::deque<std::function<bool(QWidget *)>> steps)
{
    // busy keeps a second step from being queued before the one already queued has run.
    bool busy = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *dlg = QApplication::activeModalWidget();
        // Ticks are skipped while a window is still being shown, and skipped entirely once every
        // step has been used.
        if (!dlg || busy || steps.empty() || !dlg->isVisible())
            return;
        busy = true;
        // dlg is captured by value and the rest by reference, which holds because open() has not
        // returned while steps still run.
        QTimer::singleShot(0, [&, dlg] {
            busy = false;
            auto step = steps.front();
            steps.pop_front();
            // A step that returns false goes back to the front and is retried on a later tick, for
            // example while the wizard is still on top before the picker opens.
            if (!step(dlg))
                steps.push_front(step);
        });
    });
    poll.start();
    open();
    // Steps left over when open() returns mean the path stopped before its end.
    if (!steps.empty()) {
        std::fprintf(stderr, "screenshots: %s stopped with %zu steps left\n", qPrintable(name), steps.size());
        ++g_failures;
    }
}

// Clients picked in the directory for a personalised mailing: the picker, then the wizard's summary.
void pickedClientsMailing(MainWindow &w)
{
    // The steps run in order: choose the option and leave page one, select in the picker and go
    // back to the wizard, type the text and go on, then name the list, shoot the summary and
    // leave.
    walkModals(QStringLiteral("picked clients"), [&] { w.XPBarRasPanelItems3Click(); },
               {[](QWidget *dlg) {
                    auto *wz = qobject_cast<TFrmListCreate *>(dlg);
                    if (!wz)
                        return false;
                    wz->RBflgAlltxtNom2DB->setChecked(true);
                    wz->BtnStep1Next->click();
                    return true;
                },
                [](QWidget *dlg) {
                    auto *sel = qobject_cast<TFrmSelClients *>(dlg);
                    if (!sel)
                        return false; // the wizard stays on top while the groups are read
                    sel->BtnSelect->click();
                    save(sel, QStringLiteral("client-picker"));
                    sel->BtnWhatDo->click();
                    return true;
                },
                [](QWidget *dlg) {
                    auto *wz = qobject_cast<TFrmListCreate *>(dlg);
                    if (!wz)
                        return false;
                    wz->CrListTXT->setPlainText(
                        QStringLiteral("[%NF%] [%NM%], у нас обновление ассортимента. Ждем Вас в гости!"));
                    wz->CrListFLGDEFLANGMSG->click();
                    wz->BtnStep2Next->click();
                    return true;
                },
                [](QWidget *dlg) {
                    auto *wz = qobject_cast<TFrmListCreate *>(dlg);
                    // Waits until the third page is current, because the previous click may still
                    // be switching pages.
                    if (!wz || wz->PGmainCr->currentWidget() != wz->TSstep3)
                        return false;
                    wz->CrListName->setText(QStringLiteral("Новинки"));
                    wz->BtnStep3Next->click();
                    save(wz, QStringLiteral("mailing-wizard-clients"));
                    wz->JvTransparentButton12->click();
                    return true;
                }});
}

// Each screen of the main window is chosen through a panel item and then saved; the PNG paths are
// printed on stdout in this order.
void shots(MainWindow &w)
{
    w.XPBarSMSpanelItems0Click();
    save(&w, QStringLiteral("outgoing"));
    saveModal(QStringLiteral("message-editor"), [&] { w.XPBarSMSpanelItems3Click(); }, [](QWidget *dlg) {
        if (auto *ed = qobject_cast<TFrmSMS1Create *>(dlg)) {
            ed->cr1smsNom->setText(QStringLiteral("79131234567"));
            ed->cr1smsMSG->setPlainText(QStringLiteral("Добрый день! Ваш заказ готов, ждём вас с 10 до 19 часов."));
        }
    });
    w.XPBarSMSpanelItems1Click();
    save(&w, QStringLiteral("sent"));
    w.XPBarSMSpanelItems2Click();
    save(&w, QStringLiteral("received"));
    w.XPBarClientsPanelItems0Click();
    save(&w, QStringLiteral("clients"));
    saveModal(QStringLiteral("client-editor"), [&] { w.XPBarClientsPanelItems1Click(); }, nullptr);
    saveModal(QStringLiteral("client-selection"), [&] { w.XPBarClientsPanelItems4Click(); }, nullptr);
    w.XPBarClientsPanelItems3Click();
    save(&w, QStringLiteral("planner"));
    w.XPBarRasPanelItems0Click();
    save(&w, QStringLiteral("mailings"));
    saveModal(QStringLiteral("mailing-wizard"), [&] { w.XPBarRasPanelItems3Click(); }, nullptr);
    saveModal(QStringLiteral("mailing-edit"), [&] {
        ListGrid *grid = w.mailingsTab->DBGridRasList;
        // Selects the row whose trimmed NAME matches. If several match, the last one read stays
        // current; if none matches, the double click acts on whichever row is already current.
        for (int r = 0; r < w.IBDSetRasList->rowsRead(); ++r)
            if (Trimmed(w.IBDSetRasList->value(r, QStringLiteral("NAME")).toString()) == QStringLiteral("Новый ассортимент"))
                grid->setCurrentIndex(grid->model()->index(r, 0));
        w.mailingsTab->DBGridRasListDblClick();
    }, nullptr);
    w.XPBarSMSpanelItems4Click();
    // A 28-day period ending today: with today on the 28th of a month, it starts on the 1st.
    w.statsTab->DTfrom->setDate(QDate::currentDate().addDays(-27));
    w.statsTab->DTto->setDate(QDate::currentDate());
    w.statsTab->RefreshStats();
    save(&w, QStringLiteral("statistics"));
    pickedClientsMailing(w);
    w.XPBarServicePanelItems0Click();
    save(&w, QStringLiteral("settings"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Exit codes: 2 for a wrong argument count, 1 without a database or after any failed shot, 0
    // otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tlvxshots OUTPUT-FOLDER (run by scripts/screenshots.sh)\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    MainWindow w;
    // The window sits at the screen's origin with a fixed size, so every shot of the main window
    // has the same size.
    w.move(0, 0);
    w.resize(1100, 680);
    w.FormCreate();
    // Checked after FormCreate: without an open connection the screens would have no rows, so the
    // run stops before any shot.
    if (!w.IBDBFBsms.isOpen()) {
        std::fprintf(stderr, "screenshots: no connection to the demo database\n");
        return 1;
    }
    w.show();
    settle(800);
    shots(w);
    w.close();
    return g_failures == 0 ? 0 : 1;
}
