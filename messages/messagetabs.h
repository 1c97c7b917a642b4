#pragma once
// The outgoing, sent and received tabs of the main window.
#include "core/listgrid.h"

#include <QWidget>

namespace tlvx {

class TFrmSMSClient1;

class OutgoingTab : public QWidget {
    Q_OBJECT
public:
    OutgoingTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridOUT;

private:
    TFrmSMSClient1 *m_main;
};

class SentTab : public QWidget {
    Q_OBJECT
public:
    SentTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridSEND;

private:
    TFrmSMSClient1 *m_main;
};

class ReceivedTab : public QWidget {
    Q_OBJECT
public:
    ReceivedTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridIN;

private:
    TFrmSMSClient1 *m_main;
};

// Queries of the three lists.
namespace message_queries {
extern const QString outgoingInitial;
extern const QString outgoingSortHead;
extern const QString sentColumns;
extern const QString receivedColumns;
} // namespace message_queries

} // namespace tlvx
