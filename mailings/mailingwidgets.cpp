/*
 * Helpers for the mailing dialogs. One keeps a plain-text box on a single line within a length
 * limit. The others make a button that Enter does not press, and a masked field for "hh:mm".
 */
#include "mailings/mailingwidgets.h"

#include "core/dbcall.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

namespace tlvx {

void LimitOneLineText(QPlainTextEdit *box, int maxChars)
{
    // The handler runs again on its own emit below, but finds nothing to change and returns. For
    // example, with maxChars 5, pasting "ab\ncdefg" becomes "ab cdefg", then "ab cd".
    QObject::connect(box, &QPlainTextEdit::textChanged, box, Guarded(box, [box, maxChars] {
        const QString text = box->toPlainText();
        QString fixed = text;
        fixed.replace(QLatin1Char('\n'), QLatin1Char(' '));
        fixed.replace(QChar(QChar::ParagraphSeparator), QLatin1Char(' '));
        fixed.truncate(maxChars);
        if (fixed == text)
            return;
        // The cursor keeps its place, clamped to the new length: a cursor at 8 in the example ends
        // at 5.
        const int pos = std::min<int>(box->textCursor().position(), int(fixed.size()));
        {
            // Blocked so setPlainText does not re-enter this handler halfway. The single emit
            // below then tells every listener about the final text once.
            const QSignalBlocker block(box);
            box->setPlainText(fixed);
        }
        QTextCursor c = box->textCursor();
        c.setPosition(pos);
        box->setTextCursor(c);
        emit box->textChanged();
    }));
}

QPushButton *MailingButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Without this, a focused or default-candidate button could take Enter pressed in a text box.
    b->setAutoDefault(false);
    return b;
}

QLineEdit *TimeOfDayField(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setInputMask(QStringLiteral("99:99;_"));
    e->setMaximumWidth(60);
    return e;
}

} // namespace tlvx
