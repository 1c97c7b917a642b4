#pragma once
// core/ is the bottom layer and includes nothing above it. It owns the settings file and every
// database connection, the Firebird layer (fb_*.cpp), the short transaction, the text tools, the
// list model and grids with their sorting, the wait mechanism (RunDbCall), the shared lists, the
// batch window with its common job shape, and the main window's frame (navigation bar, page
// control, settings tab, main connection), which takes its tabs and handlers from above.
//
// Connection settings kept in tlvxclient.ini next to the executable (or, for an installed program,
// in the user's configuration folder).
#include <QString>
#include <QStringList>

namespace tlvx {

struct main_settings_rec_type {
    QString DBFBfile;
    QString DBFBusername;
    QString DBFBrole;
    QString DBFBpwd;
    QString DBFBserver;
    QString FileStoreDirectory;
    QString TempDirectory;
    QString Logfile;
    QString ATlog;
    bool DefSetDeliveryReportUse = false;
    bool DefSetDeliveryReport = false;
    bool DBFBlocal = false;
    bool DBFirebirdUse = false;
    bool FileStoreDirectoryUse = false;
    qint32 StatSendSMSAll = 0;
    qint32 StatReadSMSAll = 0;
    qint32 myGMT = 3;
};

// Kind 1 is the SMS server's own settings file, kind 2 this client's.
enum SettingsKind { SettingsKindServer = 1, SettingsKindClient = 2 };

extern main_settings_rec_type MainSettings;

inline const char *const SettingsFileName = "tlvxclient.ini";

// The folder of the executable, with a trailing separator. Works before the application object exists.
QString ProgramFolder();

// Which settings file the client uses, one rule every time:
// - a file named by --config;
// - else tlvxclient.ini beside the program when it exists or the program's folder is the user's to
//   write (a program run from a folder of its own, as the demo does);
// - else <user config folder>/tlvxclient/tlvxclient.ini (an installed program).
QString ChooseSettingsFile(const QString &configOption, const QString &programFolder, bool besideExists,
                           bool folderWritable, const QString &userConfigFolder);
// The same rule on the real file system.
QString ClientSettingsFile(const QString &configOption = QString(), const QString &programFolder = ProgramFolder());
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; no trailing separator.
QString UserConfigFolder();
// The user may write into the folder, and it is not a system folder of programs (root may write
// into /usr/bin, but a settings file there would belong to no package).
bool IsOwnProgramFolder(const QString &folder);

// The command line of tlvxclient. Qt's own options are taken out by QApplication before this sees them.
struct StartOptions {
    bool help = false;
    bool version = false;
    QString configFile; // --config FILE, as given
    QString error;      // a Russian line for the user when the command line is wrong
};
StartOptions ParseStartOptions(const QStringList &arguments);
// Russian usage text; names the settings file the rule picks for these options.
QString StartHelpText(const StartOptions &options);

// A flag reads as true only when its trimmed text is exactly "1".
bool FlagFromText(const QString &text);
// An ID read from a grid, an edit or a pick-list item: the trimmed text as a whole number.
bool ParseId(const QString &text, qint64 &id);
// Trimmed: leading and trailing blanks and control characters removed.
QString Trimmed(const QString &text);

// Database path used when the file names none: the program folder with the program's own name
// replaced by "db", plus smserv.fdb.
QString DerivedDatabasePath(const QString &folder, const QString &programWord);

// folder ends with a separator. Returns false only when a kind-1 integer is not a number.
// A file in Windows-1251 is the rule; one saved in UTF-8 (with or without a byte-order mark) by a
// text editor is recognised and read as UTF-8.
bool ReadSettingsFile(const QString &folder, const QString &fileName, main_settings_rec_type &rec, int kind);
// The same for a file anywhere; defaults derived from the program's folder use programFolder.
bool ReadSettingsFileAt(const QString &path, const QString &programFolder, main_settings_rec_type &rec, int kind);

// Null when every text of that kind can be stored; else a Russian message naming the field: a line
// break would start a new line (a new key or section) in the file, and a character without a
// Windows-1251 form would be stored as another one.
QString CheckSettingsValues(const main_settings_rec_type &rec, int kind);

// Keeps every other section and key of the file and writes Windows-1251 with CR LF line ends; the
// file is readable by its owner only (0600), since it holds the password, and a missing folder is
// made 0700. Writes nothing and returns false, with a Russian message in error, when a value is
// refused by CheckSettingsValues or the file cannot be written.
bool WriteSettingsFile(const QString &folder, const QString &fileName, const main_settings_rec_type &rec, int kind,
                       QString *error = nullptr);
bool WriteSettingsFileAt(const QString &path, const main_settings_rec_type &rec, int kind, QString *error = nullptr);

} // namespace tlvx
