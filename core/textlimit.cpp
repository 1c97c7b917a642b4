/*
 * Caps a QPlainTextEdit at a limit measured by messageLength, trimming right after each edit. A
 * TextLimiter object is made a child of the box and found again by its object name, so each box
 * has at most one and it is deleted with the box. LimitPlainText creates or reuses it, stores the
 * limit and trims the current text at once. PlainTextLimit reads the limit back and gives 0 when
 * no limiter exists.
 */
#include "core/textlimit.h"

#include "core/texttools.h"

#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextCursor>

namespace tlvx {

namespace {

class TextLimiter : public QObject {
public:
    TextLimiter(QPlainTextEdit *box)
        : QObject(box), m_box(box)
    {
        setObjectName(QStringLiteral("TextLimiter"));
        connect(box, &QPlainTextEdit::textChanged, this, &TextLimiter::enforce);
    }

    int limit = 0;

    // Walks back from the cursor until the excess is used up; a line break counts two, as in
    // messageLength. For example, with limit 10 and 12 characters ending at the cursor, the last
    // two are removed.
    void enforce()
    {
        if (limit <= 0 || m_busy)
            return;
        const QString text = m_box->toPlainText();
        int excess = messageLength(text) - limit;
        if (excess <= 0)
            return;
        // Removing text emits textChanged again, which re-enters this method; the flag makes that
        // inner call return.
        const QScopedValueRollback<bool> busy(m_busy, true);
        // What went in last sits before the cursor: that is what goes out again.
        QTextCursor cur = m_box->textCursor();
        int end = cur.position();
        // A cursor at position 0 has nothing before it, so the cut starts from the end of the text
        // instead.
        if (end == 0)
            end = int(text.size());
        int start = end;
        while (start > 0 && excess > 0) {
            --start;
            excess -= text.at(start) == QLatin1Char('\n') ? 2 : 1;
            // Steps over the whole surrogate pair, so a pair is removed as one character and never
            // split.
            if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
                --start;
        }
        cur.setPosition(start);
        cur.setPosition(end, QTextCursor::KeepAnchor);
        cur.removeSelectedText();
        if (excess > 0) {
            // Still over (the cursor was near the start): the end goes.
            cur.movePosition(QTextCursor::End);
            const QString rest = m_box->toPlainText();
            int from = int(rest.size());
            while (from > 0 && excess > 0) {
                --from;
                excess -= rest.at(from) == QLatin1Char('\n') ? 2 : 1;
            }
            cur.setPosition(from, QTextCursor::KeepAnchor);
            cur.removeSelectedText();
        }
        m_box->setTextCursor(cur);
    }

private:
    QPlainTextEdit *m_box;
    bool m_busy = false;
};

TextLimiter *limiterOf(const QPlainTextEdit *box)
{
    return box->findChild<TextLimiter *>(QStringLiteral("TextLimiter"), Qt::FindDirectChildrenOnly);
}

} // namespace

void LimitPlainText(QPlainTextEdit *box, int maxLength)
{
    TextLimiter *l = limiterOf(box);
    if (!l)
        l = new TextLimiter(box);
    // A limit of 0 or less makes enforce return at once, so the text is left as it is.
    l->limit = maxLength;
    l->enforce();
}

int PlainTextLimit(const QPlainTextEdit *box)
{
    const TextLimiter *l = limiterOf(box);
    return l ? l->limit : 0;
}

} // namespace tlvx
