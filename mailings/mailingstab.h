#pragma once
// The mailings tab of the main window: the mailing list, its toolbar and menu, and the edit
// dialog opened by a double click.
#include "core/listgrid.h"

#include <QWidget>
#include <functional>

class QAction;
class QMenu;

namespace tlvx {

class TFrmSMSClient1;
class TFrmRasEdit;

class MailingsTab : public QWidget {
    Q_OBJECT
public:
    MailingsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridRasList;
    QMenu *PopMRasList;
    QAction *RasListRefresh;
    QAction *RasListAdd;
    QAction *RasListEdit; // the edit dialog of the current row, as a double click
    // The edit dialog, made on first use and reused.
    TFrmRasEdit *FrmRasEdit = nullptr;
    TFrmRasEdit *rasEdit();

    void RasListRefreshClick();
    void DBGridRasListDblClick();
    // The edit dialog filled from one mailing row (values by column name), shown, and the
    // lists it may have changed reopened afterwards.
    void EditMailing(const std::function<QVariant(const QString &field)> &value);
    // The edit dialog for one mailing read by its ID (from the statistics tab).
    void OpenMailingById(qint64 mailingId);
    // Hint of a column title by its field; empty for the ID column and unknown fields.
    static QString DBGridRasListShowTitleHint(const QString &field);

signals:
    // The edit dialog was closed with the main connection open: the mailing's messages may have
    // changed (the outgoing list is refreshed from above).
    void mailingsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFrmSMSClient1 *m_main;
};

} // namespace tlvx
