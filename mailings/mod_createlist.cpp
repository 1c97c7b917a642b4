/*
 * A four-page wizard that collects a mailing's recipients, its text and its settings, then shows a
 * summary and asks for confirmation. exec resets the fields through FormShow. ShowPage hides every
 * tab but the current one, so the Next, Back and Cancel buttons are the only way between pages.
 * Page 1 fills SelectionList with bare numbers or client IDs, or fills TargetList directly from a
 * numbers-and-texts file. Page 2 joins SelectionList with the common text into TargetList, reading
 * client data from the database when the source is the client list. After exec returns, the caller
 * reads TargetList, flgConfirmed and params(); every cancel path clears the lists and the flag
 * first.
 */
#include "mailings/mod_createlist.h"

#include "core/keyboard.h"
#include "core/boxes.h"
#include "core/dbcall.h"
#include "core/fb.h"
#include "core/texttools.h"
#include "mailings/mod_getnomlist.h"
#include "mailings/mailingwidgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace tlvx {

namespace {

// Handed by pickFile to the file chooser; the last entry shows every file.
const QString kFileFilter = QStringLiteral("Текстовые файлы (*.txt);;csv-файлы (*.csv);;Все файлы (*)");

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// No word wrap, so the "\r\n" breaks inside the texts alone decide where lines end.
QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(false);
    return l;
}

// The stretch comes first, so the buttons sit at the right in the order given.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace

TFrmListCreate::TFrmListCreate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmListCreate"));
    setWindowTitle(QStringLiteral("Создание рассылки"));
    setModal(true);
    // Made once and kept; the typed-numbers branch of page 1 refills and reuses it on every visit.
    FrmGetNomList = new TFrmGetNomList(this);

    PGmainCr = new QTabWidget(this);
    PGmainCr->setObjectName(QStringLiteral("PGmainCr"));
    TSstep1 = new QWidget;
    TSstep2 = new QWidget;
    TSstep3 = new QWidget;
    TSstep4 = new QWidget;
    PGmainCr->addTab(TSstep1, QStringLiteral("Номера и тексты"));
    PGmainCr->addTab(TSstep2, QStringLiteral("Общий текст"));
    PGmainCr->addTab(TSstep3, QStringLiteral("Параметры"));
    PGmainCr->addTab(TSstep4, QStringLiteral("Подтверждение"));
    // The pages must exist before the build steps run, since each step lays out its widgets on its
    // own page.
    buildStep1();
    buildStep2();
    buildStep3();
    buildStep4();
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(PGmainCr);
    resize(820, 640);

    // A replaceable chooser; pickFile treats an empty function like a cancelled choice.
    chooseFile = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };
}

void TFrmListCreate::buildStep1()
{
    auto *lay = new QVBoxLayout(TSstep1);
    lay->addWidget(boldLabel(QStringLiteral("Выбор источников номеров и текстов:"), TSstep1));
    lay->addWidget(noteLabel(QStringLiteral("Для создания СМС-рассылки нужно как минимум:\r\n1) номера телефонов\r\n2) текст "
                                            "для рассылки\r\n\r\nИ сейчас Вам надо выбрать один из вариантов:"),
                             TSstep1));
    // Takes the member pointer by reference, so each call stores its new radio button in the named
    // field.
    auto option = [&](QRadioButton *&rb, const char *name, const QString &caption, const QString &explanation) {
        rb = new QRadioButton(caption, TSstep1);
        rb->setObjectName(QLatin1String(name));
        QFont f = rb->font();
        f.setBold(true);
        rb->setFont(f);
        auto *ex = noteLabel(explanation, TSstep1);
        ex->setContentsMargins(22, 0, 0, 6);
        ex->setStyleSheet(QStringLiteral("color: #404040;"));
        lay->addWidget(rb);
        lay->addWidget(ex);
    };
    option(RBflgAlltxtNom2file, "RBflgAlltxtNom2file", QStringLiteral("текст общий, список номеров из файла"),
           QStringLiteral("это означает, что сейчас Вы должны будете выбрать текстовый файл, содержащий список номеров.\r\n"
                          "Каждый номер с новой строки, все номера в федеральном формате, например:\r\n79135876355\r\n"
                          "79131234567\r\nт.е. формат номера 7-страна, 9135876355 -десятизначный федеральный номер.\r\n"
                          "После этого Вы сможете задать общий текст СМС сообщения."));
    option(RBflgAlltxtNom2DB, "RBflgAlltxtNom2DB", QStringLiteral("текст общий, список номеров из справочника клиентов"),
           QStringLiteral("это означает, что сейчас Вы сможете выбрать группу или список номеров из справочника клиентов.\r\n"
                          "После этого Вы сможете задать общий текст СМС сообщения. При этом Вы сможете использовать\r\n"
                          "дополнительные возможности персонализации сообщения (например, обращение по Имени)."));
    option(RBflgAlltxtNom2User, "RBflgAlltxtNom2User",
           QStringLiteral("текст общий, список номеров вручную (\"копипаст\")"),
           QStringLiteral("это означает, что сейчас Вы сможете ввести список номеров вручную или просто вставить \r\n"
                          "из буфера обмена. Каждый номер с новой строки. Формат номера, как в первом варианте.\r\n"
                          "После этого Вы сможете задать общий текст СМС сообщения. "));
    option(RBflgTxtNom2file, "RBflgTxtNom2file", QStringLiteral("тексты и список номеров из файла"),
           QStringLiteral("это означает, что сейчас Вы сможете выбрать текстовый файл, содержащий номера и тексты\r\n"
                          "сообщений. Формат файла следующий:\r\n79135876355;Поздравляем с первомаем и ждем Вас в нашем "
                          "автосалоне! АвтоМАГ,т.222-22-22. \r\n79131234567;Поздравляем с первомаем и ждем Вас в нашем "
                          "автосалоне! АвтоМАГ,т.222-22-22. \r\nт.е. каждая строка содержит НОМЕР и ТЕКСТ сообщения, "
                          "разделенные точкой с запятой \";\"\r\nФормат номера, как в первом варианте."));
    // The initial choice only: FormShow does not reset the options, so a later run starts from the
    // last choice unless its caller checks one.
    RBflgTxtNom2file->setChecked(true);
    lay->addStretch(1);
    BtnStep1Next = MailingButton("BtnStep1Next", QStringLiteral("Далее"), TSstep1);
    BtnStepCancel = MailingButton("BtnStepCancel", QStringLiteral("Отменить"), TSstep1);
    lay->addLayout(buttonRow({BtnStep1Next, BtnStepCancel}));
    // All four pages share Step1BtnCancelClick as their cancel action.
    connect(BtnStep1Next, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep1NextClick));
    connect(BtnStepCancel, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::Step1BtnCancelClick));
}

void TFrmListCreate::buildStep2()
{
    auto *lay = new QVBoxLayout(TSstep2);
    lay->addWidget(boldLabel(QStringLiteral("Общий текст для рассылки:"), TSstep2));
    lay->addWidget(noteLabel(QStringLiteral("Номера телефонов для рассылки Вы задали. Теперь необходимо задать текст "
                                            "рассылки. Если Вы \r\nвзяли номера из справочника клиентов, то Вы можете "
                                            "использовать специальные МАКРОСы \r\nдля придания Вашей смс более "
                                            "персонального характера, т.е. Ваш клиент сможет получить, например \r\nтакое "
                                            "смс: "),
                             TSstep2));
    // Each example: the message a client gets (black) above the template that makes it (coloured).
    auto *examples = new QLabel(TSstep2);
    examples->setTextFormat(Qt::RichText);
    // Both strings are escaped before the HTML wrapping, so quotes and the macro brackets show as
    // typed.
    auto example = [](const QString &message, const QString &templ) {
        return message.toHtmlEscaped() + QStringLiteral("<br><span style=\"color:#0000c0\">") + templ.toHtmlEscaped() +
               QStringLiteral("</span>");
    };
    examples->setText(
        example(QStringLiteral("\"Ув.Петр Ефимович! Перезвоните срочно по вопросу задолженности.НоноБанк,т.222-22-22\""),
                QStringLiteral("[%PERS%][%NDEF%]! Перезвоните срочно по вопросу задолженности.НоноБанк,т.222-22-22")) +
        QStringLiteral("<br>") +
        example(QStringLiteral("\"Вовчик, 15 апреля, в 19-00, по адресу Ленина 1, состоится собрание активистов.\""),
                QStringLiteral("[%NDEF%],15 апреля, в 19-00, по адресу Ленина 1, состоится собрание активистов.")) +
        QStringLiteral("<br>") +
        example(QStringLiteral("\"Мария Петровна, у нас обновление ассортимента. Ждем Вас в гости. Лилия,т.222-22-22\""),
                QStringLiteral("[%NF%] [%NM%], у нас обновление ассортимента. Ждем Вас в гости. Лилия,т.222-22-22")));
    lay->addWidget(examples);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Текст смс-сообщения:"), TSstep2), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Список МАКРОСов:"), TSstep2), 0, 1);
    CrListTXT = new QPlainTextEdit(TSstep2);
    CrListTXT->setObjectName(QStringLiteral("CrListTXT"));
    CrListTXT->setTabChangesFocus(true);
    CrListTXT->setMinimumHeight(110);
    // The text is kept on one line and within kMaxText characters as it is typed or pasted.
    LimitOneLineText(CrListTXT, kMaxText);
    grid->addWidget(CrListTXT, 1, 0);
    Memo2 = new QListWidget(TSstep2);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->addItems({QStringLiteral("Имя:          [%NF%]"), QStringLiteral("Фамилия: [%NL%]"),
                     QStringLiteral("Отчество:  [%NM%]"), QStringLiteral("Бестнейм: [%NDEF%]"),
                     QStringLiteral("Префикс:   [%PERS%]"), QStringLiteral("E-mail:        [%EMAIL%]")});
    // The macro list is for reading only; no selection and no focus keep it out of the Tab order.
    Memo2->setSelectionMode(QAbstractItemView::NoSelection);
    Memo2->setFocusPolicy(Qt::NoFocus);
    Memo2->setMaximumWidth(200);
    grid->addWidget(Memo2, 1, 1);
    // Counters for an empty text until the first textChanged.
    cr1smsCurLength = new QLabel(kShortLengthPrefix + QLatin1Char('0'), TSstep2);
    cr1smsCurLength->setObjectName(QStringLiteral("cr1smsCurLength"));
    cr1smsParts = new QLabel(smsPartsLabelText(QString()), TSstep2);
    cr1smsParts->setObjectName(QStringLiteral("cr1smsParts"));
    auto *counters = new QHBoxLayout;
    counters->addWidget(cr1smsCurLength);
    counters->addSpacing(24);
    counters->addWidget(cr1smsParts);
    counters->addStretch(1);
    CrListFLGDEFLANGMSG = new QCheckBox(QStringLiteral("рассылать в латинице"), TSstep2);
    CrListFLGDEFLANGMSG->setObjectName(QStringLiteral("CrListFLGDEFLANGMSG"));
    counters->addWidget(CrListFLGDEFLANGMSG);
    grid->addLayout(counters, 2, 0);
    BtnTestViewSMS = MailingButton("BtnTestViewSMS", QStringLiteral("Как будет выглядеть СМС?"), TSstep2);
    grid->addWidget(BtnTestViewSMS, 2, 1);
    grid->setColumnStretch(0, 1);
    lay->addLayout(grid, 1);
    auto *rule = noteLabel(QStringLiteral("ПОМНИТЕ!  В 1 смс помещается 70 символов русского текста, либо \r\n160 символов "
                                          "англ.буквами (латиница).  Если  текст большей длины, \r\nто сообщение разбивается "
                                          "на части и каждая часть передается отдельно, \r\nно клиент получает одну "
                                          "\"составную\" смс. При этом оператор тарифицирует \r\nкаждую часть такой смс."),
                           TSstep2);
    rule->setStyleSheet(QStringLiteral("color: #8b0000;"));
    lay->addWidget(rule);
    BtnStep2Prev = MailingButton("BtnStep2Prev", QStringLiteral("Назад"), TSstep2);
    BtnStep2Next = MailingButton("BtnStep2Next", QStringLiteral("Далее"), TSstep2);
    BtnStep2Cancel = MailingButton("BtnStep2Cancel", QStringLiteral("Отменить"), TSstep2);
    lay->addLayout(buttonRow({BtnStep2Prev, BtnStep2Next, BtnStep2Cancel}));

    connect(CrListTXT, &QPlainTextEdit::textChanged, this, Guarded(this, &TFrmListCreate::CrListTXTChange));
    // clicked fires only on a user click, never on setChecked. Mirroring the other checkbox this
    // way cannot bounce back and forth between the two.
    connect(CrListFLGDEFLANGMSG, &QCheckBox::clicked, this, Guarded(this, &TFrmListCreate::CrListFLGDEFLANGMSGClick));
    // The latin flag changes how the parts are counted, so toggling it recounts as a text change
    // would.
    connect(CrListFLGDEFLANGMSG, &QCheckBox::toggled, this, Guarded(this, &TFrmListCreate::CrListTXTChange));
    connect(BtnTestViewSMS, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnTestViewSMSClick));
    connect(BtnStep2Prev, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep2PrevClick));
    connect(BtnStep2Next, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep2NextClick));
    connect(BtnStep2Cancel, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::Step1BtnCancelClick));
}

void TFrmListCreate::buildStep3()
{
    auto *lay = new QVBoxLayout(TSstep3);
    auto note = [&](const QString &text) {
        auto *l = noteLabel(text, TSstep3);
        l->setStyleSheet(QStringLiteral("color: #404040;"));
        lay->addWidget(l);
    };
    note(QStringLiteral("Вы задали номера и тексты смс-рассылки. Теперь Вы можете установить различные дополнительные \r\n"
                        "параметры Вашей рассылки."));
    CrListName = new QLineEdit(TSstep3);
    CrListName->setObjectName(QStringLiteral("CrListName"));
    // The name is capped at kMaxName characters by the field itself.
    CrListName->setMaxLength(kMaxName);
    CrListName->setMaximumWidth(220);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Название рассылки:"), TSstep3));
    nameRow->addWidget(CrListName);
    nameRow->addStretch(1);
    lay->addLayout(nameRow);

    note(QStringLiteral("Если Вы готовите рассылку заранее, например поздравления с праздником или приуроченную к началу \r\n"
                        "какой-либо акции, то Вы можете назначить дату и время старта рассылки."));
    CrListDTPLANEdate = new QDateEdit(TSstep3);
    CrListDTPLANEdate->setObjectName(QStringLiteral("CrListDTPLANEdate"));
    CrListDTPLANEdate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    CrListDTPLANEdate->setCalendarPopup(true);
    CrListDTPLANEtime = new QTimeEdit(TSstep3);
    CrListDTPLANEtime->setObjectName(QStringLiteral("CrListDTPLANEtime"));
    CrListDTPLANEtime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *planRow = new QHBoxLayout;
    planRow->addWidget(new QLabel(QStringLiteral("Запланировать начало рассылки с"), TSstep3));
    planRow->addWidget(CrListDTPLANEdate);
    planRow->addWidget(CrListDTPLANEtime);
    planRow->addStretch(1);
    lay->addLayout(planRow);

    note(QStringLiteral("Т.к.рассылка происходит постепенно, то при больших объемах рассылки время отправки сообщения \r\n"
                        "может быть не удобным для Ваших клиентов - например, если реакция клиентов на Вашу рассылку \r\n"
                        "актуальна в рабочее время,  то Вы можете назначить ограничение с 09:00 до 17:00."));
    CrListFLGUSETIME = new QCheckBox(QStringLiteral("Использовать разрешенное время рассылки?"), TSstep3);
    CrListFLGUSETIME->setObjectName(QStringLiteral("CrListFLGUSETIME"));
    CrListTIMEON = TimeOfDayField("CrListTIMEON", TSstep3);
    CrListTIMEOFF = TimeOfDayField("CrListTIMEOFF", TSstep3);
    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(CrListFLGUSETIME);
    timeRow->addSpacing(12);
    timeRow->addWidget(new QLabel(QStringLiteral("с"), TSstep3));
    timeRow->addWidget(CrListTIMEON);
    timeRow->addWidget(new QLabel(QStringLiteral("по"), TSstep3));
    timeRow->addWidget(CrListTIMEOFF);
    timeRow->addStretch(1);
    lay->addLayout(timeRow);

    note(QStringLiteral("В 1 смс помещается 70 символов русского текста, либо 160 символов англ.буквами (латиница). Если \r\n"
                        "текст большей длины, то сообщение разбивается на части и каждая часть передается отдельно, но \r\n"
                        "клиент получает одну \"составную\" смс. При этом оператор тарифицирует каждую часть такой смс."));
    CrListFLGDEFLANGMSG3 =
        new QCheckBox(QStringLiteral("Рассылать в латинице (так больше текста входит в 1 смс) ?"), TSstep3);
    CrListFLGDEFLANGMSG3->setObjectName(QStringLiteral("CrListFLGDEFLANGMSG3"));
    lay->addWidget(CrListFLGDEFLANGMSG3);

    note(QStringLiteral("Вы можете видеть, доставлена ли смс Вашему клиенту. Но примите во внимание, что отчет о доставке \r\n"
                        "может придти не сразу, а через некоторое время, либо вообще не придти. Хотя в большинстве случаев\r\n"
                        "все проходит нормально."));
    CrListFLGREPORT = new QCheckBox(QStringLiteral("Запрашивать отчеты о статусе доставки?"), TSstep3);
    CrListFLGREPORT->setObjectName(QStringLiteral("CrListFLGREPORT"));
    lay->addWidget(CrListFLGREPORT);

    lay->addWidget(new QLabel(QStringLiteral("Вы можете дать небольшое поясняющее описание рассылки:"), TSstep3));
    CrListDescrip = new QPlainTextEdit(TSstep3);
    CrListDescrip->setObjectName(QStringLiteral("CrListDescrip"));
    CrListDescrip->setTabChangesFocus(true);
    CrListDescrip->setMaximumHeight(70);
    LimitOneLineText(CrListDescrip, kMaxText);
    lay->addWidget(CrListDescrip);
    lay->addStretch(1);
    BtnStep3Prev = MailingButton("BtnStep3Prev", QStringLiteral("Назад"), TSstep3);
    BtnStep3Next = MailingButton("BtnStep3Next", QStringLiteral("Далее"), TSstep3);
    BtnStep3Cancel = MailingButton("BtnStep3Cancel", QStringLiteral("Отменить"), TSstep3);
    lay->addLayout(buttonRow({BtnStep3Prev, BtnStep3Next, BtnStep3Cancel}));

    // toggled also fires on setChecked, so time fields follow the checkbox whether the user or
    // FormShow changes it.
    connect(CrListFLGUSETIME, &QCheckBox::toggled, this, Guarded(this, &TFrmListCreate::CrListFLGUSETIMEClick));
    connect(CrListFLGDEFLANGMSG3, &QCheckBox::clicked, this, Guarded(this, &TFrmListCreate::CrListFLGDEFLANGMSG3Click));
    connect(BtnStep3Prev, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep3PrevClick));
    connect(BtnStep3Next, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep3NextClick));
    connect(BtnStep3Cancel, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::Step1BtnCancelClick));
}

void TFrmListCreate::buildStep4()
{
    auto *lay = new QVBoxLayout(TSstep4);
    lay->addWidget(boldLabel(QStringLiteral("Подтвердите создание рассылки."), TSstep4));
    lay->addWidget(noteLabel(
        QStringLiteral("Вся информация для рассылки подготовлена и Вам остается подтвердить создание рассылки."), TSstep4));
    AllStepTxtResult = new QPlainTextEdit(TSstep4);
    AllStepTxtResult->setObjectName(QStringLiteral("AllStepTxtResult"));
    AllStepTxtResult->setReadOnly(true);
    AllStepTxtResult->setMaximumHeight(120);
    lay->addWidget(AllStepTxtResult);
    lay->addWidget(new QLabel(QStringLiteral("Первые 30 строк рассылки, для контроля:"), TSstep4));
    // The initial two rows are replaced; BtnStep3NextClick sets the row count to the lines it
    // previews.
    StepLastSG = new QTableWidget(2, 2, TSstep4);
    StepLastSG->setObjectName(QStringLiteral("StepLastSG"));
    StepLastSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StepLastSG->setSelectionBehavior(QAbstractItemView::SelectRows);
    StepLastSG->verticalHeader()->setVisible(false);
    // Row height follows the font so rows stay compact.
    StepLastSG->verticalHeader()->setDefaultSectionSize(StepLastSG->fontMetrics().height() + 6);
    StepLastSG->setColumnWidth(0, 94);
    StepLastSG->setColumnWidth(1, 415);
    StepLastSG->horizontalHeader()->setStretchLastSection(true);
    MakeKeyboardList(StepLastSG);
    lay->addWidget(StepLastSG, 1);
    BtnStep4Prev = MailingButton("BtnStep4Prev", QStringLiteral("Назад"), TSstep4);
    BtnGO = MailingButton("BtnGO", QStringLiteral("Готово"), TSstep4);
    JvTransparentButton12 = MailingButton("JvTransparentButton12", QStringLiteral("Отменить"), TSstep4);
    lay->addLayout(buttonRow({BtnStep4Prev, BtnGO, JvTransparentButton12}));
    connect(BtnStep4Prev, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnStep4PrevClick));
    connect(BtnGO, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::BtnGOClick));
    connect(JvTransparentButton12, &QPushButton::clicked, this, Guarded(this, &TFrmListCreate::Step1BtnCancelClick));
}

// The fields are reset before every run, so each exec starts a fresh mailing; the caller's lists
// and WizardMode are set before this.
int TFrmListCreate::exec()
{
    FormShow();
    return QDialog::exec();
}

void TFrmListCreate::FormShow()
{
    // Mode 2 arrives with clients already chosen, so it starts on the text page; otherwise it
    // starts on the source page.
    ShowPage(WizardMode == 2 ? TSstep2 : TSstep1);
    const QDateTime now = QDateTime::currentDateTime();
    CrListDTPLANEdate->setDate(now.date());
    CrListDTPLANEtime->setTime(now.time());
    CrListName->clear();
    CrListFLGUSETIME->setChecked(true);
    // Called directly because setChecked(true) on an already checked box emits no toggled, and the
    // time fields could stay disabled.
    CrListFLGUSETIMEClick();
    CrListTIMEON->setText(QStringLiteral("09:00"));
    CrListTIMEOFF->setText(QStringLiteral("21:00"));
    // Latin is checked on both pages at every start.
    CrListFLGDEFLANGMSG->setChecked(true);
    CrListFLGDEFLANGMSG3->setChecked(true);
    CrListFLGREPORT->setChecked(false);
    CrListDescrip->clear();
    CrListTXT->clear();
    AllStepTxtResult->clear();
    // Any client picker is prepared anew on each run of the wizard.
    m_pickerPrepared = false;
    // Records which source filled SelectionList. In mode 2 that is the client list; otherwise
    // nothing has filled it yet.
    m_selectionFrom = WizardMode == 2 ? RBflgAlltxtNom2DB : nullptr;
    // The client picker belongs to the selection dialog; without it this source opens only with
    // clients handed in from outside.
    RBflgAlltxtNom2DB->setEnabled(static_cast<bool>(pickClients));
    RBflgAlltxtNom2DB->setToolTip(pickClients ? QString()
                                              : QStringLiteral("Клиентов для рассылки выберите в \"Групповых операциях\" "
                                                               "или в дереве групп (\"Создать рассылку группе\")."));
}

void TFrmListCreate::ShowPage(QWidget *page)
{
    // Only the current page's tab stays visible, so the tab bar cannot skip validation on the Next
    // buttons.
    for (int i = 0; i < PGmainCr->count(); ++i)
        PGmainCr->setTabVisible(i, PGmainCr->widget(i) == page);
    PGmainCr->setCurrentWidget(page);
    // Enter goes forward on every page; the focus starts in the page's first field. On the
    // first page that is the checked option: Qt's arrow keys choose among exclusive options
    // only from the checked one, and Tab only returns to the option that had the focus last.
    QPushButton *forward = page == TSstep1 ? BtnStep1Next
                           : page == TSstep2 ? BtnStep2Next
                           : page == TSstep3 ? BtnStep3Next
                                             : BtnGO;
    MakeDefaultButton(forward);
    QWidget *first = CrListTXT;
    if (page == TSstep1) {
        // Falls back to the numbers-and-texts option when none is checked.
        first = RBflgTxtNom2file;
        for (QRadioButton *rb : {RBflgAlltxtNom2file, RBflgAlltxtNom2DB, RBflgAlltxtNom2User, RBflgTxtNom2file})
            if (rb->isChecked())
                first = rb;
    } else if (page == TSstep3) {
        first = CrListName;
    } else if (page == TSstep4) {
        // BtnGO is disabled when there are no lines (set in BtnStep3NextClick before this call),
        // so the focus goes to Back instead.
        first = BtnGO->isEnabled() ? static_cast<QWidget *>(BtnGO) : BtnStep4Prev;
    }
    first->setFocus(Qt::TabFocusReason);
}

bool TFrmListCreate::holdsWork() const
{
    // Past the first page, or with recipients, lines or typed text, there is work to lose. A
    // mode-2 run starts on page 2, so leaving it always asks.
    return PGmainCr->currentWidget() != TSstep1 || !SelectionList.isEmpty() || !TargetList.isEmpty()
           || !CrListTXT->toPlainText().trimmed().isEmpty();
}

bool TFrmListCreate::leaveAsked()
{
    // Nothing to lose: leave without asking.
    if (!holdsWork())
        return true;
    return AskConfirmation(this, QMessageBox::Question, mailing_text::leaveWizard);
}

void TFrmListCreate::keyPressEvent(QKeyEvent *event)
{
    // Esc is caught here because QDialog would otherwise reject at once without asking.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (leaveAsked())
            Step1BtnCancelClick();
        // Returns in both cases so that a refused Esc never reaches QDialog.
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmListCreate::closeEvent(QCloseEvent *event)
{
    // Only the window's own close button asks; a close from the program goes at once.
    if (!isVisible() || !event->spontaneous() || leaveAsked()) {
        Step1BtnCancelClick();
        event->accept();
        return;
    }
    // The user chose to stay: the window remains open with its work.
    event->ignore();
}

QString TFrmListCreate::pickFile(const QString &title)
{
    const QString file = chooseFile ? chooseFile(title, kFileFilter) : QString();
    // A cancelled choice, a missing chooser and a path that is not a regular file all give an
    // empty result.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    return file;
}

void TFrmListCreate::BtnStep1NextClick()
{
    QString error;
    QString content;
    if (RBflgAlltxtNom2file->isChecked()) {
        // Cleared before the choice, so a cancelled or failed file leaves no numbers from earlier.
        SelectionList.clear();
        const QString file = pickFile(QStringLiteral("Выберите текстовый файл с номерами клиентов"));
        if (file.isEmpty())
            return;
        if (!ReadRecipientFile(file, content, error)) {
            QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
            return;
        }
        // Bare numbers go to SelectionList and wait for the common text on page 2.
        SelectionList = NumbersFileEntries(content);
        m_selectionFrom = RBflgAlltxtNom2file;
        ShowPage(TSstep2);
    } else if (RBflgTxtNom2file->isChecked()) {
        TargetList.clear();
        const QString file = pickFile(QStringLiteral("Выберите текстовый файл с номерами и текстами"));
        if (file.isEmpty())
            return;
        if (!ReadRecipientFile(file, content, error)) {
            QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
            return;
        }
        // The check counts are reset before CheckRecipientLines fills them for this file.
        m_recipients = {};
        // These lines already hold their own texts, so page 2 is skipped and TargetList is ready
        // at once.
        TargetList = CheckRecipientLines(NumbersAndTextsFileLines(content), m_recipients);
        ShowPage(TSstep3);
    } else if (RBflgAlltxtNom2User->isChecked()) {
        // Numbers typed before come back; recipients of another source do not.
        FrmGetNomList->Memo1->setPlainText(m_selectionFrom == RBflgAlltxtNom2User ? SelectionList.join(QLatin1Char('\n'))
                                                                                  : QString());
        // "Отмена" or Esc keeps the recipients as they were.
        if (FrmGetNomList->exec() != QDialog::Accepted)
            return;
        // An accepted but empty list keeps the wizard on page 1.
        SelectionList = TypedNumberEntries(FrmGetNomList->Memo1->toPlainText());
        m_selectionFrom = RBflgAlltxtNom2User;
        if (!SelectionList.isEmpty())
            ShowPage(TSstep2);
    } else if (RBflgAlltxtNom2DB->isChecked()) {
        SelectionList.clear();
        m_selectionFrom = RBflgAlltxtNom2DB;
        // The wizard moves on only when a picker exists, reports success and chose at least one
        // client.
        if (pickClients && pickClients(SelectionList, m_pickerPrepared) && !SelectionList.isEmpty())
            ShowPage(TSstep2);
    }
}

void TFrmListCreate::BtnStep2PrevClick()
{
    // The recipients stay: typed numbers come back in their dialog, picked clients stay ticked in
    // the picker.
    ShowPage(TSstep1);
}

// Fills TargetList with one line per client, the text's macros filled from the client's data. It
// reports whether the wizard may go on.
bool TFrmListCreate::buildClientLines(const QString &text)
{
    QProgressDialog progressBox(QStringLiteral("Подставляем данные клиентов в текст рассылки..."), QStringLiteral("Отмена"), 0,
                                int(SelectionList.size()), this);
    progressBox.setWindowTitle(QStringLiteral("Подождите"));
    progressBox.setWindowModality(Qt::WindowModal);
    // Appears only if the work lasts longer than 300 ms; auto close and reset are off, so reaching
    // the maximum does not hide the box mid-work.
    progressBox.setMinimumDuration(300);
    progressBox.setAutoClose(false);
    progressBox.setAutoReset(false);
    progressBox.setValue(0);
    // Set by the database call from inside its own run; the Cancel slot reads it and does nothing
    // until it is set.
    std::atomic<fb::CallCancel *> cancel{nullptr};
    connect(&progressBox, &QProgressDialog::canceled, this, Guarded(this, [&] {
        if (fb::CallCancel *c = cancel.load())
            c->cancel(false);
    }));
    // Queued, so the progress box is updated only through its own thread's event loop, whichever
    // thread reports progress.
    const JobProgress progress = [&progressBox](qint64 done, qint64) {
        QMetaObject::invokeMethod(&progressBox, [&progressBox, done] { progressBox.setValue(int(done)); },
                                  Qt::QueuedConnection);
    };
    QStringList lines;
    // A copy, so the call reads a fixed list of IDs.
    const QStringList ids = SelectionList;
    DbCallOptions options;
    options.showWaitBox = false;
    options.showAfterMs = 0;
    // An exception leaves this value in place, which leads to the read-error message below.
    ClientLinesOutcome outcome = ClientLinesOutcome::ReadFailed;
    qsizetype withoutNumber = 0;
    try {
        outcome = RunDbCall(this, [&] {
            cancel = fb::CallCancel::current();
            return BuildClientLines(MainSettings, ids, text, lines, progress, &withoutNumber);
        }, options);
    } catch (const std::exception &) {
        outcome = ClientLinesOutcome::ReadFailed;
    }
    // The counts are reset, and the count of clients without a number is set before
    // CheckRecipientLines adds the rest for the summary.
    m_recipients = {};
    m_recipients.withoutNumber = withoutNumber;
    // TargetList is rebuilt from whatever lines came back, even when the call failed or was
    // cancelled.
    TargetList = CheckRecipientLines(lines, m_recipients);
    switch (outcome) {
    case ClientLinesOutcome::Built:
    // With no connection the wizard still goes on, with the lines it got.
    case ClientLinesOutcome::NoConnection:
        return true;
    case ClientLinesOutcome::ReadFailed:
        // Closed first so the error box is not covered by the progress box.
        progressBox.close();
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::readFailed);
        return false;
    case ClientLinesOutcome::Cancelled:
        // A cancel returns quietly and stays on page 2.
        return false;
    }
    return false;
}

void TFrmListCreate::BtnStep2NextClick()
{
    // The text is trimmed, so text made only of blanks counts as empty and is refused.
    const QString text = Trimmed(CrListTXT->toPlainText());
    if (text.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::emptyText);
        return;
    }
    // Numbers from a file or typed in: each number is joined with the common text without the
    // database.
    if (!RBflgAlltxtNom2DB->isChecked()) {
        m_recipients = {};
        TargetList = CheckRecipientLines(CommonTextLines(SelectionList, text), m_recipients);
        ShowPage(TSstep3);
        return;
    }
    TargetList.clear();
    if (buildClientLines(text))
        ShowPage(TSstep3);
}

// A numbers-and-texts file skipped page 2, so Back returns to page 1.
void TFrmListCreate::BtnStep3PrevClick() { ShowPage(RBflgTxtNom2file->isChecked() ? TSstep1 : TSstep2); }

void TFrmListCreate::BtnStep3NextClick()
{
    // The name is trimmed, so a name of blanks counts as missing.
    if (Trimmed(CrListName->text()).isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::emptyName);
        CrListName->setFocus();
        return;
    }
    // Refused here, where it can be corrected, instead of by the database when storing.
    if (!TimeWindowValid(params())) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::badTimeWindow);
        (ParseTimeOfDay(CrListTIMEON->text(), nullptr) ? CrListTIMEOFF : CrListTIMEON)->setFocus();
        return;
    }
    // Set before ShowPage, which reads BtnGO's state to choose the focus.
    BtnGO->setEnabled(!TargetList.isEmpty());
    ShowPage(TSstep4);
    QStringList summary;
    // The count of lines built so far.
    summary << QStringLiteral("Предварительное количество смс: ") + QString::number(TargetList.size());
    summary << RecipientCheckSummary(m_recipients);
    summary << QStringLiteral("Рассылка начнется  ") + CrListDTPLANEdate->date().toString(QStringLiteral("dd.MM.yyyy")) +
                   QLatin1Char(' ') + CrListDTPLANEtime->time().toString(QStringLiteral("HH:mm"));
    if (CrListFLGUSETIME->isChecked())
        summary << QStringLiteral("Рассылка будет производится между ") + CrListTIMEON->text() + QStringLiteral(" и ") +
                       CrListTIMEOFF->text();
    else
        summary << QStringLiteral("Рассылка будет производится круглосуточно.");
    if (CrListFLGDEFLANGMSG->isChecked())
        summary << QStringLiteral("Получатели рассылки увидят текст latinskimi bukvami. Но при этом Вы сможете отправить "
                                  "больше текста в одной смс.");
    if (CrListFLGREPORT->isChecked())
        summary << QStringLiteral("Также Вы отметили запрос отчетов о доставке по отправленным смс.");
    AllStepTxtResult->setPlainText(summary.join(QLatin1Char('\n')));

    // One row per line shown: no empty row below them to select or read out.
    const int shown = int(std::min<qsizetype>(kPreviewLines, TargetList.size()));
    // Old items are dropped before resizing so a shorter list leaves no stale rows.
    StepLastSG->clearContents();
    StepLastSG->setRowCount(shown);
    // Headers are set again on each visit.
    StepLastSG->setHorizontalHeaderLabels({QStringLiteral("Телефон"), QStringLiteral("Текст смс")});
    for (int r = 0; r < shown; ++r) {
        // Number and text are split apart for their columns and trimmed for display.
        const RecipientLine line = SplitRecipientLine(TargetList.at(r));
        StepLastSG->setItem(r, 0, new QTableWidgetItem(Trimmed(line.number)));
        StepLastSG->setItem(r, 1, new QTableWidgetItem(Trimmed(line.text)));
    }
}

void TFrmListCreate::BtnStep4PrevClick() { ShowPage(TSstep3); }

void TFrmListCreate::BtnGOClick()
{
    // Refused here, where the recipients can still be changed, rather than stored empty.
    if (!HasUsableRecipient(TargetList)) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::noUsableNumbers);
        return;
    }
    // Set before accept so the caller sees it as soon as exec returns.
    flgConfirmed = true;
    accept();
}

void TFrmListCreate::Step1BtnCancelClick()
{
    // Every cancel path (all Cancel buttons, Esc and close) clears the lists and the flag, so the
    // caller finds nothing to store.
    TargetList.clear();
    SelectionList.clear();
    flgConfirmed = false;
    reject();
}

void TFrmListCreate::CrListTXTChange()
{
    const QString text = CrListTXT->toPlainText();
    // The length counts the text as typed.
    cr1smsCurLength->setText(lengthLabelText(kShortLengthPrefix, text));
    // Parts are counted on the transliterated text when latin is checked, as it will be sent that
    // way.
    cr1smsParts->setText(smsPartsLabelText(CrListFLGDEFLANGMSG->isChecked() ? TranslitText(text) : text));
}

void TFrmListCreate::BtnTestViewSMSClick()
{
    QMessageBox::information(this, QStringLiteral("Информация"),
                             mailing_text::previewHead +
                                 PreviewSmsText(CrListTXT->toPlainText(), CrListFLGDEFLANGMSG->isChecked()));
}

// Mirrors the latin choice onto page 3; this emits toggled there but not clicked, so nothing
// loops.
void TFrmListCreate::CrListFLGDEFLANGMSGClick() { CrListFLGDEFLANGMSG3->setChecked(CrListFLGDEFLANGMSG->isChecked()); }

// Mirrors the latin choice back onto page 2. The toggled signal of that checkbox then recounts the
// parts.
void TFrmListCreate::CrListFLGDEFLANGMSG3Click() { CrListFLGDEFLANGMSG->setChecked(CrListFLGDEFLANGMSG3->isChecked()); }

void TFrmListCreate::CrListFLGUSETIMEClick()
{
    // Both time fields are editable only while the time window is in use.
    CrListTIMEON->setEnabled(CrListFLGUSETIME->isChecked());
    CrListTIMEOFF->setEnabled(CrListFLGUSETIME->isChecked());
}

// Builds the mailing settings from the current fields. It is used for the time-window check on
// page 3 and by the caller once the wizard has closed.
MailingParams TFrmListCreate::params() const
{
    MailingParams p;
    p.name = Trimmed(CrListName->text());
    p.description = Trimmed(CrListDescrip->toPlainText());
    p.report = CrListFLGREPORT->isChecked();
    // The planned start joins the date and time edits into one value in local time.
    p.planned = QDateTime(CrListDTPLANEdate->date(), CrListDTPLANEtime->time());
    // Read from the page 2 checkbox; the two latin checkboxes are kept equal by their click
    // handlers.
    p.latin = CrListFLGDEFLANGMSG->isChecked();
    p.useTime = CrListFLGUSETIME->isChecked();
    p.timeOn = Trimmed(CrListTIMEON->text());
    p.timeOff = Trimmed(CrListTIMEOFF->text());
    return p;
}

} // namespace tlvx
