// send, export and list: the message editor, the CSV export and the main window's lists.
#include "contacts/clientops.h"
#include "core/columnsizes.h"
#include "core/connection.h"
#include "core/dbcall.h"
#include "core/phonenumber.h"
#include "core/listmodel.h"
#include "core/texttools.h"
#include "mailings/mailinglist.h"
#include "messages/csvexport.h"
#include "messages/messagelists.h"
#include "messages/messageops.h"
#include "tlvxctl/ctl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tlvx::ctl {

// Queues one message to a single number. The number is normalised, the text is taken from the
// argument or standard input, transliterated if asked, trimmed and checked for encoding. The
// message is then written with QueueOutgoingSms; its ID goes to standard output and the result
// text to standard error.
int runSend(Context &ctx, const QStringList &args)
{
    // One or two positional arguments: the number and, optionally, the text.
    const Usage usage{
        QStringLiteral("send НОМЕР [ТЕКСТ | -] [параметры]"),
        QStringLiteral("Ставит одно смс в очередь на отправку, как окно \"Пишем новую СМС\", и печатает ID нового\n"
                       "сообщения. Номер - с кодом страны, как угодно записанный: 79620773779, +7 (962) 077-37-79;\n"
                       "российский можно и без него: 8 962 077 37 79, 9620773779. Хранится как 79620773779.\n"
                       "Текст - аргументом, или со стандартного ввода, когда вместо него \"-\" или ничего."),
        {QCommandLineOption(QStringList{QStringLiteral("at")}, QStringLiteral("запланировать отправку (по умолчанию сейчас)"),
                            QStringLiteral("дд.мм.гггг чч:мм")),
         QCommandLineOption(QStringList{QStringLiteral("latin")}, QStringLiteral("перевести текст в латиницу")),
         QCommandLineOption(QStringList{QStringLiteral("report")}, QStringLiteral("запросить отчет о доставке")),
         QCommandLineOption(QStringList{QStringLiteral("draft")}, QStringLiteral("сохранить черновиком (не отправлять)"))},
        1, 2};
    Parsed p;
    parseCommand(p, usage, args, 1);

    // Checked before normalising, so a blank argument gets the emptyNumber refusal rather than the
    // normaliser's text.
    if (Trimmed(p.positional.at(0)).isEmpty())
        refuse(sms_text::emptyNumber);
    // For example, "+7 (962) 077-37-79" should come out as 79620773779, as the usage states; a
    // failed result is refused with the input quoted.
    const PhoneNumber phone = NormalizePhone(p.positional.at(0));
    if (!phone.ok())
        refuse(PhoneRefusalText(p.positional.at(0), phone) + QStringLiteral(" Нужен номер с кодом страны, например 79620773779."));
    const QString number = phone.number;

    // The text is read from standard input when the second argument is "-" or absent.
    QString text = p.positional.size() > 1 && p.positional.at(1) != QLatin1String("-") ? p.positional.at(1) : readStdin();
    const bool latin = p.isSet(QStringLiteral("latin"));
    // Transliteration comes before trimming and the encoding check, so the checked text is the one
    // sent.
    if (latin)
        text = TranslitText(text);
    text = Trimmed(WithCrLf(text));
    if (text.isEmpty())
        refuse(sms_text::emptyText);
    requireWin1251(text, QStringLiteral("Текст сообщения"));
    // now is taken once and serves both as the default planned time and as timeEnd.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime planned =
        p.isSet(QStringLiteral("at")) ? parseDateTime(p.value(QStringLiteral("at")), QStringLiteral("--at")) : now;

    checkConnection(ctx);
    const main_settings_rec_type settings = ctx.settings();

    OutgoingSms sms;
    sms.number = number;
    sms.text = text;
    // The format code is always the one for the first caption in numberFormatCaptions.
    sms.formatCode = numberFormatCode(numberFormatCaptions().first());
    // The text type is derived from both the final text and the latin flag.
    sms.textType = textTypeCode(text, latin);
    sms.planned = planned;
    sms.timeEnd = now;
    sms.repeatInterval = QStringLiteral("0");
    sms.report = p.isSet(QStringLiteral("report"));
    sms.draft = p.isSet(QStringLiteral("draft"));
    QString error;
    qint64 id = 0;
    // The new row's ID is known before the commit: a lost answer found stored is a success.
    bool queued = false;
    if (!runDbWrite([&] { queued = QueueOutgoingSms(settings, sms, error, &id); })) {
        printOut(QString::number(id));
        return ExitDone;
    }
    if (!queued) {
        // The editor's boxes keep within the queue's columns as the server has them; here the
        // columns are asked only when the server has refused the message (no turn spent before):
        // a value longer is the input's fault, not the database's.
        const FieldSizes sizes =
            db([&] { return TextColumnSizesOrNone(settings, QStringLiteral("SELECT TXTMSG, NOMABON FROM SMSOUTUSER")); });
        // A limit of 0 or less is treated as unknown and skips that check.
        const int numberLimit = sizes.value(QStringLiteral("NOMABON"));
        // The number is checked before the text, so when both are too long only the number is
        // reported. For example, a 16-digit number against a limit of 15 is refused.
        if (numberLimit > 0 && number.size() > numberLimit)
            refuse(QStringLiteral("Номер получателя длиннее, чем принимает БД: %1 цифр, можно не больше %2.")
                       .arg(number.size())
                       .arg(numberLimit));
        const int limit = sizes.value(QStringLiteral("TXTMSG"));
        if (limit > 0 && text.size() > limit)
            refuse(QStringLiteral("Текст сообщения длиннее, чем принимает БД: %1 символов, можно не больше %2.")
                       .arg(text.size())
                       .arg(limit));
        // If neither value is too long, the writer's own error is reported as a database failure.
        databaseFailure(error);
    }
    printOut(QString::number(id));
    printErr(sms_text::queued);
    return ExitDone;
}

namespace {
// The end bound of --to: the whole day, minute or second it names is in the period.
QDateTime periodEndAfter(const QDateTime &to, const QString &text)
{
    switch (text.count(QLatin1Char(':'))) {
    case 0:
        return to.addDays(1);
    case 1:
        return to.addSecs(60);
    default:
        return to.addSecs(1);
    }
}
} // namespace

// Exports sent or received messages for a period to CSV, either into the -o file or, through a
// temporary file, to standard output. The row count goes to standard error.
int runExport(Context &ctx, const QStringList &args)
{
    const Usage usage{
        QStringLiteral("export sent|received --from ДАТА --to ДАТА [-o ФАЙЛ]"),
        QStringLiteral("Выгружает отправленные (sent) или полученные (received) смс за период в csv, байт в байт\n"
                       "как окно \"Экспорт смс\" (Windows-1251, CR LF); без -o - на стандартный вывод.\n"
                       "Если выгрузка не удалась, прежний файл остается как был, а на стандартный вывод не выходит ничего.\n"
                       "ДАТА: дд.мм.гггг чч:мм или дд.мм.гггг; обе границы входят: --to 30.11.2026 - до конца\n"
                       "этого дня, --to \"30.11.2026 18:00\" - до конца этой минуты."),
        {QCommandLineOption(QStringList{QStringLiteral("from")}, QStringLiteral("начало периода"), QStringLiteral("дата")),
         QCommandLineOption(QStringList{QStringLiteral("to")}, QStringLiteral("конец периода"), QStringLiteral("дата")),
         QCommandLineOption(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("файл csv"),
                            QStringLiteral("файл"))},
        1, 1};
    Parsed p;
    parseCommand(p, usage, args, 1);
    const QString what = p.positional.at(0);
    if (what != QLatin1String("sent") && what != QLatin1String("received"))
        usageError(QStringLiteral("Что выгружаем: sent или received, а не \"%1\".").arg(what));
    if (!p.isSet(QStringLiteral("from")) || !p.isSet(QStringLiteral("to")))
        usageError(QStringLiteral("Нужны обе границы периода: --from и --to."));
    const QDateTime from = parseDateTime(p.value(QStringLiteral("from")), QStringLiteral("--from"));
    const QString toText = p.value(QStringLiteral("to"));
    // The colon count is taken from the text as typed, not from the parsed date, so "30.11.2026"
    // and "30.11.2026 00:00" give different ends.
    const ExportPeriod period{from, periodEndAfter(parseDateTime(toText, QStringLiteral("--to")), toText)};
    const CsvExportKind kind = what == QLatin1String("sent") ? CsvExportKind::Sent : CsvExportKind::Received;

    // To standard output only a complete export: it is made in a file first.
    const bool toStdout = !p.isSet(QStringLiteral("output"));
    // Created on every run but used only for standard output; its directory and file are removed
    // when tmp goes out of scope.
    QTemporaryDir tmp;
    const QString path = toStdout ? tmp.filePath(QStringLiteral("export.csv")) : p.value(QStringLiteral("output"));
    // An unusable temporary directory is refused before the database is touched.
    if (toStdout && !tmp.isValid())
        refuse(csv_text::fileError);
    const main_settings_rec_type settings = ctx.settings();
    int rows = 0;
    const CsvExportOutcome outcome = db([&] { return ExportMessagesCsv(settings, kind, period, path, &rows); });
    // A file error names the path; connect and read failures are database failures. Any other
    // outcome counts as success.
    if (outcome == CsvExportOutcome::FileError)
        refuse(csv_text::fileError + QStringLiteral(" ") + path);
    if (outcome == CsvExportOutcome::ConnectFailed)
        databaseFailure(csv_text::connectFailed);
    if (outcome == CsvExportOutcome::ReadFailed)
        databaseFailure(csv_text::readFailed);
    // The file is read back and written out as raw bytes, so its encoding and line endings pass
    // through unchanged, and nothing reaches standard output unless the export succeeded.
    if (toStdout) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            refuse(csv_text::fileError + QStringLiteral(" ") + path);
        writeOut(f.readAll());
    }
    printErr(QStringLiteral("Выгружено смс: %1").arg(rows));
    return ExitDone;
}

namespace {

// Holds three parallel tables: values and texts have one row per row read, each with one entry per
// item of columns, in that order.
struct ListRows {
    QVector<ListColumn> columns;
    QVector<QVector<QVariant>> values; // raw, for JSON
    QVector<QStringList> texts;        // as the grid shows them
};

// Only these three integer types become JSON numbers; every other type, unsigned and floating
// types included, goes out as its shown text.
bool isWholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return true;
    default:
        return false;
    }
}

// Flattens a cell for tab-separated output. The CR LF pair is replaced first so it becomes one
// space, not two. A lone CR is left as it is.
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

// Reads one of the main window's lists through a ListModel, in the window's order and text form,
// and prints it either as tab-separated lines with a header or as a JSON array.
int runList(Context &ctx, const QStringList &args)
{
    const Usage usage{
        QStringLiteral("list outgoing|sent|received|mailings|clients [--limit N] [--json]"),
        QStringLiteral("Печатает строки списка так, как их показывает окно, в том же порядке: по умолчанию столбцы\n"
                       "через табуляцию с заголовком; с --json - массив объектов, ключи - имена столбцов."),
        {QCommandLineOption(QStringList{QStringLiteral("limit")}, QStringLiteral("не больше N строк (0 - все)"),
                            QStringLiteral("N"), QStringLiteral("0")),
         QCommandLineOption(QStringList{QStringLiteral("json")}, QStringLiteral("вывод в JSON")),
         QCommandLineOption(QStringList{QStringLiteral("group")},
                            QStringLiteral("для clients: клиенты одной группы (ID или путь \"Все/Друзья\")"),
                            QStringLiteral("группа"))},
        1, 1};
    Parsed p;
    parseCommand(p, usage, args, 1);
    const QString what = p.positional.at(0);
    bool limitOk = false;
    // The default is "0"; input such as "abc" or "-1" is a usage error.
    const int limit = p.value(QStringLiteral("limit")).toInt(&limitOk);
    if (!limitOk || limit < 0)
        usageError(QStringLiteral("--limit: нужно целое число от 0, а не \"%1\".").arg(p.value(QStringLiteral("limit"))));

    ListDefinition def;
    std::optional<qint64> group;
    // Only clients is set up from its columns alone; the other lists use a full list definition.
    if (what == QLatin1String("outgoing"))
        def = OutgoingListDefinition();
    else if (what == QLatin1String("sent"))
        def = SentListDefinition();
    else if (what == QLatin1String("received"))
        def = ReceivedListDefinition();
    else if (what == QLatin1String("mailings"))
        def = MailingListDefinition();
    else if (what == QLatin1String("clients"))
        def.columns = ClientListColumns();
    else
        usageError(QStringLiteral("Такого списка нет: \"%1\" (outgoing, sent, received, mailings, clients).").arg(what));
    // --group is accepted only with clients, and it is resolved before the list is read.
    if (p.isSet(QStringLiteral("group"))) {
        if (what != QLatin1String("clients"))
            usageError(QStringLiteral("--group есть только у списка clients."));
        group = resolveGroup(ctx, p.value(QStringLiteral("group")));
    }

    const main_settings_rec_type settings = ctx.settings();
    const bool clients = what == QLatin1String("clients");
    const ListRows rows = db([&] {
        DbConnection conn;
        QString error;
        bool opened = false;
        // A failed connection is thrown as ConnectFailed with its error text.
        if (!ConnectDatabase(conn, settings, error, opened))
            throw ConnectFailed(error);
        ListRows out;
        ListModel model;
        // The model uses conn's attachment and is closed, then destroyed, before conn, which was
        // declared first and leaves scope last.
        model.setAttachment(&conn.attachment());
        if (clients) {
            model.setInitialQuery(kClientListInitialQuery);
            // The resolved group is captured by value, so every sort the model asks for is built
            // for the same group.
            model.setQueryBuilder([group](const SortState &sort) { return ClientListQuery(group, sort); });
            model.setColumns(def.columns);
        } else {
            applyListDefinition(&model, def);
        }
        model.open();
        // A limit of 0 fetches up to the largest int, which means every row.
        model.fetchUpTo(limit > 0 ? limit : std::numeric_limits<int>::max());
        out.columns = model.shownColumns();
        // For example, limit 50 with 30 rows read gives 30; limit 0 gives every row read.
        const int count = limit > 0 ? std::min(limit, model.rowsRead()) : model.rowsRead();
        for (int r = 0; r < count; ++r) {
            QVector<QVariant> values;
            QStringList texts;
            for (const ListColumn &c : std::as_const(out.columns)) {
                values << model.value(r, c.field);
                texts << model.text(r, c.field);
            }
            out.values << values;
            out.texts << texts;
        }
        model.close();
        return out;
    });

    // JSON keys are the column field names, not the titles. Nulls stay null and whole numbers
    // become integers; everything else, dates included, takes the grid's text.
    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (int r = 0; r < rows.texts.size(); ++r) {
            QJsonObject o;
            for (int c = 0; c < rows.columns.size(); ++c) {
                const QVariant &v = rows.values.at(r).at(c);
                if (v.isNull())
                    o.insert(rows.columns.at(c).field, QJsonValue::Null);
                else if (isWholeNumber(v))
                    o.insert(rows.columns.at(c).field, v.toLongLong());
                else
                    o.insert(rows.columns.at(c).field, rows.texts.at(r).at(c));
            }
            array.append(o);
        }
        writeOut(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return ExitDone;
    }
    QStringList titles;
    for (const ListColumn &c : rows.columns)
        titles << c.title;
    QString text = titles.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QStringList &row : rows.texts) {
        QStringList cells;
        // Each cell is flattened, so every row stays on one output line and keeps its
        // tab-separated columns.
        for (const QString &cell : row)
            cells << oneLine(cell);
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // The table is written in the local 8-bit encoding, while the JSON branch writes the UTF-8
    // that toJson produces.
    writeOut(text.toLocal8Bit());
    return ExitDone;
}

} // namespace tlvx::ctl
