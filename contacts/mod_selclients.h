#pragma once
// "Групповые операции" over clients: find clients by a combination of criteria, tick them in the
// grid, and hand the ticked ones to one action (a mailing, groups, mass-mailing flag, events).
#include "contacts/clientsearch.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace tlvx {

class CheckListCombo;
class CheckRowsModel;
class ResultGrid;
class TFrmProcList;

class TFrmSelClients : public QDialog {
    Q_OBJECT
public:
    // proc: the batch window that runs the group operations.
    explicit TFrmSelClients(TFrmProcList *proc, QWidget *parent = nullptr);

    QCheckBox *flgWhereGroups;
    CheckListCombo *ClientGroupRel;
    QCheckBox *flgWhereEventPlan;
    CheckListCombo *ClientEventPlan;
    QCheckBox *flgWhereMASSflg;
    QComboBox *ClientMASSflg;
    QCheckBox *flgWhereNL;
    QLineEdit *ClientNL;
    QCheckBox *flgWhereNF;
    QLineEdit *ClientNF;
    QCheckBox *flgWhereNM;
    QLineEdit *ClientNM;
    QCheckBox *flgWhereMPHONE;
    QLineEdit *mphone;
    QCheckBox *flgWhereEMAIL;
    QLineEdit *email1;
    QCheckBox *flgWhereWWW;
    QLineEdit *www1;
    QCheckBox *flgWherePOL;
    QComboBox *ClientPol;
    QCheckBox *flgWhereDRmon;
    QComboBox *ClientDRmon;
    QCheckBox *flgWhereDR;
    QDateEdit *ClientDR1;
    QDateEdit *ClientDR2;
    QPushButton *BtnSelect;
    ResultGrid *GridSel;
    QComboBox *WhatDo1;
    CheckListCombo *ClientGroupRelSet;
    CheckListCombo *ClientEventPlanSet;
    QPushButton *BtnWhatDo;
    QPushButton *BtnClose;

    // 0: opened from the main window; 1: a picker for the mailing wizard.
    int CallerMode = 0;

    enum Action { MakeMailing = 0, AddToGroups, RemoveFromGroups, AllowMass, ForbidMass, AssignEvents, WithdrawEvents };

    CheckRowsModel *rowsModel() const { return m_model; }
    // The criteria as the controls hold them.
    ClientCriteria criteria() const;
    // "Создать СМС-рассылку" is offered only where the mailing wizard can take the clients.
    void setMailingActionEnabled(bool enabled);
    // The opener's reset: every criterion but the two birthday ones unticked, lists refilled
    // with nothing ticked, the grid emptied.
    void resetForOpening(const QStringList &groupItems, const QStringList &eventItems);
    // The mailing wizard's picker: the group lists refilled with nothing ticked, the criteria but
    // the event and birthday ones unticked, the grid emptied, and "Создать СМС-рассылку" the only
    // action. The event lists keep their state; eventItems (when given) fills them first.
    void prepareAsPicker(const QStringList &groupItems, const QStringList *eventItems = nullptr);

    // Opens the dialog modally, the inputs following their tick boxes (FormShow).
    int exec() override;

    void BtnSelectClick();
    void WhatDo1Change();
    void BtnWhatDoClick();

private:
    void FormShow();
    // The part of both openings' resets: group lists, the criteria named there, the grid.
    void clearForOpening(const QStringList &groupItems);
    void runJob(int code);

    TFrmProcList *m_proc;
    CheckRowsModel *m_model;
    QList<std::pair<QCheckBox *, QList<QWidget *>>> m_ticks;
};

} // namespace tlvx
