/*
 * Decides which INI file the client uses, parses its command line, and reads and writes the
 * settings record for either the client or the SMS server. Reading goes through IniFile. It treats
 * the bytes as Windows-1251 unless they prove to be UTF-8, and it asks a second file for any key
 * it lacks. Writing first passes every text through CheckSettingsValues. It then loads the
 * existing file so that unrelated sections and keys survive, overwrites this program's keys, and
 * saves through QSaveFile with owner-only permissions.
 */
#include "core/settings.h"

#include "core/userfiles.h"
#include "core/win1251.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <unistd.h>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace tlvx {

// Process-wide record for the rest of the program; nothing in this file assigns it.
main_settings_rec_type MainSettings;

// Without an application object, the folder comes from the kernel's /proc/self/exe link resolved
// to the real executable. The trailing slash lets callers append a file name directly, so
// /opt/tlvx/ plus tlvxclient.ini gives a full path.
QString ProgramFolder()
{
    // --help runs before QApplication exists (no display needed): then ask the kernel.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// Touches no file system itself: the callers supply every fact. A relative --config path is
// resolved against the current directory, so my.ini run from /home/u gives /home/u/my.ini. The
// file beside the program wins when either flag is set; otherwise the result is <config
// folder>/tlvxclient/tlvxclient.ini.
QString ChooseSettingsFile(const QString &configOption, const QString &programFolder, bool besideExists,
                           bool folderWritable, const QString &userConfigFolder)
{
    if (!configOption.isEmpty())
        return QFileInfo(configOption).absoluteFilePath();
    if (besideExists || folderWritable)
        return programFolder + QLatin1String(SettingsFileName);
    return userConfigFolder + QStringLiteral("/tlvxclient/") + QLatin1String(SettingsFileName);
}

QString UserConfigFolder()
{
    // Honours XDG_CONFIG_HOME (absolute paths only) and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The canonical path is used so that a symlink or trailing slash still matches the system list,
// and a missing folder (empty canonical path) is refused. access() checks write permission for the
// real user. The listed folders are canonicalised too, so /bin linked to /usr/bin is caught either
// way.
bool IsOwnProgramFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || ::access(QFile::encodeName(canonical).constData(), W_OK) != 0)
        return false;
    static const QStringList systemFolders{QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                           QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/sbin"),
                                           QStringLiteral("/sbin"), QStringLiteral("/usr/games")};
    for (const QString &system : systemFolders)
        if (QFileInfo(system).canonicalFilePath() == canonical)
            return false;
    return true;
}

// With --config no file-system check is made. Otherwise the writability test runs only when no
// file exists beside the program, because an existing file already decides the answer.
QString ClientSettingsFile(const QString &configOption, const QString &programFolder)
{
    if (!configOption.isEmpty())
        return ChooseSettingsFile(configOption, programFolder, false, false, QString());
    const bool beside = QFileInfo::exists(programFolder + QLatin1String(SettingsFileName));
    return ChooseSettingsFile(configOption, programFolder, beside, !beside && IsOwnProgramFolder(programFolder),
                              UserConfigFolder());
}

namespace {
const QString optConfig = QStringLiteral("config");
const QString optHelp = QStringLiteral("help");
const QString optVersion = QStringLiteral("version");
const QString optVerbose = QStringLiteral("verbose");

// QGuiApplication's and QApplication's own options: QApplication takes them out later.
const char *const qtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qmljsdebugger", "qwindowgeometry", "geometry", "qwindowicon", "icon",
                                          "qwindowtitle", "title", "display", "name", "session", "style",
                                          "stylesheet"};
// Registering Qt's own options keeps the parser from reporting them as unknown; the list above
// takes a value, these are bare flags.
const char *const qtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};
} // namespace

// Only the exact word --verbose after the program name counts; a single-dash -verbose, which the
// parser would accept as a long option, does not.
bool VerboseOption(const QStringList &arguments)
{
    return arguments.mid(1).contains(QLatin1String("--") + optVerbose);
}

// Only the first error is reported, checked in this order: an unknown option, a missing option
// value, a stray positional argument, then --config given as an empty string. help, version and
// configFile are filled even when an error is set.
StartOptions ParseStartOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-reverse" and the like are Qt's words, not bundles of short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("c"), optConfig}, QString(), QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), optHelp}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("v"), optVersion}));
    parser.addOption(QCommandLineOption(optVerbose));
    for (const char *name : qtOptionsWithValue)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : qtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    StartOptions o;
    const bool parsed = parser.parse(arguments);
    o.help = parser.isSet(optHelp);
    o.version = parser.isSet(optVersion);
    o.configFile = parser.value(optConfig);
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        // A one-letter name is shown with one dash and any other with two, so x appears as -x and
        // foo as --foo.
        o.error = QStringLiteral("Неизвестный параметр: %1%2. Справка: tlvxclient --help")
                      .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    } else if (!parsed) {
        // The one other failure QCommandLineParser knows: an option without its value.
        o.error = QStringLiteral("После --config укажите файл настроек. Справка: tlvxclient --help");
    } else if (!parser.positionalArguments().isEmpty()) {
        o.error = QStringLiteral("Лишний аргумент: %1. Справка: tlvxclient --help")
                      .arg(parser.positionalArguments().constFirst());
    } else if (parser.isSet(optConfig) && o.configFile.isEmpty()) {
        o.error = QStringLiteral("После --config укажите файл настроек. Справка: tlvxclient --help");
    }
    return o;
}

// The path shown comes from the same rule as start-up, so it names the file the program would
// actually use with these options.
QString StartHelpText(const StartOptions &options)
{
    return QStringLiteral(
               "Использование: tlvxclient [параметры]\n"
               "Клиент SMS-сервера Talvex: очередь исходящих СМС, отправленные и полученные\n"
               "сообщения, клиенты и их группы, рассылки, планировщик.\n"
               "\n"
               "Параметры:\n"
               "  -c, --config ФАЙЛ  взять настройки из этого файла\n"
               "  -h, --help         показать эту справку и выйти\n"
               "  -v, --version      показать версию и выйти\n"
               "      --verbose      дублировать журнал в стандартный поток ошибок\n"
               "\n"
               "Файл настроек: tlvxclient.ini рядом с программой, если он там есть или папка\n"
               "программы доступна для записи; иначе $XDG_CONFIG_HOME/tlvxclient/tlvxclient.ini\n"
               "(без XDG_CONFIG_HOME: ~/.config/tlvxclient/tlvxclient.ini).\n"
               "Общие настройки для всех пользователей (ключи, которых нет в своём файле):\n"
               "/etc/xdg/tlvxclient/tlvxclient.ini.\n"
               "Журнал: $XDG_STATE_HOME/tlvxclient/tlvxclient.log\n"
               "(без XDG_STATE_HOME: ~/.local/state/tlvxclient/tlvxclient.log).\n"
               "Сейчас используется: %1\n")
        .arg(QDir::toNativeSeparators(ClientSettingsFile(options.configFile)));
}

// Strips every code unit up to 0x20 (space and the C0 control characters) from both ends and
// nothing above it. For example, " \t42\r\n" gives "42", while a non-breaking space is kept.
QString Trimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// True only for the exact trimmed text "1": " 1 " is true, while "01", "true" and an empty text
// are false.
bool FlagFromText(const QString &text) { return Trimmed(text) == QLatin1String("1"); }

// id is assigned even on failure. The result says whether the whole trimmed text was a base-10
// integer: " 17 " gives 17 and true, "17a" gives false.
bool ParseId(const QString &text, qint64 &id)
{
    bool ok = false;
    id = Trimmed(text).toLongLong(&ok);
    return ok;
}

// Every case-insensitive occurrence of programWord becomes "db": /opt/TLVXclient/ with
// "tlvxclient" gives /opt/db/smserv.fdb. A folder without the word just gets smserv.fdb appended,
// so folder must end with a separator.
QString DerivedDatabasePath(const QString &folder, const QString &programWord)
{
    QString path = folder;
    path.replace(programWord, QStringLiteral("db"), Qt::CaseInsensitive);
    return path + QStringLiteral("smserv.fdb");
}

namespace {

// The UTF-8 byte-order mark; it is cut off before decoding.
const QByteArray utf8Bom("\xEF\xBB\xBF");

// A text editor on Linux saves UTF-8, often without a byte-order mark. Windows-1251 Russian text is
// practically never valid UTF-8 (a capital letter would have to precede every second byte), so
// valid UTF-8 with bytes above ASCII is taken as UTF-8.
bool looksUtf8(const QByteArray &data, QString *text)
{
    // A file with the mark is taken as UTF-8 even if decoding reports errors. Without the mark,
    // pure ASCII returns false because its bytes read the same in both encodings, and any other
    // data must decode without a single error.
    const bool bom = data.startsWith(utf8Bom);
    if (!bom) {
        bool ascii = true;
        for (char c : data)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii)
            return false;
    }
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = dec.decode(bom ? data.mid(utf8Bom.size()) : data);
    if (dec.hasError() && !bom)
        return false;
    *text = decoded;
    return true;
}

// Wraps one SimpleIni document held as raw bytes, with the encoding fixed at load. When m_utf8 is
// false, values are Windows-1251, decoded on read and encoded on write. When it is true, the text
// stays UTF-8 in memory and is converted to Windows-1251 as a whole on save. A missing or
// unreadable file gives an empty document, so every read yields its default.
class IniFile {
public:
    explicit IniFile(const QString &path)
        : m_path(path)
    {
        // Unicode mode off together with SI_NO_CONVERSION keeps SimpleIni byte-transparent, so the
        // encoding is handled here. Multi-key off keeps one value per key, and spaces off saves
        // key=value without blanks around the sign.
        m_ini.SetUnicode(false);
        m_ini.SetMultiKey(false);
        m_ini.SetSpaces(false);
        QFile f(path);
        if (!path.isEmpty() && f.open(QIODevice::ReadOnly)) {
            QByteArray data = f.readAll();
            QString utf8Text;
            // When the conversion succeeds, m_utf8 stays false and the document is loaded from
            // data as Windows-1251 bytes, so the next save writes the file back in Windows-1251.
            if (looksUtf8(data, &utf8Text) && !tryToWin1251(utf8Text, &data)) {
                // Something in the file has no Windows-1251 form: read it as UTF-8, and on saving
                // convert once the values of this program have been replaced.
                m_utf8 = true;
                // Re-encoded from the decoded text, so a byte-order mark never reaches SimpleIni.
                data = utf8Text.toUtf8();
            }
            m_ini.LoadData(data.constData(), size_t(data.size()));
        }
    }

    // Keys missing here are looked up there before the default applies.
    void setFallback(const IniFile *fallback) { m_fallback = fallback; }

    // Values are trimmed as they are read; a missing key gives the default.
    QString text(const char *section, const char *key, const QString &def) const
    {
        // A key absent here is asked of the fallback; the defaults file gets no fallback of its
        // own, so at most two files are consulted before def applies.
        const char *v = m_ini.GetValue(section, key, nullptr);
        if (!v)
            return m_fallback ? m_fallback->text(section, key, def) : def;
        return Trimmed(decode(v));
    }
    // Same lookup as text but untrimmed, so leading and trailing blanks reach the caller's
    // conversion unchanged.
    QString raw(const char *section, const char *key, const QString &def) const
    {
        const char *v = m_ini.GetValue(section, key, nullptr);
        if (!v)
            return m_fallback ? m_fallback->raw(section, key, def) : def;
        return decode(v);
    }
    bool flag(const char *section, const char *key, bool def) const
    {
        // The default enters as "1" or "0", so that a default and a fallback value pass the same
        // FlagFromText test.
        return FlagFromText(text(section, key, def ? QStringLiteral("1") : QStringLiteral("0")));
    }

    // The value has passed CheckSettingsValues.
    void set(const char *section, const char *key, const QString &value)
    {
        // In Windows-1251 mode the bytes are converted; CheckSettingsValues has already ensured
        // every written text has a Windows-1251 form. In UTF-8 mode they stay UTF-8 until save
        // converts the whole file.
        QByteArray bytes = value.toUtf8();
        if (!m_utf8)
            tryToWin1251(value, &bytes);
        m_ini.SetValue(section, key, bytes.constData());
    }
    void setFlag(const char *section, const char *key, bool v) { set(section, key, v ? QStringLiteral("1") : QStringLiteral("0")); }
    void setInt(const char *section, const char *key, qint32 v) { set(section, key, QString::number(v)); }

    bool save(QString *error) const
    {
        const QString cannotWrite = QStringLiteral("Не удалось записать файл настроек %1").arg(QDir::toNativeSeparators(m_path));
        std::string out;
        // The false argument means no UTF-8 signature is written at the top.
        if (m_ini.Save(out, false) < 0)
            return fail(error, cannotWrite);
        QByteArray bytes = QByteArray::fromStdString(out);
        // In UTF-8 mode the whole output must convert, including keys this program never touches.
        // One character without a Windows-1251 form anywhere refuses the save and leaves the file
        // as it was.
        if (m_utf8 && !tryToWin1251(QString::fromUtf8(bytes), &bytes))
            return fail(error, QStringLiteral("Файл настроек %1 сохранён в UTF-8 и содержит символы, которых нет в "
                                              "кодировке Windows-1251. Исправьте его в текстовом редакторе. "
                                              "Настройки не сохранены.")
                                   .arg(QDir::toNativeSeparators(m_path)));
        // Collapsing CR LF first keeps existing pairs from becoming CR CR LF: "a\r\nb\n" becomes
        // "a\nb\n" and then "a\r\nb\r\n".
        bytes.replace("\r\n", "\n");
        bytes.replace("\n", "\r\n");
        // Missing folders are made before the file is opened inside them.
        if (!makeFolder(QFileInfo(m_path).absolutePath()))
            return fail(error, cannotWrite);
        QSaveFile f(m_path);
        // A file named by --config may lie in a folder the user cannot write into.
        f.setDirectWriteFallback(true);
        if (!f.open(QIODevice::WriteOnly))
            return fail(error, cannotWrite);
        // Owner read and write only, mode 0600.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (f.write(bytes) != bytes.size() || !f.commit())
            return fail(error, cannotWrite);
        // QSaveFile keeps the old file's permissions; the password must not stay readable by others.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

private:
    // Values come back as SimpleIni stored them: UTF-8 bytes in UTF-8 mode, Windows-1251 bytes
    // otherwise.
    QString decode(const char *v) const { return m_utf8 ? QString::fromUtf8(v) : fromWin1251(QByteArray(v)); }

    // error may be null. The result is always false, so callers can return it directly.
    static bool fail(QString *error, const QString &message)
    {
        if (error)
            *error = message;
        return false;
    }

    // Folders made here hold the password file: private to the user.
    static bool makeFolder(const QString &folder)
    {
        // Recursion climbs to the nearest existing folder, then makes each missing level on the
        // way back with mode 0700. For /home/u/.config/tlvxclient with only /home/u present, both
        // .config and tlvxclient are made private.
        if (QFileInfo(folder).isDir())
            return true;
        if (!makeFolder(QFileInfo(folder).absolutePath()))
            return false;
        return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString m_path;
    CSimpleIniA m_ini;
    bool m_utf8 = false;
    // Not owned. ReadSettingsFileAt declares the defaults before the file that points at them, so
    // the fallback outlives its user.
    const IniFile *m_fallback = nullptr;
};

// Returns folder when it exists or can be made along with its parents, else fallback.
QString ensureFolder(const QString &folder, const QString &fallback)
{
    QDir d(folder);
    if (d.exists() || QDir().mkpath(folder))
        return folder;
    return fallback;
}

} // namespace

// folder must end with a separator; it is both the file's folder and the base for derived
// defaults.
bool ReadSettingsFile(const QString &folder, const QString &fileName, main_settings_rec_type &rec, int kind)
{
    return ReadSettingsFileAt(folder + fileName, folder, rec, kind);
}

bool ReadSettingsFileAt(const QString &path, const QString &folder, main_settings_rec_type &rec, int kind)
{
    return ReadSettingsFileAt(path, folder, rec, kind, QString());
}

// Keys missing from the user's file are looked up in SystemSettingsFile() before their defaults
// apply.
bool ReadClientSettings(const QString &path, const QString &programFolder, main_settings_rec_type &rec)
{
    return ReadSettingsFileAt(path, programFolder, rec, SettingsKindClient, SystemSettingsFile());
}

// The client branch always returns true. The server branch returns false as soon as myGMT or a
// statistics counter is not a number, leaving rec holding only the values read before it.
bool ReadSettingsFileAt(const QString &path, const QString &folder, main_settings_rec_type &rec, int kind,
                        const QString &defaultsPath)
{
    // A defaults file that names the same file as path is dropped, so a file is never its own
    // fallback.
    const IniFile defaults(defaultsPath.isEmpty() || QFileInfo(defaultsPath) == QFileInfo(path) ? QString() : defaultsPath);
    IniFile ini(path);
    ini.setFallback(&defaults);
    // DBFBfile from the file wins; a missing or empty value is derived from the folder with the
    // given program word.
    auto databasePath = [&](const char *word) {
        const QString file = ini.text("DataSource", "DBFBfile", QString());
        return file.isEmpty() ? DerivedDatabasePath(folder, QString::fromLatin1(word)) : file;
    };
    auto connection = [&] {
        rec.DBFBserver = ini.text("DataSource", "DBFBserver", QStringLiteral("localhost"));
        rec.DBFBusername = ini.text("DataSource", "DBFBusername", QString());
        rec.DBFBpwd = ini.text("DataSource", "DBFBpwd", QString());
        rec.DBFBrole = ini.text("DataSource", "DBFBrole", QStringLiteral("TLVXUSER"));
    };

    if (kind == SettingsKindClient) {
        rec.DBFBlocal = ini.flag("DataSource", "DBFBlocal", false);
        rec.DBFBfile = databasePath("tlvxclient");
        connection();
        rec.DefSetDeliveryReportUse = ini.flag("Other", "DefSetDeliveryReportUse", false);
        rec.DefSetDeliveryReport = ini.flag("Other", "DefSetDeliveryReport", false);
        return true;
    }

    rec.FileStoreDirectoryUse = ini.flag("DataSource", "FileStoreDirectoryUse", false);
    // A missing key gives folder plus auto/, and an empty value gives folder plus auto. Either way
    // a separator is added unless the path ends in / or \, so /srv/tlvx/ gives /srv/tlvx/auto/. A
    // folder that can be neither found nor made is replaced by the program folder.
    QString store = ini.text("DataSource", "FileStoreDirectory", folder + QStringLiteral("auto/"));
    if (store.isEmpty())
        store = folder + QStringLiteral("auto");
    if (!store.endsWith(QLatin1Char('/')) && !store.endsWith(QLatin1Char('\\')))
        store += QLatin1Char('/');
    rec.FileStoreDirectory = ensureFolder(store, folder);
    rec.DBFirebirdUse = ini.flag("DataSource", "DBFirebirdUse", false);
    rec.DBFBlocal = ini.flag("DataSource", "DBFBlocal", false);
    rec.DBFBfile = databasePath("tlvxserver");
    connection();

    bool ok = false;
    // Converted without trimming, as the server program does.
    const int gmt = ini.raw("Other", "myGMT", QStringLiteral("3")).toInt(&ok);
    if (!ok)
        return false;
    rec.myGMT = gmt;
    rec.DefSetDeliveryReportUse = ini.flag("Other", "DefSetDeliveryReportUse", false);
    rec.DefSetDeliveryReport = ini.flag("Other", "DefSetDeliveryReport", false);
    rec.ATlog = ini.text("Other", "ATlog", QStringLiteral("0"));
    rec.Logfile = ini.text("Other", "Logfile", QStringLiteral("talvexsrv.log"));
    // Both counters are parsed before either is stored, so a bad second value leaves both fields
    // unchanged.
    const int sent = ini.text("Stat", "StatSendSMSAll", QStringLiteral("0")).toInt(&ok);
    if (!ok)
        return false;
    const int read = ini.text("Stat", "StatReadSMSAll", QStringLiteral("0")).toInt(&ok);
    if (!ok)
        return false;
    rec.StatSendSMSAll = sent;
    rec.StatReadSMSAll = read;
    // Never read from the file: always folder plus tmp/, or the folder itself when that cannot be
    // made.
    rec.TempDirectory = ensureFolder(folder + QStringLiteral("tmp/"), folder);
    return true;
}

// The client kind checks only the five connection texts; the server kind adds Logfile, ATlog and
// FileStoreDirectory. The first refused field ends the check. A null string, not merely an empty
// one, means all passed, and the writer tests it with isNull.
QString CheckSettingsValues(const main_settings_rec_type &rec, int kind)
{
    // Named as on the settings tab; the server's own fields by their keys.
    QList<QPair<QString, const QString *>> fields{
        {QStringLiteral("Файл БД"), &rec.DBFBfile},
        {QStringLiteral("IP-адрес сервера"), &rec.DBFBserver},
        {QStringLiteral("Имя пользователя"), &rec.DBFBusername},
        {QStringLiteral("Пароль"), &rec.DBFBpwd},
        {QStringLiteral("Роль"), &rec.DBFBrole},
    };
    if (kind != SettingsKindClient)
        fields += {{QStringLiteral("Logfile"), &rec.Logfile},
                   {QStringLiteral("ATlog"), &rec.ATlog},
                   {QStringLiteral("FileStoreDirectory"), &rec.FileStoreDirectory}};
    for (const auto &[name, value] : fields) {
        // CR or LF would start a new line in the file, and NUL would cut the stored value short
        // where its bytes are passed on.
        if (value->contains(QLatin1Char('\r')) || value->contains(QLatin1Char('\n')) || value->contains(QChar(0)))
            return QStringLiteral("Поле «%1» содержит перевод строки. В файле настроек значение должно занимать "
                                  "одну строку: уберите перевод строки. Настройки не сохранены.")
                .arg(name);
        try {
            // Called only for its exception; the converted text is discarded.
            toWin1251(*value);
        } catch (const EncodingError &e) {
            // The password's characters stay off the screen.
            if (value == &rec.DBFBpwd)
                return QStringLiteral("Поле «Пароль» содержит символ, которого нет в кодировке Windows-1251. "
                                      "Настройки не сохранены.");
            return QStringLiteral("Поле «%1»: %2 Настройки не сохранены.").arg(name, e.message());
        }
    }
    return QString();
}

bool WriteSettingsFile(const QString &folder, const QString &fileName, const main_settings_rec_type &rec, int kind,
                       QString *error)
{
    return WriteSettingsFileAt(folder + fileName, rec, kind, error);
}

// A refused value returns before the file is opened, so nothing is written. The existing file is
// loaded first to keep its other sections and keys. The client kind writes only the six DataSource
// connection keys; the server kind adds its own, but never TempDirectory or the Stat counters.
bool WriteSettingsFileAt(const QString &path, const main_settings_rec_type &rec, int kind, QString *error)
{
    if (const QString refused = CheckSettingsValues(rec, kind); !refused.isNull()) {
        if (error)
            *error = refused;
        return false;
    }
    IniFile ini(path);
    auto connection = [&] {
        ini.setFlag("DataSource", "DBFBlocal", rec.DBFBlocal);
        ini.set("DataSource", "DBFBfile", rec.DBFBfile);
        ini.set("DataSource", "DBFBserver", rec.DBFBserver);
        ini.set("DataSource", "DBFBusername", rec.DBFBusername);
        ini.set("DataSource", "DBFBpwd", rec.DBFBpwd);
        ini.set("DataSource", "DBFBrole", rec.DBFBrole);
    };
    if (kind == SettingsKindClient) {
        connection();
    } else {
        ini.set("Other", "Logfile", rec.Logfile);
        ini.setFlag("Other", "DefSetDeliveryReport", rec.DefSetDeliveryReport);
        ini.setFlag("Other", "DefSetDeliveryReportUse", rec.DefSetDeliveryReportUse);
        ini.set("Other", "ATlog", rec.ATlog);
        ini.setInt("Other", "myGMT", rec.myGMT);
        ini.set("DataSource", "FileStoreDirectory", rec.FileStoreDirectory);
        ini.setFlag("DataSource", "FileStoreDirectoryUse", rec.FileStoreDirectoryUse);
        ini.setFlag("DataSource", "DBFirebirdUse", rec.DBFirebirdUse);
        connection();
    }
    return ini.save(error);
}

} // namespace tlvx
