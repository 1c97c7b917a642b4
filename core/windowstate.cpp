#include "core/windowstate.h"

#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

namespace tlvx {

namespace {
QString splitterKey(const QSplitter *s) { return QStringLiteral("splitters/") + s->objectName(); }
} // namespace

void RestoreWindowState(QMainWindow *window, const QString &folder)
{
    const QSettings file(folder + QLatin1String(WindowStateFileName), QSettings::IniFormat);
    const QByteArray geometry = file.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    for (QSplitter *s : window->findChildren<QSplitter *>()) {
        if (s->objectName().isEmpty())
            continue;
        const QByteArray state = file.value(splitterKey(s)).toByteArray();
        if (!state.isEmpty())
            s->restoreState(state);
    }
}

void SaveWindowState(QMainWindow *window, const QString &folder)
{
    if (!window->isVisible())
        return;
    QSettings file(folder + QLatin1String(WindowStateFileName), QSettings::IniFormat);
    file.setValue(QStringLiteral("window/geometry"), window->saveGeometry());
    for (const QSplitter *s : window->findChildren<QSplitter *>())
        if (!s->objectName().isEmpty())
            file.setValue(splitterKey(s), s->saveState());
    file.sync();
}

} // namespace tlvx
