/*
 * Builds the card window from three group boxes and connects each control to a handler of its own.
 * Reader work goes through withReader, which sets m_busy, lets updateButtons disable every
 * control, runs the operation and then shows the messages tell held back meanwhile. Issuing takes
 * two clicks of one button: under the caption 读卡, readdefault reads a free card and switches the
 * caption to 制卡. The next click runs WriteCard, which writes the name and number blocks, records
 * the card and reloads the class through chooseClass. Cancelling needs a readCardInformation
 * first, and reporting a loss needs a successful search.
 */
#include "cards/Frm_Card.h"

#include "cards/CardStore.h"
#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/ShowMsg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
const QString kReadCaption = QStringLiteral("读卡");
const QString kWriteCaption = QStringLiteral("制卡");
const QString kCardInUse = QStringLiteral("该卡片已经在使用中,请先注销!");
const QString kNotice = QStringLiteral("提示");
const QString kError = QStringLiteral("ERROR");
} // namespace

Frm_Card::Frm_Card(Database &db, const AppConfig &config, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_readerNo(config.readerNo)
{
    setObjectName(QStringLiteral("Frm_Card"));
    setWindowTitle(QStringLiteral("学生制卡"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(buildIssueArea(), 1);
    auto *side = new QVBoxLayout;
    side->addWidget(buildCancelArea());
    side->addWidget(buildLossArea());
    side->addStretch();
    layout->addLayout(side, 0);
    connectControls();
    updateButtons();

    // Each class carries its id as item data, which chooseClass and pickStudent read back as the
    // grade id.
    guardAction(this, [&] {
        for (const CardClass &c : CardStore(m_db).classesOfCurrentTerm())
            m_classes->addItem(c.name, c.id);
    });
    // The controls are already connected, so adding the first item, which makes it current, runs
    // chooseClass. Index -1 runs it again and leaves the window with no class chosen and an empty
    // grid.
    m_classes->setCurrentIndex(-1);
    openReader(config);
}

QWidget *Frm_Card::buildIssueArea()
{
    auto *issue = new QGroupBox(QStringLiteral("学生制卡"), this);
    auto *issueLayout = new QVBoxLayout(issue);
    auto *chooser = new QGridLayout;
    m_classes = makeChooser(QStringLiteral("Combo1"), issue);
    addLabeledRow(chooser, 0, QStringLiteral("选择班级："), m_classes);
    chooser->setColumnStretch(2, 1);
    issueLayout->addLayout(chooser);
    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"),
                          {QStringLiteral("学生编号"), QStringLiteral("学生姓名"),
                           QStringLiteral("性别"), QStringLiteral("入校时间"),
                           QStringLiteral("是否有卡")},
                          issue);
    m_grid->fitColumns({8, 5, 5, 5, 5});
    issueLayout->addWidget(m_grid, 1);
    auto *student = new QGridLayout;
    m_number = makeDisplayBox(QStringLiteral("Text1"), QString(), issue);
    m_name = makeDisplayBox(QStringLiteral("Text2"), QString(), issue);
    m_className = makeDisplayBox(QStringLiteral("Text3"), QString(), issue);
    addLabeledRow(student, 0, QStringLiteral("编号："), m_number);
    addLabeledRow(student, 0, QStringLiteral("姓名："), m_name, 2);
    addLabeledRow(student, 1, QStringLiteral("班级："), m_className);
    issueLayout->addLayout(student);
    auto *issueButtons = new QHBoxLayout;
    issueButtons->addStretch();
    m_read = addCommandButton(issueButtons, kReadCaption, QStringLiteral("xpcmdbutton1"), issue);
    issueLayout->addLayout(issueButtons);
    return issue;
}

QWidget *Frm_Card::buildCancelArea()
{
    auto *cancel = new QGroupBox(QStringLiteral("注销卡片"), this);
    auto *cancelLayout = new QGridLayout(cancel);
    auto *readInfoRow = new QHBoxLayout;
    m_readInfo = addCommandButton(readInfoRow, QStringLiteral("读卡片信息"),
                                  QStringLiteral("xpcmdbutton2"), cancel, 90);
    readInfoRow->addStretch();
    cancelLayout->addLayout(readInfoRow, 0, 0, 1, 2);
    m_cardInfo = makeDisplayBox(QStringLiteral("Text4"), QString(), cancel);
    m_cardName = makeDisplayBox(QStringLiteral("Text5"), QString(), cancel);
    addLabeledRow(cancelLayout, 1, QStringLiteral("卡片信息："), m_cardInfo);
    addLabeledRow(cancelLayout, 2, QStringLiteral("卡内姓名："), m_cardName);
    auto *statusRow = new QHBoxLayout;
    m_inUse = new QRadioButton(QStringLiteral("正常"), cancel);
    m_inUse->setObjectName(QStringLiteral("Option1"));
    m_cancelled = new QRadioButton(QStringLiteral("已注销"), cancel);
    m_cancelled->setObjectName(QStringLiteral("Option3"));
    auto *status = new QButtonGroup(cancel);
    // Both options share one button group, so checking one in readCardInformation unchecks the
    // other.
    for (QRadioButton *option : {m_inUse, m_cancelled}) {
        status->addButton(option);
        // The status shows what the card says; the user does not set it.
        option->setAttribute(Qt::WA_TransparentForMouseEvents);
        option->setFocusPolicy(Qt::NoFocus);
        statusRow->addWidget(option);
    }
    statusRow->addStretch();
    cancelLayout->addWidget(new QLabel(QStringLiteral("卡片状态："), cancel), 3, 0,
                            Qt::AlignRight | Qt::AlignVCenter);
    cancelLayout->addLayout(statusRow, 3, 1);
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addStretch();
    m_cancel = addCommandButton(cancelRow, QStringLiteral("注 销"), QStringLiteral("xpcmdbutton3"),
                                cancel);
    cancelLayout->addLayout(cancelRow, 4, 0, 1, 2);
    return cancel;
}

QWidget *Frm_Card::buildLossArea()
{
    auto *loss = new QGroupBox(QStringLiteral("卡片挂失"), this);
    auto *lossLayout = new QGridLayout(loss);
    m_lossNumber = makeLineEdit(QStringLiteral("Text6"), loss);
    addLabeledRow(lossLayout, 0, QStringLiteral("请输入编号："), m_lossNumber);
    auto *lossRow = new QHBoxLayout;
    lossRow->addStretch();
    m_search = addCommandButton(lossRow, QStringLiteral("检 索"), QStringLiteral("xpcmdbutton4"),
                                loss);
    m_loss = addCommandButton(lossRow, QStringLiteral("挂 失"), QStringLiteral("xpcmdbutton5"),
                              loss);
    lossLayout->addLayout(lossRow, 1, 0, 1, 2);
    return loss;
}

void Frm_Card::connectControls()
{
    connect(m_classes, &QComboBox::currentIndexChanged, this, &Frm_Card::chooseClass);
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // An emptied selection picks nothing, so the student fields keep the last pick.
        if (const std::optional<int> row = m_grid->selectedRow())
            pickStudent(*row);
    });
    // A search result holds only for the number searched.
    connect(m_lossNumber, &QLineEdit::textEdited, this, [this] {
        m_lossEnabled = false;
        updateButtons();
    });
    connect(m_read, &xpcmdbutton::Click, this, &Frm_Card::readButtonClicked);
    connect(m_readInfo, &xpcmdbutton::Click, this, &Frm_Card::readCardInformation);
    connect(m_cancel, &xpcmdbutton::Click, this, &Frm_Card::cancelCard);
    connect(m_search, &xpcmdbutton::Click, this, &Frm_Card::search);
    connect(m_loss, &xpcmdbutton::Click, this, &Frm_Card::reportLoss);
}

void Frm_Card::openReader(const AppConfig &config)
{
    // Each failure is told once; later reader buttons then fail without a
    // message of their own.
    QString error;
    const QString device = Com_Tx::portDevice(config.comPort, config.serialDevice);
    if (!m_com.OpenReaderPort(device, &error))
        tell(error, 0, QString());
    // An open failure was shown at once; a test failure is held until withReader ends. ReaderClear
    // is sent whether or not the test passed.
    withReader([&] {
        if (!m_com.ReaderTest(m_readerNo))
            tell(QString::number(m_readerNo) + QStringLiteral("机通讯失败,重新运行程序！"), 0,
                 QString());
        m_com.ReaderClear(m_readerNo);
    });
}

Frm_Card::~Frm_Card() = default;

void Frm_Card::updateButtons()
{
    // The read, cancel and loss buttons need a flag of their own as well as an idle reader. Card
    // information, search, the class list and the grid need only the idle reader.
    m_read->setEnabled(m_readEnabled && !m_busy);
    m_readInfo->setEnabled(!m_busy);
    m_cancel->setEnabled(m_cancelEnabled && !m_busy);
    m_search->setEnabled(!m_busy);
    m_loss->setEnabled(m_lossEnabled && !m_busy);
    m_classes->setEnabled(!m_busy);
    m_grid->setEnabled(!m_busy);
}

void Frm_Card::withReader(const std::function<void()> &operation)
{
    // Events run while a reader exchange waits, so a second click can arrive here; it is dropped
    // rather than started inside the first operation.
    if (m_busy)
        return;
    m_busy = true;
    updateButtons();
    operation();
    m_busy = false;
    updateButtons();
    // What the operation has to say is said once the window is usable again.
    const QList<ShownMessage> told = std::exchange(m_told, {});
    for (const ShownMessage &m : told)
        ShowMsg(m.text, m.style, m.title, this);
}

void Frm_Card::tell(const QString &text, int style, const QString &title)
{
    if (m_busy)
        m_told << ShownMessage{text, style, title};
    else
        ShowMsg(text, style, title, this);
}

void Frm_Card::chooseClass()
{
    // Any class change resets the issue area. The caption returns to 读卡, so a card read for the
    // previous pick needs a new read before any write, and the picked student and grade id are
    // cleared.
    m_grid->clear();
    m_readEnabled = false;
    m_read->setCaption(kReadCaption);
    updateButtons();
    m_number->clear();
    m_name->clear();
    m_className->clear();
    m_gradeId.reset();
    m_students.clear();
    // With no class chosen, as after the constructor, the area stays empty.
    if (m_classes->currentIndex() < 0)
        return;
    const int gradeId = m_classes->currentData().toInt();
    guardAction(this, [&] {
        // Each grid row is keyed by the student number, which pickStudent matches against
        // m_students. The last column is always 无卡.
        m_students = CardStore(m_db).studentsWithoutCard(gradeId);
        QList<GridRow> rows;
        for (const CardCandidate &s : std::as_const(m_students))
            rows << GridRow{s.number, {s.number, s.name, s.sex, s.entered, QStringLiteral("无卡")}};
        m_grid->setRows(rows);
    });
}

void Frm_Card::pickStudent(int row)
{
    // A pick while a reader operation waits is ignored, so the fields stay those the running write
    // started with.
    if (m_busy)
        return;
    // The row's record, found by the key the grid keeps for it.
    const QVariant key = m_grid->key(row);
    const auto student = std::find_if(m_students.cbegin(), m_students.cend(),
                                      [&](const CardCandidate &s) { return key == s.number; });
    // A stale row, or a key not in m_students, leaves the fields as they were.
    if (!key.isValid() || student == m_students.cend())
        return;
    m_number->setText(QString::number(student->number));
    m_name->setText(student->name);
    m_className->setText(m_classes->currentText());
    // The grade id is fixed at the pick, so WriteCard records the class the student was shown
    // under.
    m_gradeId = m_classes->currentData().toInt();
    m_readEnabled = true;
    updateButtons();
}

void Frm_Card::readButtonClicked()
{
    // The caption holds the state of the issue step. readdefault sets 制卡 after a usable read;
    // chooseClass, and WriteCard once a card number is held, set 读卡 again.
    if (m_read->Caption() == kReadCaption)
        withReader([this] { readdefault(); });
    else
        withReader([this] { WriteCard(); });
}

void Frm_Card::readdefault()
{
    // Only a card read now is checked: a number left from an earlier read
    // would send the write to a card that is not on the reader.
    if (!m_com.ReaderReadDefault(m_readerNo, 1))
        return;
    // A failed database check leaves the caption at 读卡, so no write can follow this read.
    bool inUse = false;
    if (!guarded(this, [&] { inUse = CardStore(m_db).cardInUse(m_com.issueCardNo); }))
        return;
    // A card already recorded as in use is refused and the caption stays 读卡.
    if (inUse) {
        tell(kCardInUse, MsgWarning, kNotice);
        return;
    }
    tell(QStringLiteral("成功获取卡片ID,请重新将卡片放置读卡器上进行制卡!"), MsgInfo, kNotice);
    // From here the next click of the same button runs WriteCard.
    m_read->setCaption(kWriteCaption);
}

void Frm_Card::WriteCard()
{
    // With no card number, nothing is written and the caption stays 制卡.
    if (m_com.issueCardNo.isEmpty()) {
        tell(QStringLiteral("请先进行读操作，读来卡号"), 0, QString());
        return;
    }
    // Trimmed, so spaces around the shown text never reach the card or the store.
    const QString name = m_name->text().trimmed();
    const QString number = m_number->text().trimmed();
    // What the card cannot hold is refused before anything is written.
    const auto nameBlock = Com_Tx::nameBlock(name, gb::reader::CardStatus::InUse);
    const auto numberBlock = Com_Tx::numberBlock(number);
    // On a refusal, nothing is sent and the caption returns to 读卡, so the card must be read again.
    // For example, a name with a Latin letter has no name block, and the name message is shown
    // even when the number would also fail.
    if (!nameBlock || !numberBlock) {
        tell(!nameBlock ? QStringLiteral("姓名无法写入卡片：卡片只能存放1至7个汉字的姓名,"
                                         "不能含字母、数字或空格。")
                        : QStringLiteral("编号无法写入卡片：卡片只能存放1至16位的数字编号。"),
             MsgWarning, kNotice);
        m_read->setCaption(kReadCaption);
        return;
    }
    // Both blocks are written whatever the first write gave.
    const bool nameWritten =
            m_com.ReaderWriteIssueBlock(m_readerNo, gb::reader::kNameBlock, *nameBlock, 0);
    const bool numberWritten =
            m_com.ReaderWriteIssueBlock(m_readerNo, gb::reader::kNumberBlock, *numberBlock, 0);
    // The caption is reset whatever the writes gave, so a retry starts with a new read.
    m_read->setCaption(kReadCaption);
    // A card with only one of its blocks written is refused here, and nothing is stored.
    if (!nameWritten || !numberWritten) {
        tell(QStringLiteral("写卡失败,卡片未通过认证!"), MsgWarning, kNotice);
        return;
    }
    // The store gets the number as an int, the card number of the read, the trimmed name, the
    // grade id of the pick (0 when none) and today's date.
    const ActionOutcome outcome = guardAction(
            this,
            [&] {
                CardStore(m_db).issue(number.toInt(), m_com.issueCardNo, name,
                                      m_gradeId.value_or(0), QDate::currentDate());
            },
            kCardInUse);
    // Only a stored card gets the beep (1, 2, 2) and the success message.
    if (outcome != ActionOutcome::Done)
        return;
    m_com.ReaderBeep(m_readerNo, 1, 2, 2);
    tell(QStringLiteral("制卡成功！"), MsgInfo, kNotice);
    // Reloading the class also clears the picked student and disables the read button until the
    // next pick.
    chooseClass();
}

void Frm_Card::readCardInformation()
{
    withReader([this] {
        const auto read = m_com.ReaderReadBlock(m_readerNo, gb::reader::kNameBlock, 0);
        // Without a reply, the fields and the status keep what the previous read showed.
        if (!read)
            return;
        m_cardName->setText(read->text);
        // For example, card number 0A1B2C3D and text 张三 show as "0A1B2C3D,张三".
        m_cardInfo->setText(read->cardNo + QLatin1Char(',') + read->text);
        const bool inUse = gb::reader::NameBlockStatus(read->data) == gb::reader::CardStatus::InUse;
        (inUse ? m_inUse : m_cancelled)->setChecked(true);
        // A card already cancelled is not cancelled again.
        m_cancelEnabled = inUse;
    });
    updateButtons();
}

void Frm_Card::cancelCard()
{
    // m_cardInfo is filled only by readCardInformation and cleared by a finished cancel, so each
    // cancel needs a new read first.
    if (m_cardInfo->text().trimmed().isEmpty()) {
        tell(QStringLiteral("先读取卡片信息！"), MsgWarning, kNotice);
        return;
    }
    withReader([this] {
        const QString text = m_cardName->text();
        // The name sent is the shown card name without its last character: a five-character text
        // keeps its first four.
        if (!m_com.MarkCardCancelled(m_readerNo, text.left(text.size() - 1))) {
            tell(QStringLiteral("注销失败"), MsgInfo, kNotice);
            return;
        }
        // The store changes only after the card took the cancelled mark. The card number used is
        // infoCardNo from the last block read.
        if (!guarded(this, [&] { CardStore(m_db).cancel(m_com.infoCardNo); }))
            return;
        tell(QStringLiteral("注销完成！"), MsgInfo, kNotice);
        // Clearing the number, the fields and the cancel flag makes the next cancel start from a
        // new read; the status options keep their mark until then.
        m_com.infoCardNo.clear();
        m_cardName->clear();
        m_cardInfo->clear();
        m_cancelEnabled = false;
    });
    updateButtons();
}

void Frm_Card::search()
{
    const QString number = m_lossNumber->text().trimmed();
    // Trimmed input that is empty does nothing.
    if (number.isEmpty())
        return;
    bool found = false;
    if (!guarded(this, [&] { found = CardStore(m_db).studentHasCard(number); }))
        return;
    if (found) {
        // Loss stays enabled until the number is edited or a loss is reported.
        m_lossEnabled = true;
        updateButtons();
        return;
    }
    tell(QStringLiteral("您的输入有误或此人还未制卡!"), MsgWarning, kError);
    m_lossNumber->clear();
    m_lossNumber->setFocus();
}

void Frm_Card::reportLoss()
{
    // The box still holds the text the last search accepted, since any edit disables this button.
    if (!guarded(
                this, [&] { CardStore(m_db).reportLost(m_lossNumber->text()); },
                FailureBox{QStringLiteral("操作失败!"), MsgWarning, kError}))
        return;
    tell(QStringLiteral("操作成功!"), MsgInfo, kNotice);
    m_lossEnabled = false;
    updateButtons();
    m_lossNumber->clear();
}
