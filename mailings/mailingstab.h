#pragma once
// The mailings tab of the main window.
#include "core/listgrid.h"

#include <QWidget>

namespace tlvx {

class TFrmSMSClient1;

class MailingsTab : public QWidget {
    Q_OBJECT
public:
    MailingsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridRasList;

private:
    TFrmSMSClient1 *m_main;
};

} // namespace tlvx
