#pragma once
// mailings/ stands on core/, messages/ and contacts/. It owns the mailing wizard with the number
// list dialog, the mailing writer and the management jobs (1-6, 15), the mailing list tab, and the
// edit and text dialogs.
//
// Mailings without widgets: the recipient lines the wizard builds (files, typed numbers, clients
// with their macros filled), and the jobs that store and manage a mailing. Every value reaches the
// database as a bound parameter; the dialogs gather input, run these and show the outcome.
#include "core/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

namespace tlvx {

namespace fb {
class Transaction;
}

// Texts the wizard, the dialogs and the jobs show.
namespace mailing_text {
// job 1
inline QString storeFirst(const QString &name) { return QStringLiteral("Вносим рассылку \"%1\" в БД").arg(name); }
inline QString storeWritten(const QString &name)
{
    return QStringLiteral("О рассылке \"%1\" информацию записали").arg(name);
}
inline const QString storeMessages = QStringLiteral("Вносим смс в БД");
inline const QString storeDone = QStringLiteral("Рассылка успешно внесена в БД!");
inline const QString storeMailingFailed = QStringLiteral("Ошибка! Информация по рассылке не принята\r\n, проблемы с БД.");
inline const QString storeSmsFailed = QStringLiteral("Ошибка внесения СМС, проблемы с БД.");
inline const QString storeNoNumbers =
    QStringLiteral("Ошибка! Ни в одной строке нет номера\r\nиз одних цифр, рассылка не внесена.");
// job 2
inline const QString activating = QStringLiteral("Активируем рассылку");
inline const QString stopping = QStringLiteral("Останавливаем рассылку");
inline const QString activated = QStringLiteral("Рассылка успешно Активирована!");
inline const QString stopped = QStringLiteral("Рассылка успешно остановлена!");
inline const QString stopFailed = QStringLiteral("Ошибка! Остановить не удалось,\r\n проблемы с БД.");
inline const QString activateFailed = QStringLiteral("Ошибка! Активировать не удалось,\r\nпроблемы с БД.");
// job 3
inline QString updateFirst(const QString &name) { return QStringLiteral("Обновляем рассылку \"%1\" в БД").arg(name); }
inline const QString updateDone = QStringLiteral("Рассылка успешно обновлена в БД!");
inline const QString updateFailed = QStringLiteral("Ошибка! Информация по рассылке\r\nне принята, проблемы с БД");
// job 4
inline const QString deleting = QStringLiteral("Удаляем рассылку");
inline const QString deleted = QStringLiteral("Рассылка успешно удалена!");
inline const QString deleteHasSent =
    QStringLiteral("Ошибка! Удалить не удалось,\r\nуже есть отправленные смс.\r\nНо можете удалить неотправленные!");
inline const QString deleteFailed = QStringLiteral("Ошибка! Удалить не удалось,\r\nпопробуйте позже.");
// job 5
inline const QString deletingUnsent = QStringLiteral("Удаляем неотправленные СМС\r\nиз рассылки");
inline const QString unsentDeleted = QStringLiteral("Неотправленные СМС \r\nуспешно удалены!");
// job 6
inline const QString reporting = QStringLiteral("Делаем отчет\r\nпо работе рассылки");
inline const QString reportDone = QStringLiteral("Отчет обновлен!");
inline const QString reportFailed = QStringLiteral("Ошибка!\r\nпопробуйте позже.");
// job 15
inline QString textFirst(const QString &name) { return QStringLiteral("Обновляем текст рассылки \"%1\" в БД").arg(name); }
// jobs 2 to 5 and 15: another client deleted or changed the mailing while its dialog was open.
inline const QString mailingGone =
    QStringLiteral("Ошибка! Рассылку уже удалили\r\n(в другом окне или на другом месте),\r\nничего не изменено.");
inline const QString mailingChanged =
    QStringLiteral("Ошибка! Рассылку уже изменили\r\n(в другом окне или на другом месте),\r\nничего не изменено.");
inline const QString noUnsentMessages = QStringLiteral("В рассылке нет неотправленных СМС.");
inline const QString noUnsentForText = QStringLiteral("Ошибка! В рассылке нет неотправленных СМС,\r\nтекст не изменен.");
// A job given up by the user: rolled back, nothing of it stored.
inline const QString jobCancelled = QStringLiteral("Операция отменена, в БД ничего не изменено.");

// wizard and dialogs
inline const QString emptyText = QStringLiteral("Текст для рассылки пустой!");
inline const QString emptyName = QStringLiteral("Введите название рассылки!");
inline const QString readFailed = QStringLiteral("Проблема с БД, попробуйте чуть позже!");
inline const QString groupEmpty = QStringLiteral("В этой группе никого нет!");
inline const QString noUsableNumbers = QStringLiteral(
    "Ни в одной строке рассылки нет номера из одних цифр (можно с \"+\" в начале): рассылке некуда уйти. "
    "Вернитесь назад и исправьте номера.");
inline const QString badTimeWindow = QStringLiteral(
    "Разрешенное время рассылки задано неверно: укажите часы от 00 до 23 и минуты от 00 до 59 (например, с 09:00 по 21:00).");
inline const QString previewHead = QStringLiteral("Так получатель увидит СМС:\r\n\r\n");
inline const QString leaveWizard =
    QStringLiteral("Прервать создание рассылки?\r\nВыбранные получатели и введенный текст будут потеряны.");
} // namespace mailing_text

// ------------------------------------------------------------------ recipient lines

// Values of one client that the personalisation macros take.
struct ClientMacroValues {
    QString NF;
    QString NL;
    QString NM;
    QString PERS;
    QString NDEF;
    QString EMAIL;
};

// Sample values of the preview ("Иван", "Петров", ...).
ClientMacroValues PreviewMacroValues();

// Replaces "[%NF%]", then "[%NL%]", "[%NM%]", "[%PERS%]", "[%NDEF%]" and "[%EMAIL%]", in this order and
// regardless of letter case, by the trimmed values.
QString ReplaceMacros(const QString &text, const ClientMacroValues &values);

// What the preview box shows after its head: samples filled in, transliterated when Latin is on.
QString PreviewSmsText(const QString &text, bool latin);

// A numbers file: every trimmed, non-empty line.
QStringList NumbersFileEntries(const QString &content);
// A "number;text" line is taken when the trimmed parts before and after the first ";" are both
// non-empty; the whole trimmed line goes to the target list.
bool IsNumberAndTextLine(const QString &trimmedLine);
QStringList NumbersAndTextsFileLines(const QString &content);
// Typed or pasted numbers: every line that is not empty, as typed (blanks are an entry).
QStringList TypedNumberEntries(const QString &memoText);
// Reads a recipient file as Windows-1251 text. False with a message when it cannot be read.
bool ReadRecipientFile(const QString &path, QString &content, QString &errorText);

// Line of the target list: the number is everything before the first ";", the text after it.
struct RecipientLine {
    QString number;
    QString text;
};
RecipientLine SplitRecipientLine(const QString &line);
// The number as it is stored: trimmed, every "+" removed, trimmed again. Empty when the result is
// empty or holds anything but the digits 0 to 9: such a line is skipped.
QString CleanRecipientNumber(const QString &numberPart);

// "number;text" for every entry of the selection list: the common text for typed numbers or a file.
QStringList CommonTextLines(const QStringList &numbers, const QString &text);

using JobProgress = std::function<void(qint64 done, qint64 total)>;
using JobTitle = std::function<void(const QString &text)>;

enum class ClientLinesOutcome { Built, NoConnection, ReadFailed, Cancelled };

// The recipient lines of clients from the database: for every entry of the selection list (a client
// ID) with a client row and a mobile number, "MPHONE;text" with the client's macros filled, in list
// order. The rows are read by batches of IDs in one read transaction; progress counts the entries.
// On a read failure target keeps the lines built before it. withoutNumber (optional) counts the
// clients found without a mobile number.
ClientLinesOutcome BuildClientLines(const main_settings_rec_type &settings, const QStringList &clientIds,
                                    const QString &text, QStringList &target, const JobProgress &progress = {},
                                    qsizetype *withoutNumber = nullptr);

// The IDs of a group's clients, ordered by ID; onlyAccepting leaves out those with FLGNOTMASS 1.
// False when the database could not be read (the list then holds what was read).
bool LoadGroupRecipients(const main_settings_rec_type &settings, const QString &groupId, bool onlyAccepting,
                         QStringList &list);

// ------------------------------------------------------------------ the mailing's parameters

// A time of day as the masked fields give it, "hh:mm" (blanks of the mask allowed around).
bool ParseTimeOfDay(const QString &typed, QTime *time);

struct MailingParams {
    QString name;        // trimmed by the jobs
    QString description; // trimmed by the jobs
    bool report = false;
    QDateTime planned;   // date of the date field, time of the time picker
    bool latin = false;
    bool useTime = false;
    QString timeOn;      // "hh:mm" as typed; used only with useTime
    QString timeOff;
};

// True when the time window is not used or both times are real times of day.
bool TimeWindowValid(const MailingParams &p);

// ------------------------------------------------------------------ jobs

// The outcome of a job: the final text of the batch window's title line.
struct JobResult {
    bool ok = false;
    QString text;
};

// Job 1: the mailing row and one draft message per usable recipient line, in one transaction.
// title gets the progress texts after the first one; progress counts the messages stored out of
// all lines. newId (optional) gets the new mailing's ID.
// Messages go packed, at most kMessageBlockRows to an execute (fewer when their texts are long;
// bench/mailing.sh measures the shapes, bench/latency.sh the turns).
inline constexpr int kMessageBlockRows = 2000;
JobResult StoreNewMailing(const main_settings_rec_type &settings, const MailingParams &params, const QStringList &lines,
                          const JobProgress &progress = {}, const JobTitle &title = {}, qint64 *newId = nullptr);

// Jobs 2 to 5 and 15 get the mailing's status as its dialog shows it. A mailing deleted or given
// another status meanwhile (by another client, or the server) is left alone: the job refuses
// with mailingGone or mailingChanged and status becomes the current one ("-1" when it is gone).

// True when at least one recipient line has a number job 1 stores.
bool HasUsableRecipient(const QStringList &lines);

// Job 2: status "1" stops the mailing, anything else activates it; status becomes the new one.
JobResult StartStopRassylka(const main_settings_rec_type &settings, const QString &mailingId, QString &status);
// Job 3: the mailing's parameters and those of its unsent messages; status is written unchanged.
// Latin unticked gives each unsent message the type its text needs, as job 1 does.
JobResult UpdateMailing(const main_settings_rec_type &settings, const QString &mailingId, QString &status,
                        const MailingParams &params, const JobTitle &title = {});
// Job 4: refused when anything was sent; status becomes "-1" after the deletion.
JobResult DeleteMailing(const main_settings_rec_type &settings, const QString &mailingId, QString &status);
// Job 5: every unsent message of the mailing; the mailing stays.
JobResult DeleteUnsentMessages(const main_settings_rec_type &settings, const QString &mailingId, QString &status);
// Job 6: the report text; empty on failure. found (optional): whether the mailing exists.
JobResult MailingReport(const main_settings_rec_type &settings, const QString &mailingId, QString &report,
                        bool *found = nullptr);
// The report's text read in the caller's transaction (the edit dialog reads it with the chart).
QString MailingReportText(fb::Transaction &tr, qint64 mailingId, bool *found = nullptr);
// Job 15: one new text (apostrophes removed) for every unsent message of the mailing, typed as
// job 1 types it ("L" on a Latin mailing or for a text without Cyrillic letters).
JobResult UpdateMailingText(const main_settings_rec_type &settings, const QString &mailingId, QString &status,
                            const QString &text);


} // namespace tlvx
