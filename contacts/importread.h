#pragma once
// The files a client list comes in, turned into records of fields: delimited text as
// spreadsheets write it, the first sheet of .xlsx and .ods, and vCard phone books. Each record
// keeps the file's own line (or row) number for messages. The import and its preview read every
// kind through here, so the rules of what a field is live in one place.
#include <QChar>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace tlvx {

enum class ImportKind { Text, Xlsx, Ods, VCard };

enum class ImportEncoding { Win1251, Utf8, Utf8Bom };

namespace import_read_text {
inline const QString openQuote = QStringLiteral("Кавычка, открытая в строке %1, не закрыта до конца файла. "
                                                "Ни один клиент не сохранен.");
inline const QString notSpreadsheet = QStringLiteral("Файл не читается как таблица %1: %2. Ни один клиент не сохранен.");
inline const QString noSheet = QStringLiteral("в файле нет ни одного листа");
} // namespace import_read_text

// How a text file is cut into fields; other kinds ignore it.
struct ImportReadSettings {
    QChar separator; // ';', ',' or '\t'; null: found from the file's first lines
};

// One client's fields and where it starts in the file: the line of a text file or a vCard's
// BEGIN, the row of a sheet.
struct ImportRecord {
    QStringList fields;
    int lineNo = 0;
};

// What is known of a file before its records are read.
struct ImportSourceInfo {
    ImportKind kind = ImportKind::Text;
    ImportEncoding encoding = ImportEncoding::Win1251; // text files
    QChar separator = QLatin1Char(';');                 // text files: the one in use
    QString refusal;                                    // why the file cannot be loaded
};

// The kind by the file's first bytes (zip: .xlsx or .ods by what it holds; "BEGIN:VCARD"),
// else text.
ImportKind ImportKindOf(const QString &path);

// Looks the file over: its kind, and for text its encoding, whether it is text at all and the
// separator. False only when the file cannot be opened or read.
bool ProbeImportFile(const QString &path, const ImportReadSettings &settings, ImportSourceInfo &info);

// The separator of delimited text from its first lines (without their line ends), counted
// outside quotes: ";" when every record holds one, so the files that loaded before load the
// same; else a tab in every record; else "," as many times in every record (spreadsheets write
// every column); else ";" or a tab wherever one stands; else ";".
QChar DetectImportSeparator(const QStringList &firstLines);

// Fields of one record of delimited text. A field that begins with a quote runs to its closing
// quote, "" inside it is one quote, and the separator and line breaks inside are data; a field
// without quotes is cut at the separator as always. Every field is trimmed.
QStringList SplitImportRecord(const QString &record, QChar separator);

// Records of the file in order, empty ones left out; fn returns false to stop. maxFieldChars
// (-1: no limit) cuts long fields for a preview. False when the file cannot be read as its kind
// (error tells why in Russian, with the line where there is one).
bool ForEachImportRecord(const QString &path, const ImportSourceInfo &info,
                         const std::function<bool(const ImportRecord &)> &fn, QString &error,
                         qsizetype maxFieldChars = -1);

// A header row: the column of each of the import's ten fields it names (-1: none), found by the
// captions people and programs write ("Фамилия", "Телефон", "Дата рождения", "E-mail", ...).
// A row is a header when it names two fields, or names one and holds nothing else.
std::array<int, 10> ImportHeaderColumns(const QStringList &fields, bool *isHeader = nullptr);

// The columns a vCard gives, in order.
QStringList VCardColumns();

} // namespace tlvx
