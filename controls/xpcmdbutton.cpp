#include "controls/xpcmdbutton.h"

#include "controls/ButtonSkin.h"

#include <QAccessible>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>

namespace {

const QColor CaptionColour(0, 0, 0);
const QColor DisabledCaptionColour(161, 161, 146);

int shiftState(Qt::KeyboardModifiers m)
{
    int s = 0;
    if (m & Qt::ShiftModifier)
        s |= 1;
    if (m & Qt::ControlModifier)
        s |= 2;
    if (m & Qt::AltModifier)
        s |= 4;
    return s;
}

int buttonBits(Qt::MouseButtons b)
{
    int bits = 0;
    if (b & Qt::LeftButton)
        bits |= 1;
    if (b & Qt::RightButton)
        bits |= 2;
    if (b & Qt::MiddleButton)
        bits |= 4;
    return bits;
}

} // namespace

xpcmdbutton::xpcmdbutton(QWidget *parent)
    : QWidget(parent)
{
    init(QString());
}

xpcmdbutton::xpcmdbutton(const QString &caption, QWidget *parent)
    : QWidget(parent)
{
    init(caption);
}

xpcmdbutton::~xpcmdbutton() = default;

void xpcmdbutton::init(const QString &caption)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button held drive the hover look and its timer.
    setMouseTracking(true);

    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    // Presses on the caption are presses on the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With the button as buddy the label shows and grabs the "&" access key;
    // eventFilter turns that key into a click.
    label_->setBuddy(this);
    label_->installEventFilter(this);

    hoverTimer_.setInterval(10);
    connect(&hoverTimer_, &QTimer::timeout, this, &xpcmdbutton::hoverTick);

    label_->setText(caption);
    resize(sizeHint());
    placeCaption();
    updateCaptionColour();
    idleRedraw();
}

bool xpcmdbutton::Enabled() const
{
    // The button's own setting, as stored; a disabled window around it does
    // not change it (the look follows isEnabled()).
    return !testAttribute(Qt::WA_ForceDisabled);
}

void xpcmdbutton::setState(int state)
{
    state_ = state;
    idleRedraw();
}

QString xpcmdbutton::Caption() const
{
    return label_->text();
}

void xpcmdbutton::setCaption(const QString &caption)
{
    if (caption == label_->text())
        return;
    label_->setText(caption);
    placeCaption();
    // Screen readers read the new caption ("读卡" becomes "制卡").
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void xpcmdbutton::setCursorSource(CursorSource source)
{
    cursorSource_ = std::move(source);
}

QSize xpcmdbutton::sizeHint() const
{
    const QSize text = label_ ? label_->sizeHint() : QSize();
    return QSize(qMax(75, text.width() + 16), qMax(25, text.height() + 8));
}

QSize xpcmdbutton::minimumSizeHint() const
{
    return QSize(2 * buttonskin::Border, 2 * buttonskin::Border);
}

void xpcmdbutton::press()
{
    if (isEnabled())
        emit Click();
}

void xpcmdbutton::drawLook(int look)
{
    if (look_ == look)
        return;
    look_ = look;
    update();
}

void xpcmdbutton::idleRedraw()
{
    if (!isEnabled())
        drawLook(Disabled);
    else if (state_ == 1)
        drawLook(Default);
    else if (state_ == 0)
        drawLook(Normal);
    // Any other State keeps the look it has.
}

void xpcmdbutton::placeCaption()
{
    label_->adjustSize();
    label_->move((width() - label_->width()) / 2, (height() - label_->height()) / 2);
}

void xpcmdbutton::updateCaptionColour()
{
    QPalette pal = label_->palette();
    // All colour groups: the label is disabled along with the button and
    // must not fall back to the style's own grey.
    pal.setColor(QPalette::WindowText, isEnabled() ? CaptionColour : DisabledCaptionColour);
    label_->setPalette(pal);
}

bool xpcmdbutton::containsPoint(const QPoint &p) const
{
    // Edges count as inside, the right and bottom ones included.
    return p.x() >= 0 && p.y() >= 0 && p.x() <= width() && p.y() <= height();
}

void xpcmdbutton::hoverTick()
{
    const QPoint global = cursorSource_ ? cursorSource_() : QCursor::pos();
    if (containsPoint(mapFromGlobal(global)))
        return;
    hoverTimer_.stop();
    QPointer<xpcmdbutton> self(this);
    emit MouseOut();
    if (self)
        idleRedraw();
}

void xpcmdbutton::paintEvent(QPaintEvent *)
{
    using namespace buttonskin;
    QPainter p(this);
    const QImage &skin = strip();
    const int sx = look_ * CellWidth;
    const int w = width(), h = height();
    const int b = Border;
    // Nine pieces: corners keep their size, edges stretch along their
    // length, the middle both ways. A button smaller than two borders gets
    // only the corners, clipped by each other.
    const int mw = qMax(0, w - 2 * b), mh = qMax(0, h - 2 * b);
    const int cw = CellWidth - 2 * b, ch = CellHeight - 2 * b;
    auto piece = [&](int dx, int dy, int dw, int dh, int srcX, int srcY, int srcW, int srcH) {
        if (dw > 0 && dh > 0)
            p.drawImage(QRect(dx, dy, dw, dh), skin, QRect(sx + srcX, srcY, srcW, srcH));
    };
    piece(b, b, mw, mh, b, b, cw, ch);
    piece(b, 0, mw, b, b, 0, cw, b);
    piece(b, h - b, mw, b, b, CellHeight - b, cw, b);
    piece(0, b, b, mh, 0, b, b, ch);
    piece(w - b, b, b, mh, CellWidth - b, b, b, ch);
    piece(0, 0, b, b, 0, 0, b, b);
    piece(w - b, 0, b, b, CellWidth - b, 0, b, b);
    piece(0, h - b, b, b, 0, CellHeight - b, b, b);
    piece(w - b, h - b, b, b, CellWidth - b, CellHeight - b, b, b);
}

void xpcmdbutton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCaption();
}

void xpcmdbutton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    idleRedraw();
}

void xpcmdbutton::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled())
            leftDown_ = false;
        updateCaptionColour();
        idleRedraw();
        break;
    case QEvent::FontChange:
        label_->setFont(font());
        placeCaption();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void xpcmdbutton::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        leftDown_ = true;
    QPointer<xpcmdbutton> self(this);
    emit MouseDown(buttonBits(event->button()), shiftState(event->modifiers()), pos.x(), pos.y());
    if (self)
        drawLook(Pressed);
}

void xpcmdbutton::mouseMoveEvent(QMouseEvent *event)
{
    if (!hoverTimer_.isActive())
        hoverTimer_.start();
    const QPoint pos = event->position().toPoint();
    if (!containsPoint(pos))
        return;
    const int buttons = buttonBits(event->buttons());
    QPointer<xpcmdbutton> self(this);
    emit MouseMove(buttons, shiftState(event->modifiers()), pos.x(), pos.y());
    if (self)
        drawLook(buttons == 1 ? Pressed : Hover);
}

void xpcmdbutton::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool click = event->button() == Qt::LeftButton && leftDown_ && rect().contains(pos);
    if (event->button() == Qt::LeftButton)
        leftDown_ = false;
    QPointer<xpcmdbutton> self(this);
    emit MouseUp(buttonBits(event->button()), shiftState(event->modifiers()), pos.x(), pos.y());
    if (!self)
        return;
    idleRedraw();
    if (click && isEnabled())
        emit Click();
}

void xpcmdbutton::keyPressEvent(QKeyEvent *event)
{
    QPointer<xpcmdbutton> self(this);
    emit KeyDown(event->key(), shiftState(event->modifiers()));
    if (self && !event->text().isEmpty())
        emit KeyPress(event->text().at(0).unicode());
    // Left unaccepted, so the window still sees Escape and the like.
    event->ignore();
}

void xpcmdbutton::keyReleaseEvent(QKeyEvent *event)
{
    emit KeyUp(event->key(), shiftState(event->modifiers()));
    event->ignore();
}

bool xpcmdbutton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label_ && event->type() == QEvent::Shortcut) {
        auto *se = static_cast<QShortcutEvent *>(event);
        setFocus(Qt::ShortcutFocusReason);
        // Two buttons sharing a key: the key moves between them instead.
        if (!se->isAmbiguous())
            press();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
