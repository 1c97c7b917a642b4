/*
 * Works out per-user paths from XDG variables, the home folder and the program folder.
 * ChooseDataFolder and ChooseLockFolder only decide between values passed in. DefaultDataFolder
 * and PrepareEmbeddedLockFolder gather those values from this machine and call them.
 * PrepareEmbeddedLockFolder also creates the chosen lock folder owner-only and exports it as
 * FIREBIRD_LOCK.
 */
#include "core/userfiles.h"

#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace tlvx {

namespace {

// An empty or relative value gives an empty string, so the caller falls back to its default.
QString absoluteFromEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// mkpath also succeeds when the folder already exists, and the permissions are then narrowed to
// the owner as well.
bool makePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString WindowStateFile(const QString &settingsFile)
{
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/tlvxclient-window.ini");
}

QString ChooseDataFolder(const QString &programFolder, bool ownProgramFolder, const QString &documentsFolder,
                         const QString &homeFolder)
{
    if (ownProgramFolder)
        return programFolder;
    const QString folder = documentsFolder.isEmpty() ? homeFolder : documentsFolder;
    // Only this branch adds a trailing slash: "/home/u/Documents" becomes "/home/u/Documents/".
    // The program folder is returned as given.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString DefaultDataFolder(const QString &programFolder)
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents.clear();
    return ChooseDataFolder(programFolder, IsOwnProgramFolder(programFolder), documents, QDir::homePath());
}

QString SystemSettingsFile()
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    // Relative entries are skipped and the first existing file wins; with "/etc/xdg:/opt/xdg",
    // /etc/xdg is checked first.
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString file = QDir::cleanPath(dir) + QStringLiteral("/tlvxclient/") + QLatin1String(SettingsFileName);
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

QString UserStateFolder()
{
    const QString state = absoluteFromEnv("XDG_STATE_HOME");
    return state.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : state;
}

QString ClientStateFolder() { return UserStateFolder() + QStringLiteral("/tlvxclient"); }

QString ChooseLockFolder(const QString &lockVariable, bool sharedFolderUsable, const QString &runtimeFolder,
                         const QString &stateFolder)
{
    // An empty result tells the caller to leave the environment unchanged.
    if (!lockVariable.isEmpty() || sharedFolderUsable)
        return QString();
    // The runtime folder is local to the machine and the same for every session of the user.
    const QString base = runtimeFolder.isEmpty() ? stateFolder : runtimeFolder + QStringLiteral("/tlvxclient");
    // For example, "/run/user/1000" gives "/run/user/1000/tlvxclient/firebird-lock". Without a
    // runtime folder the state folder, which already ends in tlvxclient, gets "/firebird-lock".
    return base + QStringLiteral("/firebird-lock");
}

QString PrepareEmbeddedLockFolder()
{
    const QByteArray shared("/tmp/firebird");
    // The shared folder counts as usable only when it exists and this process may write and enter
    // it.
    const bool usable = QFileInfo(QString::fromLatin1(shared)).isDir() && ::access(shared.constData(), W_OK | X_OK) == 0;
    QString runtime = absoluteFromEnv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        // A session without the variable (ssh, su) still has the user's runtime folder.
        const QString guess = QStringLiteral("/run/user/%1").arg(::getuid());
        const QFileInfo info(guess);
        // The owner check keeps a folder that belongs to another user from being taken.
        if (info.isDir() && info.ownerId() == ::getuid())
            runtime = guess;
    }
    const QString folder =
        ChooseLockFolder(qEnvironmentVariable("FIREBIRD_LOCK"), usable, runtime, ClientStateFolder());
    // The program's own folder above it is private too, whoever makes it first (the log beside).
    if (folder.isEmpty() || !makePrivateFolder(QFileInfo(folder).path()) || !makePrivateFolder(folder))
        return QString();
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    return folder;
}

} // namespace tlvx
