#pragma once
// Client import from a text file: one client per line, fields separated by ";" (no quoting).
// The whole file is written in one transaction; any failure leaves nothing of it behind.
#include "core/settings.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace tlvx {

namespace import_text {
inline const QString needField = QStringLiteral("Вам необходимо выбрать\r\nхотя бы 2 поля для загрузки из файла!");
inline const QString needGroup = QStringLiteral("Вам необходимо выбрать\r\nхотя бы 1 группу!");
inline const QString notSaved = QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД!");
inline const QString cancelled = QStringLiteral("Загрузка прервана, ни один клиент из файла не сохранен.");
inline const QString fileGone = QStringLiteral("Файл не найден или не читается.");
} // namespace import_text

// The ten target fields in the dialog's order.
enum ImportField { ImpNF, ImpNL, ImpNM, ImpMPHONE, ImpPERS, ImpNDEF, ImpEMAIL, ImpWWW, ImpPOL, ImpDTDAYROJD, ImportFieldCount };
using ImportValues = std::array<QString, ImportFieldCount>;

struct ImportFieldSource {
    bool fromFile = false; // the row's tick box
    int column = 0;        // position in the line, 0 = first field
    QString defaultValue;  // used when not from the file, or the line lacks the column
};

struct ImportOptions {
    std::array<ImportFieldSource, ImportFieldCount> fields;
    QList<qint64> groupIds;    // every loaded client joins these groups
    bool allowMailings = true; // FLGNOTMASS 0 when true
    bool skipFirst = false;    // the first non-empty line is not imported
    bool markerOnly = false;   // find new rows by the SEL marker alone (the fallback path)
};

enum class ImportEncoding { Win1251, Utf8, Utf8Bom };

// The file's non-empty lines, trimmed, decoded. UTF-8 (with or without its byte-order mark) is
// recognised; everything else is read as Windows-1251.
struct ImportFileText {
    QStringList lines;
    ImportEncoding encoding = ImportEncoding::Win1251;
};
bool ReadImportFile(const QString &path, ImportFileText &out);
ImportEncoding DetectImportEncoding(const QByteArray &bytes);
// Words for the dialog: empty for Windows-1251.
QString ImportEncodingNote(ImportEncoding encoding);

// Fields of a line split at every ";", each trimmed.
QStringList SplitImportLine(const QString &line);
// The captions of the column drop-downs: the first line's fields, an empty last field left out.
QStringList ImportColumnCaptions(const QString &firstLine);

// The ten values of one line, taken and cleaned as the import writes them.
ImportValues CleanImportValues(const QStringList &fields, const ImportOptions &options, const QDate &today);
// A birthday "dd.mm.yyyy" stays; anything else becomes today's day and month in 1901.
QString ImportBirthday(const QString &value, const QDate &today);

struct ImportResult {
    int count = 0;      // non-empty lines read, a skipped first line included
    int imported = 0;   // clients written
    int failedLine = 0; // number of the non-empty line that failed, 0 when none
    bool cancelled = false;
};

// Loads the file in one short write transaction on an own connection. progress(done, total) is
// called after each line from the calling thread; cancelRequested() is asked between lines.
// On failure nothing is stored and errorText tells why (the connect routine's text, or notSaved).
bool ImportClients(const main_settings_rec_type &settings, const QString &path, const ImportOptions &options,
                   const std::function<void(int, int)> &progress, const std::function<bool()> &cancelRequested,
                   ImportResult &result, QString &errorText);

} // namespace tlvx
