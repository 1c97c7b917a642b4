#pragma once
// No client twice: what an import does with a client whose number is already in the directory
// (or earlier in the same file), and the lock that keeps two imports into one directory from
// both finding a number missing and both adding it.
#include "core/fb.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace tlvx {

namespace duplicate_text {
inline const QString directoryBusy =
    QStringLiteral("Справочник клиентов сейчас загружают с другого рабочего места, попробуйте позже.\r\n"
                   "Ни один клиент из файла не сохранен.");
} // namespace duplicate_text

enum class DuplicatePolicy {
    Skip,   // the client already there stays as it is; the line is not loaded
    Update, // the client already there takes the line's values (empty ones change nothing)
    Add     // loaded all the same
};
// For the dialog, in the order of DuplicatePolicy.
const QStringList &DuplicatePolicyCaptions();
// "skip", "update", "add" (tlvxctl --duplicates).
bool ParseDuplicatePolicy(const QString &name, DuplicatePolicy &policy);

// Thrown when another import held the directory for longer than the wait allowed.
class DirectoryBusy : public std::runtime_error {
public:
    DirectoryBusy() : std::runtime_error("the client directory is being loaded by another import") {}
};

// Starts the import's write transaction and takes the directory for it: the row of the user's
// lowest group (the root "Все") is updated to itself, as the group operations take the rows of
// their groups. Another import holding it is waited for (a new transaction each time, so that
// its clients are seen once it is done) up to waitMs; then DirectoryBusy. cancelRequested is
// asked while waiting.
void BeginLockedImport(std::optional<fb::Transaction> &tr, fb::Attachment &att, int waitMs,
                       const std::function<bool()> &cancelRequested);

// Numbers mapped to a value, kept small: a number in its stored form as an integer, anything
// else as text (a million lines of a file take tens of megabytes, not hundreds).
template <class V>
class NumberMap {
public:
    void insert(const QString &key, const V &value)
    {
        if (const auto n = packed(key))
            m_packed.insert(*n, value);
        else
            m_text.insert(key, value);
    }
    const V *find(const QString &key) const
    {
        if (const auto n = packed(key)) {
            const auto it = m_packed.constFind(*n);
            return it == m_packed.constEnd() ? nullptr : &*it;
        }
        const auto it = m_text.constFind(key);
        return it == m_text.constEnd() ? nullptr : &*it;
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    qsizetype size() const { return m_packed.size() + m_text.size(); }

private:
    static std::optional<qint64> packed(const QString &key)
    {
        if (key.isEmpty() || key.size() > 18 || key.at(0) == QLatin1Char('0'))
            return std::nullopt;
        qint64 n = 0;
        for (const QChar c : key) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - '0');
        }
        return n;
    }
    QHash<qint64, V> m_packed;
    QHash<QString, V> m_text;
};

// The numbers of the directory as this transaction sees them: key (PhoneKey) -> the lowest ID.
NumberMap<qint64> ReadKnownNumbers(fb::Transaction &tr);

// The decision for each line of one import. The file is shown line by line twice: noteLine
// while it is checked, decide while it is loaded.
class ImportDuplicates {
public:
    enum class Action { Load, Update, Skip };
    explicit ImportDuplicates(DuplicatePolicy policy) : m_policy(policy) {}

    DuplicatePolicy policy() const { return m_policy; }
    void noteLine(const QString &key, int lineNo);
    void setKnown(NumberMap<qint64> known) { m_known = std::move(known); }
    // clientId: the client to update.
    Action decide(const QString &key, int lineNo, qint64 &clientId);

private:
    DuplicatePolicy m_policy;
    NumberMap<int> m_lastLine; // the line whose values win under Update
    NumberMap<qint64> m_known;
    NumberMap<char> m_loaded;
};

// Updates a client found by its number: the values in the import's column order NF, NL, NM,
// PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD ("dd.mm.yyyy"), a null value leaving the column
// as it is; the client joins every group given that it is not in yet. One round trip a client.
class DuplicateUpdater {
public:
    DuplicateUpdater(fb::Transaction &tr, const QList<qint64> &groups);
    void update(qint64 clientId, const QVariantList &values);

private:
    std::optional<fb::Statement> m_block;
    QList<qint64> m_groups;
};

} // namespace tlvx
