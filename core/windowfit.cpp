#include "core/windowfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace tlvx {

namespace {

int TextWidth(const QLabel *label)
{
    return QFontMetrics(label->font()).boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, label->text()).width();
}

// A window manager's title: often bold and a little larger, beside an icon and three buttons.
constexpr int kDecorationRoom = 150;

class WindowFit : public QObject {
public:
    using QObject::QObject;

protected:
    // Show arrives before the window is mapped, so the geometry set here is the one mapped.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !o->isWidgetType())
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(o))
            widenForTitle(box);
        else if (auto *dialog = qobject_cast<QDialog *>(o); dialog && dialog->isWindow() && dialog->parentWidget())
            centre(dialog);
        return false;
    }

private:
    // QMessageBox sizes itself in its own show event from its layout: a wider text label widens it.
    static void widenForTitle(QMessageBox *box)
    {
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return;
        const auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
        const int besideLabel = (icon ? icon->sizeHint().width() : 0) + 40;
        const int wanted = MessageBoxWidthForTitle(box) - besideLabel;
        // Only a text narrower than the title gets a minimum: an explicit minimum replaces the
        // label's own, and a longer text would then be cut (or no longer wrapped).
        if (TextWidth(label) < wanted)
            label->setMinimumWidth(wanted);
    }

    // By the client area (setGeometry, not move): the manager then puts it at the same place
    // whether or not it has framed the window before.
    static void centre(QDialog *dialog)
    {
        const QWidget *main = dialog->parentWidget()->window();
        QRect r(QPoint(), dialog->size());
        r.moveCenter(main->frameGeometry().center());
        if (const QScreen *screen = main->screen()) {
            const QRect avail = screen->availableGeometry();
            r.moveLeft(std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width())));
            r.moveTop(std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height())));
        }
        dialog->setGeometry(r);
    }
};

} // namespace

int MessageBoxWidthForTitle(const QWidget *box)
{
    QFont f = box->font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(box->windowTitle()) * 6 / 5 + kDecorationRoom;
}

void InstallWindowFit(QCoreApplication *app) { app->installEventFilter(new WindowFit(app)); }

} // namespace tlvx
