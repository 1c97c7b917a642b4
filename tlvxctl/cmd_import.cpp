// import: the client import dialog's load, from a file named on the command line.
#include "contacts/importops.h"
#include "core/connection.h"
#include "core/dbcall.h"
#include "tlvxctl/ctl.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <unistd.h>

namespace tlvx::ctl {

namespace {

// The field names of --columns and --default, in the dialog's order.
const QStringList &fieldNames()
{
    // fieldOf returns an index into this list, and that index is used directly in options.fields
    // and in the Imp* constants. The list therefore follows the same order as those fields.
    static const QStringList names{QStringLiteral("NF"),   QStringLiteral("NL"),    QStringLiteral("NM"),
                                   QStringLiteral("MPHONE"), QStringLiteral("PERS"), QStringLiteral("NDEF"),
                                   QStringLiteral("EMAIL"), QStringLiteral("WWW"),   QStringLiteral("POL"),
                                   QStringLiteral("DTDAYROJD")};
    return names;
}

int fieldOf(const QString &name)
{
    // The name is trimmed and upper-cased, so " nl " matches NL.
    const int i = int(fieldNames().indexOf(name.trimmed().toUpper()));
    if (i < 0)
        usageError(QStringLiteral("Неизвестное поле: \"%1\" (поля: %2).").arg(name, fieldNames().join(QStringLiteral(", "))));
    return i;
}

} // namespace

// The order of steps is: column mapping (from the file's header or from --columns), then defaults
// and input checks, then group lookup, and finally one database write.
int runImport(Context &ctx, const QStringList &args)
{
    const Usage usage{
        QStringLiteral("import ФАЙЛ --group ГРУППА [--columns ПОЛЯ] [параметры]"),
        QStringLiteral(
            "Загружает клиентов одной транзакцией: весь файл или, при любой ошибке, ничего. Файл - текст с\n"
            "разделителем (Windows-1251 или UTF-8; поле в кавычках может содержать разделитель, \"\" и переводы\n"
            "строк, как пишут таблицы), первый лист .xlsx или .ods, или контакты vCard (.vcf). Правила очистки -\n"
            "как в окне \"Загрузка списка клиентов из файла\": номер, записанный как угодно (+7 (913) 123-45-67,\n"
            "8 913 123 45 67), хранится как 79131234567; строка, где номер - не номер (буквы, мало или много\n"
            "цифр), не загружается и называется в итоге. Клиент, чей номер уже есть в справочнике или выше в\n"
            "файле, по умолчанию пропускается (--duplicates skip), update - обновляет его данные, add -\n"
            "добавляет все равно. --columns называет поле БД для каждого столбца файла по порядку, пустое место\n"
            "или \"-\" пропускает столбец: --columns NL,NF,-,MPHONE. Поля: NF, NL, NM, MPHONE, PERS, NDEF, EMAIL,\n"
            "WWW, POL, DTDAYROJD. Без --columns столбцы берутся из строки заголовка (\"Фамилия\", \"Имя\",\n"
            "\"Телефон\", \"Дата рождения\", ...), которая тогда не загружается; у vCard - фамилия, имя, отчество,\n"
            "мобильный номер, e-mail и день рождения. Поля не из файла получают значения по умолчанию\n"
            "(--default ПОЛЕ=ЗНАЧЕНИЕ; POL - \"М\", DTDAYROJD - 20.03.1901). ГРУППА - ID или путь от верхней\n"
            "группы (\"Все/Друзья\"); --group можно повторить."),
        {QCommandLineOption(QStringList{QStringLiteral("group")}, QStringLiteral("группа, куда поместить клиентов"),
                            QStringLiteral("ID|путь")),
         QCommandLineOption(QStringList{QStringLiteral("columns")}, QStringLiteral("поля БД столбцов файла, через запятую"),
                            QStringLiteral("поля")),
         QCommandLineOption(QStringList{QStringLiteral("default")}, QStringLiteral("значение поля не из файла"),
                            QStringLiteral("ПОЛЕ=ЗНАЧЕНИЕ")),
         QCommandLineOption(QStringList{QStringLiteral("separator")},
                            QStringLiteral("разделитель полей текстового файла: \";\", \",\", tab или auto (по умолчанию:\n"
                                           "\";\", а без него в первых строках - табуляция или запятая)"),
                            QStringLiteral("знак")),
         QCommandLineOption(QStringList{QStringLiteral("skip-first")},
                            QStringLiteral("пропустить первую строчку файла (названия столбцов)")),
         QCommandLineOption(QStringList{QStringLiteral("no-mailings")},
                            QStringLiteral("не разрешать этим клиентам получать рассылки")),
         QCommandLineOption(QStringList{QStringLiteral("duplicates")},
                            QStringLiteral("клиенты с номером, который уже есть: skip (по умолчанию), update, add"),
                            QStringLiteral("skip|update|add"))},
        1, 1};
    Parsed p;
    parseCommand(p, usage, args, 1);
    const QString path = p.positional.at(0);

    ImportOptions options;
    // These two defaults are set before --default is read, so the user can override them.
    options.fields[ImpPOL].defaultValue = QStringLiteral("М");
    options.fields[ImpDTDAYROJD].defaultValue = QStringLiteral("20.03.1901");
    const QString sep = p.value(QStringLiteral("separator")).trimmed();
    // A tab may be written as "tab", as the two characters "\t" or as a real tab. An empty value
    // or "auto" leaves the read options to detect the separator.
    if (sep == QLatin1String("tab") || sep == QLatin1String("\\t") || sep == QLatin1String("\t"))
        options.read.separator = QLatin1Char('\t');
    else if (sep == QLatin1String(";") || sep == QLatin1String(","))
        options.read.separator = sep.front();
    else if (!sep.isEmpty() && sep != QLatin1String("auto"))
        usageError(QStringLiteral("--separator: \";\", \",\", tab или auto, а не \"%1\".").arg(sep));
    // split keeps empty entries, so each entry's position stays its column number: in NL,,MPHONE,
    // MPHONE is column 2.
    const QStringList columns = p.isSet(QStringLiteral("columns")) ? p.value(QStringLiteral("columns")).split(QLatin1Char(','))
                                                                    : QStringList();
    bool anyFromFile = false;
    bool headerSkipped = false;
    // Without --columns, the preview decides the mapping. For each field, headerColumns holds a
    // column number, or -1 for a field the file does not name.
    if (!p.isSet(QStringLiteral("columns")) && QFileInfo(path).isFile()) {
        // The file names its own columns: a header row, or a phone book's fields.
        ImportPreview preview;
        if (ReadImportPreview(path, preview, options.read) && preview.refusal.isEmpty()
            && (preview.header || preview.kind == ImportKind::VCard)) {
            for (int field = 0; field < ImportFieldCount; ++field) {
                if (preview.headerColumns.at(field) < 0)
                    continue;
                options.fields[field].fromFile = true;
                options.fields[field].column = preview.headerColumns.at(field);
                anyFromFile = true;
            }
            headerSkipped = preview.header;
            // The separator the preview found is kept, so the full read splits lines exactly as
            // the header was split.
            options.read.separator = preview.separator;
        }
    }
    // Example: NL,NF,-,MPHONE maps NL to column 0, NF to 1 and MPHONE to 3. A field named twice is
    // rejected, because the header path above never runs when --columns is set.
    for (int column = 0; column < columns.size(); ++column) {
        const QString name = columns.at(column).trimmed();
        if (name.isEmpty() || name == QLatin1String("-"))
            continue;
        const int field = fieldOf(name);
        if (options.fields[field].fromFile)
            usageError(QStringLiteral("Поле %1 названо в --columns дважды.").arg(fieldNames().at(field)));
        options.fields[field].fromFile = true;
        options.fields[field].column = column;
        anyFromFile = true;
    }
    for (const QString &d : p.values(QStringLiteral("default"))) {
        // eq is -1 when there is no "=" and 0 when the name is empty, and both are rejected. The
        // value after the first "=" may be empty. A repeated field takes its last value.
        const qsizetype eq = d.indexOf(QLatin1Char('='));
        if (eq <= 0)
            usageError(QStringLiteral("--default: нужно ПОЛЕ=ЗНАЧЕНИЕ, а не \"%1\".").arg(d));
        options.fields[fieldOf(d.left(eq))].defaultValue = d.mid(eq + 1);
    }
    // Every default is checked, the two preset ones included.
    for (const ImportFieldSource &f : options.fields)
        requireWin1251(f.defaultValue, QStringLiteral("--default"));
    if (!anyFromFile)
        refuse(p.isSet(QStringLiteral("columns"))
                   ? import_text::needField
                   : QStringLiteral("Не задан --columns, а первая строка файла не называет столбцы (\"Фамилия\", "
                                    "\"Имя\", \"Телефон\", ...)."));
    const QStringList groupSpecs = p.values(QStringLiteral("group"));
    if (groupSpecs.isEmpty())
        refuse(import_text::needGroup);
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        refuse(import_text::fileGone + QStringLiteral(" ") + path);
    // What the file is, before the server is asked: not text, or nothing in it, is the input's
    // fault (an empty export from another system must not pass for a load of nothing).
    ImportFileText file;
    // The file is read once to find its total number of lines. With --skip-first, a file of one
    // line holds only the header, so it counts as empty.
    if (!ReadImportFile(path, file, {0, -1}))
        refuse(import_text::fileGone + QStringLiteral(" ") + path);
    if (!file.refusal.isEmpty())
        refuse(file.refusal);
    if (file.total == 0 || (file.total == 1 && p.isSet(QStringLiteral("skip-first"))))
        refuse(QStringLiteral("Файл пуст: в нем нет ни одной строки с клиентом, ничего не загружено. %1").arg(path));
    // Groups are resolved only after the file has passed all local checks.
    for (const QString &g : groupSpecs)
        options.groupIds << resolveGroup(ctx, g);
    options.allowMailings = !p.isSet(QStringLiteral("no-mailings"));
    // A detected header is skipped even without --skip-first.
    options.skipFirst = headerSkipped || p.isSet(QStringLiteral("skip-first"));
    if (p.isSet(QStringLiteral("duplicates")) &&
        !ParseDuplicatePolicy(p.value(QStringLiteral("duplicates")), options.duplicates))
        usageError(QStringLiteral("--duplicates: skip, update или add, а не \"%1\".").arg(p.value(QStringLiteral("duplicates"))));

    // Progress only for a person watching: cron and pipes get the summary alone.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QElapsedTimer sinceShown;
    sinceShown.start();
    // The progress line is redrawn at most every 200 ms, but the final call (done == total) is
    // always shown. "\r" overwrites the same line.
    auto progress = [&](int done, int total) {
        if (!terminal || (done < total && sinceShown.elapsed() < 200))
            return;
        sinceShown.restart();
        std::fprintf(stderr, "\r%d / %d", done, total);
        std::fflush(stderr);
    };
    // Polls the cancel request of the current database call; when there is no call, nothing counts
    // as cancelled.
    auto cancelled = [] {
        fb::CallCancel *c = CurrentDbCallCancel();
        return c && c->requested();
    };
    const main_settings_rec_type settings = ctx.settings();
    ImportResult result;
    QString error;
    int written = 0;
    // Remembers the last count reported, which is printed if the commit's answer never arrives.
    auto counted = [&](int done, int total) {
        written = done;
        progress(done, total);
    };
    bool ok = false;
    // ok is set inside the write, and answered tells whether the commit's answer came back.
    const bool answered = runDbWrite([&] { ok = ImportClients(settings, path, options, counted, cancelled, result, error); });
    // Ends the progress line before any further output.
    if (terminal)
        std::fprintf(stderr, "\n");
    if (!answered) {
        // The commit's answer was lost and the check found the clients stored (said above).
        printOut(QStringLiteral("Загружено строк файла: %1").arg(written));
        return ExitDone;
    }
    // A cancellation is handled first. A failure tied to a file line is then refused as bad input.
    // Anything else is reported as a database failure, with the connection-lost text added when
    // the connection dropped.
    if (!ok) {
        if (result.cancelled)
            stopIfSignalled();
        // A line the server refused (or a character it cannot take) is bad input, named by its
        // line; a connection that went away under the load is not.
        if (result.failedLine > 0)
            refuse(error + QStringLiteral("\r\nСтрока файла: %1").arg(result.failedLine));
        databaseFailure(result.connectionLost ? error + QStringLiteral("\r\n") + failure_text::connectionLost : error);
    }
    // The counts on standard output, the lines left out on standard error.
    const QStringList summary = ImportSummaryText(result).split(QStringLiteral("\r\n"));
    printOut(summary.first() + QStringLiteral(", непустых строк в файле: %1").arg(result.count));
    if (summary.size() > 1)
        printErr(summary.mid(1).join(QLatin1Char('\n')));
    return ExitDone;
}

} // namespace tlvx::ctl
