#pragma once
// The jobs of the batch window, one per operation code, and the common walk over a selection of
// IDs. Jobs are plain operations: they run on a worker thread (or straight from a test), touch
// no widget and tell their progress through BatchProgress.
#include "core/fb.h"
#include "core/settings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <any>
#include <functional>

namespace tlvx {

// Operation codes of the batch window; any other value runs nothing.
namespace batch_code {
constexpr int StoreNewMailing = 1;
constexpr int StartStopRassylka = 2;
constexpr int UpdateMailing = 3;
constexpr int DeleteMailing = 4;
constexpr int DeleteUnsentMessages = 5;
constexpr int MailingReport = 6;
constexpr int AddToGroups = 7;
constexpr int RemoveFromGroups = 8;
constexpr int AllowMass = 9;
constexpr int ForbidMass = 10;
constexpr int SetOutgoingStatus = 11;
constexpr int DeleteOutgoing = 12;
constexpr int AssignEvents = 13;
constexpr int WithdrawEvents = 14;
constexpr int UpdateMailingText = 15;
constexpr int First = 1;
constexpr int Last = 15;
} // namespace batch_code

namespace batch_text {
inline const QString dbProblem = QStringLiteral("Ошибка! Проблемы с БД.");
inline const QString processingClient = QStringLiteral("Обрабатываем клиента ID=%1");
// A walk given up with "Прервать": the entries committed before stay changed.
inline const QString interrupted = QStringLiteral("Операция прервана.\r\nОбработано записей: %1 из %2.");
inline const QString notInThisVersion =
    QStringLiteral("Операция %1 в этой версии программы еще не выполняется.\r\nНичего не изменено.");
} // namespace batch_text

// What a job reads: the window's fields and copies of the shared lists, taken as the job starts.
struct BatchJobArgs {
    int code = 0;
    QString mailingArg;  // jobs 2-6, 15: the mailing's ID
    QString statusArg;   // jobs 2-6, 15: the mailing's status; 11: the new message status.
                         // Jobs 2 and 4 write their result back here.
    QString textArg;     // job 15: the new text. Job 6 writes its report back here.
    // What a job needs beyond the four fields, put there by its caller (the mailing jobs: the
    // wizard's or the edit dialog's values); each job knows the type it reads.
    std::any input;
    // A job that tells its outcome sets this when its work is stored (the mailing jobs).
    bool succeeded = false;
    QStringList selection;
    QStringList target;
    main_settings_rec_type settings;
};

// Where a job reports. The batch window posts every call to its own thread.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;
    virtual void setTitle(const QString &text) = 0;
    // Range 0..count, position 0.
    virtual void setRange(int count) = 0;
    virtual void setPosition(int position) = 0;
    // The job should stop before its next step (the attachment is being cancelled).
    virtual bool cancelRequested() const { return false; }
};

// One job of the table.
struct BatchJob {
    bool walksList = false; // shows the progress bar
    // All or nothing: "Отмена" stops it at once and nothing of it stays, so no question is asked.
    bool cancelButton = false;
    // The title line as the job starts; runs on the window's thread, reads only the arguments.
    std::function<QString(const BatchJobArgs &)> firstText;
    // The job itself: opens its own connection, runs, puts its final text on the title line.
    // A connection that cannot be opened ends it silently, the first text staying.
    std::function<void(BatchJobArgs &, BatchProgress &)> run;
};

class BatchJobTable {
public:
    void add(int code, BatchJob job) { m_jobs.insert(code, std::move(job)); }
    const BatchJob *find(int code) const;
    static bool isOperationCode(int code) { return code >= batch_code::First && code <= batch_code::Last; }

private:
    QMap<int, BatchJob> m_jobs;
};

// How a job ended, for callers and tests; the title line tells the user.
enum class BatchOutcome { Done, ConnectFailed, Failed, Cancelled };

// A job over the selection list of IDs: jobs 7 to 14. Each entry is committed on its own as far
// as the outcome shows: entries are run in chunks of one transaction each, and a chunk that
// fails is rolled back and run again entry by entry, so the entries before the failing one stay
// done and the failing one and the rest are not touched.
struct IdWalk {
    QString successText;
    QString failureText = batch_text::dbProblem;
    bool titlePerEntry = false; // "Обрабатываем клиента ID={c}"
    int chunkSize = 500;
    // How long a chunk that meets a row locked by another transaction is tried again before the
    // walk fails with conflictText; 0: it fails at once like any error.
    int conflictWaitMs = 0;
    QString conflictText;
    // The statements for these IDs inside the transaction; throws on any database error.
    std::function<void(fb::Transaction &, const QList<qint64> &)> apply;
    // Told after each commit of what apply did (optional): a job may keep what it has stored.
    std::function<void()> committed;
};

// Opens an own connection from the settings and walks the entries (trimmed; an entry that is no
// whole number fails like a refused statement). Progress runs from 0 to the number of entries.
BatchOutcome WalkSelection(const main_settings_rec_type &settings, const QStringList &entries, BatchProgress &progress,
                           const IdWalk &walk);

// A BatchProgress that keeps what it was told: for tests and callers without a window.
class RecordingProgress : public BatchProgress {
public:
    void setTitle(const QString &text) override { titles << text; }
    void setRange(int count) override
    {
        maximum = count;
        position = 0;
        ranged = true;
    }
    void setPosition(int p) override { position = p; }
    QString title() const { return titles.isEmpty() ? QString() : titles.last(); }

    QStringList titles;
    int maximum = -1;
    int position = -1;
    bool ranged = false;
};

} // namespace tlvx
