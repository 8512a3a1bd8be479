/*
 * These tests show a PhotoBox inside a running widget tree and drive it the way a form does.
 * Showing a large photo must change neither the widget's size nor its size hint, and empty bytes
 * switch it to placeholder text. A chosen file is validated, with a message for non-images, and is
 * held as the replacement until clearPhoto drops it. Space, Return and F4 each open a file dialog
 * titled with the box's caption.
 */
#include "kit/PhotoBox.h"

#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using testsupport::writeFile;

// Builds real PNG bytes of the given size, so scaling and format checks work on a decodable image.
QByteArray png(int width, int height)
{
    return testsupport::imageBytes("png", Qt::darkCyan, width, height);
}

TEST(PhotoBox, ShowingAPhotoMovesNothing)
{
    PhotoBox box(QStringLiteral("选择学生照片"));
    box.show();
    const QSize size = box.size();
    const QSize hint = box.sizeHint();
    // 1200×1600 is far larger than the shown box, so the photo must be scaled down to fit rather
    // than grow the widget.
    box.showPhoto(png(1200, 1600));
    EXPECT_EQ(box.size(), size);
    EXPECT_EQ(box.sizeHint(), hint);
    EXPECT_LE(box.pixmap().width(), size.width());
    box.showPhoto({});
    EXPECT_EQ(box.text(), QStringLiteral("无照片"));
    EXPECT_EQ(box.size(), size);
}

TEST(PhotoBox, KeepsTheChosenFileUntilCleared)
{
    MessageRecorder shown;
    QTemporaryDir dir;
    PhotoBox box(QStringLiteral("选择学生照片"));
    // An empty optional means no file was chosen, so the caller keeps the photo it already stores.
    EXPECT_FALSE(box.replacement()) << "nothing chosen: the stored photo stays";
    // The name ends in .gif but the content is no image, so the check goes by the bytes and not
    // the extension.
    EXPECT_FALSE(box.takeFile(writeFile(dir, "x.gif", "no picture")));
    EXPECT_EQ(shown.lastText(), QStringLiteral("不是 GIF、JPEG 或 PNG 图片!"));
    EXPECT_FALSE(box.hasChosenFile());
    const QByteArray bytes = png(30, 40);
    ASSERT_TRUE(box.takeFile(writeFile(dir, "a.png", bytes)));
    ASSERT_TRUE(box.replacement());
    EXPECT_EQ(*box.replacement(), bytes);
    box.clearPhoto();
    EXPECT_FALSE(box.replacement());
}

TEST(PhotoBox, TheKeyboardChoosesAPhoto)
{
    QWidget window;
    PhotoBox box(QStringLiteral("选择学生照片"), &window);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(box.focusPolicy() & Qt::TabFocus) << "in the Tab chain";
    box.setFocus();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_F4}) {
        QString title;
        // The timer is queued before the key press, so it fires inside the dialog's event loop. It
        // records the title and rejects the dialog so keyClick can return, and the rejected dialog
        // leaves no file chosen.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                    title = dialog->windowTitle();
                    dialog->reject();
                }
        });
        QTest::keyClick(&box, key);
        EXPECT_EQ(title, QStringLiteral("选择学生照片")) << key;
    }
    EXPECT_FALSE(box.hasChosenFile());
}

} // namespace
