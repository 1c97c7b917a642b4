// The chart of the mailing edit dialog and the dialog opened from the statistics tab.
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_rasedit.h"
#include "messages/statschart.h"

#include <QMessageBox>

namespace tlvx {

void TFrmRasEdit::RefreshChart()
{
    RasChart->clearCounts();
    bool ok = false;
    const qint64 id = Trimmed(EditedMailingId).toLongLong(&ok);
    if (!ok)
        return;
    MailingCounts counts;
    const main_settings_rec_type settings = MainSettings;
    if (RunDbCallShown(this, QStringLiteral("Читаем статистику рассылки..."),
                       QStringLiteral("Не удалось прочитать статистику рассылки."), [&] {
                           OwnConnection conn(settings);
                           counts = ReadMailingCounts(conn.attachment(), id);
                       }))
        RasChart->setCounts(counts);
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
