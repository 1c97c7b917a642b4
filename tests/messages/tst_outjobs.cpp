// Bulk work on the outgoing queue against the test server: the selection's search, jobs 11 and
// 12 of the batch window, and the Plexsend text file.
#include "core/packedrows.h"
#include "core/win1251.h"
#include "messages/outjobs.h"
#include "support/failtriggers.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace tlvx;

namespace {

// Every helper and every job in this file runs under TUSER1's settings, so all rows written and
// read are that user's.
main_settings_rec_type user1() { return testenv::settingsFor(QStringLiteral("TUSER1")); }

// Inserts one queue row in its own write transaction and returns the ID the insert generates.
// Format 'M', type 'R' and priority 0 are fixed, so rows differ only in number, text, mailing and
// status.
qint64 outgoing(const QString &number, qint64 mailing, int status, const QString &text = QStringLiteral("текст"))
{
    return RunOwnTransaction(user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement st(tr, QStringLiteral("insert into SMSOUTUSER (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,STATUS,PRIOR) "
                                            "values (?,?,'M','R',?,?,0) returning ID"));
        st.execute({number, text, mailing, status});
        return st.value(0).toLongLong();
    });
}

// A refused search throws with its error text, so a case that builds no query fails loudly instead
// of looking like an empty result. IDs come back in the order the query returns them, and the
// cases compare that order too.
QList<qint64> found(const OutgoingCriteria &c)
{
    ListQuery q;
    QString error;
    if (!OutgoingSearchQuery(c, q, error))
        throw std::runtime_error(error.toStdString());
    const PackedRows rows = ReadPackedRows(user1(), q);
    QList<qint64> ids;
    for (int r = 0; r < rows.size(); ++r)
        ids << rows.value(r, QStringLiteral("ID")).toLongLong();
    return ids;
}

// Reads every queue row of the user as ID to STATUS. A deleted row simply drops out of the map, so
// one comparison checks both the changed statuses and which rows remain.
QMap<qint64, int> statuses()
{
    QMap<qint64, int> out;
    RunOwnTransaction(user1(), fb::TxAccess::Read, [&](fb::Transaction &tr) {
        for (const auto &row : fb::Statement(tr, QStringLiteral("select ID, STATUS from SMSOUTUSER")).fetchAll())
            out.insert(row.at(0).toLongLong(), row.at(1).toInt());
    });
    return out;
}

// RunOutgoingJob takes the selection as decimal ID strings, so IDs are turned into that form here.
QStringList texts(const QList<qint64> &ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out;
}

} // namespace

class TestOutJobs : public QObject {
    Q_OBJECT

private slots:
    // The triggers are installed once for the whole run. jobStopsAtTheFailingMessage relies on
    // them making the row whose number is failtriggers::kMark fail.
    void initTestCase() { failtriggers::install(); }
    void cleanupTestCase() { failtriggers::remove(); }
    // Each test starts from a wiped table, so only its own rows exist and the expected lists can
    // name them all.
    void init() { testenv::wipeUserData(); }

    // The rows are m1 (mailing 5, status 0), m2 (mailing 5, status 1), m3 (mailing 0, status 9)
    // and m4 (mailing 7, status 1). Each case ticks some filters and lists the IDs it must find,
    // in order.
    void searchByMailingStatusAndNumber()
    {
        const qint64 m1 = outgoing(QStringLiteral("79130000001"), 5, 0);
        const qint64 m2 = outgoing(QStringLiteral("79130000002"), 5, 1);
        const qint64 m3 = outgoing(QStringLiteral("79990000003"), 0, 9);
        const qint64 m4 = outgoing(QStringLiteral("79130000004"), 7, 1);
        // name is reported when a case fails. set ticks filters on a fresh criteria object.
        // expected is compared as an ordered list.
        struct Case {
            const char *name;
            std::function<void(OutgoingCriteria &)> set;
            QList<qint64> expected;
        };
        // The mailing value is trimmed (" 5 " finds m1 and m2), and a blank one adds no condition.
        // Status words are matched to their codes. The number pattern is used as given, with no
        // wildcard added, so "7913" matches no number exactly. An apostrophe stays a literal
        // character. Values in unticked filters are ignored.
        const QList<Case> cases{
            {"no filter: all by ID", [](OutgoingCriteria &) {}, {m1, m2, m3, m4}},
            {"mailing", [](OutgoingCriteria &c) { c.byMailing = true; c.mailing = QStringLiteral(" 5 "); }, {m1, m2}},
            {"blank mailing adds nothing", [](OutgoingCriteria &c) { c.byMailing = true; c.mailing = QStringLiteral("  "); },
             {m1, m2, m3, m4}},
            {"status", [](OutgoingCriteria &c) { c.byStatus = true; c.statusWord = QStringLiteral("к отправке"); }, {m2, m4}},
            {"status error", [](OutgoingCriteria &c) { c.byStatus = true; c.statusWord = QStringLiteral("ошибка"); }, {m3}},
            {"pattern with %", [](OutgoingCriteria &c) { c.byNumber = true; c.numberPattern = QStringLiteral("7913%"); },
             {m1, m2, m4}},
            {"pattern with _", [](OutgoingCriteria &c) { c.byNumber = true; c.numberPattern = QStringLiteral("7913000000_"); },
             {m1, m2, m4}},
            {"no wildcard added", [](OutgoingCriteria &c) { c.byNumber = true; c.numberPattern = QStringLiteral("7913"); }, {}},
            {"exact number", [](OutgoingCriteria &c) { c.byNumber = true; c.numberPattern = QStringLiteral("79990000003"); }, {m3}},
            {"apostrophe is a plain character", [](OutgoingCriteria &c) { c.byNumber = true; c.numberPattern = QStringLiteral("7'%"); },
             {}},
            {"unticked filters are ignored",
             [](OutgoingCriteria &c) { c.mailing = QStringLiteral("7"); c.numberPattern = QStringLiteral("x"); },
             {m1, m2, m3, m4}},
            {"all three",
             [](OutgoingCriteria &c) {
                 // The ticked filters combine: mailing 5 keeps m1 and m2, "7913%" keeps both, and
                 // draft status (0) leaves only m1.
                 c.byMailing = true;
                 c.mailing = QStringLiteral("5");
                 c.byNumber = true;
                 c.numberPattern = QStringLiteral("7913%");
                 c.byStatus = true;
                 c.statusWord = QStringLiteral("черновик");
             },
             {m1}},
        };
        // Every case builds its criteria from scratch, so no setting carries over from the case
        // before.
        for (const Case &cs : cases) {
            OutgoingCriteria c;
            cs.set(c);
            QCOMPARE_EQ(found(c), cs.expected);
            if (QTest::currentTestFailed())
                QFAIL(cs.name);
        }
    }

    void aMailingNumberThatIsNoWholeNumberIsRefused()
    {
        // Letters, a fraction, a trailing apostrophe and an appended expression are each refused
        // before any query is built, always with the same error text.
        for (const QString &typed : {QStringLiteral("abc"), QStringLiteral("5.5"), QStringLiteral("5'"), QStringLiteral("1 OR 1=1")}) {
            OutgoingCriteria c;
            c.byMailing = true;
            c.mailing = typed;
            ListQuery q;
            QString error;
            QVERIFY2(!OutgoingSearchQuery(c, q, error), qPrintable(typed));
            QCOMPARE(error, out_job_text::mailingNotNumber);
        }
    }

    void statusWordsAndTexts()
    {
        // Status words map to codes 0, 1 and 9. OutgoingStatusText trims its input and prefixes a
        // known code to its word. An unknown code such as " 2 " comes back trimmed and bare.
        QCOMPARE(OutgoingStatusCode(QStringLiteral("черновик")), QStringLiteral("0"));
        QCOMPARE(OutgoingStatusCode(QStringLiteral("к отправке")), QStringLiteral("1"));
        QCOMPARE(OutgoingStatusCode(QStringLiteral("ошибка")), QStringLiteral("9"));
        QCOMPARE(OutgoingStatusText(QStringLiteral(" 0 ")), QStringLiteral("(0) черновик"));
        QCOMPARE(OutgoingStatusText(QStringLiteral("1")), QStringLiteral("(1) к отправке"));
        QCOMPARE(OutgoingStatusText(QStringLiteral("9")), QStringLiteral("(9) ошибка"));
        QCOMPARE(OutgoingStatusText(QStringLiteral(" 2 ")), QStringLiteral("2"));
    }

    void setStatusAndDeleteTouchOnlyTheSelection()
    {
        const qint64 m1 = outgoing(QStringLiteral("1"), 0, 1);
        const qint64 m2 = outgoing(QStringLiteral("2"), 0, 1);
        const qint64 m3 = outgoing(QStringLiteral("3"), 0, 1);
        RecordingProgress p;
        // Job 11 sets the status given in its parameter (" 9 " is accepted with its spaces) on the
        // selected IDs only. position 2 shows that both selected messages were processed, and m2
        // keeps status 1.
        QCOMPARE(RunOutgoingJob(11, user1(), texts({m1, m3}), QStringLiteral(" 9 "), p), BatchOutcome::Done);
        QCOMPARE(p.title(), QStringLiteral("Информация обновлена!"));
        QCOMPARE(p.position, 2);
        QCOMPARE(statuses(), (QMap<qint64, int>{{m1, 9}, {m2, 1}, {m3, 9}}));

        RecordingProgress d;
        // Job 12 takes no parameter and deletes only the selection, so m1 is the only row left.
        QCOMPARE(RunOutgoingJob(12, user1(), texts({m2, m3}), QString(), d), BatchOutcome::Done);
        QCOMPARE(d.title(), QStringLiteral("Сообщения удалены!"));
        QCOMPARE(statuses(), (QMap<qint64, int>{{m1, 9}}));
    }

    void jobStopsAtTheFailingMessage_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("set status") << 11;
        QTest::newRow("delete") << 12;
    }
    // m2 is second in the selection and fails, so position is 1 and the job reports Failed. Work
    // already done before it stands: under job 11, m1 already holds status 0, while under job 12,
    // m1 is already gone. m2 and m3 keep status 1 in both cases.
    void jobStopsAtTheFailingMessage()
    {
        QFETCH(int, code);
        const qint64 m1 = outgoing(QStringLiteral("1"), 0, 1);
        const qint64 m2 = outgoing(failtriggers::kMark, 0, 1);
        const qint64 m3 = outgoing(QStringLiteral("3"), 0, 1);
        RecordingProgress p;
        QCOMPARE(RunOutgoingJob(code, user1(), texts({m1, m2, m3}), QStringLiteral("0"), p), BatchOutcome::Failed);
        QCOMPARE(p.title(), QStringLiteral("Ошибка! Проблемы с БД."));
        QCOMPARE(p.position, 1);
        QMap<qint64, int> expected{{m2, 1}, {m3, 1}};
        if (code == 11)
            expected.insert(m1, 0);
        QCOMPARE(statuses(), expected);
    }

    void aStatusThatIsNoNumberChangesNothing()
    {
        const qint64 m1 = outgoing(QStringLiteral("1"), 0, 1);
        RecordingProgress p;
        // A status parameter that is no plain number ("1;") fails the job with the same
        // database-error title, and m1 keeps status 1.
        QCOMPARE(RunOutgoingJob(11, user1(), {QString::number(m1)}, QStringLiteral("1;"), p), BatchOutcome::Failed);
        QCOMPARE(p.title(), QStringLiteral("Ошибка! Проблемы с БД."));
        QCOMPARE(statuses().value(m1), 1);
    }

    void plexsendFileIsWrittenAsItStands()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("smsout20260131.txt"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // The old file is 500 bytes long. The comparison below is on the whole file, so any
            // leftover tail of it would make the test fail.
            old.write(QByteArray(500, 'x')); // a longer file there before: replaced, not overwritten in place
        }
        QString error;
        // Number and text are trimmed. Semicolons and quotes inside the text are written
        // unescaped, and an inner CRLF is kept. Each record is number;format;type;text followed by
        // CRLF, and the whole file is in Windows-1251.
        QVERIFY(WritePlexsendFile(path,
                                  {{QStringLiteral(" 79131234567 "), QStringLiteral("M"), QStringLiteral("R"),
                                    QStringLiteral(" Привет; как \"дела\"? ")},
                                   {QStringLiteral("79990000000"), QStringLiteral("S"), QStringLiteral("L"),
                                    QStringLiteral("две\r\nстроки")}},
                                  error));
        QVERIFY(error.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected = toWin1251(QStringLiteral("79131234567;M;R;Привет; как \"дела\"?\r\n"
                                                             "79990000000;S;L;две\r\nстроки\r\n"));
        QCOMPARE(f.readAll(), expected);
    }

    void aFileThatCannotBeWrittenSaysSo()
    {
        QTemporaryDir dir;
        QString error;
        // Missing folders are not created. The call returns false and puts a fixed message in
        // error.
        QVERIFY(!WritePlexsendFile(dir.filePath(QStringLiteral("missing/folder/x.txt")),
                                   {{QStringLiteral("1"), QStringLiteral("M"), QStringLiteral("R"), QStringLiteral("t")}}, error));
        QCOMPARE(error, QStringLiteral("Ошибка записи файла"));
    }
};

QTEST_GUILESS_MAIN(TestOutJobs)
#include "tst_outjobs.moc"
