#pragma once
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

// The program's push button: draws itself in one of five looks cut from a
// skin strip, centres its caption and reports the ordinary button events to
// the window that holds it. Windows react to Click.
//
// Event arguments follow the classic control conventions: mouse button and
// shift state are bit sets (button: 1 left, 2 right, 4 middle; shift:
// 1 Shift, 2 Ctrl, 4 Alt), coordinates are pixels in the button, key codes
// are Qt key codes and KeyPress carries the typed character's code.
class xpcmdbutton : public QWidget
{
    Q_OBJECT
    // Enabled and Font write through QWidget, so setEnabled()/setFont()
    // called directly behave exactly like the properties.
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(int State READ State WRITE setState)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QFont Font READ Font WRITE setFont)

public:
    enum Look { Normal = 0, Pressed = 1, Disabled = 2, Hover = 3, Default = 4 };
    using CursorSource = std::function<QPoint()>;

    explicit xpcmdbutton(QWidget *parent = nullptr);
    explicit xpcmdbutton(const QString &caption, QWidget *parent = nullptr);
    ~xpcmdbutton() override;

    bool Enabled() const;
    int State() const { return state_; }
    void setState(int state);
    QString Caption() const;
    void setCaption(const QString &caption);
    QFont Font() const { return font(); }

    int look() const { return look_; }
    // Where the hover timer reads the cursor (global pixels). Defaults to
    // QCursor::pos(); tests give their own, as offscreen has no real cursor.
    void setCursorSource(CursorSource source);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Raises Click as a click would; nothing happens while disabled.
    void press();

signals:
    void Click();
    void KeyDown(int keyCode, int shift);
    void KeyPress(int keyAscii);
    void KeyUp(int keyCode, int shift);
    void MouseOut();
    void MouseDown(int button, int shift, int x, int y);
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init(const QString &caption);
    void drawLook(int look);
    void idleRedraw();
    void placeCaption();
    void updateCaptionColour();
    void hoverTick();
    bool containsPoint(const QPoint &p) const;

    QLabel *label_ = nullptr;
    QTimer hoverTimer_;
    CursorSource cursorSource_;
    int state_ = 0;
    int look_ = Normal;
    bool leftDown_ = false;
};
