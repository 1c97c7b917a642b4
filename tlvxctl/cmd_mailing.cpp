// mailing: the wizard's recipient rules and the writer (create), and the edit dialog's jobs.
#include "core/connection.h"
#include "mailings/mailingops.h"
#include "mailings/recipientcheck.h"
#include "tlvxctl/ctl.h"

#include <QFile>

namespace tlvx::ctl {

namespace {

// The wizard's fields take no more than this.
constexpr int kNameLength = 20;
// Caps both the mailing text and the description, since oneLineValue is called with it for each.
constexpr int kTextLength = 600;

// Reads the whole file and decodes it with decodeText. A file that cannot be opened stops the
// command through refuse, naming the path, so callers only ever get text from a file that opened.
QString readTextFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("Файл не читается: %1").arg(path));
    return decodeText(f.readAll());
}

// One line of at most maxLength characters, as the wizard's fields hold them.
QString oneLineValue(const QString &value, int maxLength, const QString &what)
{
    // The line and length checks run on the trimmed value, so the length counted is the length
    // returned and stored.
    const QString v = Trimmed(value);
    // Both characters are checked, so CR LF, a lone LF and a lone CR are all refused alike.
    if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')))
        refuse(QStringLiteral("%1: нужна одна строка, без переводов строки.").arg(what));
    // For example, a 23-character name checked against kNameLength 20 is refused with the limit 20
    // and the current size 23 in the message.
    if (v.size() > maxLength)
        refuse(QStringLiteral("%1: не больше %2 символов (сейчас %3).").arg(what).arg(maxLength).arg(v.size()));
    requireWin1251(v, what);
    return v;
}

// Builds a draft mailing the way the creation wizard does. It checks the options first, then
// builds one line per recipient, either the same text for every number in a numbers file or
// per-client lines for a group or a clients file. The lines are filtered through the recipient
// check and stored with StoreNewMailing. The new ID goes to standard output and every other
// message to standard error.
int create(Context &ctx, const QStringList &args)
{
    const Usage usage{
        QStringLiteral("mailing create --name ИМЯ (--numbers ФАЙЛ | --group ГРУППА | --clients-file ФАЙЛ)\n"
                       "                       --text ТЕКСТ|@ФАЙЛ [параметры]"),
        QStringLiteral(
            "Создает рассылку-черновик, как мастер \"Создание рассылки\", и печатает ее номер.\n"
            "Получатели: --numbers - файл с номером в каждой строке (общий текст как есть); --group - клиенты\n"
            "группы (ID или путь \"Все/Друзья\"), кроме запретивших рассылки; --clients-file - файл с ID\n"
            "клиентов в каждой строке. Для клиентов макросы [%NF%], [%NL%], [%NM%], [%PERS%], [%NDEF%],\n"
            "[%EMAIL%] заменяются их значениями. Номер, записанный как угодно (+7 (913) 123-45-67,\n"
            "8 913 123 45 67), уходит как 79131234567; не номер пропускается и называется; один текст на один\n"
            "номер уходит один раз (повторы считаются). Активирует рассылку команда mailing activate."),
        {QCommandLineOption(QStringList{QStringLiteral("name")}, QStringLiteral("название рассылки (до 20 символов)"),
                            QStringLiteral("имя")),
         QCommandLineOption(QStringList{QStringLiteral("numbers")}, QStringLiteral("файл номеров"), QStringLiteral("файл")),
         QCommandLineOption(QStringList{QStringLiteral("group")}, QStringLiteral("группа клиентов"),
                            QStringLiteral("ID|путь")),
         QCommandLineOption(QStringList{QStringLiteral("clients-file")}, QStringLiteral("файл ID клиентов"),
                            QStringLiteral("файл")),
         QCommandLineOption(QStringList{QStringLiteral("text")},
                            QStringLiteral("текст рассылки (до 600 символов, одна строка) или @файл с ним"),
                            QStringLiteral("текст")),
         QCommandLineOption(QStringList{QStringLiteral("start")},
                            QStringLiteral("начало рассылки (по умолчанию сейчас)"), QStringLiteral("дд.мм.гггг чч:мм")),
         QCommandLineOption(QStringList{QStringLiteral("window")},
                            QStringLiteral("разрешенное время рассылки, по умолчанию 09:00-21:00; off - круглосуточно"),
                            QStringLiteral("чч:мм-чч:мм")),
         QCommandLineOption(QStringList{QStringLiteral("latin")}, QStringLiteral("рассылать в латинице")),
         QCommandLineOption(QStringList{QStringLiteral("report")}, QStringLiteral("запрашивать отчеты о доставке")),
         QCommandLineOption(QStringList{QStringLiteral("description")}, QStringLiteral("описание рассылки"),
                            QStringLiteral("текст"))},
        0, 0};
    Parsed p;
    // The 2 matches the two leading words of args, the command and the action, as runMailing reads
    // the action from args.at(1). The top-level commands in the other files pass 1.
    parseCommand(p, usage, args, 2);
    // Counts how many of the three source options are set, so that none and more than one are both
    // rejected. For example, --numbers together with --group gives 2.
    int sources = 0;
    for (const char *o : {"numbers", "group", "clients-file"})
        sources += p.isSet(QLatin1String(o)) ? 1 : 0;
    if (sources != 1)
        usageError(QStringLiteral("Укажите один источник получателей: --numbers, --group или --clients-file."));
    // A missing --text gets the same emptyText refusal as a text that trims to nothing below.
    if (!p.isSet(QStringLiteral("text")))
        refuse(mailing_text::emptyText);

    QString text = p.value(QStringLiteral("text"));
    // A leading @ makes the rest a file path: --text @msg.txt reads msg.txt. Its content then
    // passes the same one-line and length checks, so a file with several lines is refused.
    if (text.startsWith(QLatin1Char('@')))
        text = readTextFile(text.mid(1));
    text = oneLineValue(text, kTextLength, QStringLiteral("Текст рассылки"));
    // Checked after oneLineValue, so a text made only of whitespace is refused here.
    if (text.isEmpty())
        refuse(mailing_text::emptyText);
    MailingParams params;
    params.name = oneLineValue(p.value(QStringLiteral("name")), kNameLength, QStringLiteral("Название рассылки"));
    if (params.name.isEmpty())
        refuse(mailing_text::emptyName);
    // The description is optional: an unset option gives an empty value, which passes every check.
    params.description = oneLineValue(p.value(QStringLiteral("description")), kTextLength, QStringLiteral("Описание"));
    params.planned = p.isSet(QStringLiteral("start"))
                         ? parseDateTime(p.value(QStringLiteral("start")), QStringLiteral("--start"))
                         : QDateTime::currentDateTime();
    // Seconds as the time picker gives them: none.
    params.planned.setTime(QTime(params.planned.time().hour(), params.planned.time().minute()));
    const QString window = p.isSet(QStringLiteral("window")) ? p.value(QStringLiteral("window")).trimmed()
                                                              : QStringLiteral("09:00-21:00");
    // "off" in any letter case turns the window off; any other value must be a valid window.
    params.useTime = window.compare(QLatin1String("off"), Qt::CaseInsensitive) != 0;
    if (params.useTime) {
        // For example, "09:00-21:00" splits into two parts, while "9-21-22" gives three and is
        // refused. Spaces around each part are trimmed before TimeWindowValid judges them.
        const QStringList times = window.split(QLatin1Char('-'));
        if (times.size() != 2)
            refuse(mailing_text::badTimeWindow);
        params.timeOn = times.at(0).trimmed();
        params.timeOff = times.at(1).trimmed();
        if (!TimeWindowValid(params))
            refuse(mailing_text::badTimeWindow);
    }
    params.latin = p.isSet(QStringLiteral("latin"));
    params.report = p.isSet(QStringLiteral("report"));

    // The connection is checked only after every argument has been validated, so bad input is
    // refused without reaching the database.
    checkConnection(ctx);
    const main_settings_rec_type settings = ctx.settings();
    QStringList lines;
    RecipientCheck recipients;
    if (p.isSet(QStringLiteral("numbers"))) {
        QString content;
        QString error;
        if (!ReadRecipientFile(p.value(QStringLiteral("numbers")), content, error))
            refuse(error);
        // For a numbers file, each entry gets the same text unchanged.
        lines = CommonTextLines(NumbersFileEntries(content), text);
    } else {
        QStringList ids;
        if (p.isSet(QStringLiteral("group"))) {
            const QString group = QString::number(resolveGroup(ctx, p.value(QStringLiteral("group"))));
            if (!db([&] { return LoadGroupRecipients(settings, group, true, ids); }))
                databaseFailure(mailing_text::readFailed);
            // An empty group is refused before any lines are built.
            if (ids.isEmpty())
                refuse(mailing_text::groupEmpty);
        } else {
            ids = NumbersFileEntries(readTextFile(p.value(QStringLiteral("clients-file"))));
            // Every entry must parse as an ID, and the first one that does not stops the command,
            // quoted. The parsed value itself is discarded: this loop only checks validity.
            for (const QString &id : std::as_const(ids)) {
                qint64 n = 0;
                if (!ParseId(id, n))
                    refuse(QStringLiteral("В файле клиентов не ID: \"%1\"").arg(id));
            }
        }
        // Fills lines per client and records clients that have no number into
        // recipients.withoutNumber, so the summary below can report them.
        const ClientLinesOutcome built =
            db([&] { return BuildClientLines(settings, ids, text, lines, {}, &recipients.withoutNumber); });
        // These three outcomes all end as a database failure with readFailed; any other outcome
        // goes on to the recipient check.
        if (built == ClientLinesOutcome::NoConnection || built == ClientLinesOutcome::ReadFailed ||
            built == ClientLinesOutcome::Cancelled)
            databaseFailure(mailing_text::readFailed);
    }
    // Lines from every source pass through the same check, which returns the lines kept and
    // records in recipients what it dropped or counted.
    lines = CheckRecipientLines(lines, recipients);
    const QStringList said = RecipientCheckSummary(recipients);
    // The summary goes to standard error, so standard output still carries only the ID.
    if (!said.isEmpty())
        printErr(said.join(QLatin1Char('\n')));
    // If the check leaves no lines, nothing is stored.
    if (lines.isEmpty())
        refuse(QStringLiteral("Нет ни одного получателя: рассылка не создана."));

    qint64 id = 0;
    qint64 stored = 0;
    // The mailing's ID is known before its commit: a commit whose answer was lost and that the
    // check found stored ends as a success, with the check's text instead of the writer's.
    JobResult r;
    if (!runDbWrite([&] {
            // The progress callback keeps the latest done count, which is printed below as the
            // message count; the second argument is ignored.
            r = StoreNewMailing(settings, params, lines, [&](qint64 done, qint64) { stored = done; }, {}, &id);
        })) {
        // On this path r is never read, and standard output gets the same single ID as on an
        // ordinary success.
        printOut(QString::number(id));
        return ExitDone;
    }
    // Reached only when runDbWrite returned true, so a false r.ok here is a write the writer
    // itself reported as failed.
    if (!r.ok)
        databaseFailure(r.text);
    printOut(QString::number(id));
    printErr(r.text + QStringLiteral(" Сообщений: %1").arg(stored));
    return ExitDone;
}

// What the edit dialog allows in each state: a finished mailing only shows its report.
const QString finishedText = QStringLiteral("Рассылка закончена: ее можно только посмотреть в отчете.");

// The refusal for a mailing found in another state than the action needs ("-1": gone).
[[noreturn]] void refuseForStatus(const QString &sub, qint64 id, const QString &status)
{
    if (status == QLatin1String("-1"))
        refuse(QStringLiteral("Рассылка № %1 не найдена.").arg(id));
    if (sub == QLatin1String("delete")) {
        if (status == QLatin1String("1"))
            refuse(QStringLiteral("Рассылка № %1 активна: сначала остановите ее (tlvxctl mailing stop %1).").arg(id));
        refuse(finishedText);
    }
    if (status != QLatin1String("0") && status != QLatin1String("1"))
        refuse(finishedText);
    if (sub == QLatin1String("activate"))
        refuse(QStringLiteral("Рассылка № %1 уже активна.").arg(id));
    refuse(QStringLiteral("Рассылка № %1 не активна (черновик).").arg(id));
}

// Handles report, delete, activate and stop for one mailing ID, the single positional argument.
// The usage text is picked from the action.
int job(Context &ctx, const QStringList &args, const QString &sub)
{
    const Usage usage{QStringLiteral("mailing %1 ID").arg(sub),
                      sub == QLatin1String("report")
                          ? QStringLiteral("Печатает отчет по работе рассылки, как окно \"Редактирование рассылки\".")
                          : sub == QLatin1String("delete")
                                ? QStringLiteral("Удаляет рассылку-черновик, если ни одно ее смс еще не отправлено.")
                                : sub == QLatin1String("activate")
                                      ? QStringLiteral("Активирует рассылку-черновик: ее смс встают в очередь на отправку.")
                                      : QStringLiteral("Останавливает активную рассылку: ее неотправленные смс снова черновики."),
                      {},
                      1,
                      1};
    Parsed p;
    parseCommand(p, usage, args, 2);
    qint64 id = 0;
    // An argument such as "12a" is a usage error, not a refusal.
    if (!ParseId(p.positional.at(0), id))
        usageError(QStringLiteral("Номер рассылки - целое число, а не \"%1\".").arg(p.positional.at(0)));
    checkConnection(ctx);
    const main_settings_rec_type settings = ctx.settings();
    // The jobs receive the ID as the decimal text of the parsed number, not the argument as typed.
    const QString idText = QString::number(id);
    JobResult r;
    // The report reads without any state check. Not found is reported through the found flag,
    // separately from r.ok.
    if (sub == QLatin1String("report")) {
        QString report;
        bool found = false;
        r = db([&] { return MailingReport(settings, idText, report, &found); });
        if (!r.ok)
            databaseFailure(r.text);
        if (!found)
            refuse(QStringLiteral("Рассылка № %1 не найдена.").arg(id));
        printOut(report);
        return ExitDone;
    }
    // The job itself checks the state the action needs (one turn with its statements) and
    // hands back the state it found when that is another.
    const QString expected = sub == QLatin1String("stop") ? QStringLiteral("1") : QStringLiteral("0");
    // status goes in holding the expected state and is handed back holding the state found when it
    // differs. It is also the only argument that differs between an activate call and a stop call
    // below.
    QString status = expected;
    if (sub == QLatin1String("activate") || sub == QLatin1String("stop"))
        r = db([&] { return StartStopRassylka(settings, idText, status); });
    else
        r = db([&] { return DeleteMailing(settings, idText, status); });
    if (!r.ok) {
        // A draft that has already sent some messages is refused with the job's own text.
        if (r.text == mailing_text::deleteHasSent)
            refuse(r.text);
        // Gone or changed mailings are explained from the status the job wrote back, as
        // refuseForStatus traces it.
        if (r.text == mailing_text::mailingGone || r.text == mailing_text::mailingChanged)
            refuseForStatus(sub, id, status);
        databaseFailure(r.text);
    }
    // On success only the job's text is printed, to standard error; standard output stays empty.
    printErr(r.text);
    return ExitDone;
}

} // namespace

// Dispatches on args.at(1): create goes to create, the four state and report actions go to job,
// and -h or --help stops with the general usage and ExitDone. Fewer than two args, or an unknown
// action, is a usage error that carries the general usage.
int runMailing(Context &ctx, const QStringList &args)
{
    const QString usage = QStringLiteral(
        "Использование: tlvxctl mailing create|activate|stop|report|delete ...\n"
        "Справка по каждой: tlvxctl mailing create --help");
    if (args.size() < 2)
        usageError(usage);
    const QString sub = args.at(1);
    if (sub == QLatin1String("-h") || sub == QLatin1String("--help"))
        throw Stop{ExitDone, usage};
    if (sub == QLatin1String("create"))
        return create(ctx, args);
    if (sub == QLatin1String("activate") || sub == QLatin1String("stop") || sub == QLatin1String("report") ||
        sub == QLatin1String("delete"))
        return job(ctx, args, sub);
    usageError(QStringLiteral("Неизвестное действие с рассылкой: %1\n").arg(sub) + usage);
}

} // namespace tlvx::ctl
