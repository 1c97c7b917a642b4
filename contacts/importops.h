#pragma once
// Client import from a file: one client per record (a line of delimited text, a row of the
// first sheet, a vCard; contacts/importread.h). The whole file is written in one transaction; any
// failure leaves nothing of it behind.
#include "contacts/clientdups.h"
#include "contacts/importread.h"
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
inline const QString notText = QStringLiteral("Это не текстовый файл: %1 в строке %2. Загружаются только текстовые файлы "
                                              "(Windows-1251 или UTF-8), ни один клиент не сохранен.");
inline const QString utf16 = QStringLiteral("Файл в кодировке UTF-16: сохраните его в кодировке Windows-1251 или UTF-8 "
                                            "и загрузите снова. Ни один клиент не сохранен.");
// Followed by the character's own message (core/win1251.h).
inline const QString badChar = QStringLiteral("Ошибка! Информация не сохранена.");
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
    QDate today;               // for the birthday rule; null: the current date
    // A client whose number is already in the directory, or earlier in the file.
    DuplicatePolicy duplicates = DuplicatePolicy::Skip;
    // How long another import into the same directory is waited for.
    int lockWaitMs = 10 * 60 * 1000;
    ImportReadSettings read;   // how a text file is cut into fields
};

// The file's non-empty lines, trimmed, decoded. UTF-8 (with or without its byte-order mark) is
// recognised; everything else is read as Windows-1251. A file holding NUL bytes or control
// characters other than tab, CR, LF, form feed and end-of-file mark is not text: reading stops
// there and refusal says why.
struct ImportFileText {
    QStringList lines;
    QList<int> lineNumbers; // each line's number in the file, blank lines counted
    QList<bool> cut;        // the line was longer than the byte limit and is cut
    int total = 0;          // non-empty lines of the whole file (up to a refusal)
    ImportEncoding encoding = ImportEncoding::Win1251;
    QString refusal;
};
struct ImportReadLimits {
    int lines = -1;          // lines kept (all are counted); -1: every line
    qsizetype lineBytes = -1; // bytes kept of each line; -1: the whole line
};
// False only when the file cannot be opened or read.
bool ReadImportFile(const QString &path, ImportFileText &out, const ImportReadLimits &limits = {});

// What the dialog shows of a file: its first lines cut for the screen (a text file's lines as
// they stand, other kinds' records joined), the first records split as they will load, and the
// column captions, read in bounded memory however long the lines are; the whole file is scanned
// once for the total (non-empty lines of a text file, records of the others) and the text check.
inline constexpr int kImportPreviewLines = 15;
struct ImportPreview {
    QStringList lines;
    QList<QStringList> records;
    QStringList captions;
    int total = 0;
    ImportKind kind = ImportKind::Text;
    ImportEncoding encoding = ImportEncoding::Win1251;
    QChar separator = QLatin1Char(';');
    bool header = false;               // the first record names the columns
    std::array<int, 10> headerColumns; // the column each field is named in, -1: none
    QString refusal;
};
bool ReadImportPreview(const QString &path, ImportPreview &out, const ImportReadSettings &settings = {});
// Words for the dialog: empty for Windows-1251.
QString ImportEncodingNote(ImportEncoding encoding);

// Fields of a line cut at ";" as a spreadsheet writes it (SplitImportRecord), each trimmed.
QStringList SplitImportLine(const QString &line);
// The captions of the column drop-downs: the first line's fields, an empty last field left out.
QStringList ImportColumnCaptions(const QString &firstLine);

// What is wrong with one line's values.
struct ImportLineIssues {
    QString refusal;        // the line is not loaded: its number is none (the reason in words)
    QString birthdayGiven;  // a birthday the rule replaced (non-empty values only)
    bool birthdayReplaced = false; // the stored birthday is the rule's, not the one given
    std::array<bool, ImportFieldCount> fromLine{}; // the value is the line's own, not a default
};
// The ten values of one line, taken and cleaned as the import writes them; control characters
// inside a value become blanks. The phone becomes its stored form (core/phonenumber.h); one that
// is no number stays as written and issues->refusal says why.
ImportValues CleanImportValues(const QStringList &fields, const ImportOptions &options, const QDate &today,
                               ImportLineIssues *issues = nullptr);
// A birthday "dd.mm.yyyy" that is a real date stays; anything else (another form, or a date that
// does not exist such as 31.02.1990) becomes today's day and month in 1901 (on 29 February the
// 28th: 1901 has no 29 February).
QString ImportBirthday(const QString &value, const QDate &today);

// Lines packed into one execute at most (fewer when they are long).
inline constexpr int kImportBlockLines = 1000;

// A line the summary names: its number in the file and what happened to it.
struct ImportLineNote {
    int lineNo = 0;
    QString text;
};

struct ImportResult {
    int count = 0;      // records read (non-empty lines of a text file), a skipped first one included
    int imported = 0;   // clients written (new)
    int updated = 0;    // clients already there that took the line's values
    int skipped = 0;    // lines not loaded because their number is there or earlier in the file
    QList<ImportLineNote> refused;           // lines not loaded, with the reason
    QList<ImportLineNote> birthdaysReplaced; // loaded, the birthday given replaced by the rule
    int failedLine = 0; // line number in the file (blank lines counted) of the line that failed, 0 when none
    bool cancelled = false;
    bool connectionLost = false; // the connection failed under the load (no line is to blame)
};
// The summary in words: loaded, updated, skipped and refused lines, then the refused lines
// and the replaced birthdays, at most maxListed of each.
QString ImportSummaryText(const ImportResult &result, int maxListed = 20);

// Loads the file in one short write transaction on an own connection. progress(done, total) is
// called for each line once it is written, from the calling thread; cancelRequested() is asked
// between lines. The file is read a line at a time (memory stays bounded); after the first
// client, whose insert shows whether the server returns new keys, up to kImportBlockLines
// clients go in one execute with their group links (fewer when the lines are long).
// Lines whose number is none are left out and listed; a number already in the directory or
// earlier in the file is handled as options.duplicates says. The directory is taken for the
// whole load (BeginLockedImport), so two imports of one file at once load each client once.
// On failure nothing is stored and errorText tells why (the connect routine's text, notSaved, a
// file that is not text, or a character Windows-1251 cannot hold, named before anything is written,
// or duplicate_text::directoryBusy).
bool ImportClients(const main_settings_rec_type &settings, const QString &path, const ImportOptions &options,
                   const std::function<void(int, int)> &progress, const std::function<bool()> &cancelRequested,
                   ImportResult &result, QString &errorText);

} // namespace tlvx
