// Group operations against the test server: the root on demand, saving with its parent guard,
// deleting with its refusals, the pick-list and the member count.
#include "contacts/groupops.h"
#include "fixture.h"

#include <QtTest>

using namespace tlvx;

class TestGroupOps : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so the ids, counts and lists each test checks start from
    // the user data that testenv::wipeUserData leaves behind.
    void init() { testenv::wipeUserData(); }

    // The other user's group is inserted before the call, yet EnsureRootGroup still reports a
    // creation for user1. The follow-up select carries no user filter and sees exactly one row, so
    // each user's reads and writes go to a table of his own. The root is expected to have IDROD 0
    // and a fixed description.
    void rootIsCreatedOnlyOnAnEmptyTable()
    {
        // Another user's groups do not count: the table each user sees is his own.
        fixture::group(QStringLiteral("Чужая"), 0, testenv::settingsFor(QStringLiteral("TUSER2")));
        QString error;
        bool created = false;
        // The first call finds user1's table empty, inserts the root and sets created through the
        // optional out-pointer.
        QVERIFY2(EnsureRootGroup(fixture::user1(), error, &created), qPrintable(error));
        QVERIFY(created);
        const auto groups = fixture::rows(QStringLiteral("select NAME, IDROD, GRDESC from GRCLIENTS2USER"));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().at(0).toString(), QStringLiteral("Все"));
        QCOMPARE(groups.first().at(1).toLongLong(), 0);
        QCOMPARE(groups.first().at(2).toString(),
                 QStringLiteral("Начало всех групп, в нее по умолчанию входят все клиенты. Эту папку нельзя удалить."));

        // The second call must succeed without inserting. It clears created to false, and the row
        // count stays at 1, so repeated calls are harmless.
        QVERIFY(EnsureRootGroup(fixture::user1(), error, &created));
        QVERIFY(!created);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from GRCLIENTS2USER")).toLongLong(), 1);
    }

    // Each kind of line break the description can carry ("\n", a lone "\r" or "\r\n") is stored as
    // "\r\n", and a trailing break is dropped. For example, "раз\nдва\rтри\r\n" is stored as
    // "раз\r\nдва\r\nтри". The conversion must also happen on the update path.
    void descriptionIsStoredWithCrLf()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        QString error;
        QString id;
        QVERIFY2(SaveGroup(fixture::user1(), QStringLiteral("Строки"), QStringLiteral("раз\nдва\rтри\r\n"),
                           QString::number(root), false, error, id),
                 qPrintable(error));
        // The stored description is read back by the id that SaveGroup wrote into its
        // out-parameter when it inserted the group.
        auto stored = [&] { return fixture::scalar(QStringLiteral("select GRDESC from GRCLIENTS2USER where ID = ?"), {id.toLongLong()}); };
        QCOMPARE(stored().toString(), QStringLiteral("раз\r\nдва\r\nтри"));
        // With the edit flag true, id is read as the group to update rather than being
        // overwritten, so the same row gets the new text.
        QVERIFY2(SaveGroup(fixture::user1(), QStringLiteral("Строки"), QStringLiteral("четыре\nпять"), QString::number(root),
                           true, error, id),
                 qPrintable(error));
        QCOMPARE(stored().toString(), QStringLiteral("четыре\r\nпять"));
        // ReadGroupFieldSizes must report a positive width for both text columns that SaveGroup
        // writes.
        const FieldSizes sizes = ReadGroupFieldSizes(fixture::user1());
        QVERIFY(sizes.value(QStringLiteral("NAME")) > 0);
        QVERIFY(sizes.value(QStringLiteral("GRDESC")) > 0);
    }

    // Name, description and parent text are trimmed before storing. Single and double quotes are
    // stored as typed, so the statement cannot be splicing raw text. The parent " 5 " is read as
    // 5.
    void saveInsertsAndUpdatesAsTyped()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 other = fixture::group(QStringLiteral("Другая"), root);
        QString error;
        QString id;
        QVERIFY2(SaveGroup(fixture::user1(), QStringLiteral("  О'Брайен  "), QStringLiteral(" д'Артаньян's \"группа\" "),
                           QStringLiteral(" %1 ").arg(root), false, error, id),
                 qPrintable(error));
        // The new row's id is larger than that of both groups created before it, so the insert is
        // assigned a fresh id.
        QVERIFY(id.toLongLong() > other);
        auto row = fixture::rows(QStringLiteral("select NAME, IDROD, GRDESC from GRCLIENTS2USER where ID = ?"), {id.toLongLong()});
        QCOMPARE(row.size(), 1);
        QCOMPARE(row.first().at(0).toString(), QStringLiteral("О'Брайен"));
        QCOMPARE(row.first().at(1).toLongLong(), root);
        QCOMPARE(row.first().at(2).toString(), QStringLiteral("д'Артаньян's \"группа\""));

        // An update with an empty description must clear GRDESC and move the group under the
        // sibling other.
        QVERIFY2(SaveGroup(fixture::user1(), QStringLiteral("Новое имя"), QString(), QString::number(other), true, error, id),
                 qPrintable(error));
        row = fixture::rows(QStringLiteral("select NAME, IDROD, GRDESC from GRCLIENTS2USER where ID = ?"), {id.toLongLong()});
        QCOMPARE(row.first().at(0).toString(), QStringLiteral("Новое имя"));
        QCOMPARE(row.first().at(1).toLongLong(), other);
        QCOMPARE(row.first().at(2).toString(), QString());
    }

    // Each row edits a group (or creates one) under a parent that would lose it: no parent, a
    // parent that does not exist, the group itself or one of its descendants. The expected message
    // tells which refusal is meant.
    void saveRefusesParentsThatLoseTheGroup_data()
    {
        QTest::addColumn<QString>("edited"); // "new" or a group key
        QTest::addColumn<QString>("parent"); // group key, "missing" or raw text
        QTest::addColumn<QString>("message");
        const QString notSaved = QStringLiteral("Ошибка! Группа не сохранена, проблемы с БД.");
        const QString circular =
            QStringLiteral("Ошибка! Группа не сохранена,\r\nгруппу нельзя вложить в нее саму или в ее подгруппу.");
        // An empty parent text is refused with the database message, not the circular one.
        QTest::newRow("new, no parent chosen") << "new" << "" << notSaved;
        QTest::newRow("new, parent gone") << "new" << "missing" << notSaved;
        // A group cannot become its own parent. Rows b and c check that the descendant test walks
        // more than one level down.
        QTest::newRow("edit, itself") << "a" << "a" << circular;
        QTest::newRow("edit, its child") << "a" << "b" << circular;
        QTest::newRow("edit, its grandchild") << "a" << "c" << circular;
        QTest::newRow("edit, parent gone") << "b" << "missing" << notSaved;
    }

    // After each refused save the whole table is compared with a snapshot taken before the call,
    // so a refusal must leave every row untouched, not only the edited one.
    void saveRefusesParentsThatLoseTheGroup()
    {
        QFETCH(QString, edited);
        QFETCH(QString, parent);
        QFETCH(QString, message);
        // root > a > b > c, and root > d
        QHash<QString, qint64> id;
        id["root"] = fixture::group(QStringLiteral("Все"), 0);
        id["a"] = fixture::group(QStringLiteral("A"), id["root"]);
        id["b"] = fixture::group(QStringLiteral("B"), id["a"]);
        id["c"] = fixture::group(QStringLiteral("C"), id["b"]);
        id["d"] = fixture::group(QStringLiteral("D"), id["root"]);
        const QStringList before = [] {
            QStringList s;
            for (const auto &r : fixture::rows(QStringLiteral("select ID, NAME, IDROD from GRCLIENTS2USER order by ID")))
                s << QStringLiteral("%1 %2 %3").arg(r.at(0).toString(), r.at(1).toString(), r.at(2).toString());
            return s;
        }();
        // "missing" becomes an id 1000 past d, the last group created. Known keys become their
        // ids, and any other text (here the empty string) is passed through as typed.
        const QString parentText = parent == "missing" ? QString::number(id["d"] + 1000)
                                   : id.contains(parent) ? QString::number(id[parent])
                                                         : parent;
        QString error;
        // For a new group the id starts empty and the edit flag is false. Otherwise the id names
        // the group being edited.
        QString groupId = edited == "new" ? QString() : QString::number(id[edited]);
        QVERIFY(!SaveGroup(fixture::user1(), QStringLiteral("X"), QString(), parentText, edited != "new", error, groupId));
        QCOMPARE(error, message);
        QStringList after;
        for (const auto &r : fixture::rows(QStringLiteral("select ID, NAME, IDROD from GRCLIENTS2USER order by ID")))
            after << QStringLiteral("%1 %2 %3").arg(r.at(0).toString(), r.at(1).toString(), r.at(2).toString());
        QCOMPARE(after, before);
    }

    // Moving a under its sibling d is allowed because d is not a itself or one of a's descendants.
    void moveUnderAnotherBranchIsAllowed()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        const qint64 b = fixture::group(QStringLiteral("B"), a);
        const qint64 d = fixture::group(QStringLiteral("D"), root);
        QString error;
        QString id = QString::number(a);
        QVERIFY2(SaveGroup(fixture::user1(), QStringLiteral("A"), QString(), QString::number(d), true, error, id), qPrintable(error));
        QCOMPARE(fixture::scalar(QStringLiteral("select IDROD from GRCLIENTS2USER where ID = ?"), {a}).toLongLong(), d);
        // and the top-level group keeps parent 0 when saved with it
        id = QString::number(root);
        // The top-level group saved with parent "0" keeps IDROD 0, so 0 is not refused as a
        // missing parent.
        QVERIFY(SaveGroup(fixture::user1(), QStringLiteral("Все"), QStringLiteral("корень"), QStringLiteral("0"), true, error, id));
        QCOMPARE(fixture::scalar(QStringLiteral("select IDROD from GRCLIENTS2USER where ID = ?"), {root}).toLongLong(), 0);
        // After the move, d's subtree holds a and also b, which kept a as its parent, so
        // GroupWithDescendants follows every level from LoadGroups' rows.
        QCOMPARE(GroupWithDescendants(LoadGroups(fixture::user1()), d), (QSet<qint64>{d, a, b}));
    }

    // Each row builds a group with or without a subgroup, a membership link or a kind-1 link. The
    // expected message is empty when the delete should succeed.
    void deleteRefusals_data()
    {
        QTest::addColumn<bool>("subgroup");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("eventLinkOnSameId");
        QTest::addColumn<QString>("message"); // empty: deleted
        const QString subgroups = QStringLiteral("Ошибка! Удалить не удалось,\r\nт.к. есть вложенные группы.");
        const QString members = QStringLiteral("Ошибка! Удалить не удалось,\r\nт.к. есть клиенты в группе.");
        // When both refusals apply, only the subgroup message is given.
        QTest::newRow("subgroup and member: subgroups are checked first") << true << true << false << subgroups;
        QTest::newRow("subgroup only") << true << false << false << subgroups;
        QTest::newRow("member only") << false << true << false << members;
        QTest::newRow("empty") << false << false << false << QString();
        // A kind-1 link naming the same group and client does not block the delete, so
        // DeleteGroup's membership check must look at kind-0 links only.
        QTest::newRow("an event bound under the same number is no member") << false << false << true << QString();
    }

    void deleteRefusals()
    {
        QFETCH(bool, subgroup);
        QFETCH(bool, member);
        QFETCH(bool, eventLinkOnSameId);
        QFETCH(QString, message);
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g = fixture::group(QStringLiteral("G"), root);
        if (subgroup)
            fixture::group(QStringLiteral("Sub"), g);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        if (member)
            fixture::link(0, g, c);
        if (eventLinkOnSameId)
            fixture::link(1, g, c);
        QString error;
        const bool ok = DeleteGroup(fixture::user1(), QString::number(g), error);
        // Success and an empty error must agree. On a refusal the group row must still be there,
        // and after a success it must be gone.
        QCOMPARE(ok, message.isEmpty());
        QCOMPARE(error, message);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from GRCLIENTS2USER where ID = ?"), {g}).toLongLong(),
                 message.isEmpty() ? 0 : 1);
    }

    // The root itself can be deleted when nothing hangs under it. EnsureRootGroup then creates a
    // new root whose id is greater than the deleted one, so ids are not reused.
    void deletingTheLastRootLetsItComeBack()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        QString error;
        QVERIFY(DeleteGroup(fixture::user1(), QString::number(root), error));
        bool created = false;
        QVERIFY(EnsureRootGroup(fixture::user1(), error, &created));
        QVERIFY(created);
        QVERIFY(fixture::scalar(QStringLiteral("select ID from GRCLIENTS2USER where IDROD = 0")).toLongLong() > root);
    }

    void groupListIsIdTaggedAndOrdered()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("  Друзья  "), root);
        const qint64 b = fixture::group(QStringLiteral("Коллеги"), a);
        // The list starts with a stale entry to show that LoadGroupList replaces the contents
        // rather than appending.
        QStringList list{QStringLiteral("old")};
        LoadGroupList(fixture::user1(), list);
        // Each entry is "[id] name" with the name trimmed, ordered root, child, grandchild, which
        // matches both id order and tree order here.
        QCOMPARE(list, (QStringList{QStringLiteral("[%1] Все").arg(root), QStringLiteral("[%1] Друзья").arg(a),
                                    QStringLiteral("[%1] Коллеги").arg(b)}));

        // With a wrong database password the load fails, and the list comes back empty rather than
        // keeping the previous names.
        auto broken = fixture::user1();
        broken.DBFBpwd = QStringLiteral("wrong");
        LoadGroupList(broken, list);
        QVERIFY(list.isEmpty());
    }

    // The count comes back as text: "2" for two kind-0 links, and an empty string when the group
    // has none.
    void memberCount_data()
    {
        QTest::addColumn<QString>("group"); // key
        QTest::addColumn<QString>("count");
        QTest::newRow("two members") << "a" << "2";
        QTest::newRow("no members: nothing after the label") << "empty" << "";
        // A group whose name, trimmed and compared without case, equals the root's name reports
        // all three clients, even those linked to nothing.
        QTest::newRow("the group named all counts every client") << "root" << "3";
        QTest::newRow("name compared without case") << "lower" << "3";
    }

    void memberCount()
    {
        QFETCH(QString, group);
        QFETCH(QString, count);
        QHash<QString, qint64> id;
        id["root"] = fixture::group(QStringLiteral("Все"), 0);
        id["a"] = fixture::group(QStringLiteral("A"), id["root"]);
        id["empty"] = fixture::group(QStringLiteral("Пустая"), id["root"]);
        id["lower"] = fixture::group(QStringLiteral(" все "), id["root"]);
        const qint64 c1 = fixture::client(QStringLiteral("1"));
        const qint64 c2 = fixture::client(QStringLiteral("2"));
        fixture::client(QStringLiteral("3"));
        fixture::link(0, id["a"], c1);
        fixture::link(0, id["a"], c2);
        // This kind-1 link shares a group and a client with a membership but must not raise a's
        // count above 2.
        fixture::link(1, id["a"], c1); // an event binding is not a membership
        const QHash<QString, QString> names{{"root", "Все"}, {"a", "A"}, {"empty", "Пустая"}, {"lower", " все "}};
        // The text starts as junk so the test can see that GroupMemberCount overwrites it, even
        // with an empty string when the count is zero.
        QString text = QStringLiteral("junk");
        // The outcome is Counted in every row, including the zero-member group, so an empty text
        // still means success.
        QCOMPARE(GroupMemberCount(fixture::user1(), id[group], names[group], text), GroupCountOutcome::Counted);
        QCOMPARE(text, count);
    }
};

// QTEST_GUILESS_MAIN builds a core application without a GUI, because the tests only touch the
// database.
QTEST_GUILESS_MAIN(TestGroupOps)
#include "tst_groupops.moc"
