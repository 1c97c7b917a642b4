// The Firebird layer and ConnectDatabase against the private test server.
#include "core/connection.h"
#include "core/fb.h"
#include "core/win1251.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace tlvx;

// Each slot talks to the test server through RunOwnTransaction, RunShortTransaction or a
// DbConnection of its own. Slots that count rows rely on init having emptied the user tables
// first.
class TestFb : public QObject {
    Q_OBJECT

    static qint64 insertOutgoing(fb::Transaction &tr, const QString &number, const QString &text)
    {
        // Inserts one outgoing row with fixed values for everything except number, text and
        // planned time. It returns the new ID from the RETURNING clause, which value(0) reads
        // after execute.
        fb::Statement ins(tr, QStringLiteral("insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, "
                                             "REPORTFLG, STATUS, DTPLAN, PRIOR, REPEATINTVL) "
                                             "values (?, ?, 'M', 'R', 0, 0, 1, ?, 1, 0) returning ID"));
        // The three parameters bind in placeholder order. The planned timestamp is the same one
        // valuesRoundTrip later expects back from DTPLAN.
        ins.execute({number, text, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))});
        return ins.value(0).toLongLong();
    }

private slots:
    // Runs before every slot, so counts such as the zero after a rollback or the three rows in
    // preparedOnceRunsManyTimes start from an empty table.
    void init() { testenv::wipeUserData(); }

    void connectsUnderRole()
    {
        DbConnection conn;
        QString error;
        bool opened = false;
        // ConnectDatabase reports through its return value and fills error and opened as
        // out-parameters.
        QVERIFY2(ConnectDatabase(conn, testenv::settingsFor(QStringLiteral("TUSER1")), error, opened), qPrintable(error));
        QVERIFY(opened);
        QVERIFY(conn.isOpen());
        // The query runs on the connection's own attachment, so it sees the role and user that
        // ConnectDatabase logged in with. Both are trimmed so that padded names compare exactly.
        const QString role = RunShortTransaction(conn.attachment(), fb::TxAccess::Read, [](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select trim(CURRENT_ROLE) || ':' || trim(CURRENT_USER) from RDB$DATABASE"))
                .scalar()
                .toString();
        });
        QCOMPARE(role, QStringLiteral("TLVXUSER:TUSER1"));

        // Already open: an error when the caller expects to open it, a quiet success otherwise.
        QVERIFY(!ConnectDatabase(conn, testenv::settingsFor(QStringLiteral("TUSER1")), error, opened));
        QCOMPARE(error, QStringLiteral("БД уже открыта - закройте соединения БД!"));
        // With opened now false, the same call on the still-open connection succeeds and leaves it
        // false. The two outcomes differ only in the flag's incoming value.
        opened = false;
        QVERIFY(ConnectDatabase(conn, testenv::settingsFor(QStringLiteral("TUSER1")), error, opened));
        QCOMPARE(opened, false);
        QVERIFY(error.isEmpty());
    }

    void wrongPasswordIsRefused()
    {
        auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        s.DBFBpwd = QStringLiteral("wrong");
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(!ConnectDatabase(conn, s, error, opened));
        QCOMPARE(error, QStringLiteral("Соединение с БД не было установлено!"));
        QVERIFY(!conn.isOpen());
        // The own-transaction path does not return an error string. It throws ConnectFailed before
        // the empty job could run.
        QVERIFY_THROWS_EXCEPTION(ConnectFailed, RunOwnTransaction(s, fb::TxAccess::Read, [](fb::Transaction &) {}));
    }

    void valuesRoundTrip()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        // Quotes, a dash, a numero sign and both cases of ё must pass through a parameter and come
        // back unchanged.
        const QString text = QStringLiteral("Привет, 'мир' — ёЁ №5");
        const qint64 id = RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            return insertOutgoing(tr, QStringLiteral("79131234567"), text);
        });
        QVERIFY(id > 0);

        RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement upd(tr, QStringLiteral("update SMSOUTUSER set TIMEON = ?, TIMEEND = ?, PRIM = ?, ERRCOUNT = ? where ID = ?"));
            // execute returns the number of rows changed. The bound values mix a time, a NULL
            // QVariant, an empty string and an integer in one call.
            QCOMPARE(upd.execute({QTime(8, 30, 0), QVariant(), QString(), 7, id}), 1);
        });

        RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("select * from SMSOUTUSER where ID = ?"));
            q.open({id});
            QVERIFY(q.fetch());
            QCOMPARE(q.value(QStringLiteral("TXTMSG")).toString(), text);
            QCOMPARE(q.value(QStringLiteral("NOMABON")).toString(), QStringLiteral("79131234567"));
            QCOMPARE(q.value(QStringLiteral("DTPLAN")).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
            QCOMPARE(q.value(QStringLiteral("TIMEON")).toTime(), QTime(8, 30, 0));
            // A default-constructed QVariant was bound as SQL NULL and is read back as a null
            // QVariant.
            QVERIFY(q.value(QStringLiteral("TIMEEND")).isNull());
            QCOMPARE(q.value(QStringLiteral("ERRCOUNT")).toInt(), 7);
            // DTCREATE is not set by the insert, so only its validity is checked, not its value.
            QVERIFY(q.value(QStringLiteral("DTCREATE")).toDateTime().isValid());
            // The second fetch returning false proves the ID matched exactly one row.
            QVERIFY(!q.fetch());
        });
    }

    void preparedOnceRunsManyTimes()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // One prepared statement runs three times, with a NULL next to a long text in the
            // middle call.
            fb::Statement ins(tr, QStringLiteral("insert into CLIENTS2USER (NL, NF, MPHONE, DTDAYROJD) values (?, ?, ?, ?)"));
            // Texts of growing and shrinking length through the same prepared statement.
            ins.execute({QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("1"), QDate(1990, 5, 6)});
            ins.execute({QStringLiteral("Иванов-Петров-Сидоров"), QVariant(), QStringLiteral("79130000000"), QVariant()});
            ins.execute({QStringLiteral("Ян"), QStringLiteral("Ли"), QStringLiteral("2"), QDate(2000, 2, 29)});
        });
        const auto rows = RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select NL, NF, MPHONE, DTDAYROJD from CLIENTS2USER order by MPHONE")).fetchAll();
        });
        QCOMPARE(rows.size(), 3);
        // The rows are ordered by MPHONE as text, "1" < "2" < "79130000000". So the long surname
        // with its NULLs lands last, at index 2.
        QCOMPARE(rows[0], (QVariantList{QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("1"), QDate(1990, 5, 6)}));
        QCOMPARE(rows[1], (QVariantList{QStringLiteral("Ян"), QStringLiteral("Ли"), QStringLiteral("2"), QDate(2000, 2, 29)}));
        QCOMPARE(rows[2].at(0).toString(), QStringLiteral("Иванов-Петров-Сидоров"));
        QVERIFY(rows[2].at(1).isNull());
        QVERIFY(rows[2].at(3).isNull());
    }

    // The message of a statement is kept while its values keep their shape and made anew when it
    // changes (a text longer than the column, a NULL where a number was): every execution must
    // still carry its own values, and a refused one must not spoil the next.
    void messageKeptAcrossShapes()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        // The column's declared length is read from the schema, so the over-long and exact-fit
        // texts follow whatever NL allows.
        const int nlLength = testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("NL"));
        RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement ins(tr, QStringLiteral("insert into CLIENTS2USER (NL, MPHONE, FLGNOTMASS) values (?, ?, ?)"));
            ins.execute({QStringLiteral("Длинная фамилия"), QStringLiteral("1"), 1});
            ins.execute({QStringLiteral("Ли"), QStringLiteral("2"), QVariant()});
            // One character over the column length is refused with fb::Error. The transaction
            // stays usable, and the next executes still store their own values.
            QVERIFY_THROWS_EXCEPTION(fb::Error, ins.execute({QString(nlLength + 1, QChar(0x0416)), QStringLiteral("3"), 0}));
            ins.execute({QStringLiteral("Я"), QStringLiteral("4"), 0});
            // Exactly the column length fits, after a refused execute and a change back from NULL
            // to a number.
            ins.execute({QString(nlLength, QChar(0x0416)), QStringLiteral("5"), 1});
        });
        const auto rows = RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select NL, MPHONE, FLGNOTMASS from CLIENTS2USER order by MPHONE")).fetchAll();
        });
        QStringList got;
        for (const QVariantList &r : rows)
            got << QStringLiteral("%1|%2|%3").arg(r.at(0).toString(), r.at(1).toString(),
                                                   r.at(2).isNull() ? QStringLiteral("NULL") : r.at(2).toString());
        // MPHONE 3 is missing from the expected rows, which shows the refused execute stored
        // nothing.
        QCOMPARE(got, QStringList({QStringLiteral("Длинная фамилия|1|1"), QStringLiteral("Ли|2|NULL"), QStringLiteral("Я|4|0"),
                                   QString(nlLength, QChar(0x0416)) + QStringLiteral("|5|1")}));
    }

    // Lists keep rows packed; every type must come back as a direct read gives it.
    void packedRowsReadBackLikeDirectValues()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            // Column indices used below: 3 is numeric(15,4), 8 the varchar 'Ёлка', 9 a char(4)
            // that pads, and 10 a text blob. Indices 12 and 13 are typed NULLs and 14 an empty
            // varchar.
            fb::Statement q(tr, QStringLiteral(
                                    "select cast(-7 as smallint), cast(2147483000 as integer), cast(9000000000 as bigint), "
                                    "cast(12.3456 as numeric(15,4)), cast(0.5 as double precision), date '2024-02-29', "
                                    "time '23:59:58', timestamp '2026-12-13 10:11:12', cast('Ёлка' as varchar(20)), "
                                    "cast('аб' as char(4)), cast('длинный текст' as blob sub_type text), true, "
                                    "cast(null as varchar(5)), cast(null as integer), cast('' as varchar(3)) "
                                    "from RDB$DATABASE"));
            q.open();
            QVERIFY(q.fetch());
            // packRow turns the fetched row into one byte array. The static unpackValue needs the
            // statement's column descriptions to find and decode column i in it.
            const QByteArray packed = q.packRow();
            for (int i = 0; i < q.columnCount(); ++i) {
                const QVariant direct = q.value(i);
                const QVariant unpacked = fb::Statement::unpackValue(q.columns(), packed, i);
                // Nullness is compared on its own, so the NULL varchar at 12 and the empty varchar
                // at 14 cannot be taken for one another.
                QCOMPARE(unpacked.isNull(), direct.isNull());
                QCOMPARE(unpacked, direct);
            }
            QCOMPARE(fb::Statement::unpackValue(q.columns(), packed, 8).toString(), QStringLiteral("Ёлка"));
            QCOMPARE(fb::Statement::unpackValue(q.columns(), packed, 10).toString(), QStringLiteral("длинный текст"));
            // The scaled numeric comes back as the double 12.3456, both packed and direct.
            QCOMPARE(fb::Statement::unpackValue(q.columns(), packed, 3).toDouble(), 12.3456);
        });
    }

    void textOutsideWindows1251IsRefusedAndNothingStored()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        try {
            RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                // This first insert succeeds. The second raises EncodingError for its emoji, and
                // the exception leaves the job, so the first insert is rolled back with it.
                insertOutgoing(tr, QStringLiteral("1"), QStringLiteral("до"));
                insertOutgoing(tr, QStringLiteral("2"), QStringLiteral("смайлик 😀"));
            });
            QFAIL("a text with an emoji was accepted");
        } catch (const EncodingError &e) {
            // The message names the character that could not be encoded.
            QVERIFY(e.message().contains(QStringLiteral("😀")));
        }
        const auto count = RunOwnTransaction(s, fb::TxAccess::Read, [](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select count(*) from SMSOUTUSER")).scalar().toInt();
        });
        QCOMPARE(count, 0); // the first insert was rolled back with the job
    }

    void textParameterLimit()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        // The longest text a VARCHAR parameter carries arrives whole, and so does the parameter
        // after it; one byte more is refused by the layer before anything is sent.
        const QString longest(fb::MaxTextParamBytes, QLatin1Char('x'));
        // The text is cast to varchar(32765) on the server, and char_length reports how much of it
        // arrived. The integer after it checks that a maximal text does not shift the next
        // parameter.
        const auto back = RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select char_length(cast(? as varchar(32765))), cast(? as integer) "
                                                    "from RDB$DATABASE"))
                .fetchAll({longest, 7})
                .value(0);
        });
        QCOMPARE(back.value(0).toInt(), fb::MaxTextParamBytes);
        QCOMPARE(back.value(1).toInt(), 7);
        // Every size here is above the limit. The layer must refuse each one with its own error,
        // naming MaxTextParamBytes, and none may reach the server.
        for (const int size : {fb::MaxTextParamBytes + 1, 65536, 70000}) {
            try {
                RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                    insertOutgoing(tr, QStringLiteral("1"), QString(size, QChar(0x0416)));
                });
                QFAIL(qPrintable(QStringLiteral("a text of %1 bytes was sent").arg(size)));
            } catch (const fb::Error &e) {
                QVERIFY2(e.codes().empty(), qPrintable(e.text())); // ours, not the server's
                QVERIFY2(e.text().contains(QString::number(fb::MaxTextParamBytes)), qPrintable(e.text()));
            }
        }
    }

    void databaseErrorCarriesCodeAndRollsBack()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        try {
            RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                insertOutgoing(tr, QStringLiteral("1"), QStringLiteral("x"));
                // The missing table fails the job after a successful insert, so that insert must
                // be rolled back with it.
                fb::Statement(tr, QStringLiteral("insert into NO_SUCH_TABLE values (1)")).execute();
            });
            QFAIL("statement on a missing table succeeded");
        } catch (const fb::Error &e) {
            // Server-side errors carry a nonzero code and a text, unlike the layer's own refusals
            // in textParameterLimit.
            QVERIFY(e.code() != 0);
            QVERIFY(!e.text().isEmpty());
        }
        const auto count = RunOwnTransaction(s, fb::TxAccess::Read, [](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select count(*) from SMSOUTUSER")).scalar().toInt();
        });
        QCOMPARE(count, 0);
    }

    void nowaitWriteFailsAtOnceOnLockedRow()
    {
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        const qint64 id = RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            return insertOutgoing(tr, QStringLiteral("1"), QStringLiteral("x"));
        });

        // A second, separate connection holds the row: its write transaction updates the row and
        // stays uncommitted until the rollback at the end.
        DbConnection holder;
        QString error;
        bool opened = false;
        QVERIFY(ConnectDatabase(holder, s, error, opened));
        fb::Transaction lockTr(holder.attachment(), fb::TxAccess::Write);
        fb::Statement(lockTr, QStringLiteral("update SMSOUTUSER set PRIM = 'held' where ID = ?")).execute({id});

        QElapsedTimer timer;
        timer.start();
        try {
            // The row is locked by the holder's open transaction, so this write must fail with a
            // lock conflict rather than block.
            RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("update SMSOUTUSER set PRIM = 'other' where ID = ?")).execute({id});
            });
            QFAIL("a write on a locked row went through");
        } catch (const fb::Error &e) {
            QVERIFY2(e.isLockConflict(), qPrintable(e.text()));
        }
        // "nowait" must not sit out the lock; generous bound, only to catch waiting for the holder.
        QVERIFY(timer.elapsed() < 5000);
        // Rolling back releases the lock and leaves the row as it was inserted.
        lockTr.rollback();
    }

    void serviceManagerManagesUsers()
    {
        fb::ServiceManager svc;
        // User management goes through the service manager attached as SYSDBA, not through a
        // database connection.
        svc.attach(testenv::server(), QStringLiteral("SYSDBA"), testenv::sysdbaPassword());
        const QString name = QStringLiteral("TSVCPROBE");
        // Removes a probe user that may remain from an earlier run. The error raised when no such
        // user exists is ignored.
        try {
            svc.deleteUser(name);
        } catch (const fb::Error &) {
        }
        svc.addUser(name, QStringLiteral("pw1"), QStringLiteral("Иван"), QString(), QStringLiteral("Петров"));
        // find lists the users again on each call, so every check sees the server's current state.
        auto find = [&]() -> std::optional<fb::SecurityUser> {
            for (const auto &u : svc.listUsers())
                if (u.userName == name)
                    return u;
            return std::nullopt;
        };
        auto found = find();
        QVERIFY(found.has_value());
        QCOMPARE(found->firstName, QStringLiteral("Иван"));
        QCOMPARE(found->lastName, QStringLiteral("Петров"));

        // Changes both the password and the first name. The login with pw2 below proves the
        // password change took effect.
        svc.modifyUser(name, QStringLiteral("pw2"), QStringLiteral("Пётр"));
        QCOMPARE(find()->firstName, QStringLiteral("Пётр"));
        // An empty role, since the new probe user has none granted.
        auto s = testenv::settingsFor(name, QString());
        s.DBFBpwd = QStringLiteral("pw2");
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY2(ConnectDatabase(conn, s, error, opened), qPrintable(error));
        conn.close();

        svc.deleteUser(name);
        QVERIFY(!find().has_value());
        QVERIFY(svc.listUsers().size() >= 4); // the fixture's own accounts are still listed
    }
};

QTEST_GUILESS_MAIN(TestFb)
#include "tst_fb.moc"
