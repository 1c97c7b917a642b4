/*
 * Test helpers that write contacts rows (groups, clients, events, links) through the per-user
 * views, as TUSER1 unless other settings are passed, and read rows back the same way. Each helper
 * call goes through RunOwnTransaction, so no state carries between calls apart from the database
 * itself. links() and rel() share the "reltype:ob1:ob2" format, so an expected list built with
 * rel() compares directly with the actual one. NarrowClientView redefines the client view as
 * SYSDBA for its lifetime. writeFile and cp1251 build input files on disk.
 */
#pragma once
// Rows for the contacts tests, written straight through the per-user views as one test user.
#include "core/connection.h"
#include "support/testenv.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace fixture {

inline tlvx::main_settings_rec_type user1() { return testenv::settingsFor(QStringLiteral("TUSER1")); }

// The SQL must end in a RETURNING clause, because the result is the first returned column read
// after execute, converted to a 64-bit ID.
inline qint64 insertReturning(const tlvx::main_settings_rec_type &s, const QString &sql, const QVariantList &params)
{
    return tlvx::RunOwnTransaction(s, tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
        tlvx::fb::Statement st(tr, sql);
        st.execute(params);
        return st.value(0).toLongLong();
    });
}

inline qint64 group(const QString &name, qint64 parent, const tlvx::main_settings_rec_type &s = user1())
{
    // The parent ID is stored as IDROD, and GRDESC is always an empty string.
    return insertReturning(s, QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD, GRDESC) values (?, ?, '') returning ID"),
                           {name, parent});
}

inline qint64 client(const QString &nl, const QString &phone = {}, const tlvx::main_settings_rec_type &s = user1())
{
    // NF is derived from nl, so nl "A" gives NF "Имя A". POL, FLGNOTMASS and SEL are fixed, and
    // the default phone is an empty QString.
    return insertReturning(s, QStringLiteral("insert into CLIENTS2USER (NL, NF, MPHONE, POL, FLGNOTMASS, SEL) "
                                             "values (?, ?, ?, 'Ж', 0, 0) returning ID"),
                           {nl, QStringLiteral("Имя ") + nl, phone});
}

inline qint64 event(const QString &name, bool active, const tlvx::main_settings_rec_type &s = user1())
{
    // The flag is stored as ACTSTAT 1 or 0.
    return insertReturning(s, QStringLiteral("insert into EVENTPLANUSER (EVTNAME, ACTSTAT) values (?, ?) returning ID"),
                           {name, active ? 1 : 0});
}

inline void link(int relType, qint64 ob1, qint64 ob2, const tlvx::main_settings_rec_type &s = user1())
{
    // Nothing is returned because a link row is known only by its triple, and nothing here stops
    // the same triple from being inserted twice.
    tlvx::RunOwnTransaction(s, tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
        tlvx::fb::Statement(tr, QStringLiteral("insert into LINKS2USER (RELTYPE, OB1, OB2) values (?, ?, ?)"))
            .execute({relType, ob1, ob2});
    });
}

inline QVector<QVariantList> rows(const QString &sql, const QVariantList &params = {},
                                  const tlvx::main_settings_rec_type &s = user1())
{
    return tlvx::RunOwnTransaction(s, tlvx::fb::TxAccess::Read,
                                   [&](tlvx::fb::Transaction &tr) { return tlvx::fb::Statement(tr, sql).fetchAll(params); });
}

inline QVariant scalar(const QString &sql, const QVariantList &params = {}, const tlvx::main_settings_rec_type &s = user1())
{
    // If no rows come back the result is a null QVariant; otherwise it is the first column of the
    // first row, and any other rows are ignored.
    const auto r = rows(sql, params, s);
    return r.isEmpty() ? QVariant() : r.first().at(0);
}

// Every relation of the user as "reltype:ob1:ob2", sorted, duplicates kept.
inline QStringList links(const tlvx::main_settings_rec_type &s = user1())
{
    QStringList out;
    for (const auto &r : rows(QStringLiteral("select RELTYPE, OB1, OB2 from LINKS2USER order by RELTYPE, OB1, OB2"), {}, s))
        out << QStringLiteral("%1:%2:%3").arg(r.at(0).toLongLong()).arg(r.at(1).toLongLong()).arg(r.at(2).toLongLong());
    return out;
}

inline QString rel(int relType, qint64 ob1, qint64 ob2)
{
    // For example, rel(3, 10, 42) gives "3:10:42", the same form as each entry in links().
    return QStringLiteral("%1:%2:%3").arg(relType).arg(ob1).arg(ob2);
}

// While it lives, the server's client view has narrower columns than our schema script gives:
// NL 20, MPHONE 16, PRIM 120 characters. The view is put back when it goes.
class NarrowClientView {
public:
    NarrowClientView()
    {
        // NL, MPHONE and PRIM are cast to shorter varchars while the other columns pass through
        // unchanged.
        alter(QStringLiteral("ID, cast(NL as varchar(20)) as NL, NF, NM, PERS, NDEF, cast(MPHONE as varchar(16)) as MPHONE, "
                             "EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, cast(PRIM as varchar(120)) as PRIM, SEL"));
    }
    ~NarrowClientView()
    {
        // The view is redefined with all columns uncast, which restores it no matter which test
        // created the object.
        alter(QStringLiteral("ID, NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, FLGNOTMASS, PRIM, SEL"));
    }
    // Copying is deleted so that each narrowing is undone exactly once.
    NarrowClientView(const NarrowClientView &) = delete;
    NarrowClientView &operator=(const NarrowClientView &) = delete;

private:
    static void alter(const QString &columns)
    {
        // The view is altered under the SYSDBA settings, and the SQL goes through
        // testenv::onBaseTables before %1 is replaced by the column list.
        tlvx::RunOwnTransaction(testenv::sysdbaSettings(), tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
            tlvx::fb::Statement(
                tr, testenv::onBaseTables(QStringLiteral("alter view CLIENTS2USER as select %1 from CLIENTS where IDUSER = CURRENT_USER")).arg(columns))
                .execute();
        });
    }
};

// A file of the given bytes in dir.
inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // A failed open or a short write stops the run with qFatal, so a caller never gets a path to
    // an incomplete file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

inline QByteArray cp1251(const QString &text)
{
    // This gives Windows-1251 bytes that can be passed to writeFile to build Cyrillic input files
    // in that encoding.
    QStringEncoder enc("windows-1251");
    return enc(text);
}

} // namespace fixture
