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
void FillTermCombo(QComboBox* combo, Database& db);

// A list grid: one heading row, the given headers centred, cells left-aligned,
// read-only, whole rows selected.
void setupListGrid(QTableWidget* grid, const QStringList& headers);
// Column widths as fractions of the grid's width (1/8 is 8), truncated;
// kept so whenever the grid is resized.
void fitGridColumns(QTableWidget* grid, const QList<int>& divisors);
void setGridCell(QTableWidget* grid, int row, int column, const QString& text);
// The text of the grid's row ROW, column COLUMN ("" when out of range).
QString gridText(const QTableWidget* grid, int row, int column);

// A chosen photo file: its bytes unchanged, or why it was refused.
struct PhotoFile {
    QByteArray bytes;
    QString error;
};
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
// Accepts GIF, JPEG and PNG images up to kMaxPhotoBytes.
PhotoFile loadPhotoFile(const QString& path);
// Writes the stored photo out as <program folder>/<FOLDER>/<number>.gif for
// display, replacing an older copy. Returns its path ("" when there is no
// photo or it could not be written).
QString writePhotoCopy(const QString& folder, int number, const QByteArray& bytes);
// The file dialog filter for photos.
QString photoFileFilter();

// The photo box: shows a picture scaled to fit and asks for a new one on a
// double-click. Its path is the file chosen in this visit ("" when none).
class PhotoBox : public QLabel {
    Q_OBJECT
public:
    explicit PhotoBox(QWidget* parent = nullptr);
    void showPhoto(const QByteArray& bytes);
    void showFile(const QString& path);
    void clearPhoto();
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_path;
};
