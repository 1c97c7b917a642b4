#pragma once
// The export dialog: sent or received messages of a period into a CSV file.
#include <QDialog>
#include <functional>

class QComboBox;
class QFileDialog;
class QPushButton;

namespace tlvx {

class DateTimeGuard;

class TFrmExpSms : public QDialog {
    Q_OBJECT
public:
    explicit TFrmExpSms(QWidget *parent = nullptr);

    QComboBox *whatExp;
    DateTimeGuard *DTbegin;
    DateTimeGuard *DTend;
    QPushButton *BtnSaveSMS;
    QPushButton *BtnSaveXlsx; // the same messages as an .xlsx workbook
    QPushButton *BtnClose;
    QFileDialog *SaveDialogCSV;

    // Asks for the file; empty when the user cancelled. Tests replace it.
    std::function<QString(const QString &proposedName)> chooseFile;
    std::function<QString(const QString &proposedName)> chooseXlsxFile;

    void BtnSaveSMSClick();
    void BtnSaveXlsxClick();

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:
private:
    void saveAs(bool xlsx);
};

// The export dialog of the sent and received tabs of this window.
TFrmExpSms *ExportDialogOf(QWidget *window);

} // namespace tlvx
