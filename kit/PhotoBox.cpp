/*
 * Checks photo files and shows photos in a fixed-size framed label that asks for a file on a
 * double-click or a key. loadPhotoFile refuses a file that cannot be opened, is larger than
 * kMaxPhotoBytes, or is not GIF, JPEG or PNG by its content. takeFile runs that check and, on
 * success, keeps the path and bytes, which hasChosenFile and replacement report until clearPhoto.
 * showPhoto only draws and leaves the chosen file as it is.
 */
#include "kit/PhotoBox.h"

#include "kit/ShowMsg.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QKeyEvent>

PhotoFile loadPhotoFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法读取图片文件：%1").arg(file.errorString())};
    // The size is checked before readAll, so an oversized file is never read. The message shows 4
    // * 1024 * 1024 / (1024 * 1024) = 4 MB.
    if (file.size() > kMaxPhotoBytes)
        return {{},
                QStringLiteral("图片文件太大（最大 %1 MB）!").arg(kMaxPhotoBytes / (1024 * 1024))};
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is read from the bytes, not the file extension, so a renamed file is judged by
    // its content.
    const QByteArray format = reader.format();
    if (format != "gif" && format != "jpeg" && format != "png")
        return {{}, QStringLiteral("不是 GIF、JPEG 或 PNG 图片!")};
    // Refuses a file whose header cannot be read or gives an empty size.
    if (!reader.canRead() || reader.size().isEmpty())
        return {{}, QStringLiteral("图片文件已损坏!")};
    // Returns the bytes exactly as read, not re-encoded.
    return {bytes, {}};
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
    setToolTip(QStringLiteral("双击（或按空格键）选择图片"));
    setAccessibleDescription(QStringLiteral("按回车键或空格键选择图片"));
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    setFixedSize(120, 150);
    setFocusPolicy(Qt::StrongFocus);
}

void PhotoBox::showPhoto(const QByteArray &bytes)
{
    QPixmap pixmap;
    // clear() drops any earlier picture before the text is set; empty bytes and undecodable bytes
    // get different texts.
    if (bytes.isEmpty() || !pixmap.loadFromData(bytes)) {
        clear();
        setText(bytes.isEmpty() ? QStringLiteral("无照片") : QStringLiteral("照片无法显示"));
        return;
    }
    // Scaled into the area inside the frame, keeping the aspect ratio. For example, a 400×300
    // photo in a 100×140 area becomes 100×75.
    const QSize room = contentsRect().size();
    setPixmap(pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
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
        // On refusal the earlier chosen file and the shown photo stay as they were.
        ShowMsg(file.error, MsgWarning, QStringLiteral("提示"), this);
        return false;
    }
    m_path = path;
    m_bytes = file.bytes;
    showPhoto(file.bytes);
    return true;
}

std::optional<QByteArray> PhotoBox::replacement() const
{
    if (!hasChosenFile())
        return std::nullopt;
    return m_bytes;
}

void PhotoBox::choosePhoto()
{
    const QString path =
            QFileDialog::getOpenFileName(this, m_dialogTitle, QString(), photoFileFilter());
    // A cancelled dialog gives an empty path and changes nothing.
    if (!path.isEmpty())
        takeFile(path);
}

void PhotoBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    choosePhoto();
}

void PhotoBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_F4:
        event->accept();
        choosePhoto();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void PhotoBox::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    // The frame shows focus: sunken and 2 pixels wide while focused, and focusOutEvent puts it
    // back to plain and 1 pixel.
    setFrameShadow(QFrame::Sunken);
    setLineWidth(2);
}

void PhotoBox::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
}
