// What webnotify makes of its arguments and settings before anything goes on the wire.
#include "notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace webnotify;

namespace {
// Copies with an explicit length, so zero bytes and invalid UTF-8 in the test data reach the code
// under test unchanged.
std::string bytes(const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); }
// The reverse of bytes: it also uses the explicit length, so a result holding zero bytes or raw
// Windows-1251 bytes compares byte for byte with the expected column.
QByteArray qbytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }
} // namespace

// Each *_data slot fills a table, and Qt Test runs the slot of the same name once for each row,
// fetching the columns with QFETCH.
class TstWebnotifyValues : public QObject {
    Q_OBJECT
private slots:
    void encoding_data();
    void encoding();
    void requestUrl_data();
    void requestUrl();
    void settingsPath_data();
    void settingsPath();
    void siteSettings_data();
    void siteSettings();
    void settingsLookup_data();
    void settingsLookup();
};

// Command-line text (UTF-8) as it ends up in the query.
void TstWebnotifyValues::encoding_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("expected");

    // Only ASCII letters, digits and "_" pass through as they are (next row). A blank becomes "+",
    // and every other byte, the point included, becomes "%" and two upper-case hex digits: "1.5"
    // gives "1%2E5".
    QTest::newRow("blank, digits, point") << QByteArray("Hello world 1.5") << QByteArray("Hello+world+1%2E5");
    QTest::newRow("kept as they are")
        << QByteArray("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_")
        << QByteArray("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_");
    QTest::newRow("marks other encoders keep") << QByteArray("-.~*'()!") << QByteArray("%2D%2E%7E%2A%27%28%29%21");
    QTest::newRow("query syntax") << QByteArray("a&b=c+d%e?f#g/h") << QByteArray("a%26b%3Dc%2Bd%25e%3Ff%23g%2Fh");
    QTest::newRow("control characters") << QByteArray("\t\r\n\x7f") << QByteArray("%09%0D%0A%7F");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    // Each Cyrillic character maps to a single Windows-1251 byte, which is then escaped. "Привет
    // мир" therefore gives six escaped bytes, a "+", and three escaped bytes.
    QTest::newRow("Cyrillic capital A") << QByteArray("А") << QByteArray("%C0");
    QTest::newRow("greeting") << QByteArray("Привет мир") << QByteArray("%CF%F0%E8%E2%E5%F2+%EC%E8%F0");
    QTest::newRow("yo, ya, numero sign") << QByteArray("ЁёЯя№") << QByteArray("%A8%B8%DF%FF%B9");
    QTest::newRow("euro, dashes, guillemets") << QByteArray("€–—«»") << QByteArray("%88%96%97%AB%BB");
    QTest::newRow("Ukrainian letters") << QByteArray("ЇїІіЄєҐґ") << QByteArray("%AF%BF%B2%B3%AA%BA%A5%B4");
    // Characters without a Windows-1251 form and broken UTF-8: one "?" each, the rest kept.
    QTest::newRow("CJK") << QByteArray("a日b") << QByteArray("a%3Fb");
    QTest::newRow("Latin with umlaut") << QByteArray("Mädchen") << QByteArray("M%3Fdchen");
    QTest::newRow("outside the BMP") << QByteArray("x😀y") << QByteArray("x%3Fy");
    // A byte that starts no valid UTF-8 sequence becomes one "?", and "?" is then escaped as %3F.
    // Decoding goes on with the next byte, as the last row shows with "\xffМир".
    QTest::newRow("invalid byte") << QByteArray("a\xff" "b") << QByteArray("a%3Fb");
    QTest::newRow("stray continuation byte") << QByteArray("\x80z") << QByteArray("%3Fz");
    QTest::newRow("cut off at the end") << QByteArray("ab\xd0") << QByteArray("ab%3F");
    QTest::newRow("Cyrillic after a bad byte") << QByteArray("\xffМир") << QByteArray("%3F%CC%E8%F0");
}

void TstWebnotifyValues::encoding()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, expected);
    // The two steps are checked as a pair in this order: first the conversion from UTF-8 to
    // Windows-1251, then the escaping of the converted bytes.
    QCOMPARE(qbytes(encodeValue(toWindows1251(bytes(utf8)))), expected);
}

void TstWebnotifyValues::requestUrl_data()
{
    QTest::addColumn<QByteArray>("siteadr");
    QTest::addColumn<QByteArray>("adrscript");
    QTest::addColumn<QByteArrayList>("args");
    // An empty expected value can mean "no request", because every URL that is built starts with
    // the site address and a "/".
    QTest::addColumn<QByteArray>("expected"); // empty: no request at all

    const QByteArrayList example{"N=79131234567", "DS=01.02.2024", "TS=Привет мир"};
    const QByteArray exampleQuery = "?a1=79131234567&a2=01%2E02%2E2024&a3=%CF%F0%E8%E2%E5%F2+%EC%E8%F0";

    QTest::newRow("example") << QByteArray("example") << QByteArray("in.php") << example
                             << "http://example/in.php" + exampleQuery;
    // The name before "=" must equal N, DS or TS in any case; "NUM" and "TSX" do not count.
    // Entries with no "=" or an empty name are dropped. A later entry replaces an earlier one, so
    // N=1 followed by N=5 sends a1=5. N fills a1, DS fills a2 and TS fills a3.
    QTest::newRow("prefixes in any case, last one wins, others ignored")
        << QByteArray("h") << QByteArray("s")
        << QByteArrayList{"n=1", "NUM=5", "Ds=x", "N=5", "ts=Hi", "X=1", "TSX=2", "N", "DS", "=TS"}
        << QByteArray("http://h/s?a1=5&a2=x&a3=Hi");
    // Only the first "=" splits an entry, and the rest is kept verbatim before escaping: "TS= a=B
    // " sends a3=+a%3DB+.
    QTest::newRow("values keep blanks, case and equals signs")
        << QByteArray("h") << QByteArray("s") << QByteArrayList{"TS= a=B ", "DS=", "N=+7"}
        << QByteArray("http://h/s?a1=%2B7&a2=&a3=+a%3DB+");
    // All three parameters are always sent, each with an empty value when its argument is absent.
    QTest::newRow("no values given") << QByteArray("h") << QByteArray("s") << QByteArrayList{"other"}
                                     << QByteArray("http://h/s?a1=&a2=&a3=");
    QTest::newRow("scheme already there") << QByteArray("http://h:8080/x") << QByteArray("in.php") << example
                                          << "http://h:8080/x/in.php" + exampleQuery;
    QTest::newRow("http:// anywhere counts") << QByteArray("h/go?to=http://") << QByteArray("s")
                                             << QByteArrayList{} << QByteArray("h/go?to=http:///s?a1=&a2=&a3=");
    QTest::newRow("upper-case scheme is not recognised") << QByteArray("HTTP://h") << QByteArray("s")
                                                         << QByteArrayList{} << QByteArray("http://HTTP://h/s?a1=&a2=&a3=");
    QTest::newRow("https is not http://") << QByteArray("https://h") << QByteArray("s") << QByteArrayList{}
                                          << QByteArray("http://https://h/s?a1=&a2=&a3=");
    QTest::newRow("trailing slash doubled") << QByteArray("h/") << QByteArray("s") << QByteArrayList{}
                                            << QByteArray("http://h//s?a1=&a2=&a3=");
    QTest::newRow("empty site address") << QByteArray("") << QByteArray("s") << QByteArrayList{}
                                        << QByteArray("http:///s?a1=&a2=&a3=");
    // An empty script yields no URL at all, even when the arguments are valid.
    QTest::newRow("no script: nothing to send") << QByteArray("example") << QByteArray("") << example << QByteArray();
}

void TstWebnotifyValues::requestUrl()
{
    QFETCH(QByteArray, siteadr);
    QFETCH(QByteArray, adrscript);
    QFETCH(QByteArrayList, args);
    QFETCH(QByteArray, expected);

    // The views borrow from owned, so owned must stay alive until buildRequestUrl has returned.
    std::vector<std::string> owned;
    for (const QByteArray &a : args)
        owned.push_back(bytes(a));
    const std::vector<std::string_view> views(owned.begin(), owned.end());

    const auto url = buildRequestUrl({bytes(siteadr), bytes(adrscript)}, parseArguments(views));
    if (expected.isEmpty()) {
        // On failure, the message shows the URL that was built unexpectedly.
        QVERIFY2(!url, url ? url->c_str() : "");
    } else {
        QVERIFY(url.has_value());
        QCOMPARE(qbytes(*url), expected);
    }
}

void TstWebnotifyValues::settingsPath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    // Only the part after the last point of the file name is replaced, and ".ini" is appended when
    // there is none. A point in a folder name is left alone.
    QTest::newRow("no extension") << "/opt/sms/webnotify" << "/opt/sms/webnotify.ini";
    QTest::newRow("extension replaced") << "/opt/sms/webnotify.exe" << "/opt/sms/webnotify.ini";
    QTest::newRow("only the last extension") << "/opt/sms/web.notify.bin" << "/opt/sms/web.notify.ini";
    QTest::newRow("point in a folder name") << "/opt/sms.d/webnotify" << "/opt/sms.d/webnotify.ini";
}

void TstWebnotifyValues::settingsPath()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(settingsPathFor(program.toStdString())), expected);
}

void TstWebnotifyValues::siteSettings_data()
{
    QTest::addColumn<QString>("kind"); // "file", "missing" or "directory"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("siteadr");
    QTest::addColumn<QByteArray>("adrscript");

    QTest::newRow("plain") << "file" << QByteArray("[Site]\nsiteadr=example\nadrscript=in.php\n")
                           << QByteArray("example") << QByteArray("in.php");
    // Keys and values are trimmed on both sides of blanks, tabs and CR, and of other control
    // characters (next row). Blanks inside a value are kept.
    QTest::newRow("CR LF, blanks and tabs trimmed")
        << "file" << QByteArray("[Site]\r\n  siteadr =  \t sms.example.org/gw \t\r\nadrscript=\tcgi/in.php \r\n")
        << QByteArray("sms.example.org/gw") << QByteArray("cgi/in.php");
    QTest::newRow("control characters trimmed") << "file" << QByteArray("[Site]\nadrscript=\x01\x02in.php\x1f\x7f\n")
                                                << QByteArray() << QByteArray("in.php");
    QTest::newRow("blanks inside kept") << "file" << QByteArray("[Site]\nadrscript=my script.php\n")
                                        << QByteArray() << QByteArray("my script.php");
    // Section and key names match in any case.
    QTest::newRow("names in any case") << "file" << QByteArray("[SITE]\nSiteAdr=h\nADRSCRIPT=s\n")
                                       << QByteArray("h") << QByteArray("s");
    // Only keys in [Site] are read, and a line starting with ";" is skipped.
    QTest::newRow("other sections and comments ignored")
        << "file" << QByteArray("[Other]\nsiteadr=wrong\n[Site]\n;siteadr=commented\nadrscript=s\n")
        << QByteArray() << QByteArray("s");
    // The value's bytes come back unconverted.
    QTest::newRow("Windows-1251 bytes untouched") << "file" << QByteArray("[Site]\nadrscript=\xEF\xF0\xE8\xE5\xEC.php\n")
                                                  << QByteArray() << QByteArray("\xEF\xF0\xE8\xE5\xEC.php");
    // A UTF-8 signature is skipped, so the section header on the first line still matches.
    QTest::newRow("UTF-8 signature before the section") << "file" << QByteArray("\xEF\xBB\xBF[Site]\r\nsiteadr=h\r\n")
                                                        << QByteArray("h") << QByteArray();
    // An empty file, a missing file and a folder in its place all give empty values instead of
    // failing.
    QTest::newRow("empty file") << "file" << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("missing file") << "missing" << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("a folder in its place") << "directory" << QByteArray() << QByteArray() << QByteArray();
}

void TstWebnotifyValues::siteSettings()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, siteadr);
    QFETCH(QByteArray, adrscript);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("webnotify.ini");
    if (kind == "file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    } else if (kind == "directory") {
        // Makes a folder with the settings file's name, so the path exists but cannot be read as a
        // file.
        QVERIFY(QDir(dir.path()).mkdir("webnotify.ini"));
    }

    const SiteSettings site = readSiteSettings(path.toStdString());
    QCOMPARE(qbytes(site.siteadr), siteadr);
    QCOMPARE(qbytes(site.adrscript), adrscript);
}

// Beside the program, else the user's configuration folder, else /etc: the first file that exists.
void TstWebnotifyValues::settingsLookup_data()
{
    // Every file listed here exists, and every later candidate in the list is also present.
    QTest::addColumn<QStringList>("present"); // files made under the temporary folder
    QTest::addColumn<QString>("xdg");         // "set", "relative" or "unset"
    QTest::addColumn<QString>("expected");
    const QStringList all{"bin/webnotify.ini", "xdg/webnotify/webnotify.ini", "home/.config/webnotify/webnotify.ini",
                          "etc/webnotify.ini"};
    // Each mid(1) row removes the file that would otherwise win, so the next place in the search
    // order has to be found.
    QTest::newRow("beside the program first") << all << "set" << "bin/webnotify.ini";
    QTest::newRow("then XDG_CONFIG_HOME") << all.mid(1) << "set" << "xdg/webnotify/webnotify.ini";
    QTest::newRow("~/.config without XDG_CONFIG_HOME") << all.mid(1) << "unset" << "home/.config/webnotify/webnotify.ini";
    // "xdg" is not an absolute path, so the lookup passes over it to $HOME/.config.
    QTest::newRow("a relative XDG_CONFIG_HOME is ignored") << all.mid(1) << "relative"
                                                          << "home/.config/webnotify/webnotify.ini";
    QTest::newRow("/etc for a service account") << QStringList{"etc/webnotify.ini"} << "set" << "etc/webnotify.ini";
    // When no file exists, the path beside the program is still returned. Reading it then gives
    // empty values, as in the "missing file" row above.
    QTest::newRow("none: the program's own, read as empty") << QStringList{} << "set" << "bin/webnotify.ini";
}

void TstWebnotifyValues::settingsLookup()
{
    QFETCH(QStringList, present);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &f : present) {
        // Only existence matters: mkpath makes the parent folders, and opening for writing creates
        // an empty file.
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(f)).path()));
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // "set" passes the absolute temporary folder, "relative" passes the bare "xdg", and "unset"
    // passes a null pointer below. encodeName gives the bytes that an environment variable would
    // hold.
    const QByteArray xdgValue = xdg == "set" ? QFile::encodeName(dir.filePath("xdg")) : QByteArray("xdg");
    const QByteArray home = QFile::encodeName(dir.filePath("home"));
    // Takes the program path, the XDG_CONFIG_HOME value (null when unset), the HOME value and the
    // folder searched last.
    const std::string found = findSettingsFile(dir.filePath("bin/webnotify").toStdString(),
                                               xdg == "unset" ? nullptr : xdgValue.constData(), home.constData(),
                                               dir.filePath("etc").toStdString());
    QCOMPARE(QString::fromStdString(found), dir.filePath(expected));
}

// No GUI application is needed. The .moc include is required because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TstWebnotifyValues)
#include "tst_webnotify_values.moc"
