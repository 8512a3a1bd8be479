// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/SwipeImport.h"

#include "foundation/Database.h"
#include "gate/GateStore.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// Operation name given to every database call here, so a DbError names the import.
const QString kOp = QStringLiteral("导入刷卡记录");
// A swipe log is text of a few megabytes at most.
constexpr qint64 kMaxFileBytes = 64 << 20;

QString rowText(int row)
{
    return QStringLiteral("第 %1 行：").arg(row);
}

QString decode(const QByteArray &bytes)
{
    QByteArray body = bytes;
    // A UTF-8 byte order mark is stripped so it does not end up in the header's first field.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    // Any invalid UTF-8 sequence sets hasError, and the same bytes are then tried as GBK.
    if (!utf8.hasError())
        return text;
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    text = gbk.decode(body);
    // isValid is false when this Qt build has no GBK decoder; the file is then refused with the
    // same message.
    if (gbk.isValid() && !gbk.hasError())
        return text;
    throw SwipeImportError(QStringLiteral("文件的编码无法识别（请存为 UTF-8 或 GBK 文本）"));
}

// CSV records with the line each starts on; quoted fields may hold commas,
// doubled quotes and line breaks.
QList<QPair<int, QStringList>> records(const QString &text)
{
    QList<QPair<int, QStringList>> out;
    QStringList fields;
    QString field;
    bool quoted = false;
    // any marks a record that had a quote, so a line holding only "" still counts as a record
    // while an empty line is dropped.
    bool any = false;
    int line = 1;
    int start = 1;
    auto endRecord = [&] {
        fields << field;
        if (any || fields.size() > 1 || !fields.first().trimmed().isEmpty())
            out.append({start, fields});
        fields.clear();
        field.clear();
        any = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            start = ++line;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (quoted)
        throw SwipeImportError(rowText(start) + QStringLiteral("引号没有结束"));
    // A last line without a trailing newline is ended here.
    if (!field.isEmpty() || !fields.isEmpty())
        endRecord();
    return out;
}

std::optional<QTime> timeOf(const QString &text)
{
    // The hour has one or two digits and the minutes and optional seconds two each, so "7:05"
    // gives 07:05:00. A value such as 24:00 passes the pattern but fails isValid.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(),
                     m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// A stored event_time: QTime from PostgreSQL, text from SQLite.
QTime storedTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString();
    // Only the first eight characters are parsed, so "08:15:30" followed by a fraction still
    // parses; a shorter "08:15" falls through to the second format.
    QTime t = QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(text.left(5), QStringLiteral("hh:mm"));
    return t;
}

} // namespace

SwipeImportError::SwipeImportError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toStdString())
{ }

QList<SwipeLine> readSwipeFile(const QByteArray &bytes)
{
    const auto rows = records(decode(bytes));
    QList<SwipeLine> lines;
    // Index 0 is the header row and is never checked.
    for (int i = 1; i < rows.size(); ++i) {
        const int row = rows[i].first;
        const QStringList &f = rows[i].second;
        if (f.size() < 3 || f.size() > 4)
            throw SwipeImportError(
                    rowText(row) +
                    QStringLiteral("应有 3 或 4 列（学生编号或卡号,日期,时间[,门]），"
                                   "现有 %1 列")
                            .arg(f.size()));
        SwipeLine line;
        line.row = row;
        line.who = f[0].trimmed();
        const QString date = f[1].trimmed();
        line.date = QDate::fromString(date, Qt::ISODate);
        if (date.size() != 10 || !line.date.isValid())
            throw SwipeImportError(rowText(row) +
                                   QStringLiteral("日期“%1”应写作 yyyy-mm-dd").arg(date));
        const auto time = timeOf(f[2].trimmed());
        if (!time)
            throw SwipeImportError(
                    rowText(row) +
                    QStringLiteral("时间“%1”应写作 hh:mm 或 hh:mm:ss").arg(f[2].trimmed()));
        line.time = *time;
        line.gate = f.size() == 4 ? f[3].trimmed() : QString();
        // The empty-name check comes after the date and time checks, so a row with several faults
        // reports whichever of those fails first.
        if (line.who.isEmpty())
            throw SwipeImportError(rowText(row) + QStringLiteral("缺少学生编号或卡号"));
        lines << line;
    }
    if (lines.isEmpty())
        throw SwipeImportError(QStringLiteral("文件中没有刷卡记录（第 1 行是标题行）"));
    return lines;
}

SwipeImportResult importSwipes(Database &db, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw SwipeImportError(QStringLiteral("无法读取文件 %1：%2").arg(file, in.errorString()));
    if (in.size() > kMaxFileBytes)
        throw SwipeImportError(QStringLiteral("文件 %1 太大，不是刷卡记录").arg(file));
    // The whole file is parsed before any query, so a malformed file throws before the database is
    // touched.
    const QList<SwipeLine> lines = readSwipeFile(in.readAll());

    // Who each row means: a card serial (in use or reported lost) or a student number.
    QSet<int> students;
    db.forEachRow(kOp, QStringLiteral("select student_no from student"), {},
                  [&](const QSqlQuery &row) { students.insert(row.value(0).toInt()); });
    // Cards in use win over cards reported lost and issued again.
    QHash<QString, int> cards;
    // card_lost is read before card, and QHash::insert replaces the earlier value, so a serial
    // found in both maps to card's student. Keys are upper-cased, so serials match in either case.
    for (const char *table : {"card_lost", "card"})
        db.forEachRow(kOp,
                      QStringLiteral("select card_no,student_no from %1").arg(QLatin1String(table)),
                      {}, [&](const QSqlQuery &row) {
                          cards.insert(row.value(0).toString().toUpper(), row.value(1).toInt());
                      });

    static const QRegularExpression serialForm(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    // At most nine digits keeps toInt within int range.
    static const QRegularExpression numberForm(QStringLiteral("^[0-9]{1,9}$"));
    struct Resolved
    {
        int studentNo;
        QString cardNo;
    };
    QList<Resolved> resolved;
    for (const SwipeLine &line : lines) {
        const QString serial = line.who.toUpper();
        const bool isCard = serialForm.match(line.who).hasMatch() && cards.contains(serial);
        const bool isStudent =
                numberForm.match(line.who).hasMatch() && students.contains(line.who.toInt());
        // A value such as 12345678 fits both forms. It is refused only when it names two different
        // students; when both mean the same student it is taken as the card, keeping its serial.
        if (isCard && isStudent && cards.value(serial) != line.who.toInt())
            throw SwipeImportError(
                    rowText(line.row) +
                    QStringLiteral("“%1”既是学生编号，又是另一名学生的卡号").arg(line.who));
        if (isCard)
            resolved << Resolved{cards.value(serial), serial};
        else if (isStudent)
            resolved << Resolved{line.who.toInt(), QString()};
        else
            throw SwipeImportError(rowText(line.row) +
                                   QStringLiteral("没有编号或卡号为“%1”的学生").arg(line.who));
    }

    SwipeImportResult result;
    result.rows = int(lines.size());
    // Everything runs in one transaction, so a failed insert leaves no row of this file behind.
    db.transaction(kOp, [&] {
        QSqlQuery insert = db.prepare(kOp,
                                      QStringLiteral("insert into student_event(student_no,"
                                                     "event_date,event_time,gate,card_no) "
                                                     "values(?,?,?,?,?)"));
        // The times recorded per student and day, with what this file adds.
        QHash<QPair<int, QDate>, QSet<QTime>> recorded;
        for (int i = 0; i < lines.size(); ++i) {
            const SwipeLine &line = lines[i];
            const QPair<int, QDate> key{resolved[i].studentNo, line.date};
            // Stored times for a student and day are read once, at the first row for that pair;
            // later rows use and extend the cached set.
            if (!recorded.contains(key)) {
                QSet<QTime> &times = recorded[key];
                db.forEachRow(kOp,
                              QStringLiteral("select event_time from student_event where "
                                             "student_no=? and event_date=?"),
                              {key.first, key.second}, [&](const QSqlQuery &row) {
                                  times.insert(storedTime(row.value(0)));
                              });
            }
            QSet<QTime> &times = recorded[key];
            // Times compare exactly, so 08:15 in the file matches a stored 08:15:00 but not
            // 08:15:01. A time repeated within the file is skipped the second time.
            if (times.contains(line.time)) {
                ++result.skipped;
                continue;
            }
            times.insert(line.time);
            db.runPrepared(
                    kOp, insert,
                    {key.first, line.date, GateStore::timeText(line.time),
                     line.gate.isEmpty() ? QVariant() : QVariant(line.gate),
                     resolved[i].cardNo.isEmpty() ? QVariant() : QVariant(resolved[i].cardNo)});
            ++result.added;
        }
    });
    return result;
}
