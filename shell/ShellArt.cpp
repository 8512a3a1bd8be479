#include "shell/ShellArt.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace shellart {

QIcon icon(const QString &name)
{
    // Drawn here rather than through the SVG icon plugin, so the pictures do
    // not depend on which image plugins a workstation has.
    QSvgRenderer renderer(QStringLiteral(":/shell/art/%1.svg").arg(name));
    QIcon result;
    if (!renderer.isValid())
        return result;
    for (int size : {24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace shellart
