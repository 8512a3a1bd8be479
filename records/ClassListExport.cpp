/*
 * Builds the class-roster grid and writes it as a workbook. studentGridRow turns one student's
 * values into texts, formatting dates with shortDateText. writeClassListWorkbook prefixes every
 * cell, header included, with an apostrophe and writes the table through buildExcel. It returns
 * the saved path, or an empty string together with the writer's error.
 */
#include "records/ClassListExport.h"

#include "foundation/DateText.h"
#include "records/PersonStores.h"
#include "reports/buildExcel.h"

namespace {

// Each value gets a leading apostrophe. For example, "007" becomes "'007".
QStringList keptAsText(const QStringList &values)
{
    QStringList marked;
    for (const QString &v : values)
        marked << QStringLiteral("'") + v;
    return marked;
}

} // namespace

QStringList studentGridHeader()
{
    return {QStringLiteral("学生编号"), QStringLiteral("学生姓名"), QStringLiteral("性别"),
            QStringLiteral("所在班级"), QStringLiteral("入校时间"), QStringLiteral("家庭地址")};
}

QVariantList studentGridValues(const StudentRecord &s, const QString &className)
{
    return {s.number, s.name, s.sex, className, s.entered, s.address};
}

QStringList studentGridRow(const StudentRecord &s, const QString &className)
{
    QStringList texts;
    // Only a QDate value gets the short date form. Every other value uses QVariant's own toString.
    for (const QVariant &value : studentGridValues(s, className))
        texts << (value.typeId() == QMetaType::QDate ? shortDateText(value.toDate())
                                                     : value.toString());
    return texts;
}

QString writeClassListWorkbook(const QString &className, const QStringList &header,
                               const QList<QStringList> &rows, const QString &filePath,
                               QString *error, QString *notice)
{
    QList<QStringList> table;
    table << keptAsText(header);
    for (const QStringList &row : rows)
        table << keptAsText(row);

    buildExcel writer;
    writer.initClass();
    writer.setSheetTitle(className + QStringLiteral("档案"));
    writer.setSheetName(QStringLiteral("班级档案"));
    // The count is rows.size(), so the header row is not included.
    writer.setSheetNote(QStringLiteral("学生人数:") + QString::number(rows.size()));
    writer.WriteExcel(table);
    // An empty filePath makes destoryClass(true) choose the path, while any other path is passed
    // to saveAs. In both cases an empty result means failure.
    const QString path = filePath.isEmpty() ? writer.destoryClass(true) : writer.saveAs(filePath);
    if (path.isEmpty() && error)
        *error = writer.errorString();
    if (notice)
        *notice = writer.notices().join(QLatin1Char('\n'));
    return path;
}
