#include "ModFun.h"

#include "AppPaths.h"
#include "ClassStore.h"
#include "DbErrorReport.h"
#include "SafeFile.h"
#include "ShowMsg.h"
#include "TermStore.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QTableWidget>

void FillTermCombo(QComboBox *combo, Database &db)
{
    combo->clear();
    guardDb(combo, [&] {
        for (const Term &term : TermStore(db).newestFirst())
            combo->addItem(term.name, term.id);
    });
    combo->setCurrentIndex(-1);
}

void FillClassCombo(QComboBox *combo, Database &db, int termId)
{
    combo->clear();
    guardDb(combo, [&] {
        for (const ClassRow &row : ClassStore(db).ofTerm(termId))
            combo->addItem(row.name, row.id);
    });
}

void setupListGrid(QTableWidget *grid, const QStringList &headers)
{
    grid->setColumnCount(headers.size());
    grid->setHorizontalHeaderLabels(headers);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->verticalHeader()->setVisible(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setRowCount(0);
}

namespace {

class ColumnFitter : public QObject
{
public:
    ColumnFitter(QTableWidget *grid, QList<int> divisors)
        : QObject(grid)
        , m_grid(grid)
        , m_divisors(std::move(divisors))
    {
        grid->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_grid->viewport()) {
            const int width = m_grid->viewport()->width();
            for (int c = 0; c < m_divisors.size() && c < m_grid->columnCount(); ++c)
                m_grid->setColumnWidth(c, width / m_divisors[c]);
        }
        return false;
    }

private:
    QTableWidget *m_grid;
    QList<int> m_divisors;
};

} // namespace

void fitGridColumns(QTableWidget *grid, const QList<int> &divisors)
{
    new ColumnFitter(grid, divisors);
}

void setGridCell(QTableWidget *grid, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItem(row, column, item);
}

QString gridText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

PhotoFile loadPhotoFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法读取图片文件：%1").arg(file.errorString())};
    if (file.size() > kMaxPhotoBytes)
        return {{},
                QStringLiteral("图片文件太大（最大 %1 MB）!").arg(kMaxPhotoBytes / (1024 * 1024))};
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "gif" && format != "jpeg" && format != "png")
        return {{}, QStringLiteral("不是 GIF、JPEG 或 PNG 图片!")};
    if (!reader.canRead() || reader.size().isEmpty())
        return {{}, QStringLiteral("图片文件已损坏!")};
    return {bytes, {}};
}

QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes)
{
    const QString dir = AppPaths::inProgramFolder(folder);
    const QString path = QDir(dir).filePath(QString::number(number) + QStringLiteral(".gif"));
    if (bytes.isEmpty()) {
        QFile::remove(path); // no stale picture of an earlier photo
        return {};
    }
    QDir().mkpath(dir);
    return SafeFile::writeInFolder(dir, QFileInfo(path).fileName(), bytes) ? path : QString();
}

QString photoFileFilter()
{
    return QStringLiteral(
            "图片文件(*.gif *.jpg *.jpeg "
            "*.png);;Gif文件(*.gif);;Jpg文件(*.jpg);;Jpeg文件(*.jpeg);;Png文件(*.png)");
}

PhotoBox::PhotoBox(const QString &dialogTitle, QWidget *parent)
    : QLabel(parent)
    , m_dialogTitle(dialogTitle)
{
    setToolTip(QStringLiteral("双击选择图片"));
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(96, 120);
    setMaximumSize(120, 150);
}

void PhotoBox::showPhoto(const QByteArray &bytes)
{
    QPixmap pixmap;
    if (bytes.isEmpty() || !pixmap.loadFromData(bytes)) {
        clear();
        setText(bytes.isEmpty() ? QStringLiteral("无照片") : QStringLiteral("照片无法显示"));
        return;
    }
    setPixmap(pixmap.scaled(maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PhotoBox::clearPhoto()
{
    clear();
    m_path.clear();
    m_bytes.clear();
}

bool PhotoBox::takeFile(const QString &path)
{
    const PhotoFile file = loadPhotoFile(path);
    if (!file.error.isEmpty()) {
        ShowMsg(file.error, MsgWarning, QStringLiteral("提示"), this);
        return false;
    }
    m_path = path;
    m_bytes = file.bytes;
    showPhoto(file.bytes);
    return true;
}

void PhotoBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    const QString path =
            QFileDialog::getOpenFileName(this, m_dialogTitle, QString(), photoFileFilter());
    if (!path.isEmpty())
        takeFile(path);
}
