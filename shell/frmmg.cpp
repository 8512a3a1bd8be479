/*
 * Builds the function panel. It has four group buttons captioned from the shell menus, one frame
 * per group, and a picture with a label for each numbered menu item, placed in its menu's group
 * frame. A group button's click runs showGroup, which hides every frame, shows one, and moves the
 * buttons as layoutPanelGroup computes. The open frame sits under its button, with the later
 * buttons below it. A picture's click emits openWindow. resizeEvent stretches buttons and frames
 * to the panel's width, then lays out the open group again.
 */
#include "shell/frmmg.h"

#include "controls/xpcmdbutton.h"
#include "shell/Launchers.h"
#include "shell/ShellArt.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

// The designed place of group button 1; every other position follows from it.
constexpr QRect kButton1Design(0, 0, 200, 30);
// Side of a picture button in pixels. The icon is drawn 8 pixels smaller, which leaves a 4-pixel
// margin for the pressed border and the focus rectangle.
constexpr int kPictureSize = 56;

// The panel's pictures by number (Image1 first): the menu items that have one.
std::array<const ShellItem *, frmmg::PictureCount> pictureItems()
{
    std::array<const ShellItem *, frmmg::PictureCount> items{};
    for (const ShellItem &item : shellItems())
        if (item.picture >= 1 && item.picture <= frmmg::PictureCount)
            items[item.picture - 1] = &item;
    return items;
}

// The caption of each group, from the drop-down it stands for.
std::array<QString, frmmg::GroupCount> groupCaptions()
{
    std::array<QString, frmmg::GroupCount> captions;
    for (const ShellMenu &menu : shellMenus())
        if (menu.panelGroup >= 1 && menu.panelGroup <= frmmg::GroupCount)
            captions[menu.panelGroup - 1] = QString::fromUtf8(menu.caption);
    return captions;
}

// Designed frame heights: room for two or three pictures with captions.
constexpr std::array<int, frmmg::GroupCount> kFrameHeights = {200, 290, 200, 290};

} // namespace

PanelPicture::PanelPicture(WorkingWindow window, const QIcon &picture, const QString &caption,
                           QWidget *parent)
    : QAbstractButton(parent)
    , m_window(window)
{
    setIcon(picture);
    setIconSize(QSize(kPictureSize - 8, kPictureSize - 8));
    // Not painted (the label under the picture shows it); it names the
    // picture for assistive technology.
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed at the hint so the frame's layout never stretches the picture.
    setFixedSize(sizeHint());
}

QSize PanelPicture::sizeHint() const
{
    return QSize(kPictureSize, kPictureSize);
}

void PanelPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = icon().pixmap(iconSize(), mode);
    // Centres the icon: a 56-pixel button with a 48-pixel icon puts its top left at (4, 4).
    const QPoint topLeft((width() - iconSize().width()) / 2, (height() - iconSize().height()) / 2);
    painter.drawPixmap(topLeft, pixmap);
    if (isDown()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        // Shrunk by one pixel so the rectangle's right and bottom edges fall inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

// Buttons up to the open group's are stacked from button 1. The open frame starts right under its
// button, and the remaining buttons continue under the frame. Example: button 1 at 0, every button
// 30 high, frames {200, 290, 200, 290} and group 2 open. Buttons 1 and 2 land at 0 and 30, the
// frame at 60, and buttons 3 and 4 at 350 and 380.
PanelLayout layoutPanelGroup(int button1Top, const std::array<int, 4> &buttonHeights,
                             const std::array<int, 4> &frameHeights, int group)
{
    PanelLayout layout;
    const int k = group - 1;
    layout.buttonTop[0] = button1Top;
    for (int i = 1; i <= k; ++i)
        layout.buttonTop[i] = layout.buttonTop[i - 1] + buttonHeights[i - 1];
    layout.frameTop = layout.buttonTop[k] + buttonHeights[k];
    // With group 4 open, no button follows the frame.
    if (k + 1 < 4)
        layout.buttonTop[k + 1] = layout.frameTop + frameHeights[k];
    for (int i = k + 2; i < 4; ++i)
        layout.buttonTop[i] = layout.buttonTop[i - 1] + buttonHeights[i - 1];
    return layout;
}

frmmg::frmmg(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmmg"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xd6, 0xe2, 0xf0));
    setPalette(pal);

    const std::array<QString, GroupCount> captions = groupCaptions();
    for (int g = 0; g < GroupCount; ++g) {
        auto *button = new xpcmdbutton(this);
        button->setObjectName(QStringLiteral("xpcmdbutton%1").arg(g + 1));
        button->setCaption(captions[g]);
        m_buttons[g] = button;
        connect(button, &xpcmdbutton::Click, this, [this, g] { showGroup(g + 1); });

        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("Frame%1").arg(g + 1));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAutoFillBackground(true);
        QPalette framePal = frame->palette();
        framePal.setColor(QPalette::Window, QColor(0xf7, 0xfa, 0xfd));
        frame->setPalette(framePal);
        // Frames start at their designed height. fitFrames changes only their left and width, so
        // these heights last.
        frame->resize(kButton1Design.width(), kFrameHeights[g]);
        frame->hide();
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(4, 10, 4, 10);
        layout->setSpacing(2);
        layout->addStretch();
        m_frames[g] = frame;
    }
    m_buttons[0]->setGeometry(kButton1Design);

    const std::array<const ShellItem *, PictureCount> items = pictureItems();
    for (int i = 0; i < PictureCount; ++i) {
        const ShellItem &item = *items[i];
        // The picture goes into the frame of the group that its item's menu is shown as.
        QFrame *frame = m_frames[shellMenu(item.menu).panelGroup - 1];
        const QString caption = QString::fromUtf8(item.caption);
        auto *picture = new PanelPicture(item.window, shellart::icon(QString::fromLatin1(item.art)),
                                         caption, frame);
        picture->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        auto *label = new QLabel(caption, frame);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setBuddy(picture);
        auto *layout = static_cast<QVBoxLayout *>(frame->layout());
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addSpacing(12);
        m_pictures[i] = picture;
        m_labels[i] = label;
        connect(picture, &QAbstractButton::clicked, this,
                [this, picture] { emit openWindow(picture->window()); });
    }
    for (QFrame *frame : m_frames)
        static_cast<QVBoxLayout *>(frame->layout())->addStretch();

    // The order matters: showGroup reads button heights and positions, so the buttons must be
    // stacked and the frames fitted first. Group 4 opens at start.
    updateAvailability();
    stackButtons();
    fitFrames();
    showGroup(4);
}

void frmmg::updateAvailability()
{
    for (int i = 0; i < PictureCount; ++i) {
        const bool available = isWorkingWindowRegistered(m_pictures[i]->window());
        m_pictures[i]->setEnabled(available);
        m_labels[i]->setEnabled(available);
    }
}

void frmmg::stackButtons()
{
    const QRect first = m_buttons[0]->geometry();
    int top = first.top() + first.height();
    for (int g = 1; g < GroupCount; ++g) {
        // Each button copies button 1's left, width and height and is stacked without gaps;
        // showGroup later moves them vertically.
        m_buttons[g]->setGeometry(first.left(), top, first.width(), first.height());
        top += m_buttons[g]->height();
    }
}

void frmmg::fitFrames()
{
    const QRect first = m_buttons[0]->geometry();
    for (QFrame *frame : m_frames)
        frame->setGeometry(first.left(), frame->y(), first.width(), frame->height());
}

void frmmg::showGroup(int group)
{
    // A group outside 1 to 4 leaves the panel and m_group as they are.
    if (group < 1 || group > GroupCount)
        return;
    for (QFrame *frame : m_frames)
        frame->hide();
    QFrame *open = m_frames[group - 1];
    open->show();

    std::array<int, 4> buttonHeights{};
    std::array<int, 4> frameHeights{};
    for (int g = 0; g < GroupCount; ++g) {
        buttonHeights[g] = m_buttons[g]->height();
        frameHeights[g] = m_frames[g]->height();
    }
    const PanelLayout layout =
            layoutPanelGroup(m_buttons[0]->y(), buttonHeights, frameHeights, group);
    for (int g = 0; g < GroupCount; ++g)
        m_buttons[g]->move(m_buttons[g]->x(), layout.buttonTop[g]);
    open->move(open->x(), layout.frameTop);
    m_group = group;
}

void frmmg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The buttons and frames span the panel, which follows the main window.
    m_buttons[0]->resize(width(), m_buttons[0]->height());
    stackButtons();
    fitFrames();
    showGroup(m_group);
}
