#pragma once
#include <QAbstractButton>
#include <QWidget>

#include "shell/WorkingWindow.h"

#include <array>

class QFrame;
class QLabel;
class xpcmdbutton;

// A picture of the function panel: opens its window with one click and
// shows a single-line border while the mouse button is held down on it.
class PanelPicture : public QAbstractButton
{
    Q_OBJECT
public:
    PanelPicture(WorkingWindow window, const QIcon &picture, const QString &caption,
                 QWidget *parent = nullptr);

    WorkingWindow window() const { return m_window; }
    // True while the pressed border is drawn.
    bool showsPressedBorder() const { return isDown(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkingWindow m_window;
};

// Positions of the panel's controls for one open group, from the top edge
// and heights of the four group buttons and the heights of the frames.
struct PanelLayout
{
    std::array<int, 4> buttonTop{};
    int frameTop = 0;
};
PanelLayout layoutPanelGroup(int button1Top, const std::array<int, 4> &buttonHeights,
                             const std::array<int, 4> &frameHeights, int group);

// The function panel at the left of the main window: four group buttons
// stacked from the top and, under the button of the open group, a frame of
// pictures that open working windows.
class frmmg : public QWidget
{
    Q_OBJECT
public:
    static constexpr int GroupCount = 4;
    static constexpr int PictureCount = 10;

    explicit frmmg(QWidget *parent = nullptr);

    int group() const { return m_group; }
    xpcmdbutton *groupButton(int group) const { return m_buttons.at(group - 1); }
    QFrame *groupFrame(int group) const { return m_frames.at(group - 1); }
    PanelPicture *picture(int number) const { return m_pictures.at(number - 1); }
    QLabel *pictureLabel(int number) const { return m_labels.at(number - 1); }

    // Enables each picture whose window can be opened.
    void updateAvailability();

public slots:
    // Opens group K (1 to 4); other values are ignored.
    void showGroup(int group);

signals:
    void openWindow(WorkingWindow window);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void stackButtons();
    void fitFrames();

    std::array<xpcmdbutton *, GroupCount> m_buttons{};
    std::array<QFrame *, GroupCount> m_frames{};
    std::array<PanelPicture *, PictureCount> m_pictures{};
    std::array<QLabel *, PictureCount> m_labels{};
    int m_group = 0;
};
