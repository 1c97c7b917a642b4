/*
 * Helpers and database jobs for SMS mailings: recipient sources (number files, typed numbers,
 * clients, groups) become "number;text" lines, and jobs store, start, stop, edit, delete and
 * report on mailings. Each job goes through runJob, which opens a connection of its own, runs the
 * body in one transaction and commits only when the body returns ok. A cancel request is read from
 * fb::CallCancel::current(), and throwIfCancelled turns it into JobCancelled between statements,
 * which runJob maps to the cancellation text. Jobs on an existing mailing compare the status its
 * dialog showed with the stored one and hand the status they found back through the caller's
 * status string.
 */
#include "mailings/mailingops.h"
#include "contacts/clientops.h"
#include "contacts/groupops.h"

#include "core/connection.h"
#include "core/rowpack.h"
#include "core/texttools.h"
#include "core/win1251.h"

#include <ibase.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>

namespace tlvx {

namespace {

// A job given up between two statements (the window's "Отмена").
struct JobCancelled {};

// With no CallCancel current for this call, nothing can be cancelled and this is false.
bool cancelRequested()
{
    fb::CallCancel *c = fb::CallCancel::current();
    return c && c->requested();
}

// Called between statements; the JobCancelled it throws is caught by runJob and by
// BuildClientLines.
void throwIfCancelled()
{
    if (cancelRequested())
        throw JobCancelled{};
}

QStringList splitLines(const QString &content)
{
    // Static, so it is compiled once. "\r\n" is tried first, so "a\r\nb" gives ["a", "b"] and not
    // ["a", "", "b"].
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return content.split(breaks);
}

// Empty when ParseId rejects the text, so callers can refuse before any connection is opened.
std::optional<qint64> mailingKey(const QString &mailingId)
{
    qint64 id = 0;
    if (!ParseId(mailingId, id))
        return std::nullopt;
    return id;
}

// Opens a job's own connection; false with the text to show when it cannot be opened. A call
// given up before the job began reports the cancellation: nothing was stored.
bool openJobConnection(DbConnection &conn, const main_settings_rec_type &settings, QString &error)
{
    bool opened = false;
    try {
        if (ConnectDatabase(conn, settings, error, opened))
            return true;
    } catch (const std::exception &) {
        // A connect error is passed on unless a cancel was requested, in which case it counts as
        // the cancellation.
        if (!cancelRequested())
            throw;
    }
    // A cancel request replaces whatever text the connect routine left in error.
    if (cancelRequested())
        error = mailing_text::jobCancelled;
    return false;
}

using StoredCheck = std::function<bool(fb::Transaction &)>;

// Every job opens its own connection from the settings and runs one short transaction on it.
// Returns the connect routine's text when the connection cannot be opened. A job whose work must
// not be repeated sets stored (inside body) to tell afterwards whether a lost commit went through.
template <class Body>
JobResult runJob(const main_settings_rec_type &settings, fb::TxAccess access, const QString &failure, Body &&body,
                 const StoredCheck *stored = nullptr)
{
    // Declared before the try, so the transaction made inside it ends before the connection does.
    DbConnection conn;
    QString error;
    if (!openJobConnection(conn, settings, error))
        return {false, error};
    try {
        fb::Transaction tr(conn.attachment(), access);
        // The body may throw JobCancelled, or return a refusal that is not committed.
        JobResult r = body(tr);
        if (r.ok)
            tr.commit(stored ? *stored : StoredCheck());
        return r; // a refusal leaves the transaction to roll back with the scope
    } catch (const JobCancelled &) {
        return {false, mailing_text::jobCancelled};
    } catch (const std::exception &) {
        // "Отмена" makes the running statement fail: that is the user's doing, not the database's.
        return {false, cancelRequested() ? mailing_text::jobCancelled : failure};
    }
}

// With the window off, both ends are stored as midnight whatever was typed. Otherwise a text that
// does not parse leaves t invalid, which is why the storing jobs check TimeWindowValid first.
QVariant timeParam(const MailingParams &p, const QString &typed)
{
    if (!p.useTime)
        return QTime(0, 0, 0);
    QTime t;
    ParseTimeOfDay(typed, &t);
    return t;
}

// Drops the milliseconds only: 12:30:45.678 is stored as 12:30:45; the date and its time spec are
// kept.
QVariant plannedParam(const QDateTime &dt)
{
    // Stored to the second, as the pickers give it.
    QDateTime whole = dt;
    whole.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return whole;
}

// The mailing's default language letter: "L" for Latin, "R" otherwise.
QString langLetter(bool latin) { return latin ? QStringLiteral("L") : QStringLiteral("R"); }

// The messages of one mailing go in packed many to an execute (RowPackWriter): hundreds of
// messages per turn to the server, the mailing's own values given once per execute.
class MessageBlockWriter {
public:
    static constexpr int kBlockRows = kMessageBlockRows;

    struct Row {
        QString number;
        QString text;
        QString type;
    };

    // The probe's WHERE 1=0 gives no rows but the column descriptions, which fix the packed
    // fields. The six leading parameters are the mailing's values, in the same order m_common
    // fills them below.
    MessageBlockWriter(fb::Transaction &tr, const MailingParams &p, qint64 mailingId)
        : m_tr(tr)
    {
        // Sizes as the server has them, never assumed.
        fb::Statement probe(tr, QStringLiteral("SELECT NOMABON, TXTMSG, TXTMSGTYPE FROM smsoutuser WHERE 1=0"));
        RowPackShape shape;
        shape.leading = {QStringLiteral("RID BIGINT"), QStringLiteral("RRF SMALLINT"), QStringLiteral("RPL TIMESTAMP"),
                         QStringLiteral("RUT SMALLINT"), QStringLiteral("RON TIME"), QStringLiteral("ROFF TIME")};
        for (const fb::Column &c : probe.columns())
            shape.fields << RowPackFieldFor(c);
        // F0 to F2 are each row's number, text and type; the constants store 'M' as the number
        // format, 0 as status and 0 as priority.
        shape.perRow = QStringLiteral("INSERT INTO smsoutuser (") + insertColumns() +
                       QStringLiteral(") VALUES (:F0,:F1,'M',:F2,:RID,:RRF,0,:RPL,0,:RUT,:RON,:ROFF);");
        // Computed once per writer: every message of the mailing gets the same report flag, plan
        // time and window.
        m_common = {mailingId, p.report ? 1 : 0, plannedParam(p.planned), p.useTime ? 1 : 0, timeParam(p, p.timeOn),
                    timeParam(p, p.timeOff)};
        m_pack.emplace(tr, shape, kBlockRows, 64);
    }

    // True when the rows before this one were written.
    bool add(const Row &r)
    {
        // Rows are converted to Windows-1251 before they are measured and packed.
        const RowPackWriter::Row row{toWin1251(r.number), toWin1251(r.text), toWin1251(r.type)};
        // A row that cannot fit a pack at all goes through the single-row insert below instead.
        if (!m_pack->packable(row)) {
            // Longer than a pack takes: the server gets it alone and says what it thinks of it.
            const bool flushed = flush();
            if (!m_one)
                m_one.emplace(m_tr, QStringLiteral("INSERT INTO smsoutuser (") + insertColumns() +
                                        QStringLiteral(") VALUES (?,?,'M',?,?,?,0,?,0,?,?,?)"));
            // The single insert is bound with the unconverted strings plus the common values, in
            // the column order of insertColumns.
            QVariantList params{r.number, r.text, r.type};
            params += m_common;
            m_one->execute(params);
            ++m_written;
            // Reports whether a pack went out, so the caller knows progress moved and can check
            // for a cancel.
            return flushed;
        }
        // The pack is sent only when this row does not fit; the && skips the flush when there is
        // room.
        const bool flushed = !m_pack->roomFor(row) && flush();
        m_pack->add(row, 0);
        return flushed;
    }

    // False when nothing is pending, so a final flush on an empty pack sends nothing.
    bool flush()
    {
        if (m_pack->empty())
            return false;
        // Counted before the flush, which sends the pending rows; written grows by that count.
        const int rows = m_pack->pending();
        int refused = 0;
        m_pack->flush(m_common, refused);
        m_written += rows;
        return true;
    }

    qsizetype written() const { return m_written; }

private:
    // Shared by the packed and the single insert, so both write the same columns in the same
    // order.
    static QString insertColumns()
    {
        return QStringLiteral("NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,PRIOR,FLGUSETIME,"
                              "TIMEON,TIMEOFF");
    }

    // A reference: the writer must not outlive the transaction it was made with.
    fb::Transaction &m_tr;
    QVariantList m_common;
    // Optional only so it can be built after the shape is ready in the constructor.
    std::optional<RowPackWriter> m_pack;
    // Prepared lazily, on the first row too long for a pack.
    std::optional<fb::Statement> m_one;
    qsizetype m_written = 0;
};

// The clients of a batch of IDs, each reached by its key: one prepared block reused for every
// batch, the keys packed into one text parameter (kKeyDigits digits and a comma each), so one
// turn asks for a whole batch. An IN list of keys may be answered through the owner's index
// instead, which reads all the user's clients for every batch.
constexpr int kKeyDigits = 19; // any BIGINT

// Builds the block for up to keys keys: for 1500 keys IDS is VARCHAR(30000), 20 characters a key.
// Keys 42 and 7 arrive as "0000000000000000042,0000000000000000007," (length 40); I = 1 reads 42,
// I = 21 reads 7, I = 41 ends the loop. Each returned row is RID then the seven fields, so MPHONE
// is column 6 and EMAIL column 7.
QString clientBlockSql(fb::Transaction &tr, int keys)
{
    static const QStringList fields{QStringLiteral("NF"),   QStringLiteral("NL"),     QStringLiteral("NM"),
                                    QStringLiteral("PERS"), QStringLiteral("NDEF"),   QStringLiteral("MPHONE"),
                                    QStringLiteral("EMAIL")};
    fb::Statement probe(tr, QStringLiteral("SELECT ") + fields.join(QLatin1Char(',')) +
                                QStringLiteral(" FROM CLIENTS2USER WHERE 1=0"));
    QString returns = QStringLiteral("RID BIGINT");
    QString into = QStringLiteral(":RID");
    for (int c = 0; c < fields.size(); ++c) {
        // Each returned field takes its type from the probe, so text lengths follow the server's
        // columns.
        returns += QStringLiteral(", R%1 %2").arg(fields.at(c), BlockTextType(probe.columns().at(c)));
        into += QStringLiteral(", :R") + fields.at(c);
    }
    return QStringLiteral("EXECUTE BLOCK (IDS VARCHAR(%1) CHARACTER SET WIN1251 = ?) RETURNS (%2) AS\n"
                          "DECLARE K BIGINT; DECLARE I INTEGER; DECLARE E INTEGER;\n"
                          "BEGIN\nI = 1; E = COALESCE(CHAR_LENGTH(:IDS), 0);\nWHILE (I < E) DO BEGIN\n"
                          "K = CAST(SUBSTRING(:IDS FROM I FOR %3) AS BIGINT);\n"
                          "FOR SELECT ID, %4 FROM CLIENTS2USER WHERE ID = :K INTO %5 DO SUSPEND;\n"
                          "I = I + %6;\nEND\nEND")
        .arg(keys * (kKeyDigits + 1))
        .arg(returns)
        .arg(kKeyDigits)
        .arg(fields.join(QStringLiteral(", ")), into)
        .arg(kKeyDigits + 1);
}

} // namespace

// ------------------------------------------------------------------ recipient lines

ClientMacroValues PreviewMacroValues()
{
    // Sample values used to show what a message looks like before any client is chosen.
    return {QStringLiteral("Иван"), QStringLiteral("Петров"), QStringLiteral("Иванович"), QStringLiteral("Ув."),
            QStringLiteral("Иваныч"), QStringLiteral("ivan.petrov@example.com")};
}

// Placeholders are matched in either case ("[%nf%]" too) with trimmed values, one after another,
// so a value containing a later placeholder, e.g. a first name holding "[%NL%]", gets that
// replaced as well. There is no placeholder for the phone.
QString ReplaceMacros(const QString &text, const ClientMacroValues &v)
{
    QString out = text;
    out.replace(QStringLiteral("[%NF%]"), Trimmed(v.NF), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[%NL%]"), Trimmed(v.NL), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[%NM%]"), Trimmed(v.NM), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[%PERS%]"), Trimmed(v.PERS), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[%NDEF%]"), Trimmed(v.NDEF), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[%EMAIL%]"), Trimmed(v.EMAIL), Qt::CaseInsensitive);
    return out;
}

// Trimmed, filled with the sample values, then transliterated when the mailing is Latin.
QString PreviewSmsText(const QString &text, bool latin)
{
    const QString filled = ReplaceMacros(Trimmed(text), PreviewMacroValues());
    return latin ? TranslitText(filled) : filled;
}

// Lines are trimmed and blank ones dropped; the numbers themselves are not checked here.
QStringList NumbersFileEntries(const QString &content)
{
    QStringList out;
    for (const QString &line : splitLines(content)) {
        const QString t = Trimmed(line);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Needs non-blank text on both sides of the first ';': "123;" and ";hi" fail, "123; a;b" passes.
bool IsNumberAndTextLine(const QString &trimmedLine)
{
    const qsizetype semi = trimmedLine.indexOf(QLatin1Char(';'));
    if (semi < 0)
        return false;
    return !Trimmed(trimmedLine.left(semi)).isEmpty() && !Trimmed(trimmedLine.mid(semi + 1)).isEmpty();
}

// Keeps only the trimmed lines that have both a number and a text.
QStringList NumbersAndTextsFileLines(const QString &content)
{
    QStringList out;
    for (const QString &line : splitLines(content)) {
        const QString t = Trimmed(line);
        if (IsNumberAndTextLine(t))
            out << t;
    }
    return out;
}

// Unlike the file readers, lines are kept untrimmed and only fully empty ones dropped; a line of
// blanks stays and is later rejected by CleanRecipientNumber.
QStringList TypedNumberEntries(const QString &memoText)
{
    QStringList out;
    for (const QString &line : splitLines(memoText))
        if (!line.isEmpty())
            out << line;
    return out;
}

// The whole file is read and decoded as Windows-1251; on failure the text names the path and Qt's
// error string.
bool ReadRecipientFile(const QString &path, QString &content, QString &errorText)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errorText = QStringLiteral("Не удалось прочитать файл %1:\r\n%2").arg(path, f.errorString());
        return false;
    }
    content = fromWin1251(f.readAll());
    return true;
}

// Split at the first ';' only. A line without one has an empty number, so it yields no message.
RecipientLine SplitRecipientLine(const QString &line)
{
    const qsizetype semi = line.indexOf(QLatin1Char(';'));
    if (semi < 0)
        return {QString(), line};
    return {line.left(semi), line.mid(semi + 1)};
}

// " +79001234567 " becomes "79001234567"; "+7 900 123" keeps its inner blanks and is rejected, as
// is any other non-digit. An empty result means no usable number.
QString CleanRecipientNumber(const QString &numberPart)
{
    QString n = Trimmed(numberPart);
    n.remove(QLatin1Char('+'));
    n = Trimmed(n);
    if (n.isEmpty())
        return {};
    for (const QChar c : n)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    return n;
}

// True when at least one line yields a number, the same test StoreNewMailing applies before
// storing.
bool HasUsableRecipient(const QStringList &lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return !CleanRecipientNumber(SplitRecipientLine(line).number).isEmpty();
    });
}

// The text is joined as given; trimming is left to the storing job.
QStringList CommonTextLines(const QStringList &numbers, const QString &text)
{
    QStringList out;
    out.reserve(numbers.size());
    for (const QString &n : numbers)
        out << n + QLatin1Char(';') + text;
    return out;
}

// Entries are processed in batches of up to 1500 distinct IDs. A duplicate ID is fetched once per
// batch, but the loop over entries below still gives it a line each time it appears, as does an ID
// repeated across batches.
ClientLinesOutcome BuildClientLines(const main_settings_rec_type &settings, const QStringList &clientIds,
                                    const QString &text, QStringList &target, const JobProgress &progress,
                                    qsizetype *withoutNumber)
{
    if (withoutNumber)
        *withoutNumber = 0;
    DbConnection conn;
    QString error;
    if (!openJobConnection(conn, settings, error))
        return cancelRequested() ? ClientLinesOutcome::Cancelled : ClientLinesOutcome::NoConnection;

    constexpr int kBatch = 1500;
    const QString common = Trimmed(text);
    const qint64 total = clientIds.size();
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        std::unique_ptr<fb::Statement> reader;
        qsizetype next = 0; // first entry without a line yet
        while (next < clientIds.size()) {
            throwIfCancelled();
            // The distinct IDs of the next entries, up to one batch.
            QList<qint64> ids;
            QHash<qint64, int> seen;
            qsizetype end = next;
            // Entries that do not parse and repeats are consumed without counting toward the batch
            // limit.
            while (end < clientIds.size() && ids.size() < kBatch) {
                qint64 id = 0;
                if (ParseId(clientIds.at(end), id) && !seen.contains(id)) {
                    seen.insert(id, 0);
                    ids << id;
                }
                ++end;
            }
            QHash<qint64, QVariantList> rows;
            if (!ids.isEmpty()) {
                // Prepared once, sized for a full batch; a shorter batch passes a shorter string
                // and the block's loop stops at its end.
                if (!reader)
                    reader = std::make_unique<fb::Statement>(tr, clientBlockSql(tr, kBatch));
                QByteArray keys;
                keys.reserve(ids.size() * (kKeyDigits + 1));
                for (qint64 id : std::as_const(ids))
                    keys += QByteArray::number(id).rightJustified(kKeyDigits, '0') + ',';
                // The whole batch goes as one text parameter, one round trip per batch.
                reader->open({keys});
                while (reader->fetch())
                    rows.insert(reader->value(0).toLongLong(), reader->row());
                // Closed so the same statement can be opened again for the next batch.
                reader->closeCursor();
            }
            // Entries whose ID matched no client are skipped without being counted anywhere.
            for (qsizetype i = next; i < end; ++i) {
                qint64 id = 0;
                if (!ParseId(clientIds.at(i), id))
                    continue;
                const auto it = rows.constFind(id);
                if (it == rows.constEnd())
                    continue;
                const QVariantList &r = *it;
                // Column 6 is MPHONE in the block's returned order.
                const QString phone = Trimmed(r.at(6).toString());
                if (phone.isEmpty()) {
                    if (withoutNumber)
                        ++*withoutNumber; // a client without a mobile number gets no line
                    continue;
                }
                const ClientMacroValues v{r.at(1).toString(), r.at(2).toString(), r.at(3).toString(),
                                          r.at(4).toString(), r.at(5).toString(), r.at(7).toString()};
                // The common text was trimmed once; only the placeholders differ per client.
                target << phone + QLatin1Char(';') + ReplaceMacros(common, v);
            }
            next = end;
            // Progress is reported after each batch as entries consumed out of all entries,
            // unparseable ones included.
            if (progress)
                progress(next, total);
        }
        tr.commit();
        return ClientLinesOutcome::Built;
    } catch (const JobCancelled &) {
        return ClientLinesOutcome::Cancelled;
    } catch (const std::exception &) {
        // Lines already appended to target by earlier batches stay there.
        return ClientLinesOutcome::ReadFailed;
    }
}

bool LoadGroupRecipients(const main_settings_rec_type &settings, const QString &groupId, bool onlyAccepting,
                         QStringList &list)
{
    // Cleared first, so a key that does not parse returns false with an empty list.
    list.clear();
    qint64 group = 0;
    if (!ParseId(groupId, group))
        return false;
    // The members joined to the clients: one pass over the group's relations whatever the
    // server's indexes; a pair stored twice still gives its client once.
    const QString sql = QStringLiteral("SELECT c.ID FROM %1 l JOIN CLIENTS2USER c ON c.ID=l.OB2")
                            .arg(RelatedClientsTable(reltype::group, 1)) +
                        (onlyAccepting ? QStringLiteral(" WHERE c.FLGNOTMASS=0") : QString()) +
                        QStringLiteral(" ORDER BY c.ID");
    try {
        RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement st(tr, sql);
            st.open({group});
            // IDs come trimmed and in ascending order from the ORDER BY.
            while (st.fetch())
                list << Trimmed(st.value(0).toString());
            st.closeCursor();
        });
        return true;
    } catch (const std::exception &) {
        // Any failure while reading gives false; rows fetched before it remain in list.
        return false;
    }
}

// ------------------------------------------------------------------ parameters

bool ParseTimeOfDay(const QString &typed, QTime *time)
{
    // H:MM or HH:MM with blanks allowed around the numbers and the colon; minutes need exactly two
    // digits. "9:05" passes, "9:5" and "24:00" fail.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2})\\s*:\\s*(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(typed);
    if (!m.hasMatch())
        return false;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59)
        return false;
    // time may be null, which only validates the text.
    if (time)
        *time = QTime(h, min, 0);
    return true;
}

bool TimeWindowValid(const MailingParams &p)
{
    // With the window off, whatever was typed in the time boxes is accepted.
    return !p.useTime || (ParseTimeOfDay(p.timeOn, nullptr) && ParseTimeOfDay(p.timeOff, nullptr));
}

// ------------------------------------------------------------------ jobs

JobResult StoreNewMailing(const main_settings_rec_type &settings, const MailingParams &params, const QStringList &lines,
                          const JobProgress &progress, const JobTitle &title, qint64 *newId)
{
    // Both checks below run before any connection is opened.
    const QString name = Trimmed(params.name);
    // An impossible time would be refused by the database with the mailing row.
    if (!TimeWindowValid(params))
        return {false, mailing_text::storeMailingFailed};
    // A mailing without one message is refused rather than stored empty.
    if (!HasUsableRecipient(lines))
        return {false, mailing_text::storeNoNumbers};

    // Chooses the failure text: before the messages are written it names the mailing row, after
    // that the messages.
    bool messagesStage = false;
    // Empty until the body succeeds; runJob reads it through the pointer when it commits.
    StoredCheck stored;
    return runJob(settings, fb::TxAccess::Write, mailing_text::storeSmsFailed, [&](fb::Transaction &tr) -> JobResult {
        try {
            qint64 id = 0;
            {
                fb::Statement ins(tr, QStringLiteral(
                                          "INSERT INTO RASSYLKIUSER (NAME,TXTDESC,FLGUSETIME,TIMEON,TIMEOFF,DTPLAN,DEFLANGMSG,"
                                          "FLGDEFLANGMSG,STATUS,FLGREPORT) VALUES (?,?,?,?,?,?,?,?,0,?) RETURNING ID"));
                // STATUS is fixed at 0 in the statement, so a new mailing starts as a draft, which
                // the fallback lookup below relies on.
                ins.execute({name, Trimmed(params.description), params.useTime ? 1 : 0, timeParam(params, params.timeOn),
                             timeParam(params, params.timeOff), plannedParam(params.planned), langLetter(params.latin),
                             params.latin ? 1 : 0, params.report ? 1 : 0});
                if (title)
                    title(mailing_text::storeWritten(name));
                // The key the view hands back; a view whose own triggers hide it gives NULL, and then
                // the newest draft of this user, seen by this transaction, is the new one.
                QVariant key = ins.value(0);
                if (key.isNull())
                    key = fb::Statement(tr, QStringLiteral("SELECT FIRST 1 ID FROM RASSYLKIUSER WHERE status=0 ORDER BY ID DESC"))
                              .scalar();
                // Without a key the job is refused and the inserted row rolls back with the
                // transaction.
                if (key.isNull() || !ParseId(key.toString(), id))
                    return {false, mailing_text::storeMailingFailed};
            }
            const qint64 total = lines.size();
            if (progress)
                progress(0, total);
            if (title)
                title(mailing_text::storeMessages);

            QVector<MessageBlockWriter::Row> rows;
            rows.reserve(lines.size());
            for (const QString &line : lines) {
                // Lines without a usable number are skipped silently; HasUsableRecipient already
                // made sure at least one remains.
                const RecipientLine parts = SplitRecipientLine(line);
                const QString number = CleanRecipientNumber(parts.number);
                if (number.isEmpty())
                    continue;
                QString text = Trimmed(parts.text);
                // The type is decided before the apostrophes are removed from the text.
                const QString type = params.latin || IsLatinText(text) ? QStringLiteral("L") : QStringLiteral("R");
                text.remove(QLatin1Char('\''));
                rows.push_back({number, text, type});
            }
            // Set before the writer is made, so a failure preparing its statements is reported as
            // a message failure.
            messagesStage = true;
            MessageBlockWriter writer(tr, params, id);
            for (const MessageBlockWriter::Row &row : std::as_const(rows)) {
                // Cancel checks and progress happen only after a pack went to the server, between
                // statements.
                if (writer.add(row)) {
                    throwIfCancelled();
                    if (progress)
                        progress(writer.written(), total);
                }
            }
            // Sends the rows still pending after the last add.
            writer.flush();
            if (progress)
                progress(writer.written(), total);
            // Written before runJob commits, so it holds the key even when the commit later fails.
            if (newId)
                *newId = id;
            // The mailing's key is known before the commit: it tells whether a lost commit went through.
            stored = [id](fb::Transaction &t) {
                return !fb::Statement(t, QStringLiteral("SELECT ID FROM RASSYLKIUSER WHERE ID=?")).scalar({id}).isNull();
            };
            return {true, mailing_text::storeDone};
        } catch (const JobCancelled &) {
            // Passed on so runJob reports the cancellation.
            throw;
        } catch (const std::exception &) {
            // A statement failing because of a cancel request is reported as the cancellation.
            if (cancelRequested())
                throw JobCancelled{};
            return {false, messagesStage ? mailing_text::storeSmsFailed : mailing_text::storeMailingFailed};
        }
    }, &stored);
}

namespace {

QString messageType(bool latinMailing, const QString &text)
{
    // Latin when the mailing is Latin or the text itself is Latin.
    return latinMailing || IsLatinText(text) ? QStringLiteral("L") : QStringLiteral("R");
}

// The mailing as its dialog showed it: still there and in the status shown. Otherwise the refusal,
// and current gets the status found ("-1" when the mailing is gone). Another client changing the
// row after this read makes the job's own write to it fail (the transaction's snapshot).
std::optional<JobResult> mailingChangedMeanwhile(fb::Transaction &tr, qint64 id, const QString &shownStatus,
                                                 QString &current, bool *latin = nullptr)
{
    // One row or none; the second column gives the mailing's Latin flag when the caller asks for
    // it.
    const auto found =
        fb::Statement(tr, QStringLiteral("SELECT STATUS, FLGDEFLANGMSG FROM RASSYLKIUSER WHERE ID=?")).fetchAll({id});
    if (found.isEmpty()) {
        current = QStringLiteral("-1");
        return JobResult{false, mailing_text::mailingGone};
    }
    current = Trimmed(found.first().at(0).toString());
    if (latin)
        *latin = FlagFromText(Trimmed(found.first().at(1).toString()));
    // Both sides are trimmed, so stored padding does not count as a change.
    if (current != Trimmed(shownStatus))
        return JobResult{false, mailing_text::mailingChanged};
    return std::nullopt;
}

// Gives every unsent message of the mailing the type its text needs (no Latin flag on the
// mailing): only those whose stored type differs are written, by key, in blocks of statements.
void retypeMessages(fb::Transaction &tr, qint64 mailingId)
{
    // 120 IDs go in three executes: 50, 50, then 20 padded with 30 nulls.
    constexpr int kBlock = 50;
    QList<qint64> toLatin;
    QList<qint64> toCyrillic;
    {
        fb::Statement st(tr, QStringLiteral("SELECT ID, TXTMSG, TXTMSGTYPE FROM smsoutuser WHERE IDRASSYLKI=?"));
        st.open({mailingId});
        while (st.fetch()) {
            const QString needed = messageType(false, st.value(1).toString());
            if (Trimmed(st.value(2).toString()) != needed)
                (needed == QLatin1String("L") ? toLatin : toCyrillic) << st.value(0).toLongLong();
        }
        st.closeCursor();
    }
    // One prepared block per target type, skipped when no message needs that type.
    for (const auto &[ids, type] : {std::pair{&toLatin, QStringLiteral("L")}, std::pair{&toCyrillic, QStringLiteral("R")}}) {
        if (ids->isEmpty())
            continue;
        QString head = QStringLiteral("EXECUTE BLOCK (");
        QString body;
        for (int i = 0; i < kBlock; ++i) {
            // Declares parameters I0 to I49, each used by one UPDATE in the body.
            head += QStringLiteral("%1I%2 BIGINT = ?").arg(i ? QStringLiteral(", ") : QString()).arg(i);
            body += QStringLiteral("UPDATE smsoutuser SET TXTMSGTYPE='%1' WHERE ID=:I%2; ").arg(type).arg(i);
        }
        fb::Statement block(tr, head + QStringLiteral(") AS BEGIN ") + body + QStringLiteral("END"));
        for (qsizetype from = 0; from < ids->size(); from += kBlock) {
            QVariantList params;
            params.reserve(kBlock);
            for (qsizetype i = from; i < std::min<qsizetype>(from + kBlock, ids->size()); ++i)
                params << ids->at(i);
            while (params.size() < kBlock)
                params << QVariant(); // "ID = NULL" changes nothing
            block.execute(params);
        }
    }
}

// The mailing's status as the job finds it, and the job's own statements when it is still the one
// its dialog showed, in one execute (one turn): the block's one row says what happened. CUR is
// "-1" when the mailing is gone.
QVariantList checkedMailingBlock(fb::Transaction &tr, qint64 id, const QString &shownStatus, const QString &outputs,
                                 const QString &body, const QVariantList &more = {}, const QString &moreParams = {})
{
    // CUR starts at '-1' and is overwritten with the trimmed status when the row exists, a null
    // status becoming ''. The body runs only on a match, and SUSPEND returns the one row either
    // way. Values in more must follow the order of moreParams, after ID and SHOWN.
    const QString sql = QStringLiteral("EXECUTE BLOCK (ID BIGINT = ?, SHOWN VARCHAR(20) = ?%1) RETURNS (CUR VARCHAR(20)%2) AS\n"
                                       "BEGIN\nCUR = '-1';\n"
                                       "FOR SELECT STATUS FROM RASSYLKIUSER WHERE ID = :ID INTO :CUR DO CUR = TRIM(COALESCE(CUR, ''));\n"
                                       "IF (CUR = TRIM(:SHOWN)) THEN BEGIN\n%3\nEND\nSUSPEND;\nEND")
                            .arg(moreParams, outputs, body);
    QVariantList params{id, Trimmed(shownStatus)};
    params += more;
    return fb::Statement(tr, sql).singleRow(params);
}

} // namespace

// Status "1" means the mailing is running, so it is stopped (0); any other status activates it
// (1).
JobResult StartStopRassylka(const main_settings_rec_type &settings, const QString &mailingId, QString &status)
{
    const bool stop = Trimmed(status) == QLatin1String("1");
    const int newStatus = stop ? 0 : 1;
    // The failure names what was tried.
    const QString &failed = stop ? mailing_text::stopFailed : mailing_text::activateFailed;
    const auto id = mailingKey(mailingId);
    if (!id)
        return {false, failed};
    QString current = status;
    JobResult r = runJob(settings, fb::TxAccess::Write, failed, [&](fb::Transaction &tr) -> JobResult {
        // DONE is the row count of the RASSYLKIUSER update, 1 when the mailing row changed; when
        // the body did not run it stays null and reads as 0.
        const QVariantList out = checkedMailingBlock(
            tr, *id, status, QStringLiteral(", DONE INTEGER"),
            QStringLiteral("UPDATE smsoutuser SET STATUS = :NEWST WHERE IDRASSYLKI = :ID;\n"
                           "UPDATE RASSYLKIUSER SET STATUS = :NEWST WHERE ID = :ID;\nDONE = ROW_COUNT;"),
            {newStatus}, QStringLiteral(", NEWST INTEGER = ?"));
        current = Trimmed(out.at(0).toString());
        if (current == QLatin1String("-1"))
            return {false, mailing_text::mailingGone};
        if (current != Trimmed(status) || out.at(1).toInt() != 1)
            return {false, mailing_text::mailingChanged};
        return {true, stop ? mailing_text::stopped : mailing_text::activated};
    });
    // On failure before the block ran, current still holds the status passed in.
    status = r.ok ? QString::number(newStatus) : current;
    return r;
}

// The shown status must be a number, since it is written back as STATUS unchanged.
JobResult UpdateMailing(const main_settings_rec_type &settings, const QString &mailingId, QString &status,
                        const MailingParams &params, const JobTitle &title)
{
    const QString name = Trimmed(params.name);
    const auto id = mailingKey(mailingId);
    qint64 st = 0;
    if (!id || !ParseId(status, st) || !TimeWindowValid(params))
        return {false, mailing_text::updateFailed};
    QString current = status;
    JobResult r = runJob(settings, fb::TxAccess::Write, mailing_text::updateFailed, [&](fb::Transaction &tr) -> JobResult {
        // Refuses when the mailing is gone or its status differs from the one shown.
        if (auto refused = mailingChangedMeanwhile(tr, *id, status, current))
            return *refused;
        const QVariant on = timeParam(params, params.timeOn);
        const QVariant off = timeParam(params, params.timeOff);
        const QVariant planned = plannedParam(params.planned);
        const int report = params.report ? 1 : 0;
        const int useTime = params.useTime ? 1 : 0;
        // One updated row is required; otherwise the mailing is treated as changed and nothing is
        // committed.
        if (fb::Statement(tr, QStringLiteral("UPDATE RASSYLKIUSER SET NAME=?,TXTDESC=?,TIMEON=?,TIMEOFF=?,DTPLAN=?,"
                                             "DEFLANGMSG=?,FLGDEFLANGMSG=?,FLGREPORT=?,FLGUSETIME=?,STATUS=? WHERE ID=?"))
                .execute({name, Trimmed(params.description), on, off, planned, langLetter(params.latin),
                          params.latin ? 1 : 0, report, useTime, st, *id}) != 1)
            return {false, mailing_text::mailingChanged};
        if (title)
            title(mailing_text::storeWritten(name));
        // Latin ticked makes every message Latin; unticked, each gets the type its own text needs.
        if (params.latin)
            fb::Statement(tr, QStringLiteral("UPDATE smsoutuser SET TIMEON=?,TIMEOFF=?,DTPLAN=?,TXTMSGTYPE='L',REPORTFLG=?,"
                                             "FLGUSETIME=?,STATUS=? WHERE IDRASSYLKI=?"))
                .execute({on, off, planned, report, useTime, st, *id});
        else
            fb::Statement(tr, QStringLiteral("UPDATE smsoutuser SET TIMEON=?,TIMEOFF=?,DTPLAN=?,REPORTFLG=?,FLGUSETIME=?,"
                                             "STATUS=? WHERE IDRASSYLKI=?"))
                .execute({on, off, planned, report, useTime, st, *id});
        // Runs after the bulk update, which leaves the types alone when the mailing is not Latin.
        if (!params.latin)
            retypeMessages(tr, *id);
        return {true, mailing_text::updateDone};
    });
    // On success current equals the status shown, so the caller's status is unchanged.
    status = current;
    return r;
}

// Refused when any message of the mailing is in smsenduser; otherwise its outgoing messages and
// then the mailing row are deleted in the same block.
JobResult DeleteMailing(const main_settings_rec_type &settings, const QString &mailingId, QString &status)
{
    const auto id = mailingKey(mailingId);
    if (!id)
        return {false, mailing_text::deleteFailed};
    QString current = status;
    JobResult r = runJob(settings, fb::TxAccess::Write, mailing_text::deleteFailed, [&](fb::Transaction &tr) -> JobResult {
        const QVariantList out = checkedMailingBlock(
            tr, *id, status, QStringLiteral(", SENT INTEGER, DONE INTEGER"),
            QStringLiteral("SENT = 0; DONE = 0;\n"
                           "IF (EXISTS(SELECT ID FROM smsenduser WHERE IDRASSYLKI = :ID)) THEN SENT = 1;\n"
                           "ELSE BEGIN\nDELETE FROM smsoutuser WHERE IDRASSYLKI = :ID;\n"
                           "DELETE FROM RASSYLKIUSER WHERE ID = :ID;\nDONE = ROW_COUNT;\nEND"));
        current = Trimmed(out.at(0).toString());
        if (current == QLatin1String("-1"))
            return {false, mailing_text::mailingGone};
        if (current != Trimmed(status))
            return {false, mailing_text::mailingChanged};
        if (out.at(1).toInt() == 1)
            return {false, mailing_text::deleteHasSent};
        // The row vanished between the status read and the delete, so it is reported gone.
        if (out.at(2).toInt() != 1) {
            current = QStringLiteral("-1");
            return {false, mailing_text::mailingGone};
        }
        return {true, mailing_text::deleted};
    });
    // "-1" tells the caller the mailing no longer exists.
    status = r.ok ? QStringLiteral("-1") : current;
    return r;
}

// Deletes every smsoutuser row of the mailing; finding none still succeeds, with its own text.
JobResult DeleteUnsentMessages(const main_settings_rec_type &settings, const QString &mailingId, QString &status)
{
    const auto id = mailingKey(mailingId);
    if (!id)
        return {false, mailing_text::deleteFailed};
    QString current = status;
    JobResult r = runJob(settings, fb::TxAccess::Write, mailing_text::deleteFailed, [&](fb::Transaction &tr) -> JobResult {
        if (auto refused = mailingChangedMeanwhile(tr, *id, status, current))
            return *refused;
        if (fb::Statement(tr, QStringLiteral("DELETE FROM smsoutuser WHERE IDRASSYLKI=?")).execute({*id}) == 0)
            return {true, mailing_text::noUnsentMessages};
        return {true, mailing_text::unsentDeleted};
    });
    status = current;
    return r;
}

// RDB$DATABASE makes the query return exactly one row even for a missing mailing, whose m.ID is
// then null. Columns: 1 sent count, 2 their parts, 3 sent with SUBMITSTATUS '00' or '01', 4
// outgoing count, 5 to 7 outgoing with status 0, 1 and 9. A SUM over no rows is null, which
// positive reads as 0.
QString MailingReportText(fb::Transaction &tr, qint64 mailingId, bool *found)
{
    auto text = [](const QVariant &v) { return Trimmed(v.toString()); };
    auto positive = [](const QVariant &v) { return v.toLongLong() > 0; };
    // Every figure in one statement (one turn): the sent and the unsent messages each in one pass.
    const QVariantList row =
        fb::Statement(tr, QStringLiteral(
                              "SELECT m.ID, s.C, s.P, s.D, o.C, o.C0, o.C1, o.C9 FROM RDB$DATABASE "
                              "LEFT JOIN RASSYLKIUSER m ON m.ID = ? "
                              "CROSS JOIN (SELECT COUNT(ID) AS C, SUM(PARTCNT) AS P, "
                              "SUM(IIF(SUBMITSTATUS='00' OR SUBMITSTATUS='01', 1, 0)) AS D "
                              "FROM smsenduser WHERE IDRASSYLKI = ?) s "
                              "CROSS JOIN (SELECT COUNT(ID) AS C, SUM(IIF(STATUS=0, 1, 0)) AS C0, "
                              "SUM(IIF(STATUS=1, 1, 0)) AS C1, SUM(IIF(STATUS=9, 1, 0)) AS C9 "
                              "FROM smsoutuser WHERE IDRASSYLKI = ?) o"))
            .singleRow({mailingId, mailingId, mailingId});
    if (found)
        *found = !row.at(0).isNull();
    // Each part ends with its full stop; the parts are joined by single blanks.
    QString r = QStringLiteral("В отправленных: ");
    if (!positive(row.at(1))) {
        r += QStringLiteral("ничего.");
    } else {
        r += QStringLiteral("клиенты должны были получить ") + text(row.at(1)) +
             QStringLiteral(" смс, а количество \"операторских\" отправленных смс=") + text(row.at(2)) +
             QStringLiteral(".");
        if (positive(row.at(3)))
            r += QStringLiteral(" Отчетами о доставке подтверждено ") + text(row.at(3)) +
                 QStringLiteral(" смс (клиентских).");
    }
    // A blank line separates the sent and the outgoing sections.
    r += QStringLiteral("\r\n\r\n");
    r += QStringLiteral("В исходящих:");
    QStringList parts;
    if (positive(row.at(5)))
        parts << QStringLiteral("черновики (ожидают активации рассылки) ") + text(row.at(5));
    if (positive(row.at(6)))
        parts << QStringLiteral("в очереди на отправку ") + text(row.at(6));
    if (positive(row.at(7)))
        parts << QStringLiteral("не удалось отправить ") + text(row.at(7));
    // Messages in a state of the server's own are left out of the report.
    if (!parts.isEmpty())
        r += QLatin1Char(' ') + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    else if (!positive(row.at(4)))
        r += QStringLiteral(" ничего.");
    return r;
}

JobResult MailingReport(const main_settings_rec_type &settings, const QString &mailingId, QString &report, bool *found)
{
    report.clear();
    const auto id = mailingKey(mailingId);
    if (!id)
        return {false, mailing_text::reportFailed};
    QString r;
    JobResult res = runJob(settings, fb::TxAccess::Read, mailing_text::reportFailed, [&](fb::Transaction &tr) -> JobResult {
        // found is set inside the transaction, even when the job later fails.
        r = MailingReportText(tr, *id, found);
        return {true, mailing_text::reportDone};
    });
    // The report is handed back only on success; otherwise it stays cleared.
    if (res.ok)
        report = r;
    return res;
}

// Replaces the text and type of every outgoing message of the mailing; the type follows the
// mailing's stored Latin flag, not the dialog.
JobResult UpdateMailingText(const main_settings_rec_type &settings, const QString &mailingId, QString &status,
                            const QString &text)
{
    const auto id = mailingKey(mailingId);
    if (!id)
        return {false, mailing_text::updateFailed};
    QString clean = Trimmed(text);
    QString current = status;
    JobResult r = runJob(settings, fb::TxAccess::Write, mailing_text::updateFailed, [&](fb::Transaction &tr) -> JobResult {
        bool latin = false;
        if (auto refused = mailingChangedMeanwhile(tr, *id, status, current, &latin))
            return *refused;
        // Typed as job 1 types it, on the text before its apostrophes go.
        const QString type = messageType(latin, clean);
        clean.remove(QLatin1Char('\''));
        // No message to change is a refusal, so nothing is committed.
        if (fb::Statement(tr, QStringLiteral("UPDATE smsoutuser SET TXTMSG=?,TXTMSGTYPE=? WHERE IDRASSYLKI=?"))
                .execute({clean, type, *id}) == 0)
            return {false, mailing_text::noUnsentForText};
        return {true, mailing_text::updateDone};
    });
    // The caller's status becomes the one found, or stays as shown on success.
    status = current;
    return r;
}

} // namespace tlvx
