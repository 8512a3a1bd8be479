#pragma once
#include <QByteArray>
#include <QLabel>
#include <QString>

#include <optional>

// A chosen photo file: its bytes unchanged, or why it was refused.
struct PhotoFile
{
    QByteArray bytes;
    QString error;
};
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
// Accepts GIF, JPEG and PNG images up to kMaxPhotoBytes.
PhotoFile loadPhotoFile(const QString &path);
// The file dialog filter for photos.
QString photoFileFilter();

// The photo box: shows a picture scaled to fit its fixed size (so showing a
// photo moves nothing around it) and asks for a photo file on a
// double-click, or on Enter, Space or F4 when it has the focus (it is in
// the Tab chain). The file chosen in this visit is kept (path and bytes)
// until the box is cleared.
class PhotoBox : public QLabel
{
    Q_OBJECT
public:
    explicit PhotoBox(const QString &dialogTitle, QWidget *parent = nullptr);
    void showPhoto(const QByteArray &bytes);
    // Forgets the chosen file and empties the box.
    void clearPhoto();
    // Takes PATH as the chosen photo, as the file dialog would; a file that is
    // no picture or too large is refused with a message. Returns success.
    bool takeFile(const QString &path);
    bool hasChosenFile() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QByteArray chosenBytes() const { return m_bytes; }
    // The chosen bytes when a file was chosen in this visit, else nothing (an
    // update then keeps the stored photo).
    std::optional<QByteArray> replacement() const;

public slots:
    // Asks for a photo file with the file dialog.
    void choosePhoto();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_dialogTitle;
    QString m_path;
    QByteArray m_bytes;
};
