#pragma once
// Where the client keeps per-user files and where its defaults point, for a program run from a
// folder of its own (the demo, a build) as well as for one installed into /usr/bin. No widgets
// here: the console tools use the same rules.
#include "core/settings.h"

#include <QString>
#include <QStringList>

namespace tlvx {

// The client's settings file read over the system-wide defaults (SystemSettingsFile): a key the
// user's file lacks is taken from there before its usual default applies.
bool ReadClientSettings(const QString &path, const QString &programFolder, main_settings_rec_type &rec);
// Same for any kind and defaults file (empty: none).
bool ReadSettingsFileAt(const QString &path, const QString &programFolder, main_settings_rec_type &rec, int kind,
                        const QString &defaultsPath);

// --verbose on the command line (ParseStartOptions accepts it): the log mirrored to standard error.
bool VerboseOption(const QStringList &arguments);

// The window's size and dividers: tlvxclient-window.ini in the folder of the settings file in use,
// so it is the user's as the settings are (never a system folder).
QString WindowStateFile(const QString &settingsFile);

// Where default paths (the derived database path, the database file dialog) start: the program's
// folder when it is the user's own, else the user's documents folder (home when there is none).
QString DefaultDataFolder(const QString &programFolder);
QString ChooseDataFolder(const QString &programFolder, bool ownProgramFolder, const QString &documentsFolder,
                         const QString &homeFolder);

// System-wide defaults an administrator puts on every desk: the first tlvxclient/tlvxclient.ini
// in $XDG_CONFIG_DIRS (/etc/xdg without it); empty when there is none.
QString SystemSettingsFile();

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state; no trailing separator.
QString UserStateFolder();
// <state folder>/tlvxclient: the log and, failing a runtime folder, the engine's lock folder.
QString ClientStateFolder();

// The lock folder of Firebird's embedded engine. The shared /tmp/firebird belongs to the firebird
// group; a user who cannot write into it (or who would create it, and so take it from the server)
// gets a private one. An FIREBIRD_LOCK already set is left alone (empty result: nothing to set).
QString ChooseLockFolder(const QString &lockVariable, bool sharedFolderUsable, const QString &runtimeFolder,
                         const QString &stateFolder);
// The same on this machine: sets FIREBIRD_LOCK and makes the folder (0700) when a private one is
// needed. Call before any thread starts and before the engine is loaded. Returns the folder set,
// or empty when nothing was changed.
QString PrepareEmbeddedLockFolder();

} // namespace tlvx
