#pragma once
// Small pieces the mailing dialogs share.
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tlvx {

// Keeps a message box within maxChars characters and on one line (pasted line breaks become
// blanks), as the mailing texts and descriptions are stored.
void LimitOneLineText(QPlainTextEdit *box, int maxChars);
// A dialog button that Enter in a text box does not press.
QPushButton *MailingButton(const char *name, const QString &caption, QWidget *parent);
// A time of day field "hh:mm" whose blanks show as "_".
QLineEdit *TimeOfDayField(const char *name, QWidget *parent);

} // namespace tlvx
