/*
 * Stores the main window's geometry and the state of each named QSplitter in an INI file, and
 * restores them. Each splitter's key is "splitters/" plus its object name. Unnamed splitters are
 * therefore skipped, and splitters sharing a name share one key. A missing or empty value leaves
 * the widget as it was built.
 */
#include "core/windowstate.h"

#include "core/applog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

namespace tlvx {

namespace {
QString splitterKey(const QSplitter *s) { return QStringLiteral("splitters/") + s->objectName(); }
} // namespace

void RestoreWindowState(QMainWindow *window, const QString &path)
{
    const QSettings file(path, QSettings::IniFormat);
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

void SaveWindowState(QMainWindow *window, const QString &path)
{
    // A hidden window writes nothing, so the file from the last visible save is kept.
    if (!window->isVisible())
        return;
    // The folder also holds the settings file with its password: made private, as a save makes it.
    const QString folder = QFileInfo(path).absolutePath();
    // Permissions are set only when the folder is created here; an existing folder keeps its own.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("window/geometry"), window->saveGeometry());
    for (const QSplitter *s : window->findChildren<QSplitter *>())
        if (!s->objectName().isEmpty())
            file.setValue(splitterKey(s), s->saveState());
    // sync writes the file now, so status() shows a write failure; the failure is only logged.
    file.sync();
    if (file.status() != QSettings::NoError)
        LogLine(QStringLiteral("размер окна не сохранён: нельзя записать %1").arg(path));
}

} // namespace tlvx
