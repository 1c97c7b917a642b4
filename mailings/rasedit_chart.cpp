// The report and chart of the mailing edit dialog, and the dialog opened from the statistics tab.
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_rasedit.h"
#include "messages/statschart.h"

#include <QMessageBox>
#include <QPlainTextEdit>

namespace tlvx {

bool TFrmRasEdit::RefreshFigures()
{
    // A read that fails leaves nothing of the previous figures shown.
    auto cleared = [this] {
        RasChart->clearCounts();
        RasJobReport->clear();
        m_counts = MailingCounts();
        return false;
    };
    bool ok = false;
    const qint64 id = Trimmed(EditedMailingId).toLongLong(&ok);
    if (!ok)
        return cleared();
    MailingCounts counts;
    QString report;
    const main_settings_rec_type settings = MainSettings;
    // One connection for both.
    if (!RunDbCallShown(this, rasedit_text::readWait, rasedit_text::readFailed, [&] {
            OwnConnection conn(settings);
            counts = ReadMailingCounts(conn.attachment(), id);
            RunShortTransaction(conn.attachment(), fb::TxAccess::Read,
                                [&](fb::Transaction &tr) { report = MailingReportText(tr, id); });
        }))
        return cleared();
    m_counts = counts;
    RasChart->setCounts(counts);
    RasJobReport->setPlainText(report.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return true;
}

void MailingsTab::OpenMailingById(qint64 mailingId)
{
    if (!m_main->CheckMainConnection())
        return;
    QVariantMap row;
    const main_settings_rec_type settings = MainSettings;
    if (!RunDbCallShown(m_main, QStringLiteral("Читаем рассылку..."), QStringLiteral("Не удалось прочитать рассылку."), [&] {
            RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
                fb::Statement q(tr, QStringLiteral("SELECT * FROM RASSYLKIUSER WHERE ID = ?"));
                q.open({mailingId});
                if (!q.fetch())
                    return;
                for (int i = 0; i < q.columnCount(); ++i)
                    row.insert(q.columns()[i].name.toUpper(), q.value(i));
            });
        }))
        return;
    if (row.isEmpty()) {
        QMessageBox::information(m_main, QStringLiteral("Рассылка"),
                                 QStringLiteral("Рассылка не найдена: возможно, она уже удалена."));
        return;
    }
    EditMailing([&row](const QString &field) { return row.value(field.toUpper()); });
}

} // namespace tlvx
