// Queueing one message and deleting listed messages, against the private test server.
#include "messages/messageops.h"
#include "msgfixture.h"

#include <QtTest>

using namespace tlvx;
using namespace msgfixture;

namespace {
// Two test users. The second user's rows sit beside the first user's, so the tests can show that
// one user's calls leave the other's rows as they were.
const QString user1 = QStringLiteral("TUSER1");
const QString user2 = QStringLiteral("TUSER2");

// Builds a message with every field set, so each test overrides only the fields it checks. The
// planned time carries 789 milliseconds so that the insert test can show that storage drops them.
OutgoingSms sample()
{
    OutgoingSms sms;
    sms.number = QStringLiteral("79620773779");
    sms.text = QStringLiteral("Привет");
    sms.formatCode = QStringLiteral("M");
    sms.textType = QStringLiteral("R");
    sms.planned = QDateTime(QDate(2026, 5, 17), QTime(14, 25, 36, 789));
    sms.timeEnd = QDateTime(QDate(2026, 5, 18), QTime(8, 0, 0));
    sms.repeatInterval = QStringLiteral("0");
    return sms;
}

// Names the base table behind each list, so the data-driven deletion tests can count and list rows
// with idsOf and countOf. The trailing empty return covers enum values outside the switch.
QString tableOf(MessageList list)
{
    switch (list) {
    case MessageList::Outgoing:
        return QStringLiteral("SMSOUT");
    case MessageList::Sent:
        return QStringLiteral("SMSEND");
    case MessageList::Received:
        return QStringLiteral("SMSIN");
    }
    return {};
}

// Builds a distinct number and text from n. For example, n = 3 gives the number 79160000003 and
// the text "сообщение 3", so rows stay apart. Returns the new row's ID, or 0 when the list value
// matches no case.
qint64 insertFor(MessageList list, const QString &user, int n)
{
    const QString number = QStringLiteral("7916000000%1").arg(n);
    const QString text = QStringLiteral("сообщение %1").arg(n);
    switch (list) {
    case MessageList::Outgoing:
        return insertOutgoing(user, number, text);
    case MessageList::Sent:
        return insertSent(user, number, text);
    case MessageList::Received:
        return insertReceived(user, number, text);
    }
    return 0;
}

// Opens a DbConnection as the given user. If that fails, qFatal aborts the whole run, because no
// later check could pass or fail meaningfully without the connection.
struct MainConnection {
    MainConnection(const QString &user = user1)
    {
        QString error;
        bool opened = false;
        if (!ConnectDatabase(conn, testenv::settingsFor(user), error, opened))
            qFatal("no connection: %s", qPrintable(error));
    }
    // The attachment handed to DeleteMessages and ExecuteForIds. It belongs to conn, so it lives
    // only as long as this object.
    fb::Attachment &att() { return conn.attachment(); }
    DbConnection conn;
};
} // namespace

// Registers MessageList with the meta-type system; addColumn<MessageList> and QFETCH need this to
// carry the enum as test data.
Q_DECLARE_METATYPE(tlvx::MessageList)

class TestMessageOps : public QObject {
    Q_OBJECT

private slots:
    // Every test starts from empty user tables, so ID lists and counts can be compared exactly.
    void init() { testenv::wipeUserData(); }

    // Each row gives what is typed and what the stored row must hold. Apostrophes are removed from
    // the text, the number and interval are trimmed, and an empty or blank interval becomes 0.
    void insertStoresEveryColumn_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("report");
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<int>("storedInterval");

        QTest::newRow("plain") << "79620773779" << "Привет" << "0" << false << false << "Привет" << 0;
        // The number is padded here. The test compares NOMABON with the bare number for every row,
        // so this row also checks trimming. The interval 15 and both flags set exercise the other
        // branch of each mapping.
        QTest::newRow("apostrophes dropped") << " 79620773779 " << "It's Ann's 'day'" << "15" << true << true
                                             << "Its Anns day" << 15;
        // A text made only of apostrophes is stored as an empty string, and the padded interval "
        // 7 " is stored as 7.
        QTest::newRow("apostrophes only") << "79620773779" << "'''" << " 7 " << false << true << "" << 7;
        // The CRLF pair in the text is stored unchanged; only apostrophes are removed.
        QTest::newRow("empty interval is 0") << "79620773779" << "Two\r\nlines" << "" << true << false
                                             << "Two\r\nlines" << 0;
        QTest::newRow("blank interval is 0") << "79620773779" << "x" << "   " << false << false << "x" << 0;
    }

    void insertStoresEveryColumn()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QFETCH(QString, interval);
        QFETCH(bool, draft);
        QFETCH(bool, report);
        QFETCH(QString, storedText);
        QFETCH(int, storedInterval);

        OutgoingSms sms = sample();
        sms.number = number;
        sms.text = text;
        sms.repeatInterval = interval;
        sms.draft = draft;
        sms.report = report;
        // The format and text type differ from sample()'s values, so a column the insert ignored
        // would show up as a mismatch.
        sms.formatCode = QStringLiteral("D");
        sms.textType = QStringLiteral("L");
        // The error text starts non-empty, so a success must also clear it, as the next check
        // demands.
        QString error = QStringLiteral("stale");
        QVERIFY2(QueueOutgoingSms(testenv::settingsFor(user1), sms, error), qPrintable(error));
        QVERIFY(error.isEmpty());

        // Exactly one row for the user proves that one call makes exactly one insert.
        const QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        QCOMPARE(ids.size(), 1);
        const QVariantMap r = row(QStringLiteral("SMSOUT"), ids.first());
        QCOMPARE(r.value("NOMABON").toString(), QStringLiteral("79620773779"));
        QCOMPARE(r.value("TXTMSG").toString(), storedText);
        QCOMPARE(r.value("NOMABONFRMT").toString(), QStringLiteral("D"));
        QCOMPARE(r.value("TXTMSGTYPE").toString(), QStringLiteral("L"));
        // For a message queued through this call, the IDRASSYLKI column holds 0.
        QCOMPARE(r.value("IDRASSYLKI").toInt(), 0);
        // REPORTFLG maps the report flag to 1 or 0. STATUS is 0 for a draft and 1 for a message to
        // be sent.
        QCOMPARE(r.value("REPORTFLG").toInt(), report ? 1 : 0);
        QCOMPARE(r.value("STATUS").toInt(), draft ? 0 : 1);
        // PRIOR is 1 for every row this insert makes; the message carries no value for it in these
        // tests.
        QCOMPARE(r.value("PRIOR").toInt(), 1);
        QCOMPARE(r.value("REPEATINTVL").toInt(), storedInterval);
        // Stored to the second, as the editor shows it.
        QCOMPARE(r.value("DTPLAN").toDateTime(), QDateTime(QDate(2026, 5, 17), QTime(14, 25, 36)));
        QCOMPARE(r.value("TIMEEND").toDateTime(), QDateTime(QDate(2026, 5, 18), QTime(8, 0, 0)));
        // Trimmed, so that trailing blanks in the stored user name do not fail the comparison.
        QCOMPARE(r.value("IDUSER").toString().trimmed(), user1);
        // DTCREATE comes from the insert, not from the message, so only its presence is checked.
        QVERIFY(r.value("DTCREATE").toDateTime().isValid());
    }

    void updateRewritesAndResetsErrors()
    {
        OutgoingSms sms = sample();
        // The first version differs from the later edit in draft, report and interval, so each
        // rewrite is visible.
        sms.draft = true;
        sms.report = true;
        sms.repeatInterval = QStringLiteral("30");
        QString error;
        QVERIFY2(QueueOutgoingSms(testenv::settingsFor(user1), sms, error), qPrintable(error));
        // value(0) gives 0 instead of failing if the insert made no row; a later check on the row
        // then fails.
        const qint64 id = idsOf(QStringLiteral("SMSOUT"), user1).value(0);
        // The server's marks of failed attempts, which an edit clears.
        asSysdba([&](fb::Transaction &tr) {
            // Written as SYSDBA on the base table, outside the code under test. The edit then has
            // error marks and a status of 9 to reset.
            fb::Statement(tr, testenv::onBaseTables(QStringLiteral("update SMSOUT set ERRCOUNT = 4, PRIM = 'модем не ответил', STATUS = 9 where ID = ?")))
                .execute({id});
        });
        // A snapshot of the row before the edit, kept to prove that DTCREATE is left unchanged.
        const QVariantMap before = row(QStringLiteral("SMSOUT"), id);

        OutgoingSms edit = sample();
        // With update set and an ID given, QueueOutgoingSms rewrites that row instead of adding
        // one.
        edit.update = true;
        edit.id = id;
        // A padded number and a padded text with an apostrophe. The update trims and strips them
        // as the insert does, so "  Don't wait  " is stored as "Dont wait".
        edit.number = QStringLiteral(" 79035556677 ");
        edit.text = QStringLiteral("  Don't wait  ");
        edit.formatCode = QStringLiteral("S");
        edit.textType = QStringLiteral("L");
        edit.planned = QDateTime(QDate(2026, 6, 1), QTime(10, 0, 0));
        edit.timeEnd = QDateTime(QDate(2026, 6, 2), QTime(10, 0, 0));
        // A null interval is stored as 0, like an empty one.
        edit.repeatInterval = QString();
        edit.draft = false;
        edit.report = false;
        QVERIFY2(QueueOutgoingSms(testenv::settingsFor(user1), edit, error), qPrintable(error));

        // Still one row with the same ID, so the edit did not insert a copy.
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), QList<qint64>{id});
        const QVariantMap r = row(QStringLiteral("SMSOUT"), id);
        QCOMPARE(r.value("NOMABON").toString(), QStringLiteral("79035556677"));
        QCOMPARE(r.value("TXTMSG").toString(), QStringLiteral("Dont wait"));
        QCOMPARE(r.value("NOMABONFRMT").toString(), QStringLiteral("S"));
        QCOMPARE(r.value("TXTMSGTYPE").toString(), QStringLiteral("L"));
        QCOMPARE(r.value("STATUS").toInt(), 1);
        QCOMPARE(r.value("REPORTFLG").toInt(), 0);
        // The edit resets ERRCOUNT to 0 and sets PRIM to an empty string rather than NULL, which
        // the next two checks require.
        QCOMPARE(r.value("ERRCOUNT").toInt(), 0);
        QCOMPARE(r.value("PRIM").toString(), QString());
        QVERIFY(!r.value("PRIM").isNull());
        QCOMPARE(r.value("REPEATINTVL").toInt(), 0);
        QCOMPARE(r.value("DTPLAN").toDateTime(), edit.planned);
        QCOMPARE(r.value("TIMEEND").toDateTime(), edit.timeEnd);
        // Columns the edit does not own stay.
        QCOMPARE(r.value("DTCREATE"), before.value("DTCREATE"));
        QCOMPARE(r.value("PRIOR").toInt(), 1);
    }

    void updateOfMissingOrForeignRowIsNoSuccess()
    {
        // This row belongs to TUSER2 and is the target of TUSER1's edit.
        const qint64 foreign = insertOutgoing(user2, QStringLiteral("79001112233"), QStringLiteral("чужое"));
        OutgoingSms edit = sample();
        edit.update = true;
        edit.id = foreign;
        QString error;
        // TUSER1 does not see TUSER2's row: nothing is changed and the user is told so.
        QVERIFY(!QueueOutgoingSms(testenv::settingsFor(user1), edit, error));
        // A refused edit returns false with the editedRowGone text. The row's text afterwards
        // shows that nothing was written.
        QCOMPARE(error, sms_text::editedRowGone);
        QCOMPARE(row(QStringLiteral("SMSOUT"), foreign).value("TXTMSG").toString(), QStringLiteral("чужое"));

        edit.id = foreign + 1000; // sent and gone meanwhile
        // Now as the owner: an ID that has no row gives the same error, so the caller cannot tell
        // a foreign row from a missing one.
        QVERIFY(!QueueOutgoingSms(testenv::settingsFor(user2), edit, error));
        QCOMPARE(error, sms_text::editedRowGone);
    }

    // Each row must fail before anything is stored. The rows marked update start from an existing
    // row, which must keep its text.
    void refusedStoresNothing_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("expected");

        const QString pwd = testenv::password();
        const QString file = testenv::databaseFile();
        const QString refused = sms_text::refused;
        // The number is ten characters longer than the view's NOMABON column. The length is read
        // from the server, so the row keeps up with the schema.
        QTest::newRow("number longer than the column") << QString(testenv::columnLength(QStringLiteral("SMSOUTUSER"), QStringLiteral("NOMABON")) + 10, QLatin1Char('7')) << "x" << "0" << pwd << file
                                                       << false << refused;
        QTest::newRow("fractional interval") << "79001112233" << "x" << "1.5" << pwd << file << false << refused;
        QTest::newRow("interval with letters") << "79001112233" << "x" << "10s" << pwd << file << false << refused;
        QTest::newRow("negative interval") << "79001112233" << "x" << "-5" << pwd << file << false << refused;
        // 2147483648 is one past the largest signed 32-bit value, so it is refused here, although
        // the parser's own test shows that 2147483647 is accepted.
        QTest::newRow("interval beyond the column") << "79001112233" << "x" << "2147483648" << pwd << file << false
                                                    << refused;
        // The user is told which character cannot be sent.
        const QString noForm = QStringLiteral("Символ «%1» нельзя сохранить в кодировке Windows-1251. Замените или удалите его.");
        // A character with no Windows-1251 form is quoted in the message, so the user sees which
        // one to replace.
        QTest::newRow("text without a code page form") << "79001112233" << QString::fromUtf8("ok \xF0\x9F\x98\x80") << "0"
                                                       << pwd << file << false << noForm.arg(QString::fromUtf8("\xF0\x9F\x98\x80"));
        // The same refusal while editing. The existing row then keeps its text.
        QTest::newRow("accented letter") << "79001112233" << QString::fromUtf8("caf\xC3\xA9") << "0" << pwd << file << true
                                         << noForm.arg(QString::fromUtf8("\xC3\xA9"));
        // Past 65,535 bytes the parameter's length would wrap and the row be stored with NULLs.
        QTest::newRow("pasted 70,000 characters") << "79001112233" << QString(70000, QChar(0x0416)) << "0" << pwd << file
                                                  << false << refused;
        // The same length limit for an update, with Latin letters, so the limit does not depend on
        // the alphabet.
        QTest::newRow("pasted 70,000 characters, update") << "79001112233" << QString(70000, QLatin1Char('a')) << "0"
                                                          << pwd << file << true << refused;
        QTest::newRow("refused update") << QString(testenv::columnLength(QStringLiteral("SMSOUTUSER"), QStringLiteral("NOMABON")) + 10, QLatin1Char('7')) << "x" << "0" << pwd << file << true
                                        << refused;
        // A wrong password stops at the connection, and the reply is the connection failure text.
        QTest::newRow("wrong password") << "79001112233" << "x" << "0" << "wrong" << file << false
                                        << "Соединение с БД не было установлено!";
        // An empty database file path gives its own message.
        QTest::newRow("no database file") << "79001112233" << "x" << "0" << pwd << "" << false << "Не указан файл БД!";
    }

    void refusedStoresNothing()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QFETCH(QString, interval);
        QFETCH(QString, password);
        QFETCH(QString, file);
        QFETCH(bool, update);
        QFETCH(QString, expected);

        qint64 existing = 0;
        // For update rows, a row to edit is inserted first. Its ID goes into the message; it stays
        // 0 for inserts.
        if (update) {
            existing = insertOutgoing(user1, QStringLiteral("79001112233"), QStringLiteral("как было"));
        }
        auto settings = testenv::settingsFor(user1);
        // Only the password and file come from the data row; the rest of TUSER1's settings stay
        // valid.
        settings.DBFBpwd = password;
        settings.DBFBfile = file;
        OutgoingSms sms = sample();
        sms.number = number;
        sms.text = text;
        sms.repeatInterval = interval;
        sms.update = update;
        sms.id = existing;
        QString error;
        QVERIFY(!QueueOutgoingSms(settings, sms, error));
        QCOMPARE(error, expected);
        // Nothing was added: no row for an insert, and for an update still only the prepared row,
        // with the text it had before.
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), update ? 1 : 0);
        if (update)
            QCOMPARE(row(QStringLiteral("SMSOUT"), existing).value("TXTMSG").toString(), QStringLiteral("как было"));
    }

    // All three lists support deleting a selection, so each one runs the same checks.
    void deleteSelectedTouchesOwnRowsOnly_data()
    {
        QTest::addColumn<MessageList>("list");
        QTest::newRow("outgoing") << MessageList::Outgoing;
        QTest::newRow("sent") << MessageList::Sent;
        QTest::newRow("received") << MessageList::Received;
    }

    void deleteSelectedTouchesOwnRowsOnly()
    {
        QFETCH(MessageList, list);
        const QString table = tableOf(list);
        // Three of the user's own rows and two of another user's rows, in the same table.
        const qint64 a = insertFor(list, user1, 1);
        const qint64 b = insertFor(list, user1, 2);
        const qint64 c = insertFor(list, user1, 3);
        const qint64 foreign1 = insertFor(list, user2, 4);
        const qint64 foreign2 = insertFor(list, user2, 5);

        // Opened as TUSER1, so the deletion goes through that user's view of the table.
        MainConnection main;
        // A foreign ID among the selected ones (a forged or stale list) must not reach that row.
        QCOMPARE(DeleteMessages(main.att(), list, {a, c, foreign1}), qint64(2));
        // Of the user's rows only b is left. The count of 2 shows that the foreign ID was not
        // counted either.
        QCOMPARE(idsOf(table, user1), QList<qint64>{b});
        // Both foreign rows remain, including the one that was named in the selection.
        QCOMPARE(idsOf(table, user2), (QList<qint64>{foreign1, foreign2}));

        // An empty selection deletes nothing and returns 0.
        QCOMPARE(DeleteMessages(main.att(), list, {}), qint64(0));
        QCOMPARE(idsOf(table, user1), QList<qint64>{b});
    }

    // Outgoing is not listed, because deleting the whole outgoing list throws;
    // outgoingHasNoDeleteAll checks that.
    void deleteAllTouchesOwnRowsOnly_data()
    {
        QTest::addColumn<MessageList>("list");
        QTest::newRow("sent") << MessageList::Sent;
        QTest::newRow("received") << MessageList::Received;
    }

    void deleteAllTouchesOwnRowsOnly()
    {
        QFETCH(MessageList, list);
        const QString table = tableOf(list);
        // Three rows of the user, built with n = 0, 1 and 2.
        for (int i = 0; i < 3; ++i)
            insertFor(list, user1, i);
        const qint64 foreign = insertFor(list, user2, 9);
        // A queued outgoing message of the same user. Deleting all rows of one list must leave the
        // other tables alone.
        const qint64 queued = insertOutgoing(user1, QStringLiteral("79001112233"), QStringLiteral("в очереди"));

        MainConnection main;
        // The return value counts only the user's rows in that list's table: 3, without the
        // foreign row or the queued one.
        QCOMPARE(DeleteAllMessages(main.att(), list), qint64(3));
        QCOMPARE(countOf(table, user1), qint64(0));
        QCOMPARE(idsOf(table, user2), QList<qint64>{foreign});
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), QList<qint64>{queued});
    }

    void outgoingHasNoDeleteAll()
    {
        insertOutgoing(user1, QStringLiteral("79001112233"), QStringLiteral("в очереди"));
        MainConnection main;
        // Deleting the whole outgoing list throws std::invalid_argument, and the queued row is
        // still there afterwards.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DeleteAllMessages(main.att(), MessageList::Outgoing));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(1));
    }

    // More IDs than one IN list takes (1,500): all go, across several statements.
    void largeSelectionDeletesCompletely()
    {
        // At 1,500 IDs per IN list, 6543 IDs need five statements: four of 1,500 make 6,000, and
        // the fifth takes 543.
        const int count = 6543;
        insertManyOutgoing(user1, count);
        // Ten rows of the other user, to show that each chunk keeps the user filter.
        insertManyOutgoing(user2, 10);
        const QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        QCOMPARE(ids.size(), count);

        MainConnection main;
        // The return value sums the rows over all chunks, so it equals the full count.
        QCOMPARE(DeleteMessages(main.att(), MessageList::Outgoing, ids), qint64(count));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(0));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user2), qint64(10));
    }

    // A row locked by another transaction in the last chunk: the chunks already deleted come back.
    void refusedDeletionDeletesNothing()
    {
        // 5200 IDs make four chunks: three of 1,500 and one of 700. The locked row is the last ID.
        const int count = 5200;
        insertManyOutgoing(user1, count);
        const QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        QCOMPARE(ids.size(), count);

        MainConnection other;
        // A second connection of the same user updates the last row and keeps its write
        // transaction open, so that row stays locked.
        fb::Transaction lock(other.att(), fb::TxAccess::Write);
        QCOMPARE(fb::Statement(lock, QStringLiteral("update SMSOUTUSER set PRIM = 'занято' where ID = ?")).execute({ids.last()}),
                 qint64(1));

        MainConnection main;
        bool refused = false;
        try {
            DeleteMessages(main.att(), MessageList::Outgoing, ids);
        } catch (const fb::Error &e) {
            refused = e.isLockConflict();
        }
        QVERIFY(refused);
        // The lock is released before counting. All 5200 rows are still there, so the chunks
        // deleted before the failure were undone with it.
        lock.rollback();
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(count));

        // The main connection is still usable afterwards.
        QCOMPARE(DeleteMessages(main.att(), MessageList::Outgoing, ids.mid(0, 3)), qint64(3));
    }

    // The ID runner's batches: selections around the batch size and one the server cannot take
    // in one block (too many statements) all reach every row once, and nothing more.
    void idRunnerBatches_data()
    {
        // count is the number of the user's IDs to reach, and batch is the number of IDs the
        // runner puts in each block.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("batch");
        QTest::newRow("one ID") << 1 << 7;
        QTest::newRow("less than a batch") << 6 << 7;
        QTest::newRow("one batch") << 7 << 7;
        // Sizes 6, 7 and 8 around a batch of 7 cover a partial batch, an exact one and an overflow
        // of one ID.
        QTest::newRow("one more") << 8 << 7;
        QTest::newRow("two batches") << 14 << 7;
        QTest::newRow("block too large for the server") << 1234 << 5000;
    }
    void idRunnerBatches()
    {
        QFETCH(int, count);
        QFETCH(int, batch);
        // Three more rows than are selected, so three of the user's own rows lie outside the
        // selection and must be kept.
        insertManyOutgoing(user1, count + 3);
        const qint64 foreign = insertOutgoing(user2, QStringLiteral("79001112233"), QStringLiteral("чужое"));
        QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        // For example, with count 8 the first eight IDs are selected and the last three are kept.
        const QList<qint64> kept = ids.mid(count);
        ids = ids.mid(0, count);
        ids << foreign; // another user's row is not reached through the view

        MainConnection main;
        // ExecuteForIds runs the statement once for each ID bound to :id, in blocks of the given
        // size, inside one short write transaction. The lambda returns the number of rows changed.
        const qint64 changed = RunShortTransaction(main.att(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            return ExecuteForIds(tr, QStringLiteral("DELETE FROM SMSOUTUSER WHERE ID = :id"), ids, {}, batch);
        });
        // The foreign ID matches no row in the user's view, so the total is exactly count.
        QCOMPARE(changed, qint64(count));
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), kept);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user2), QList<qint64>{foreign});
    }

    // Leading parameters come before the ID, of any type; a "?" inside a literal stays text.
    void idRunnerLeadingParameters()
    {
        insertManyOutgoing(user1, 5);
        const QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        MainConnection main;
        const QDateTime plan(QDate(2026, 7, 1), QTime(10, 15, 0));
        const qint64 changed = RunShortTransaction(main.att(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // The four values fill the four "?" marks in order: STATUS 0, a text appended to the
            // literal, DTPLAN, and a null QVariant for PRIOR. The "?" inside 'что?' is text, not a
            // mark. A batch of 2 splits the three IDs into 2 + 1.
            return ExecuteForIds(tr,
                                 QStringLiteral("UPDATE SMSOUTUSER SET STATUS = ?, PRIM = 'что?' || ?, DTPLAN = ?, "
                                                "PRIOR = ? WHERE ID = :id"),
                                 ids.mid(1, 3), {0, QStringLiteral(" - 'да'"), plan, QVariant()}, 2);
        });
        QCOMPARE(changed, qint64(3));
        // Read back as SYSDBA from the base table in ID order, so index i is the i-th message
        // inserted.
        const auto rows = asSysdba([&](fb::Transaction &tr) {
            return fb::Statement(tr, testenv::onBaseTables(QStringLiteral("select ID, STATUS, PRIM, DTPLAN, PRIOR from SMSOUT "
                                                    "where IDUSER = ? order by ID")))
                .fetchAll({user1});
        });
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < rows.size(); ++i) {
            // Only indexes 1 to 3, from ids.mid(1, 3), were reached. The others keep STATUS 1, an
            // empty PRIM and a non-null PRIOR.
            const bool reached = i >= 1 && i <= 3;
            QCOMPARE(rows[i][1].toInt(), reached ? 0 : 1);
            QCOMPARE(rows[i][2].toString(), reached ? QStringLiteral("что? - 'да'") : QString());
            QCOMPARE(rows[i][4].isNull(), reached);
            if (reached)
                QCOMPARE(rows[i][3].toDateTime(), plan);
        }
        // A value count that does not match the statement's marks is a programming error.
        RunShortTransaction(main.att(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // One mark but no values given: ExecuteForIds throws std::invalid_argument inside the
            // transaction.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                     ExecuteForIds(tr, QStringLiteral("UPDATE SMSOUTUSER SET STATUS = ? WHERE ID = :id"), ids));
        });
    }

    // The interval accepts only ASCII digits after trimming, from 0 up to 2147483647. The sign,
    // separators, inner blanks and other scripts' digits are all refused.
    void repeatInterval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("empty") << "" << true << qint64(0);
        QTest::newRow("blanks") << "  " << true << qint64(0);
        QTest::newRow("number with blanks") << " 60 " << true << qint64(60);
        QTest::newRow("largest") << "2147483647" << true << qint64(2147483647);
        QTest::newRow("too large") << "2147483648" << false << qint64(0);
        QTest::newRow("fraction") << "1.5" << false << qint64(0);
        QTest::newRow("comma") << "1,5" << false << qint64(0);
        QTest::newRow("negative") << "-1" << false << qint64(0);
        QTest::newRow("plus sign") << "+5" << false << qint64(0);
        QTest::newRow("inner blank") << "1 0" << false << qint64(0);
        // Unicode classes this character as a decimal digit, yet it is refused.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0665") << false << qint64(0);
    }

    void repeatInterval()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(qint64, seconds);
        // got starts at -1, so a success that did not write the output would fail the comparison.
        qint64 got = -1;
        QCOMPARE(ParseRepeatInterval(typed, &got), ok);
        // After a refusal the output is not checked; only the false result matters.
        if (ok)
            QCOMPARE(got, seconds);
    }
};

// No widget is created, so the run uses a QCoreApplication.
QTEST_GUILESS_MAIN(TestMessageOps)
#include "tst_messageops.moc"
