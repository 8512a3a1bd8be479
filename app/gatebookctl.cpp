// gatebookctl: the administrators' tool on the program's own code.
#include "attendance/AttendanceGrid.h"
#include "foundation/AppConfig.h"
#include "foundation/AppPaths.h"
#include "foundation/Database.h"
#include "foundation/DateText.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "gate/SwipeImport.h"
#include "records/ClassListExport.h"
#include "records/ClassStore.h"
#include "records/PersonStores.h"
#include "records/import/StudentImport.h"
#include "settings/TermStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage(QTextStream &where = err(), int code = 2)
{
    where << "用法：gatebookctl <命令>（或 --help、--version）\n"
             "  config                    "
             "显示生效的配置（ServerName、ComPort、ReaderNo）和将打开的数据库\n"
             "  init-db                   在配置的数据库上建立或升级数据库结构（不删除任何数据）\n"
             "  passwd NAME               从标准输入读取新密码，设置账户 NAME "
             "的密码（账户不存在时建立）\n"
             "  hash [--width 32] TEXT    显示 TEXT 的密码存储形式\n"
             "  export-class TERM CLASS [FILE]\n"
             "                            把学期 TERM 中班级 CLASS 的学生名单导出为 .xlsx 工作簿\n"
             "                            （不给 FILE 时写入程序目录的 excel/）\n"
             "  attendance-day TERM CLASS DATE\n"
             "                            以 CSV 输出学期 TERM 中班级 CLASS 在 "
             "DATE（yyyy-mm-dd）的考勤\n"
             "  attendance-student STUDENT_NO FROM TO\n"
             "                            以 CSV 输出学生 STUDENT_NO 从 FROM 到 TO 每天的考勤\n"
             "  import-students TERM CLASS FILE\n"
             "                            把 FILE（.xls、.xlsx、.ods 或 "
             ".csv）各工作表的学生导入学期 TERM\n"
             "                            的班级 CLASS；全部成功或全部不导入\n"
             "  import-swipes FILE        导入刷卡机自存的记录（CSV：标题行，然后每行 "
             "学生编号或卡号,\n"
             "                            yyyy-mm-dd,hh:mm[:ss][,门]）；全部成功或全部不导入，\n"
             "                            已有的刷卡不重复记录\n"
             "程序目录：GATEBOOK_HOME，或程序所在目录（可写时），或用户数据目录。\n";
    where.flush();
    return code;
}

int version()
{
    out() << "gatebookctl " << GATEBOOK_VERSION << '\n';
    return 0;
}

QString programFolder()
{
    const QString folder = AppPaths::defaultProgramFolder();
    AppPaths::setProgramFolder(folder);
    return folder;
}

int fail(const DbError &error)
{
    err() << error.startupText() << '\n';
    err().flush();
    return 1;
}

int commandConfig()
{
    const QString folder = programFolder();
    const AppConfig config = loadAppConfig(folder);
    out() << "ProgramFolder=" << folder << '\n'
          << "ServerName=" << config.serverName << '\n'
          << "ComPort=" << config.comPort << '\n'
          << "ReaderNo=" << config.readerNo << '\n';
    if (!config.serialDevice.isEmpty())
        out() << "SerialDevice=" << config.serialDevice << '\n';
    out() << "Database=" << config.dbSettings(folder).describe() << '\n';
    for (const QString &warning : config.warnings)
        err() << "警告：" << warning << '\n';
    return 0;
}

int commandInitDb()
{
    const QString folder = programFolder();
    const DbSettings settings = loadAppConfig(folder).dbSettings(folder);
    try {
        Database db(settings);
        try {
            db.open();
        } catch (const DbError &error) {
            if (error.kind() != DbError::Kind::NoDatabase)
                throw;
            if (Database::createServerDatabase(settings))
                out() << "已创建数据库 " << settings.dbName << '\n';
            db.open();
        }
        const int before = db.ensureSchema();
        const int now = Database::latestSchemaVersion();
        if (before == 0)
            out() << "已建立数据库结构（版本 " << now
                  << "），内置账户 warden 的初始密码为 warden\n";
        else if (before < now)
            out() << "已将数据库结构从版本 " << before << " 升级到 " << now << '\n';
        else
            out() << "数据库结构已是最新（版本 " << now << "）\n";
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandPasswd(const QString &rawName)
{
    const QString name = rawName.trimmed();
    if (name.isEmpty()) {
        err() << "用户名不能为空!\n";
        return 2;
    }
    std::string line;
    std::getline(std::cin, line);
    // Only UTF-8: bytes in another code page would become "?"s and set a
    // password nobody can type.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString password =
            QString(utf8.decode(QByteArrayView(line.data(), qsizetype(line.size())))).trimmed();
    if (utf8.hasError()) {
        err() << "标准输入不是 UTF-8 文本，密码没有修改。\n";
        return 2;
    }
    if (password.isEmpty()) {
        err() << "请输入密码!\n";
        return 2;
    }
    const QString refused = passwordCharacterProblem(password);
    if (!refused.isEmpty()) {
        err() << refused << '\n';
        return 2;
    }
    const QString folder = programFolder();
    try {
        const std::unique_ptr<Database> db = openConfiguredDatabase(loadAppConfig(folder), folder);
        UserStore(*db).setPassword(name, MD5(password, 16));
        out() << "密码修改成功!\n";
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

// A refusal: MESSAGE on standard error, exit code 1.
int refuse(const QString &message)
{
    err() << message << '\n';
    return 1;
}

std::optional<Term> termNamed(Database &db, const QString &name)
{
    for (const Term &term : TermStore(db).newestFirst()) {
        if (term.name == name)
            return term;
    }
    return std::nullopt;
}

std::optional<ClassRow> classNamed(Database &db, const Term &term, const QString &name)
{
    for (const ClassRow &row : ClassStore(db).ofTerm(term.id)) {
        if (row.name == name)
            return row;
    }
    return std::nullopt;
}

QString noTermText(const QString &termName)
{
    return QStringLiteral("没有学期“%1”").arg(termName);
}

QString noClassText(const QString &termName, const QString &className)
{
    return QStringLiteral("学期“%1”中没有班级“%2”").arg(termName, className);
}

int commandExportClass(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3)
        return usage();
    const QString termName = args.at(0).trimmed();
    const QString className = args.at(1).trimmed();
    const QString file = args.size() == 3 ? QFileInfo(args.at(2)).absoluteFilePath() : QString();
    const QString folder = programFolder();
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("excel")));
    try {
        const std::unique_ptr<Database> dbHandle =
                openConfiguredDatabase(loadAppConfig(folder), folder);
        Database &db = *dbHandle;
        const std::optional<Term> term = termNamed(db, termName);
        if (!term)
            return refuse(noTermText(termName));
        const std::optional<ClassRow> found = classNamed(db, *term, className);
        if (!found)
            return refuse(noClassText(termName, className));
        QList<QStringList> rows;
        for (const StudentRecord &s : StudentStore(db).ofClass(found->id))
            rows << studentGridRow(s, found->name);
        QString error, notice;
        const QString path = writeClassListWorkbook(found->name, studentGridHeader(), rows, file,
                                                    &error, &notice);
        if (path.isEmpty()) {
            err() << "导出失败：" << error << '\n';
            return 1;
        }
        if (!notice.isEmpty())
            err() << notice << '\n';
        out() << path << '\n';
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

// One CSV line: a field holding a comma, a quote or a line break is quoted,
// its quotes doubled. A field that a spreadsheet would take for a formula
// (=, +, -, @, tab or CR first) gets a leading apostrophe, so a name such as
// =HYPERLINK(...) stays text, as it does in the exported workbooks.
QString csvLine(const QStringList &fields)
{
    QStringList out;
    for (QString f : fields) {
        static const QString formulaStarts = QStringLiteral("=+-@\t\r");
        if (!f.isEmpty() && formulaStarts.contains(f.front()))
            f.prepend(QLatin1Char('\''));
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
            f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r'))) {
            f.replace(QLatin1String("\""), QLatin1String("\"\""));
            f = QLatin1Char('"') + f + QLatin1Char('"');
        }
        out << f;
    }
    return out.join(QLatin1Char(',')) + QLatin1Char('\n');
}

std::optional<QDate> isoDateArgument(const QString &text)
{
    const QDate day = isoDay(text);
    if (!day.isValid()) {
        err() << "日期“" << text << "”应写作 yyyy-mm-dd\n";
        return std::nullopt;
    }
    return day;
}

int commandAttendanceDay(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const QString termName = args.at(0).trimmed();
    const QString className = args.at(1).trimmed();
    const std::optional<QDate> day = isoDateArgument(args.at(2));
    if (!day)
        return 2;
    const QString folder = programFolder();
    try {
        const std::unique_ptr<Database> dbHandle =
                openConfiguredDatabase(loadAppConfig(folder), folder);
        Database &db = *dbHandle;
        const std::optional<Term> term = termNamed(db, termName);
        if (!term)
            return refuse(noTermText(termName));
        AttendanceStore store(db);
        const std::optional<SlotChoice> choice = store.slotsOfTerm(term->id);
        if (!choice)
            return refuse(AttendanceText::noSlots());
        const std::optional<ClassRow> found = classNamed(db, *term, className);
        if (!found)
            return refuse(noClassText(termName, className));
        if (!dayInTerm(*day, *term))
            return refuse(AttendanceText::dayOutsideTerm());
        const int slotCount = choice->indexes.size();
        const ClassDay result = store.classDay(found->id, *day, slotCount);
        out() << csvLine(dayGridHeader(*choice));
        for (const StudentDay &student : result.students)
            out() << csvLine(dayGridRow(student, slotCount));
        err() << AttendanceText::classSummary(result.students.size(), result.absent) << '\n';
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandAttendanceStudent(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    bool isNumber = false;
    const int studentNo = args.at(0).trimmed().toInt(&isNumber);
    if (!isNumber)
        return refuse(QStringLiteral("学生编号“%1”应为数字").arg(args.at(0)));
    const std::optional<QDate> first = isoDateArgument(args.at(1));
    const std::optional<QDate> last = isoDateArgument(args.at(2));
    if (!first || !last)
        return 2;
    const QString folder = programFolder();
    try {
        const std::unique_ptr<Database> dbHandle =
                openConfiguredDatabase(loadAppConfig(folder), folder);
        Database &db = *dbHandle;
        const std::optional<int> termId = TermStore(db).currentTermId();
        AttendanceStore store(db);
        const std::optional<SlotChoice> choice = termId ? store.slotsOfTerm(*termId) : std::nullopt;
        if (!choice)
            return refuse(AttendanceText::noSlots());
        if (*first > *last)
            return refuse(AttendanceText::badRange());
        const std::optional<StudentRecord> student = StudentStore(db).byNumber(studentNo);
        if (!student)
            return refuse(QStringLiteral("没有编号为%1的学生").arg(studentNo));
        const int slotCount = choice->indexes.size();
        const QList<DayCells> days = store.studentDays(studentNo, *first, *last, slotCount);
        out() << csvLine(monthGridHeader(*choice));
        for (const DayCells &d : days)
            out() << csvLine(
                    monthGridRow(d.day.toString(Qt::ISODate), student->name, d, slotCount));
        err() << AttendanceText::rangeSummary(days.size(), daysWithoutSwipe(days)) << '\n';
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandImportStudents(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const QString file = QFileInfo(args.at(2)).absoluteFilePath();
    const QString folder = programFolder();
    try {
        const std::unique_ptr<Database> db = openConfiguredDatabase(loadAppConfig(folder), folder);
        const QString termName = args.at(0).trimmed();
        const QString className = args.at(1).trimmed();
        const std::optional<Term> term = termNamed(*db, termName);
        if (!term)
            return refuse(noTermText(termName));
        const std::optional<ClassRow> found = classNamed(*db, *term, className);
        if (!found)
            return refuse(noClassText(termName, className));
        const StudentImportPlan plan = planStudentImport(file, QString::number(found->id));
        storeStudentImport(*db, plan);
        for (const ImportSheet &sheet : plan.sheets)
            out() << "工作表“" << sheet.name << "”：" << sheet.students << " 名学生\n";
        out() << "导入完成！共 " << plan.students.size() << " 名学生，班级“" << found->name
              << "”\n";
        return 0;
    } catch (const ImportError &error) {
        err() << error.message() << '\n';
        return 1;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandImportSwipes(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const QString file = QFileInfo(args.at(0)).absoluteFilePath();
    const QString folder = programFolder();
    try {
        const std::unique_ptr<Database> db = openConfiguredDatabase(loadAppConfig(folder), folder);
        const SwipeImportResult result = importSwipes(*db, file);
        out() << "导入完成：共 " << result.rows << " 条刷卡记录，新增 " << result.added
              << " 条，已有 " << result.skipped << " 条\n";
        return 0;
    } catch (const SwipeImportError &error) {
        err() << error.message() << '\n';
        return 1;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandHash(const QStringList &args)
{
    int width = 16;
    QStringList rest = args;
    if (rest.size() >= 2 && rest.first() == QLatin1String("--width")) {
        bool ok = false;
        width = rest.at(1).toInt(&ok);
        if (!ok)
            return usage();
        rest = rest.mid(2);
    }
    if (rest.size() != 1)
        return usage();
    out() << MD5(rest.first(), width) << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gatebook"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    int code = 2;
    try {
        if (command == QLatin1String("--help") || command == QLatin1String("-h"))
            code = usage(out(), 0);
        else if (command == QLatin1String("--version"))
            code = version();
        else if (command == QLatin1String("config") && args.size() == 1)
            code = commandConfig();
        else if (command == QLatin1String("init-db") && args.size() == 1)
            code = commandInitDb();
        else if (command == QLatin1String("passwd") && args.size() == 2)
            code = commandPasswd(args.at(1));
        else if (command == QLatin1String("export-class"))
            code = commandExportClass(args.mid(1));
        else if (command == QLatin1String("attendance-day"))
            code = commandAttendanceDay(args.mid(1));
        else if (command == QLatin1String("attendance-student"))
            code = commandAttendanceStudent(args.mid(1));
        else if (command == QLatin1String("import-students"))
            code = commandImportStudents(args.mid(1));
        else if (command == QLatin1String("import-swipes"))
            code = commandImportSwipes(args.mid(1));
        else if (command == QLatin1String("hash"))
            code = commandHash(args.mid(1));
        else
            code = usage();
    } catch (const ConfigError &error) {
        err() << error.message() << '\n';
        code = 1;
    }
    out().flush();
    err().flush();
    return code;
}
