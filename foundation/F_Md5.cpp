/*
 * Hashes passwords over their GBK bytes, and finds characters that GBK cannot encode.
 */
#include "foundation/F_Md5.h"

#include <QCryptographicHash>
#include <QStringEncoder>

QString MD5(const QString &text, int width)
{
    QStringEncoder gbk("GBK");
    // When no GBK codec is available, the local 8-bit encoding is hashed instead.
    const QByteArray bytes = gbk.isValid() ? QByteArray(gbk.encode(text)) : text.toLocal8Bit();
    const QByteArray hex =
            QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
    if (width == 32)
        return QString::fromLatin1(hex);
    // mid(8, 16) keeps hex digits 9 to 24 of the 32.
    return QString::fromLatin1(hex.mid(8, 16));
}

QString passwordCharacterProblem(const QString &password)
{
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(password); // encodes only when converted
    Q_UNUSED(bytes);
    // An invalid encoder also reports no problem, so the check passes when GBK is unavailable.
    if (!gbk.isValid() || !gbk.hasError())
        return {};
    return QStringLiteral(
            "密码中有无法使用的字符（如表情符号），请只用汉字、字母、数字和常用符号!");
}
