#pragma once
// Connection settings kept in tlvxclient.ini next to the executable.
#include <QString>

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

// The folder of the executable, with a trailing separator.
QString ProgramFolder();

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
bool ReadSettingsFile(const QString &folder, const QString &fileName, main_settings_rec_type &rec, int kind);
// Keeps every other section and key of the file; the file is readable by its owner only,
// since it holds the password. Returns false when the file cannot be written.
bool WriteSettingsFile(const QString &folder, const QString &fileName, const main_settings_rec_type &rec, int kind);

} // namespace tlvx
