#include "core/settings.h"

#include "core/win1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace tlvx {

main_settings_rec_type MainSettings;

QString ProgramFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString Trimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

bool FlagFromText(const QString &text) { return Trimmed(text) == QLatin1String("1"); }

bool ParseId(const QString &text, qint64 &id)
{
    bool ok = false;
    id = Trimmed(text).toLongLong(&ok);
    return ok;
}

QString DerivedDatabasePath(const QString &folder, const QString &programWord)
{
    QString path = folder;
    path.replace(programWord, QStringLiteral("db"), Qt::CaseInsensitive);
    return path + QStringLiteral("smserv.fdb");
}

namespace {

class IniFile {
public:
    explicit IniFile(const QString &path)
        : m_path(path)
    {
        m_ini.SetUnicode(false);
        m_ini.SetMultiKey(false);
        m_ini.SetSpaces(false);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            m_ini.LoadData(data.constData(), size_t(data.size()));
        }
    }

    // Values are trimmed as they are read; a missing key gives the default.
    QString text(const char *section, const char *key, const QString &def) const
    {
        const char *v = m_ini.GetValue(section, key, nullptr);
        if (!v)
            return def;
        return Trimmed(fromWin1251(QByteArray(v)));
    }
    QString raw(const char *section, const char *key, const QString &def) const
    {
        const char *v = m_ini.GetValue(section, key, nullptr);
        return v ? fromWin1251(QByteArray(v)) : def;
    }
    bool flag(const char *section, const char *key, bool def) const
    {
        return FlagFromText(text(section, key, def ? QStringLiteral("1") : QStringLiteral("0")));
    }

    void set(const char *section, const char *key, const QString &value)
    {
        QByteArray bytes;
        if (!tryToWin1251(value, &bytes))
            bytes = value.toLatin1(); // unreachable for values typed into the settings tab
        m_ini.SetValue(section, key, bytes.constData());
    }
    void setFlag(const char *section, const char *key, bool v) { set(section, key, v ? QStringLiteral("1") : QStringLiteral("0")); }
    void setInt(const char *section, const char *key, qint32 v) { set(section, key, QString::number(v)); }

    bool save() const
    {
        std::string out;
        if (m_ini.Save(out, false) < 0)
            return false;
        QByteArray bytes = QByteArray::fromStdString(out);
        bytes.replace("\r\n", "\n");
        bytes.replace("\n", "\r\n");
        QSaveFile f(m_path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (f.write(bytes) != bytes.size())
            return false;
        if (!f.commit())
            return false;
        // QSaveFile keeps the old file's permissions; the password must not stay readable by others.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

private:
    QString m_path;
    CSimpleIniA m_ini;
};

QString ensureFolder(const QString &folder, const QString &fallback)
{
    QDir d(folder);
    if (d.exists() || QDir().mkpath(folder))
        return folder;
    return fallback;
}

} // namespace

bool ReadSettingsFile(const QString &folder, const QString &fileName, main_settings_rec_type &rec, int kind)
{
    const IniFile ini(folder + fileName);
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
    const int sent = ini.text("Stat", "StatSendSMSAll", QStringLiteral("0")).toInt(&ok);
    if (!ok)
        return false;
    const int read = ini.text("Stat", "StatReadSMSAll", QStringLiteral("0")).toInt(&ok);
    if (!ok)
        return false;
    rec.StatSendSMSAll = sent;
    rec.StatReadSMSAll = read;
    rec.TempDirectory = ensureFolder(folder + QStringLiteral("tmp/"), folder);
    return true;
}

bool WriteSettingsFile(const QString &folder, const QString &fileName, const main_settings_rec_type &rec, int kind)
{
    IniFile ini(folder + fileName);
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
    return ini.save();
}

} // namespace tlvx
