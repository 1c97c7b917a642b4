// Recipient lines, macros and the mailing jobs against the private test server.
#include "core/texttools.h"
#include "mailfixture.h"
#include "mailings/recipientcheck.h"
#include "support/failtriggers.h"

#include <QtTest>

using namespace tlvx;
using namespace mailfixture;

// Qt test class run against the test server; each test function starts from wiped user data, and
// the whole run has the fail triggers in place, so database rows left by earlier tests never
// affect counts or ids.
class TestMailingOps : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the run and removed in cleanupTestCase; startStopFailureNamesTheAction
    // relies on them making a change fail when a message number holds failtriggers::kMark.
    void initTestCase() { failtriggers::install(); }
    void cleanupTestCase() { failtriggers::remove(); }
    // Every test may assume empty mailing and message tables for user1, which is why counts such
    // as RASSYLKIUSER's are compared with zero after a refused store.
    void init() { testenv::wipeUserData(); }

    // ------------------------------------------------------------ lines and macros

    void macros_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The six macros are replaced in one text; the expected line shows that the padded first
        // name and e-mail from the values below arrive without their blanks, so each value is
        // trimmed before it goes in.
        QTest::newRow("all six") << "[%PERS%] [%NL%] [%NF%] [%NM%], [%NDEF%]: [%EMAIL%]"
                                 << "Ув. Сидоров Пётр Ильич, Петя: p@x.ru";
        // Macro names match in any letter case, so [%nf%] and [%Nl%] are replaced like [%NF%] and
        // [%NL%].
        QTest::newRow("any letter case") << "[%nf%] [%Nl%] [%email%]" << "Пётр Сидоров p@x.ru";
        QTest::newRow("twice") << "[%NF%]-[%NF%]" << "Пётр-Пётр";
        // A name that is not a macro, and a macro never closed, are left exactly as typed.
        QTest::newRow("unknown macro stays") << "[%XX%] [%NF" << "[%XX%] [%NF";
    }
    void macros()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Brace order fills NF, NL, NM, PERS, NDEF and EMAIL in turn, as the "all six" row's
        // output bears out.
        const ClientMacroValues v{QStringLiteral(" Пётр "), QStringLiteral("Сидоров"), QStringLiteral("Ильич"),
                                  QStringLiteral("Ув."), QStringLiteral("Петя"), QStringLiteral("p@x.ru ")};
        QCOMPARE(ReplaceMacros(text, v), expected);
    }

    void macroOrderAndEmptyValues()
    {
        // NF holding "[%NL%]" gets the last name: NL is replaced after NF.
        ClientMacroValues v;
        v.NF = QStringLiteral("[%NL%]");
        v.NL = QStringLiteral("Петров");
        QCOMPARE(ReplaceMacros(QStringLiteral("Привет, [%NF%]!"), v), QStringLiteral("Привет, Петров!"));
        // An empty PERS takes only the macro away: the blanks around it stay.
        v = {};
        v.NDEF = QStringLiteral("Вовчик");
        // The two blanks in the result are the ones that surrounded [%PERS%]; the substitution
        // does not collapse them.
        QCOMPARE(ReplaceMacros(QStringLiteral("Да [%PERS%] [%NDEF%], ждем"), v), QStringLiteral("Да  Вовчик, ждем"));
    }

    void preview()
    {
        // Preview fills the macros with fixed sample values and trims the result, so the leading
        // and trailing blanks of the template are gone; with true the second case comes out
        // transliterated to Latin letters.
        QCOMPARE(PreviewSmsText(QStringLiteral("  [%pers%][%NF%] [%NM%]! "), false), QStringLiteral("Ув.Иван Иванович!"));
        QCOMPARE(PreviewSmsText(QStringLiteral("[%NDEF%], жду"), true), QStringLiteral("Ivanych, zhdu"));
    }

    void numbersAndTextsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        // A line is taken only when it has a non-empty number before the first semicolon and
        // non-empty text after it; further semicolons belong to the text.
        QTest::newRow("plain") << "79135876355;Привет" << true;
        QTest::newRow("more semicolons in the text") << "79135876355;a;b;" << true;
        QTest::newRow("no semicolon") << "79135876355 Привет" << false;
        QTest::newRow("no number") << " ;Привет" << false;
        // The line is trimmed before the check, so "79135876355; " becomes "79135876355;" and has
        // no text left.
        QTest::newRow("no text") << "79135876355; " << false;
        QTest::newRow("only a semicolon") << ";" << false;
        QTest::newRow("empty") << "" << false;
    }
    void numbersAndTextsLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        // Trimmed is applied here as the callers do, so rows such as " ;Привет" reach the check as
        // ";Привет" and fail on the empty number.
        QCOMPARE(IsNumberAndTextLine(Trimmed(line)), taken);
    }

    void recipientFiles()
    {
        // Both CRLF and LF ends are split, each entry is trimmed and blank lines drop out; the
        // plus of the third number is kept at this stage.
        const QString numbers = QStringLiteral(" 79130000001 \r\n\r\n79130000002\n   \n+79130000003\r\n");
        QCOMPARE(NumbersFileEntries(numbers),
                 QStringList({QStringLiteral("79130000001"), QStringLiteral("79130000002"), QStringLiteral("+79130000003")}));
        // Only lines that pass the number-and-text check survive; they are trimmed at the ends
        // while the blank after the inner semicolon stays.
        const QString texts = QStringLiteral(" 7913;Привет; как дела \r\nбез разделителя\r\n;пусто\r\n7914;x\r\n");
        QCOMPARE(NumbersAndTextsFileLines(texts),
                 QStringList({QStringLiteral("7913;Привет; как дела"), QStringLiteral("7914;x")}));
        // Typed lines are taken as typed: a line of blanks is an entry, an empty one is not.
        QCOMPARE(TypedNumberEntries(QStringLiteral("7913\n  \n\n 7914 ")),
                 QStringList({QStringLiteral("7913"), QStringLiteral("  "), QStringLiteral(" 7914 ")}));
        // The common text is appended after a semicolon to each entry exactly as typed, the blank
        // entry included, and its own semicolon is kept.
        QCOMPARE(CommonTextLines({QStringLiteral("7913"), QStringLiteral("  ")}, QStringLiteral("t;x")),
                 QStringList({QStringLiteral("7913;t;x"), QStringLiteral("  ;t;x")}));
    }

    void numberCleaning_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        // SplitRecipientLine cuts at the first semicolon; the text keeps its blanks, while
        // CleanRecipientNumber trims the number and drops a leading plus.
        QTest::newRow("plain") << "79130000001;Привет" << "79130000001" << "Привет";
        QTest::newRow("leading plus") << " +79130000001 ; Привет " << "79130000001" << " Привет ";
        // Blanks between the plus and the digits are allowed, but a blank inside the digits gives
        // an empty number.
        QTest::newRow("plus and blanks") << "+ 79130000001;x" << "79130000001" << "x";
        QTest::newRow("blank inside") << "7913 000;x" << "" << "x";
        QTest::newRow("brackets") << "7(913)0000001;x" << "" << "x";
        QTest::newRow("dash") << "7913-0000001;x" << "" << "x";
        QTest::newRow("only plus") << "+;x" << "" << "x";
        // Brackets, a dash, a lone plus or a blank number all clean to an empty string rather than
        // being repaired.
        QTest::newRow("empty number") << "  ;x" << "" << "x";
        // Without a semicolon the whole line becomes the text and the number is empty.
        QTest::newRow("no semicolon") << "79130000001" << "" << "79130000001";
        QTest::newRow("second semicolon is text") << "7913;a;b" << "7913" << "a;b";
    }
    void numberCleaning()
    {
        QFETCH(QString, line);
        QFETCH(QString, number);
        QFETCH(QString, text);
        // The number is cleaned separately from the split, so the text is compared untouched.
        const RecipientLine parts = SplitRecipientLine(line);
        QCOMPARE(CleanRecipientNumber(parts.number), number);
        QCOMPARE(parts.text, text);
    }

    // Whatever the source, each number is sent in its stored form, a number that is none is named
    // and left out, and one text goes to one number once.
    void recipientCheck()
    {
        // Traced: the first two lines normalise to 79130000001 (a leading 8 is read as 7), the
        // third has its text trimmed to the same "Скидка", so those two are duplicates; the
        // ten-digit number gets a 7 in front; "abc" and "123" are refused; the blank number is
        // neither kept nor refused.
        const QStringList lines{QStringLiteral("+7 (913) 000-00-01;Скидка"), QStringLiteral("8 913 000 00 01;Скидка"),
                                QStringLiteral("79130000001; Скидка "),     QStringLiteral("79130000001;Другой текст"),
                                QStringLiteral("abc;Скидка"),               QStringLiteral("  ;Скидка"),
                                QStringLiteral("123;Скидка"),               QStringLiteral("9130000002;a;b")};
        RecipientCheck check;
        QCOMPARE(CheckRecipientLines(lines, check),
                 QStringList({QStringLiteral("79130000001;Скидка"), QStringLiteral("79130000001;Другой текст"),
                              QStringLiteral("79130000002;a;b")}));
        // Of the eight lines three are kept, two repeat a kept number-and-text pair and two are
        // refused; the blank-number line falls in none of these counts.
        QCOMPARE(check.lines, 8);
        QCOMPARE(check.kept, 3);
        QCOMPARE(check.duplicates, 2);
        QCOMPARE(check.refused, QStringList({QStringLiteral("Номер «abc» не годится: в номере буквы."),
                                             QStringLiteral("Номер «123» не годится: слишком короткий номер (цифр: 3).")}));
        // withoutNumber is filled by BuildClientLines in the group test; here it is set by hand so
        // the summary's first line can be checked.
        check.withoutNumber = 4;
        // The second argument caps how many refusals are quoted; with 1 the other refusal is
        // summed up as "... и еще 1", indented like the quoted one.
        const QStringList said = RecipientCheckSummary(check, 1);
        QCOMPARE(said, QStringList({QStringLiteral("Клиентов без номера (им смс не будет): 4"),
                                    QStringLiteral("Номера, которые не годятся (им смс не будет): 2"),
                                    QStringLiteral("  Номер «abc» не годится: в номере буквы."), QStringLiteral("  ... и еще 1"),
                                    QStringLiteral("повторы номеров: 2 (каждому номеру этот текст уйдет один раз)")}));
        RecipientCheck clean;
        CheckRecipientLines({QStringLiteral("79130000001;x")}, clean);
        // A check with nothing missing, refused or repeated yields no summary lines at all.
        QVERIFY(RecipientCheckSummary(clean).isEmpty());
    }

    void timeOfDay_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("morning") << "09:00" << true;
        QTest::newRow("last minute") << "23:59" << true;
        // ":" is what an empty time input mask hands over, so it must be rejected, not read as
        // midnight.
        QTest::newRow("empty mask") << ":" << false;
        QTest::newRow("half typed") << "9:" << false;
        // Hours run 0 to 23 and minutes 0 to 59; a half-typed "9:" fails as well.
        QTest::newRow("hour 24") << "24:00" << false;
        QTest::newRow("minute 60") << "12:60" << false;
    }
    void timeOfDay()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        // A null second argument asks only whether the text parses.
        QCOMPARE(ParseTimeOfDay(typed, nullptr), valid);
        MailingParams p = params();
        p.timeOn = typed;
        // With the window in use, validity follows timeOn alone here, since params() supplies a
        // good timeOff.
        QCOMPARE(TimeWindowValid(p), valid);
        p.useTime = false;
        // With the window off, any typed time is accepted, even one that does not parse.
        QVERIFY(TimeWindowValid(p));
    }


    // ------------------------------------------------------------ clients from the database

    void clientLines()
    {
        // client() takes the last name first, then the first name; the sixth field is the phone,
        // whose blanks are trimmed in the output line.
        const qint64 a = client({QStringLiteral("Петров"), QStringLiteral("Иван"), QString(), QString(), QString(),
                                 QStringLiteral(" 79130000001 "), QString()});
        const qint64 noPhone = client({QStringLiteral("Без"), QStringLiteral("Номера")});
        // This first name holds a macro; NF is replaced before NL, so the line shows the last name
        // in its place.
        const qint64 b = client({QStringLiteral("Сидорова"), QStringLiteral("[%NL%]"), QString(), QString(),
                                 QStringLiteral("Маша"), QStringLiteral("79130000002"), QStringLiteral("m@x.ru")});
        // Another user's client is not seen through the view.
        const auto u2 = testenv::settingsFor(QStringLiteral("TUSER2"));
        // A second user's session inserts a client; that client is absent from user1's view, so
        // its id yields no line.
        const qint64 foreign = RunOwnTransaction(u2, fb::TxAccess::Write, [](fb::Transaction &tr) {
            fb::Statement st(tr, QStringLiteral("insert into CLIENTS2USER (NF,MPHONE) values ('Чужой','79990000000') returning ID"));
            st.execute();
            return st.value(0).toLongLong();
        });
        // The ids cover a blank entry, a client without a phone, the other user's client, a padded
        // id, a repeated id and an id with no client; only a, b and b again produce lines.
        const QStringList ids{QString::number(b), QStringLiteral(" "), QString::number(noPhone), QString::number(foreign),
                              QStringLiteral(" %1 ").arg(a), QString::number(b), QStringLiteral("999999")};
        QStringList target;
        qint64 lastDone = -1, lastTotal = -1;
        // The template is trimmed before substitution, which is why client a gives "Иван  " with
        // two trailing blanks (empty PERS, NDEF and e-mail) and no leading ones.
        QCOMPARE(BuildClientLines(user1(), ids, QStringLiteral("  [%NF%] [%pers%][%NDEF%] [%email%] "), target,
                                  [&](qint64 d, qint64 t) { lastDone = d; lastTotal = t; }),
                 ClientLinesOutcome::Built);
        // Lines follow the order of the ids and repeats are kept; removing repeated numbers is
        // CheckRecipientLines' work.
        QCOMPARE(target, QStringList({QStringLiteral("79130000002;Сидорова Маша m@x.ru"), QStringLiteral("79130000001;Иван  "),
                                      QStringLiteral("79130000002;Сидорова Маша m@x.ru")}));
        // Progress ends at done equal to total equal to the number of ids, skipped ids included.
        QCOMPARE(lastDone, qint64(ids.size()));
        QCOMPARE(lastTotal, qint64(ids.size()));
    }

    void clientLinesAcrossBatches()
    {
        // More clients than one read takes, written by the server in one go.
        exec(QStringLiteral("execute block as declare i integer = 0; begin while (i < 1634) do begin "
                            "insert into CLIENTS2USER (NF, MPHONE, FLGNOTMASS, SEL) values ('К' || :i, 7900000000 + :i, 0, 0); "
                            "i = i + 1; end end"));
        QStringList ids;
        // Ids are read in descending order so the output order can be told apart from the table's
        // insertion order.
        for (const auto &r : rows(QStringLiteral("select ID from CLIENTS2USER order by ID desc")))
            ids << r.at(0).toString();
        QCOMPARE(ids.size(), 1634);
        QStringList target;
        QCOMPARE(BuildClientLines(user1(), ids, QStringLiteral("[%NF%]"), target), ClientLinesOutcome::Built);
        QCOMPARE(target.size(), 1634);
        // The first line belongs to the last inserted client, so order is kept across every read
        // the builder makes.
        QCOMPARE(target.first(), QStringLiteral("7900001633;К1633"));
        QCOMPARE(target.last(), QStringLiteral("7900000000;К0"));
    }

    void clientLinesWithoutConnection()
    {
        auto s = user1();
        // A cleared password makes the connection fail before any read.
        s.DBFBpwd.clear();
        QStringList target;
        QCOMPARE(BuildClientLines(s, {QStringLiteral("1")}, QStringLiteral("x"), target), ClientLinesOutcome::NoConnection);
        // On NoConnection the target gets no lines.
        QVERIFY(target.isEmpty());
    }

    // A group whose clients were imported twice, or share a number written two ways: the
    // mailing stores one message per number and says what it left out.
    void groupWithRepeatedNumbersIsMailedOncePerNumber()
    {
        const qint64 g = group(QStringLiteral("Все"));
        QList<qint64> members;
        for (const QString &phone : {QStringLiteral("8 913 000-00-01"), QStringLiteral("79130000001"), QString(),
                                     QStringLiteral("abc"), QStringLiteral("79130000002"), QStringLiteral("+79130000002")})
            members << client({QStringLiteral("Петров"), QStringLiteral("Иван"), {}, {}, {}, phone});
        for (qint64 c : members)
            exec(QStringLiteral("insert into LINKS2USER (RELTYPE,OB1,OB2) values (0,?,?)"), {g, c});
        QStringList ids;
        // true leaves out opted-out clients; none are opted out here, so all six members come
        // back.
        QVERIFY(LoadGroupRecipients(user1(), QString::number(g), true, ids));
        QCOMPARE(ids.size(), 6);
        QStringList lines;
        RecipientCheck check;
        // The last argument counts clients without a number, which feeds the summary in
        // RecipientCheck.
        QCOMPARE(BuildClientLines(user1(), ids, QStringLiteral("[%NF%], скидка!"), lines, {}, &check.withoutNumber),
                 ClientLinesOutcome::Built);
        lines = CheckRecipientLines(lines, check);
        // One client had no phone, "abc" was refused and one repeat of each real number was
        // dropped.
        QCOMPARE(check.withoutNumber, 1);
        QCOMPARE(check.refused.size(), 1);
        QCOMPARE(check.duplicates, 2);
        qint64 id = 0;
        QVERIFY(StoreNewMailing(user1(), params(), lines, {}, {}, &id).ok);
        // Only one message per number is stored, both with the first name filled in.
        QCOMPARE(rows(QStringLiteral("select NOMABON, TXTMSG from SMSOUTUSER where IDRASSYLKI=? order by NOMABON"), {id}),
                 (QVector<QVariantList>{{QStringLiteral("79130000001"), QStringLiteral("Иван, скидка!")},
                                        {QStringLiteral("79130000002"), QStringLiteral("Иван, скидка!")}}));
    }

    void groupRecipients()
    {
        const qint64 g = group(QStringLiteral("Все"));
        // The second argument makes this group a child of g; its member c4 must not appear in g's
        // list.
        const qint64 other = group(QStringLiteral("Другая"), g);
        const qint64 c1 = client({QStringLiteral("A")});
        // The eighth field set true marks the client as opted out, so it is dropped when opted-out
        // clients are excluded.
        const qint64 c2 = client({QStringLiteral("B"), {}, {}, {}, {}, {}, {}, true});
        const qint64 c3 = client({QStringLiteral("C")});
        const qint64 c4 = client({QStringLiteral("D")});
        member(g, c3);
        member(g, c1);
        member(g, c2);
        member(other, c4);
        QStringList list{QStringLiteral("stale")};
        // The list starts with a stale entry to show it is replaced, not appended to; members come
        // back in ascending order, not in the order they were added.
        QVERIFY(LoadGroupRecipients(user1(), QString::number(g), true, list));
        QCOMPARE(list, QStringList({QString::number(c1), QString::number(c3)}));
        // false keeps opted-out clients, so c2 is back in its place.
        QVERIFY(LoadGroupRecipients(user1(), QString::number(g), false, list));
        QCOMPARE(list, QStringList({QString::number(c1), QString::number(c2), QString::number(c3)}));

        // Every member opted out: nobody to send to.
        const qint64 optedOut = group(QStringLiteral("Отказники"), g);
        member(optedOut, c2);
        // Loading succeeds even when nothing is left, and the list is emptied.
        QVERIFY(LoadGroupRecipients(user1(), QString::number(optedOut), true, list));
        QVERIFY(list.isEmpty());

        // A pair stored twice (written by other software) still sends to its client once; a
        // relation to a client that is gone names nobody.
        member(g, c3);
        // A relation to an id with no client adds nobody, and the repeated pair for c3 yields one
        // id.
        member(g, 999999);
        QVERIFY(LoadGroupRecipients(user1(), QString::number(g), true, list));
        QCOMPARE(list, QStringList({QString::number(c1), QString::number(c3)}));
    }

    // ------------------------------------------------------------ job 1

    void storeMailing_data()
    {
        QTest::addColumn<bool>("latin");
        QTest::newRow("Latin not asked") << false;
        QTest::newRow("Latin asked") << true;
    }
    void storeMailing()
    {
        QFETCH(bool, latin);
        // The apostrophe in the name and in the description is kept in the mailing row, while
        // message texts lose theirs.
        MailingParams p = params(QStringLiteral("Акция д'Артаньяна"));
        p.latin = latin;
        p.description = QStringLiteral("  для 'своих'  ");
        // Four lines are skipped: a blank inside the number, no number, no semicolon, and a lone
        // plus; the other three are stored in order.
        const QStringList lines{QStringLiteral("+79130000001;  Привет, д'Артаньян! "), QStringLiteral("7913 0000002;skipped"),
                                QStringLiteral("79130000003;Hello, it's me"), QStringLiteral(";no number"),
                                QStringLiteral("no semicolon"), QStringLiteral("+;only plus"),
                                QStringLiteral("79130000004;a;b;c")};
        qint64 id = 0;
        qint64 done = -1, total = -1;
        QStringList titles;
        // Progress reports stored messages against all lines, so it ends at three of seven; the
        // title callback is told first about the mailing row, then about the messages.
        const JobResult r = StoreNewMailing(user1(), p, lines, [&](qint64 d, qint64 t) { done = d; total = t; },
                                            [&](const QString &t) { titles << t; }, &id);
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(r.text, mailing_text::storeDone);
        QCOMPARE(titles, QStringList({QStringLiteral("О рассылке \"Акция д'Артаньяна\" информацию записали"),
                                      QStringLiteral("Вносим смс в БД")}));
        QCOMPARE(done, qint64(3));
        QCOMPARE(total, qint64(lines.size()));

        // The key handed back is the mailing's, and the mailing row holds the parameters as typed.
        const auto m = rows(QStringLiteral("select ID,NAME,TXTDESC,FLGUSETIME,TIMEON,TIMEOFF,DTPLAN,DEFLANGMSG,FLGDEFLANGMSG,"
                                           "STATUS,FLGREPORT from RASSYLKIUSER"));
        QCOMPARE(m.size(), 1);
        const QVariantList &row = m.first();
        // The id handed back through the last argument is the key of the only mailing row.
        QCOMPARE(row.at(0).toLongLong(), id);
        QCOMPARE(row.at(1).toString(), QStringLiteral("Акция д'Артаньяна"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("для 'своих'"));
        QCOMPARE(row.at(3).toInt(), 1);
        QCOMPARE(row.at(4).toTime(), QTime(9, 0));
        QCOMPARE(row.at(5).toTime(), QTime(21, 0));
        QCOMPARE(row.at(6).toDateTime(), QDateTime(QDate(2026, 12, 25), QTime(9, 30, 15)));
        // The mailing's default language letter and flag follow the Latin choice.
        QCOMPARE(row.at(7).toString(), latin ? QStringLiteral("L") : QStringLiteral("R"));
        QCOMPARE(row.at(8).toInt(), latin ? 1 : 0);
        // A new mailing is stored as a draft with status 0, and the report flag from params() is
        // kept.
        QCOMPARE(row.at(9).toInt(), 0);
        QCOMPARE(row.at(10).toInt(), 1);

        const auto msgs = rows(QStringLiteral("select NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,REPORTFLG,STATUS,DTPLAN,PRIOR,"
                                              "FLGUSETIME,TIMEON,TIMEOFF from smsoutuser where IDRASSYLKI=? order by ID"),
                               {id});
        QCOMPARE(msgs.size(), 3);
        const QStringList numbers{QStringLiteral("79130000001"), QStringLiteral("79130000003"), QStringLiteral("79130000004")};
        // Each text is trimmed and stripped of apostrophes; "a;b;c" keeps every semicolon after
        // the first.
        const QStringList texts{QStringLiteral("Привет, дАртаньян!"), QStringLiteral("Hello, its me"), QStringLiteral("a;b;c")};
        // The Latin choice forces the Cyrillic message to type L; texts written in Latin letters
        // are typed L in either case.
        const QStringList types{latin ? QStringLiteral("L") : QStringLiteral("R"), QStringLiteral("L"), QStringLiteral("L")};
        for (int i = 0; i < 3; ++i) {
            const QVariantList &mr = msgs.at(i);
            QCOMPARE(mr.at(0).toString(), numbers.at(i));
            QCOMPARE(mr.at(1).toString(), texts.at(i));
            // Each message copies the mailing's window, planned time and report flag, with status
            // 0 and priority 0.
            QCOMPARE(mr.at(2).toString(), QStringLiteral("M"));
            QCOMPARE(mr.at(3).toString(), types.at(i));
            QCOMPARE(mr.at(4).toInt(), 1);
            QCOMPARE(mr.at(5).toInt(), 0);
            QCOMPARE(mr.at(6).toDateTime(), QDateTime(QDate(2026, 12, 25), QTime(9, 30, 15)));
            QCOMPARE(mr.at(7).toInt(), 0);
            QCOMPARE(mr.at(8).toInt(), 1);
            QCOMPARE(mr.at(9).toTime(), QTime(9, 0));
            QCOMPARE(mr.at(10).toTime(), QTime(21, 0));
        }
    }

    void storeManyKeepsOrderAndTimeWindowOff_data()
    {
        QTest::addColumn<int>("count");
        // Counts sit on kMessageBlockRows, just over it, and two blocks plus a rest, so every
        // block boundary is crossed.
        QTest::newRow("exactly one block") << kMessageBlockRows;
        QTest::newRow("one block and one more") << kMessageBlockRows + 1;
        QTest::newRow("blocks and a rest") << 2 * kMessageBlockRows + 20;
    }
    void storeManyKeepsOrderAndTimeWindowOff()
    {
        // Around the blocks' edges every message arrives once, in order; the time window unused
        // gives midnight for both ends.
        QFETCH(int, count);
        MailingParams p = params();
        p.useTime = false;
        // A time that does not parse is harmless when the window is off; both ends are stored as
        // midnight.
        p.timeOn = QStringLiteral("garbage");
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("7913%1;текст %2").arg(i, 7, 10, QLatin1Char('0')).arg(i);
        const qint64 id = newMailing(lines, p);
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, FLGUSETIME, TIMEON, TIMEOFF from smsoutuser "
                                              "where IDRASSYLKI=? order by ID"),
                               {id});
        QCOMPARE(msgs.size(), count);
        for (int i = 0; i < count; ++i) {
            // Ordering by ID must reproduce the line order, which shows that blocks are written in
            // sequence with no loss or repeat.
            QCOMPARE(msgs.at(i).at(0).toString(), QStringLiteral("7913%1").arg(i, 7, 10, QLatin1Char('0')));
            QCOMPARE(msgs.at(i).at(1).toString(), QStringLiteral("текст %1").arg(i));
            QCOMPARE(msgs.at(i).at(2).toInt(), 0);
            QCOMPARE(msgs.at(i).at(3).toTime(), QTime(0, 0));
            QCOMPARE(msgs.at(i).at(4).toTime(), QTime(0, 0));
        }
    }

    // Messages travel many to an execute, each field behind its length: texts that look like
    // lengths or hold the recipient line's own separator, Cyrillic, and the longest number and
    // text the server's columns take arrive as written, across the packs' edges.
    void packedTextsArriveAsWritten()
    {
        // Column lengths come from the server, so the test keeps working if the schema widens or
        // narrows them.
        const int textMax = testenv::columnLength(QStringLiteral("SMSOUTUSER"), QStringLiteral("TXTMSG"));
        const int numberMax = testenv::columnLength(QStringLiteral("SMSOUTUSER"), QStringLiteral("NOMABON"));
        const QStringList odd{QStringLiteral("00012;ещё; текст"), QStringLiteral("99999"), QStringLiteral("a;b|c,d"),
                              QStringLiteral("Съешь же ещё этих мягких французских булок"), QStringLiteral("x")};
        QStringList lines;
        QStringList wantNumbers;
        QStringList wantTexts;
        // Long texts between the odd ones: the packs fill by size, far below their row limit.
        for (int i = 0; i < 200; ++i) {
            // Indices 7, 57, 107 and 157 use a number as long as the column takes.
            const QString number = i % 50 == 7 ? QString(numberMax, QLatin1Char('7')) : QStringLiteral("7913%1").arg(i);
            // Odd indices cycle through the odd texts, and even ones fill the whole column with
            // one Cyrillic letter chosen from the index.
            const QString text = i % 2 ? odd.at(i / 2 % odd.size()) : QString(textMax, QChar(0x0430 + i % 32));
            lines << number + QLatin1Char(';') + text;
            wantNumbers << number;
            wantTexts << text;
        }
        const qint64 id = newMailing(lines);
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE from smsoutuser where IDRASSYLKI=? order by ID"),
                               {id});
        QCOMPARE(msgs.size(), lines.size());
        for (int i = 0; i < msgs.size(); ++i) {
            QCOMPARE(msgs.at(i).at(0).toString(), wantNumbers.at(i));
            QCOMPARE(msgs.at(i).at(1).toString(), wantTexts.at(i));
            // The stored type must agree with IsLatinText on the same text, since the Latin choice
            // is off in params().
            QCOMPARE(msgs.at(i).at(2).toString(), IsLatinText(wantTexts.at(i)) ? QStringLiteral("L") : QStringLiteral("R"));
        }
    }

    void storeIsAllOrNothing_data()
    {
        // Any one line that the database refuses must undo the whole store.
        QTest::addColumn<int>("failing"); // index of the line the database refuses
        QTest::newRow("fourth message") << 3;
        // Positions lie inside a block, at its last row, at the first row of the next one and at
        // the end of the rest.
        QTest::newRow("in the middle of a block") << kMessageBlockRows / 2 + 3;
        QTest::newRow("last of a full block") << kMessageBlockRows - 1;
        QTest::newRow("first of the next block") << kMessageBlockRows;
        QTest::newRow("last of the rest") << kMessageBlockRows + 19;
    }
    void storeIsAllOrNothing()
    {
        QFETCH(int, failing);
        // The message count is read before the store so any row left behind would show up.
        const qint64 before = qint64(scalar(QStringLiteral("select count(*) from smsoutuser")).toLongLong());
        QStringList lines;
        for (int i = 0; i < kMessageBlockRows + 20; ++i)
            lines << QStringLiteral("7913%1;ok").arg(i);
        // A text longer than the server's column takes.
        lines[failing] = QStringLiteral("79130000000;") + QString(5000, QLatin1Char('x'));
        const JobResult r = StoreNewMailing(user1(), params(), lines);
        QVERIFY(!r.ok);
        QCOMPARE(r.text, mailing_text::storeSmsFailed);
        // Neither the mailing row nor the messages written before the failing one survive, so the
        // mailing and its messages go in one transaction.
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toLongLong(), qint64(0));
        QCOMPARE(scalar(QStringLiteral("select count(*) from smsoutuser")).toLongLong(), before);
    }

    void storeRefusals()
    {
        // The time window ticked with an impossible time: nothing is stored.
        MailingParams p = params();
        // params() has the window switched on, so an impossible end time refuses the store before
        // anything is written.
        p.timeOff = QStringLiteral("25:00");
        JobResult r = StoreNewMailing(user1(), p, {QStringLiteral("7913;x")});
        QVERIFY(!r.ok);
        QCOMPARE(r.text, mailing_text::storeMailingFailed);
        // A mailing row the database refuses (a name longer than its column).
        p = params(QString(300, QLatin1Char('n')));
        r = StoreNewMailing(user1(), p, {QStringLiteral("7913;x")});
        QCOMPARE(r.text, mailing_text::storeMailingFailed);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toLongLong(), qint64(0));
        QCOMPARE(scalar(QStringLiteral("select count(*) from smsoutuser")).toLongLong(), qint64(0));
        // No connection: the connect routine says why.
        auto s = user1();
        // Without a user name the failure text comes from the connect routine, not from the
        // mailing texts.
        s.DBFBusername.clear();
        r = StoreNewMailing(s, params(), {QStringLiteral("7913;x")});
        QVERIFY(!r.ok);
        QCOMPARE(r.text, connect_text::noUser);
    }

    void storeWithEveryLineSkipped()
    {
        // Refused before anything is written: no empty mailing is stored.
        const QStringList lines{QStringLiteral("abc;x"), QStringLiteral(";y"), QStringLiteral("+;z"),
                                QStringLiteral("7913 000;w"), QStringLiteral("no semicolon")};
        // No line here yields a usable number after cleaning, so the store is refused with
        // storeNoNumbers before a mailing row is written.
        QVERIFY(!HasUsableRecipient(lines));
        const JobResult r = StoreNewMailing(user1(), params(), lines);
        QVERIFY(!r.ok);
        QCOMPARE(r.text, mailing_text::storeNoNumbers);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toLongLong(), qint64(0));
        // One line with a plus and blanks around the number is enough to make the list usable.
        QVERIFY(HasUsableRecipient(lines + QStringList{QStringLiteral(" +7913 ;ok")}));
    }

    void cancelledBetweenBatchesStoresNothing()
    {
        // "Отмена" pressed while the job runs: it stops before the next batch and rolls back.
        JobResult r;
        ClientLinesOutcome lines = ClientLinesOutcome::Built;
        {
            fb::CallCancel cancel;
            // The cancel is raised before either call, so each one finds it at its first check.
            cancel.cancel(false);
            // The scope makes this cancel current for calls made inside the braces; the block ends
            // where the scope does.
            fb::CallCancel::Scope scope(&cancel);
            r = StoreNewMailing(user1(), params(), {QStringLiteral("7913;x"), QStringLiteral("7914;y")});
            QStringList target;
            lines = BuildClientLines(user1(), {QStringLiteral("1")}, QStringLiteral("x"), target);
        }
        QVERIFY(!r.ok);
        QCOMPARE(r.text, mailing_text::jobCancelled);
        // The client-line builder reports Cancelled instead of Built when it sees the same cancel.
        QCOMPARE(lines, ClientLinesOutcome::Cancelled);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toLongLong(), qint64(0));
    }

    // ------------------------------------------------------------ jobs 2 to 6 and 15

    void startAndStop()
    {
        // The first mailing has three messages and the second one, so the test can check that
        // activating one leaves the other alone.
        const qint64 id = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b"), QStringLiteral("7903;c")});
        const qint64 otherId = newMailing({QStringLiteral("7904;d")});
        // Message 7903 is set to status 9, which the report lists as a message that could not be
        // sent.
        setMessageStatus(id, QStringLiteral("7903"), 9);

        QString status = QStringLiteral("0");
        // The status argument says what the dialog shows: "0" asks for activation and comes back
        // "1".
        JobResult r = StartStopRassylka(user1(), QString::number(id), status);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::activated);
        QCOMPARE(status, QStringLiteral("1"));
        // The failed message is queued again with the others.
        QCOMPARE(messageStatuses(id), (QMap<QString, int>{{"7901", 1}, {"7902", 1}, {"7903", 1}}));
        QCOMPARE(scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {id}).toInt(), 1);
        QCOMPARE(messageStatuses(otherId), (QMap<QString, int>{{"7904", 0}}));

        // The same call with "1" stops the mailing, returning messages and mailing to 0.
        r = StartStopRassylka(user1(), QString::number(id), status);
        QCOMPARE(r.text, mailing_text::stopped);
        QCOMPARE(status, QStringLiteral("0"));
        QCOMPARE(messageStatuses(id), (QMap<QString, int>{{"7901", 0}, {"7902", 0}, {"7903", 0}}));
        QCOMPARE(scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {id}).toInt(), 0);

        // A failure leaves the status argument alone.
        auto s = user1();
        // A failed connection leaves the status argument as it was.
        s.DBFBpwd = QStringLiteral("wrong");
        r = StartStopRassylka(s, QString::number(id), status);
        QVERIFY(!r.ok);
        QCOMPARE(status, QStringLiteral("0"));
    }

    // A database that refuses the change: the failure says which of the two was tried.
    void startStopFailureNamesTheAction_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("activating") << "0" << mailing_text::activateFailed;
        QTest::newRow("stopping") << "1" << mailing_text::stopFailed;
    }
    void startStopFailureNamesTheAction()
    {
        QFETCH(QString, status);
        const qint64 id = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b")});
        // The mailing and its messages are put into the status being tested, so the call tries to
        // switch it.
        exec(QStringLiteral("update RASSYLKIUSER set STATUS=? where ID=?"), {status.toInt(), id});
        // Message 7902's number becomes the trigger mark, so the database refuses the change of
        // that row.
        exec(QStringLiteral("update smsoutuser set STATUS=?, NOMABON=? where IDRASSYLKI=? and NOMABON='7902'"),
             {status.toInt(), failtriggers::kMark, id});
        QString shown = status;
        const JobResult r = StartStopRassylka(user1(), QString::number(id), shown);
        QVERIFY(!r.ok);
        QTEST(r.text, "text");
        // Neither the shown status nor the stored mailing status moved, so the partial change was
        // rolled back.
        QCOMPARE(shown, status);
        QCOMPARE(scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {id}).toString(), status);
    }

    void updateMailing_data()
    {
        // The mailing is stored with the other Latin choice, so every type must follow the new one.
        QTest::addColumn<bool>("latin");
        QTest::addColumn<int>("count"); // messages, every second one Latin only
        // Odd-numbered messages have Latin text and even ones Cyrillic.
        QTest::newRow("Latin unticked: each message typed by its text") << false << 2;
        // A count above one block makes the update cross a block boundary.
        QTest::newRow("unticked, more messages than one block") << false << 123;
        QTest::newRow("Latin ticked makes all Latin") << true << 2;
    }
    void updateMailing()
    {
        QFETCH(bool, latin);
        QFETCH(int, count);
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("79%1;%2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(i % 2 ? QStringLiteral("latin")
                                                                                           : QStringLiteral("кириллица"));
        MailingParams stored = params();
        // Storing with the opposite Latin choice means a type left unchanged by the update would
        // fail the check.
        stored.latin = !latin;
        const qint64 id = newMailing(lines, stored);
        QString status = QStringLiteral("0");
        MailingParams p = params(QStringLiteral("Новое имя"));
        p.latin = latin;
        p.report = false;
        p.useTime = false;
        p.description = QStringLiteral("стало");
        p.planned = QDateTime(QDate(2027, 1, 2), QTime(8, 15, 0));
        QStringList titles;
        // The title callback is told once, after the mailing row is written.
        const JobResult r = UpdateMailing(user1(), QString::number(id), status, p, [&](const QString &t) { titles << t; });
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(r.text, mailing_text::updateDone);
        QCOMPARE(titles, QStringList{QStringLiteral("О рассылке \"Новое имя\" информацию записали")});
        const auto m = rows(QStringLiteral("select NAME,TXTDESC,FLGUSETIME,TIMEON,DTPLAN,DEFLANGMSG,FLGDEFLANGMSG,FLGREPORT,"
                                           "STATUS from RASSYLKIUSER where ID=?"),
                            {id})
                           .first();
        QCOMPARE(m.at(0).toString(), QStringLiteral("Новое имя"));
        QCOMPARE(m.at(1).toString(), QStringLiteral("стало"));
        // With the window off, TIMEON is stored as midnight, as in a new mailing.
        QCOMPARE(m.at(2).toInt(), 0);
        QCOMPARE(m.at(3).toTime(), QTime(0, 0));
        QCOMPARE(m.at(4).toDateTime(), QDateTime(QDate(2027, 1, 2), QTime(8, 15, 0)));
        QCOMPARE(m.at(5).toString(), latin ? QStringLiteral("L") : QStringLiteral("R"));
        QCOMPARE(m.at(6).toInt(), latin ? 1 : 0);
        QCOMPARE(m.at(7).toInt(), 0);
        // The mailing stays a draft and the status argument is unchanged.
        QCOMPARE(m.at(8).toInt(), 0);
        QCOMPARE(status, QStringLiteral("0"));
        const auto msgs = rows(QStringLiteral("select TXTMSGTYPE, REPORTFLG, FLGUSETIME, DTPLAN from smsoutuser "
                                              "where IDRASSYLKI=? order by NOMABON"),
                               {id});
        QCOMPARE(msgs.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(msgs.at(i).at(0).toString(), latin || i % 2 ? QStringLiteral("L") : QStringLiteral("R"));
        for (const auto &mr : msgs) {
            // The report flag, window flag and planned time reach every message.
            QCOMPARE(mr.at(1).toInt(), 0);
            QCOMPARE(mr.at(2).toInt(), 0);
            QCOMPARE(mr.at(3).toDateTime(), QDateTime(QDate(2027, 1, 2), QTime(8, 15, 0)));
        }
    }

    void deleteMailing()
    {
        const qint64 sentOne = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b")});
        // One sent message is recorded for the mailing, which blocks deleting it.
        sent(sentOne, 1, QStringLiteral("00"));
        QString status = QStringLiteral("0");
        JobResult r = DeleteMailing(user1(), QString::number(sentOne), status);
        QVERIFY(!r.ok);
        QCOMPARE(r.text, mailing_text::deleteHasSent);
        QCOMPARE(status, QStringLiteral("0"));
        // Both unsent messages and the mailing row are still there after the refusal.
        QCOMPARE(messageStatuses(sentOne).size(), 2);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER where ID=?"), {sentOne}).toInt(), 1);

        // Its unsent messages may go; the mailing stays.
        r = DeleteUnsentMessages(user1(), QString::number(sentOne), status);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::unsentDeleted);
        // Nothing left to delete is said so, not reported as deleted.
        r = DeleteUnsentMessages(user1(), QString::number(sentOne), status);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::noUnsentMessages);
        QVERIFY(messageStatuses(sentOne).isEmpty());
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER where ID=?"), {sentOne}).toInt(), 1);

        const qint64 fresh = newMailing({QStringLiteral("7903;c")});
        r = DeleteMailing(user1(), QString::number(fresh), status);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::deleted);
        // A deleted mailing hands back "-1" as its status, the same value used when another client
        // deleted it.
        QCOMPARE(status, QStringLiteral("-1"));
        QVERIFY(messageStatuses(fresh).isEmpty());
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER where ID=?"), {fresh}).toInt(), 0);
    }

    void report_data()
    {
        // Each entry is one sent message with the given number of parts, matched by index with a
        // submit status.
        QTest::addColumn<QList<int>>("sentParts");     // one sent message per entry
        QTest::addColumn<QStringList>("submitted");    // SUBMITSTATUS of each sent message
        QTest::addColumn<QList<int>>("unsentStatuses");
        QTest::addColumn<QString>("expected");
        // Single blanks between the words and the parts, each part ended by one full stop.
        QTest::newRow("nothing at all") << QList<int>{} << QStringList{} << QList<int>{}
                                        << "В отправленных: ничего.\r\n\r\nВ исходящих: ничего.";
        // Drafts, queued and failed are listed in that order, whatever order the statuses were set
        // in.
        QTest::newRow("nothing sent, statuses 0, 1, 9")
            << QList<int>{} << QStringList{} << QList<int>{9, 0, 1, 1, 0, 0}
            << "В отправленных: ничего.\r\n\r\nВ исходящих: черновики (ожидают активации рассылки) 3, в очереди на "
               "отправку 2, не удалось отправить 1.";
        QTest::newRow("sent and delivered, other status left out")
            << QList<int>{2, 1, 3} << QStringList{"00", "01", "05"} << QList<int>{5, 1}
            << "В отправленных: клиенты должны были получить 3 смс, а количество \"операторских\" отправленных смс=6. "
               "Отчетами о доставке подтверждено 2 смс (клиентских).\r\n\r\nВ исходящих: в очереди на отправку 1.";
        QTest::newRow("sent, none delivered")
            << QList<int>{1} << QStringList{QString()} << QList<int>{}
            << "В отправленных: клиенты должны были получить 1 смс, а количество \"операторских\" отправленных смс=1."
               "\r\n\r\nВ исходящих: ничего.";
        QTest::newRow("drafts and failed, nothing queued")
            << QList<int>{} << QStringList{} << QList<int>{0, 9}
            << "В отправленных: ничего.\r\n\r\nВ исходящих: черновики (ожидают активации рассылки) 1, не удалось "
               "отправить 1.";
    }
    void report()
    {
        QFETCH(QList<int>, sentParts);
        QFETCH(QStringList, submitted);
        QFETCH(QList<int>, unsentStatuses);
        QFETCH(QString, expected);
        QStringList lines;
        for (int i = 0; i < unsentStatuses.size(); ++i)
            lines << QStringLiteral("790%1;x").arg(i);
        const qint64 id = newMailing(lines);
        for (int i = 0; i < unsentStatuses.size(); ++i)
            setMessageStatus(id, QStringLiteral("790%1").arg(i), unsentStatuses.at(i));
        for (int i = 0; i < sentParts.size(); ++i)
            sent(id, sentParts.at(i), submitted.at(i));
        // Another mailing's rows do not count.
        const qint64 other = newMailing({QStringLiteral("7999;y")});
        // Another mailing gets a sent message with four parts that must not be counted.
        sent(other, 4, QStringLiteral("00"));

        // The report starts as "old" to show the call replaces it.
        QString report = QStringLiteral("old");
        const JobResult r = MailingReport(user1(), QString::number(id), report);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::reportDone);
        QCOMPARE(report, expected);
    }

    void reportFailureLeavesItEmpty()
    {
        auto s = user1();
        s.DBFBpwd = QStringLiteral("wrong");
        QString report = QStringLiteral("old");
        const JobResult r = MailingReport(s, QStringLiteral("1"), report);
        QVERIFY(!r.ok);
        // On failure the report is cleared, not left with its old text.
        QVERIFY(report.isEmpty());
    }

    void newText_data()
    {
        QTest::addColumn<bool>("latinMailing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("type");
        // Apostrophes are removed from the new text while macros stay unreplaced; Cyrillic text is
        // typed R.
        QTest::newRow("Cyrillic text") << false << "Новый 'текст' [%NF%]" << "Новый текст [%NF%]" << "R";
        QTest::newRow("Latin letters only") << false << "It's new" << "Its new" << "L";
        // A Latin mailing types the new text L even when it is Cyrillic.
        QTest::newRow("Latin mailing") << true << "Новый" << "Новый" << "L";
    }
    void newText()
    {
        QFETCH(bool, latinMailing);
        QFETCH(QString, text);
        MailingParams p = params();
        p.latin = latinMailing;
        // One message of each type before: afterwards both have the type the new text needs.
        const qint64 id = newMailing({QStringLiteral("7901;Привет, Иван"), QStringLiteral("7902;Hello, Petr")}, p);
        const qint64 other = newMailing({QStringLiteral("7903;не трогать")});
        QString status = QStringLiteral("0");
        const JobResult r = UpdateMailingText(user1(), QString::number(id), status, text);
        QVERIFY(r.ok);
        QCOMPARE(r.text, mailing_text::updateDone);
        const auto msgs = rows(QStringLiteral("select TXTMSG, TXTMSGTYPE from smsoutuser where IDRASSYLKI=? order by NOMABON"), {id});
        QCOMPARE(msgs.size(), 2);
        for (const QVariantList &m : msgs) {
            QTEST(m.at(0).toString(), "stored");
            QTEST(m.at(1).toString(), "type");
        }
        // Another mailing's message keeps its text.
        QCOMPARE(scalar(QStringLiteral("select TXTMSG from smsoutuser where IDRASSYLKI=?"), {other}).toString(),
                 QStringLiteral("не трогать"));

        // A draft without unsent messages has no text to change.
        exec(QStringLiteral("delete from smsoutuser where IDRASSYLKI=?"), {id});
        const JobResult none = UpdateMailingText(user1(), QString::number(id), status, text);
        QVERIFY(!none.ok);
        // The call fails with noUnsentForText when no unsent message is left.
        QCOMPARE(none.text, mailing_text::noUnsentForText);
    }

    // ------------------------------------------------------------ an edit dialog left open

    void jobOnAMailingChangedMeanwhile_data()
    {
        // Job 15 is the text update; the switch below maps each code to its call.
        QTest::addColumn<int>("job");           // batch code: 2, 3, 4, 5 or 15
        QTest::addColumn<QString>("meanwhile"); // what another client did after the dialog opened
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");    // the status the job hands back
        for (int job : {2, 3, 4, 5, 15}) {
            const QByteArray j = QByteArray::number(job);
            // A deleted mailing hands back "-1", an activated one "1" and a finished one "2".
            QTest::newRow("job " + j + ", deleted") << job << "deleted" << mailing_text::mailingGone << "-1";
            QTest::newRow("job " + j + ", activated") << job << "activated" << mailing_text::mailingChanged << "1";
            QTest::newRow("job " + j + ", finished") << job << "finished" << mailing_text::mailingChanged << "2";
        }
    }
    void jobOnAMailingChangedMeanwhile()
    {
        QFETCH(int, job);
        QFETCH(QString, meanwhile);
        const qint64 id = newMailing({QStringLiteral("7901;первый"), QStringLiteral("7902;второй")});
        const QString mailingId = QString::number(id);
        if (meanwhile == QLatin1String("deleted")) {
            // Messages are deleted before the mailing row that they refer to.
            exec(QStringLiteral("delete from smsoutuser where IDRASSYLKI=?"), {id});
            exec(QStringLiteral("delete from RASSYLKIUSER where ID=?"), {id});
        } else {
            const int st = meanwhile == QLatin1String("activated") ? 1 : 2;
            // An activated mailing has its messages queued with status 1; a finished one leaves
            // them at 0.
            exec(QStringLiteral("update smsoutuser set STATUS=? where IDRASSYLKI=?"), {st == 1 ? 1 : 0, id});
            exec(QStringLiteral("update RASSYLKIUSER set STATUS=? where ID=?"), {st, id});
        }
        // Snapshots of every message and mailing row show later that the job changed nothing.
        const auto before = rows(QStringLiteral("select ID, NOMABON, TXTMSG, TXTMSGTYPE, STATUS, DTPLAN from smsoutuser order by ID"));
        const auto mailingBefore = rows(QStringLiteral("select NAME, STATUS, DTPLAN from RASSYLKIUSER order by ID"));

        // "0" is the draft status the open dialog still shows, out of date with the database.
        QString status = QStringLiteral("0"); // the dialog still shows a draft
        MailingParams p = params(QStringLiteral("Другое"));
        // These parameters differ from the stored ones, so an update that slipped through would
        // show in the snapshot.
        p.planned = QDateTime(QDate(2030, 1, 1), QTime(10, 0));
        JobResult r;
        switch (job) {
        case 2: r = StartStopRassylka(user1(), mailingId, status); break;
        case 3: r = UpdateMailing(user1(), mailingId, status, p); break;
        case 4: r = DeleteMailing(user1(), mailingId, status); break;
        case 5: r = DeleteUnsentMessages(user1(), mailingId, status); break;
        default: r = UpdateMailingText(user1(), mailingId, status, QStringLiteral("подмена")); break;
        }
        QVERIFY(!r.ok);
        QTEST(r.text, "text");
        // The status argument is set to what the database now holds.
        QTEST(status, "status");
        // Nothing was changed: not the messages, not the mailing (nor is a deleted one back).
        QCOMPARE(rows(QStringLiteral("select ID, NOMABON, TXTMSG, TXTMSGTYPE, STATUS, DTPLAN from smsoutuser order by ID")),
                 before);
        // A deleted mailing is not brought back by the job.
        QCOMPARE(rows(QStringLiteral("select NAME, STATUS, DTPLAN from RASSYLKIUSER order by ID")), mailingBefore);
    }

    void badMailingArgument()
    {
        QString status = QStringLiteral("0");
        // An id that is not a number is refused; with status "0" the text names activation, since
        // the status chooses the action.
        QCOMPARE(StartStopRassylka(user1(), QStringLiteral("1 or 1=1"), status).text, mailing_text::activateFailed);
        QCOMPARE(DeleteUnsentMessages(user1(), QStringLiteral("x"), status).text, mailing_text::deleteFailed);
        // An empty id fails the same way, and the status argument never moves.
        QCOMPARE(DeleteMailing(user1(), QString(), status).text, mailing_text::deleteFailed);
        QCOMPARE(status, QStringLiteral("0"));
    }
};

// The test runs without a GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestMailingOps)
#include "tst_mailingops.moc"
