#pragma once
// The administration tab ("Администратор"): administrator login, the users of the security
// database with their roles and balances, and the allowed and forbidden number ranges.
#include "admin/adminops.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace tlvx {

class AdminGrid;
class TFrmSMSClient1;
class TFrmAdmOperUser;
class TFrmAdmNomAccess;

class AdminTab : public QWidget {
    Q_OBJECT
public:
    explicit AdminTab(TFrmSMSClient1 *main, QWidget *parent = nullptr);
    ~AdminTab() override;

    QLineEdit *PanAdmLogin;
    QLineEdit *PanAdmPWD;
    QPushButton *BtnAdmConnect;
    QPushButton *BtnAdmDisConnect;
    QWidget *DopPanAdm;
    QToolButton *BtnAdmListRefr;
    AdminGrid *PanAdmUserList;
    AdminGrid *PanAdmAccNom1List; // allowed ranges
    AdminGrid *PanAdmAccNom0List; // forbidden ranges

    QMenu *PopMAdmUser;
    QAction *EditUser;
    QAction *AddUser;
    QAction *DelUser;
    QMenu *PopMAdmNomAcc;
    QAction *EditNomAcc;
    QAction *AddNomAcc;
    QAction *DelNomAcc;
    QMenu *PopMAdmNomAcc0;
    QAction *EditNomAcc0;
    QAction *AddNomAcc0;
    QAction *DelNomAcc0;

    // The editors, made on first use and reused.
    TFrmAdmOperUser *userEditor();
    TFrmAdmNomAccess *rangeEditor();

    // True while the security service attachment is open: user and range actions need it.
    bool serviceActive() const;
    // Closes the security service attachment (the main window does it when it closes).
    void stopService();

    void BtnAdmConnectClick();
    void BtnAdmDisConnectClick();
    void BtnAdmListRefrClick();
    // Reloads the three grids under the login on the tab; false after telling why.
    bool LoadAdminLists();

    void PanAdmUserListDblClick();
    void EditUserClick();
    void AddUserClick();
    void DelUserClick();

    void PanAdmAccNom1ListDblClick();
    void EditNomAccClick();
    void AddNomAccClick();
    void DelNomAccClick();
    void PanAdmAccNom0ListDblClick();
    void EditNomAcc0Click();
    void AddNomAcc0Click();
    void DelNomAcc0Click();

private:
    main_settings_rec_type adminSettings() const;
    // Runs a database or service call off the GUI thread; a call given up or an error the job
    // does not handle is shown in an error box, and false comes back.
    bool run(const std::function<void()> &job);
    // One-line warning for a change that did not take effect; the reason as details.
    void warnNotDone(const QString &text, const QString &reason);
    // Runs a user change off the GUI thread; false when it was given up (already shown).
    bool runChange(const std::function<UserChange()> &change, UserChange &result);
    bool confirm(const QString &question);
    void fillGrids(const AdminLists &lists);
    void editRule(bool allowed);
    void addRule(bool allowed);
    // Stores what the range editor holds (id empty: a new rule); false when the call was given up.
    bool storeRule(bool allowed, const QString &id);
    void deleteRule(bool allowed);

    TFrmSMSClient1 *m_main;
    SecurityService m_service;
    TFrmAdmOperUser *m_userEditor = nullptr;
    TFrmAdmNomAccess *m_rangeEditor = nullptr;
    QHash<QString, int> m_textLengths;
    QHash<QString, int> m_decimals;
};

} // namespace tlvx
