#pragma once
// Keyboard habits shared by every list and dialog: Tab leaves a list, the current row is
// plain to see, Enter presses the dialog's default button, the usual keys of a list tab.
#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QAction;
class QColor;
class QCoreApplication;
class QDialog;
class QPushButton;
class QTabWidget;
class QToolBar;
class QWidget;

namespace tlvx {

// Tab and Shift+Tab move to the next control instead of the next cell, and the current row
// gets a dark frame while the list has the focus (it stands out on white, on the alternate
// row colour and on the selection alike).
void MakeKeyboardList(QAbstractItemView *view);

// Makes the button the one Enter presses in its dialog (no other button takes over on focus).
void MakeDefaultButton(QPushButton *button);

// The usual keys of a list tab, the same in every tab. Each action keeps its place in the menu
// and the toolbar; it gets its key, shown in the menu and in its tooltip. Refresh, new and the
// selection dialog work wherever the focus is in the tab; open and delete work on the list
// itself (and on their toolbar buttons), so Enter in a field or Delete in a text stays theirs.
struct ListKeys {
    QAction *refresh = nullptr; // F5
    QAction *create = nullptr;  // Ctrl+N
    QAction *find = nullptr;    // Ctrl+F
    QAction *edit = nullptr;    // F4, Enter
    QAction *remove = nullptr;  // Delete
};
void InstallListKeys(QWidget *tab, QAbstractItemView *list, const ListKeys &keys);

// With the focus in `from` (the navigation bar, the tab titles), F5, Ctrl+N and Ctrl+F act on the
// tab shown, as they do inside it: a list picked on the bar is refreshed without stepping into it.
void ForwardListKeys(QWidget *from, QTabWidget *tabs);

// The toolbar's buttons take the focus by Tab (a toolbar's own buttons never do), and Tab
// reaches them before the list they act on.
void MakeKeyboardToolBar(QToolBar *bar, QWidget *before = nullptr);

// Contrast ratio of two colours as the accessibility guidelines measure it (1 to 21).
double ContrastRatio(const QColor &a, const QColor &b);

// Gives every button, check box and radio button of the window that has no Alt+letter yet
// one of its own letters that no other control of the window uses. Controls whose caption
// an action sets (toolbar buttons) and captions that never take the focus are left alone.
void AssignMnemonics(QWidget *window);

// For every window of the program: a dialog gets its Alt+letters when it shows, and a reused
// dialog opens again with the focus in its first field, not where it was left (a dialog that
// puts the focus somewhere itself as it is set up keeps that). A dialog opened by a key shows
// its focus ring at once, not only after the first Tab. Focus rings of check boxes, options,
// tab titles, drop-downs and read-only fields are drawn in the window's text colour instead of
// the style's pale fill.
void InstallDialogKeys(QCoreApplication *app);

// Esc and the window's close button in a dialog ask before throwing away what was changed
// since arm() (the question answers "Нет" on Enter); with nothing changed the dialog closes at
// once. Changed: any field, box, drop-down or check-list holds another value than at arm().
class LeaveGuard : public QObject {
public:
    LeaveGuard(QDialog *dialog, const QString &question);
    // Takes what the fields hold now: called when the dialog has been set up for its job.
    void arm();
    bool changed() const;
    // True when the dialog may close: nothing changed, or "Да".
    bool leaveAsked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList values() const;
    QDialog *m_dialog;
    QString m_question;
    QStringList m_armed;
};

} // namespace tlvx
