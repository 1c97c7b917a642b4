// tlvxctl stats: the statistics tab's figures by period, for scripts.
#include "messages/statsops.h"
#include "tlvxctl/ctl.h"

#include <QDate>

namespace tlvx::ctl {

namespace {

// Trims the text and tries a zero-padded format first, then one without padding. For example,
// "5.3.2026" fails the first and passes the second. An impossible date such as 31.02.2026 fails
// both and is refused, quoting the text as given.
QDate parseDay(const QString &text, const QString &what)
{
    const QString t = text.trimmed();
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    refuse(QStringLiteral("%1: такой даты нет или она записана неверно: \"%2\" (нужно дд.мм.гггг)").arg(what, text));
}

} // namespace

int runStats(Context &ctx, const QStringList &args)
{
    const Usage usage{
        QStringLiteral("stats --from ДАТА --to ДАТА [--by day|week|month] [--json]"),
        QStringLiteral("Итоги отправленных и полученных смс за период, по дням, неделям или месяцам,\n"
                       "как на вкладке \"Статистика\". ДАТА: дд.мм.гггг; оба дня входят целиком.\n"
                       "С --json - массив объектов с ключами period, sent, parts, delivered,\n"
                       "undelivered, noreport, cost, received."),
        {QCommandLineOption(QStringList{QStringLiteral("from")}, QStringLiteral("первый день"), QStringLiteral("дата")),
         QCommandLineOption(QStringList{QStringLiteral("to")}, QStringLiteral("последний день"), QStringLiteral("дата")),
         QCommandLineOption(QStringList{QStringLiteral("by")}, QStringLiteral("day, week или month (по умолчанию day)"),
                            QStringLiteral("период"), QStringLiteral("day")),
         QCommandLineOption(QStringList{QStringLiteral("json")}, QStringLiteral("вывод в JSON"))},
        0, 0};
    Parsed p;
    parseCommand(p, usage, args, 1);
    if (!p.isSet(QStringLiteral("from")) || !p.isSet(QStringLiteral("to")))
        usageError(QStringLiteral("Нужны обе границы периода: --from и --to."));
    // The default is "day"; any value other than the three names is a usage error.
    const QString byText = p.value(QStringLiteral("by"));
    StatsGrouping by = StatsGrouping::Day;
    if (byText == QLatin1String("week"))
        by = StatsGrouping::Week;
    else if (byText == QLatin1String("month"))
        by = StatsGrouping::Month;
    else if (byText != QLatin1String("day"))
        usageError(QStringLiteral("--by: day, week или month, а не \"%1\".").arg(byText));
    const QDate from = parseDay(p.value(QStringLiteral("from")), QStringLiteral("--from"));
    const QDate to = parseDay(p.value(QStringLiteral("to")), QStringLiteral("--to"));
    // Equal days are allowed and give a one-day period.
    if (to < from)
        refuse(QStringLiteral("Конец периода раньше его начала."));

    const main_settings_rec_type settings = ctx.settings();
    const MessageStats stats = db([&] {
        // The connection exists only inside this read and is released when the lambda returns.
        OwnConnection conn(settings);
        return ReadMessageStats(conn.attachment(), from, to, by);
    });
    if (p.isSet(QStringLiteral("json"))) {
        // JSON gets the per-period rows only; the total row is printed only in the table form.
        writeOut(StatsJson(stats.rows));
        return ExitDone;
    }
    QString out = QStringLiteral("Период\tСообщений\tЧастей\tДоставлено\tНе доставлено\tБез отчета\tСтоимость\tПолучено\n");
    // Appends one tab-separated line ending in a newline, with cost taken as its text form.
    auto line = [&](const QString &period, const StatsRow &r) {
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                   .arg(period)
                   .arg(r.sent)
                   .arg(r.parts)
                   .arg(r.delivered)
                   .arg(r.undelivered)
                   .arg(r.noreport)
                   .arg(r.cost.text())
                   .arg(r.received);
    };
    for (const StatsRow &r : stats.rows)
        line(PeriodLabel(r, by, QLocale(QLocale::Russian, QLocale::Russia)), r);
    line(QStringLiteral("Итого"), stats.total);
    // Drops the newline after the total row, the last character appended.
    printOut(out.chopped(1));
    return ExitDone;
}

} // namespace tlvx::ctl
