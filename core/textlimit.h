#pragma once
// A multi-line text box that never holds more than its column takes.
class QPlainTextEdit;

namespace tlvx {

// Keeps the box within maxLength characters as the text is stored (a line break is CR LF, two
// characters): what is typed or pasted beyond that is cut off at once, where it went in, so the
// user sees the limit while typing. 0 lifts the limit. May be called again with a new limit.
void LimitPlainText(QPlainTextEdit *box, int maxLength);
int PlainTextLimit(const QPlainTextEdit *box);

} // namespace tlvx
