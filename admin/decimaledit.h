#pragma once
// Puts the decimal key filter on a line edit: each typed character goes through DecimalKey;
// Backspace and keys that type nothing pass.
class QLineEdit;

namespace tlvx {

void InstallDecimalFilter(QLineEdit *edit, int limit);

} // namespace tlvx
