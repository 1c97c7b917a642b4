#pragma once
// The mailings tab of the main window: the mailing list, its toolbar and menu, and the edit
// dialog opened by a double click.
#include "core/listgrid.h"

#include <QWidget>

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
    // The edit dialog, made on first use and reused.
    TFrmRasEdit *FrmRasEdit = nullptr;
    TFrmRasEdit *rasEdit();

    void RasListRefreshClick();
    void DBGridRasListDblClick();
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
