#pragma once
#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QStringList>

class Database;
class QComboBox;
class QTableWidget;

// Fills COMBO with every term, newest first, term_id as item data; selects
// nothing. Database failures are reported and leave the list empty.
void FillTermCombo(QComboBox *combo, Database &db);

// Fills COMBO with the classes of TERMID, class number as item data.
void FillClassCombo(QComboBox *combo, Database &db, int termId);

// A list grid: one heading row, the given headers centred, cells left-aligned,
// read-only, whole rows selected.
void setupListGrid(QTableWidget *grid, const QStringList &headers);
// Column widths as fractions of the grid's width (1/8 is 8), truncated;
// kept so whenever the grid is resized.
void fitGridColumns(QTableWidget *grid, const QList<int> &divisors);
void setGridCell(QTableWidget *grid, int row, int column, const QString &text);
// The text of the grid's row ROW, column COLUMN ("" when out of range).
QString gridText(const QTableWidget *grid, int row, int column);

// A chosen photo file: its bytes unchanged, or why it was refused.
struct PhotoFile
{
    QByteArray bytes;
    QString error;
};
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
// Accepts GIF, JPEG and PNG images up to kMaxPhotoBytes.
PhotoFile loadPhotoFile(const QString &path);
// Writes the stored photo out as <program folder>/<FOLDER>/<number>.gif for
// display, replacing an older copy. Returns its path ("" when there is no
// photo or it could not be written).
QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes);
// The file dialog filter for photos.
QString photoFileFilter();

// The photo box: shows a picture scaled to fit and, on a double-click, asks
// for a photo file. The file chosen in this visit is kept (path and bytes)
// until the box is cleared.
class PhotoBox : public QLabel
{
    Q_OBJECT
public:
    PhotoBox(const QString &dialogTitle, QWidget *parent = nullptr);
    void showPhoto(const QByteArray &bytes);
    // Forgets the chosen file and empties the box.
    void clearPhoto();
    // Takes PATH as the chosen photo, as the file dialog would; a file that is
    // no picture or too large is refused with a message. Returns success.
    bool takeFile(const QString &path);
    bool hasChosenFile() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QByteArray chosenBytes() const { return m_bytes; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_dialogTitle;
    QString m_path;
    QByteArray m_bytes;
};
