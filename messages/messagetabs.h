#pragma once
// The outgoing, sent and received tabs of the main window.
#include "core/listgrid.h"
#include "messages/messagelists.h"
#include "messages/messageops.h"

#include <QWidget>
#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;

namespace tlvx {

class TFrmSMSClient1;
class TFrmSMS1Create;
class TFrmSelSMSout;

// Read-only fields under a grid that follow its current row.
class RowDetails : public QObject {
    Q_OBJECT
public:
    RowDetails(ListGrid *grid, QWidget *owner);
    QLineEdit *line(const QString &field, const QString &hint = {});
    QPlainTextEdit *text(const QString &field, const QString &hint = {});
    void show(int row);

private:
    ListGrid *m_grid;
    QWidget *m_owner;
    QList<std::function<void(int)>> m_fill;
};

class OutgoingTab : public QWidget {
    Q_OBJECT
public:
    OutgoingTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridOUT;
    QToolBar *toolBar;
    QMenu *PopupMSmsOut;
    QAction *CreateSMS;
    QAction *EditSMS;
    QAction *RefreshSMSOut;
    QAction *GroupSMSout;
    QAction *DelSMS;
    // Details of the current row.
    QLineEdit *outNomabon;
    QLineEdit *outDtCreate;
    QLineEdit *outDtPlan;
    QPlainTextEdit *outText;
    QPlainTextEdit *outPrim;

    void RefreshSMSOutClick();
    void DelSMSClick();
    void EditSMSClick();
    // "Групповые операции": the outgoing selection with its bulk operations.
    void GroupSMSoutClick();
    // Edits the current row in the single message editor.
    void DBGridOUTDblClick();

    // The single message editor of the window, made on first use and kept; nullptr (after a box)
    // when the server no longer answers: a message could not be queued then anyway.
    TFrmSMS1Create *FrmSMS1Create = nullptr;
    TFrmSMS1Create *smsEditor();
    // Runs the editor as its entry has set it up; when accepted, queues the message (a new row,
    // or the row editedId when editedId is not 0), tells the outcome and reopens the list.
    void runSmsEditor(qint64 editedId);
    // The outgoing selection with its bulk operations, made on first use and reused.
    TFrmSelSMSout *FrmSelSMSout = nullptr;
    TFrmSelSMSout *selSmsOut();

private:
    TFrmSMSClient1 *m_main;
    RowDetails *m_details;
};

class SentTab : public QWidget {
    Q_OBJECT
public:
    SentTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridSEND;
    QToolBar *toolBar;
    QMenu *PopMSmsSend;
    QAction *RepeatSMS;
    QAction *RefreshSMSsend;
    QAction *ExpSmsSend;
    QAction *SmsSendDel;
    QAction *SmsSendDelAll;
    QLineEdit *sendNomabon;
    QLineEdit *sendId;
    QLineEdit *sendDtCreate;
    QLineEdit *sendDtPlan;
    QLineEdit *sendDtSend;
    QLineEdit *sendPartCnt;
    QLineEdit *sendPrice;
    QPlainTextEdit *sendText;

    void RefreshSMSsendClick();
    void RepeatSMSClick();
    void SmsSendDelClick();
    void SmsSendDelAllClick();
    // "Экспорт в csv": the export dialog with the sent messages chosen.
    void ExpSmsSendClick();

private:
    TFrmSMSClient1 *m_main;
    RowDetails *m_details;
};

class ReceivedTab : public QWidget {
    Q_OBJECT
public:
    ReceivedTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridIN;
    QToolBar *toolBar;
    QMenu *PopMSmsIN;
    QAction *AnswerSMS;
    QAction *RefreshSMSin;
    QAction *ExpSmsIn;
    QAction *SmsInDel;
    QAction *SmsInDelAll;
    QLineEdit *inNomabon;
    QLineEdit *inNomFrm2;
    QLineEdit *inSmsc;
    QLineEdit *inDtSend;
    QLineEdit *inDtRead;
    QLineEdit *inId;
    QPlainTextEdit *inText;

    void RefreshSMSinClick();
    void AnswerSMSClick();
    void DBGridINDblClick();
    void SmsInDelClick();
    void SmsInDelAllClick();
    // "Экспорт в csv": the export dialog with the received messages chosen.
    void ExpSmsInClick();

private:
    TFrmSMSClient1 *m_main;
    RowDetails *m_details;
};

// Texts of the deletions.
namespace delete_text {
// The questions name what goes: the list and how many rows.
QString confirmSelected(MessageList list, qsizetype count);
// All rows of a sent or received list go, also those that came after the list was read:
// the count is what the list shows.
QString confirmAll(MessageList list, qsizetype shown, bool wholeListRead);
inline const QString failed =
    QStringLiteral("Удалить не удалось, попробуйте еще раз или обратитесь к администратору БД!");
} // namespace delete_text


} // namespace tlvx
