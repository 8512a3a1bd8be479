// gatebookctl: the administrators' tool on the program's own code.
#include "attendance/AttendanceGrid.h"
#include "foundation/AppConfig.h"
#include "foundation/AppPaths.h"
#include "foundation/Backup.h"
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

// A function-local static stream made on first use and shared by every command. It buffers
// separately from err(), and main flushes both before it returns.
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

// The usage text on WHERE; returns CODE.
int usage(QTextStream &where = err(), int code = 2);

int version()
{
    out() << "gatebookctl " << GATEBOOK_VERSION << '\n';
    return 0;
}

// Resolves the default program folder and registers it with AppPaths, so the folder that
// Config.ini is read from is also the one later path lookups use.
QString programFolder()
{
    const QString folder = AppPaths::defaultProgramFolder();
    AppPaths::setProgramFolder(folder);
    return folder;
}

// Writes the error's startup text and flushes standard error at once, then returns exit code 1;
// backup, restore and main all report DbError through it.
int fail(const DbError &error)
{
    err() << error.startupText() << '\n';
    err().flush();
    return 1;
}

// A command that cannot go on: its message on standard error, exit code 1.
struct Refusal
{
    // Thrown by School and by the commands, caught only in main, which prints it and exits with 1;
    // it is kept apart from usage errors, which exit with 2.
    QString message;
};

// The school's database that Config.ini names, opened for one command, and
// the term and class a command names: a name that is not there is refused
// here, in the same words for every command. Throws DbError and ConfigError.
class School
{
public:
    // Loads Config.ini from FOLDER and opens the configured database at construction, so
    // ConfigError or DbError surfaces before any command work. The default argument calls
    // programFolder() on each construction.
    explicit School(const QString &folder = programFolder())
        : m_db(openConfiguredDatabase(loadAppConfig(folder), folder))
    { }

    // The database owned by m_db; references to it are valid only while this School lives.
    Database &db() { return *m_db; }

    // Scans all terms in newest-first order and returns the first exact name match, so with two
    // terms of the same name the newest one is used; no match throws Refusal.
    Term term(const QString &name)
    {
        for (const Term &term : TermStore(*m_db).newestFirst()) {
            if (term.name == name)
                return term;
        }
        throw Refusal{QStringLiteral("没有学期“%1”").arg(name)};
    }

    // Searches only the classes of TERM, by exact name; the refusal names both the term and the
    // class.
    ClassRow classOf(const Term &term, const QString &name)
    {
        for (const ClassRow &row : ClassStore(*m_db).ofTerm(term.id)) {
            if (row.name == name)
                return row;
        }
        throw Refusal{QStringLiteral("学期“%1”中没有班级“%2”").arg(term.name, name)};
    }

    // The class named by the arguments TERM CLASS at ARGS.
    ClassRow classOf(const QStringList &args)
    {
        // Reads ARGS at 0 and 1, trimmed; export-class and import-students take at least 2
        // arguments, which run() checks before the handler starts.
        return classOf(term(args.at(0).trimmed()), args.at(1).trimmed());
    }

private:
    std::unique_ptr<Database> m_db;
};

// Key=value lines go to standard output and warnings to standard error, so the output can be
// parsed; SerialDevice is printed only when it is set.
int commandConfig(const QStringList &)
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

int commandInitDb(const QStringList &)
{
    const QString folder = programFolder();
    const DbSettings settings = loadAppConfig(folder).dbSettings(folder);
    Database db(settings);
    try {
        db.open();
    } catch (const DbError &error) {
        // Only a missing database is handled here: creation is tried and the open repeated, and a
        // second failure propagates to main. Every other DbError is rethrown at once.
        if (error.kind() != DbError::Kind::NoDatabase)
            throw;
        if (Database::createServerDatabase(settings))
            out() << "已创建数据库 " << settings.dbName << '\n';
        db.open();
    }
    // ensureSchema returns the version found before it ran, so 0 means the structure was just
    // created and a value below the latest means it was upgraded.
    const int before = db.ensureSchema();
    const int now = Database::latestSchemaVersion();
    if (before == 0)
        out() << "已建立数据库结构（版本 " << now << "），内置账户 warden 的初始密码为 warden\n";
    else if (before < now)
        out() << "已将数据库结构从版本 " << before << " 升级到 " << now << '\n';
    else
        out() << "数据库结构已是最新（版本 " << now << "）\n";
    return 0;
}

int commandPasswd(const QStringList &args)
{
    const QString name = args.at(0).trimmed();
    if (name.isEmpty()) {
        err() << "用户名不能为空!\n";
        return 2;
    }
    std::string line;
    // Only the first line of standard input is read; an empty input leaves the line empty and ends
    // in the empty-password message with exit code 2.
    std::getline(std::cin, line);
    // Only UTF-8: bytes in another code page would become "?"s and set a
    // password nobody can type.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Trimmed, so a password never starts or ends with whitespace, and a trailing CR from a CRLF
    // line is dropped.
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
    // The database is opened only after every input check has passed, so rejected input never
    // connects to it.
    School school;
    // Stored as MD5 with width 16, the same form the hash command prints by default.
    UserStore(school.db()).setPassword(name, MD5(password, 16));
    out() << "密码修改成功!\n";
    return 0;
}

int commandExportClass(const QStringList &args)
{
    // FILE is made absolute before anything else; without it the path stays empty and the workbook
    // writer picks the place, under excel/, which is created first.
    const QString file = args.size() == 3 ? QFileInfo(args.at(2)).absoluteFilePath() : QString();
    const QString folder = programFolder();
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("excel")));
    School school(folder);
    const ClassRow found = school.classOf(args);
    QList<QStringList> rows;
    for (const StudentRecord &s : StudentStore(school.db()).ofClass(found.id))
        rows << studentGridRow(s, found.name);
    QString error, notice;
    const QString path =
            writeClassListWorkbook(found.name, studentGridHeader(), rows, file, &error, &notice);
    // An empty path means failure, with ERROR set; NOTICE is a non-fatal message sent to standard
    // error, while the path alone goes to standard output.
    if (path.isEmpty()) {
        err() << "导出失败：" << error << '\n';
        return 1;
    }
    if (!notice.isEmpty())
        err() << notice << '\n';
    out() << path << '\n';
    return 0;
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
        // The apostrophe is added before quoting is decided. Examples: "-5" becomes '-5; a,b
        // becomes "a,b"; =x,y becomes "'=x,y".
        if (!f.isEmpty() && formulaStarts.contains(f.front()))
            f.prepend(QLatin1Char('\''));
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
            f.contains(QLatin1Char('\n')) || f.contains(QLatin1Char('\r'))) {
            f.replace(QLatin1String("\""), QLatin1String("\"\""));
            f = QLatin1Char('"') + f + QLatin1Char('"');
        }
        out << f;
    }
    // Each line ends with a newline; an empty field list gives just "\n".
    return out.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// Prints its own message and returns nullopt, and the callers then return 2, treating a malformed
// date as a usage error.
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
    // The date format is checked before the database is opened; after that each refusal (term,
    // slots, class, day outside the term) exits with 1, in that order.
    const std::optional<QDate> day = isoDateArgument(args.at(2));
    if (!day)
        return 2;
    School school;
    const Term term = school.term(args.at(0).trimmed());
    AttendanceStore store(school.db());
    const std::optional<SlotChoice> choice = store.slotsOfTerm(term.id);
    if (!choice)
        throw Refusal{AttendanceText::noSlots()};
    const ClassRow found = school.classOf(term, args.at(1).trimmed());
    if (!dayInTerm(*day, term))
        throw Refusal{AttendanceText::dayOutsideTerm()};
    // Each student's cells are capped at this many times, and the rows are padded to the same
    // width, so every CSV row matches the header.
    const int slotCount = choice->indexes.size();
    const ClassDay result = store.classDay(found.id, *day, slotCount);
    out() << csvLine(dayGridHeader(*choice));
    for (const StudentDay &student : result.students)
        out() << csvLine(dayGridRow(student, slotCount));
    // The summary goes to standard error so that standard output stays pure CSV.
    err() << AttendanceText::classSummary(result.students.size(), result.absent) << '\n';
    return 0;
}

int commandAttendanceStudent(const QStringList &args)
{
    bool isNumber = false;
    // A non-numeric student number is a Refusal with exit code 1, while a malformed date exits
    // with 2.
    const int studentNo = args.at(0).trimmed().toInt(&isNumber);
    if (!isNumber)
        throw Refusal{QStringLiteral("学生编号“%1”应为数字").arg(args.at(0))};
    const std::optional<QDate> first = isoDateArgument(args.at(1));
    const std::optional<QDate> last = isoDateArgument(args.at(2));
    if (!first || !last)
        return 2;
    School school;
    // The slots come from the current term, whatever dates the range covers; with no current term
    // the command is refused as having no slots.
    const std::optional<int> termId = TermStore(school.db()).currentTermId();
    AttendanceStore store(school.db());
    const std::optional<SlotChoice> choice = termId ? store.slotsOfTerm(*termId) : std::nullopt;
    if (!choice)
        throw Refusal{AttendanceText::noSlots()};
    // FROM after TO is refused; equal dates give a single row.
    if (*first > *last)
        throw Refusal{AttendanceText::badRange()};
    const std::optional<StudentRecord> student = StudentStore(school.db()).byNumber(studentNo);
    if (!student)
        throw Refusal{QStringLiteral("没有编号为%1的学生").arg(studentNo)};
    const int slotCount = choice->indexes.size();
    // One entry for each day of the range, days without any swipe included, and that is what
    // daysWithoutSwipe counts.
    const QList<DayCells> days = store.studentDays(studentNo, *first, *last, slotCount);
    out() << csvLine(monthGridHeader(*choice));
    for (const DayCells &d : days)
        out() << csvLine(monthGridRow(d.day.toString(Qt::ISODate), student->name, d, slotCount));
    err() << AttendanceText::rangeSummary(days.size(), daysWithoutSwipe(days)) << '\n';
    return 0;
}

int commandImportStudents(const QStringList &args)
{
    const QString file = QFileInfo(args.at(2)).absoluteFilePath();
    School school;
    const ClassRow found = school.classOf(args);
    // The plan is built from the whole file, with the class id as text, before storeStudentImport
    // writes anything; ImportError from either step reaches main and exits with 1.
    const StudentImportPlan plan = planStudentImport(file, QString::number(found.id));
    storeStudentImport(school.db(), plan);
    for (const ImportSheet &sheet : plan.sheets)
        out() << "工作表“" << sheet.name << "”：" << sheet.students << " 名学生\n";
    out() << "导入完成！共 " << plan.students.size() << " 名学生，班级“" << found.name << "”\n";
    return 0;
}

int commandImportSwipes(const QStringList &args)
{
    const QString file = QFileInfo(args.at(0)).absoluteFilePath();
    School school;
    try {
        const SwipeImportResult result = importSwipes(school.db(), file);
        out() << "导入完成：共 " << result.rows << " 条刷卡记录，新增 " << result.added
              << " 条，已有 " << result.skipped << " 条\n";
        return 0;
    } catch (const SwipeImportError &error) {
        // Turned into a Refusal so main reports it like the other refusals; other exceptions pass
        // through unchanged.
        throw Refusal{error.message()};
    }
}

int commandBackup(const QStringList &args)
{
    const QString folder = programFolder();
    const DbSettings settings = loadAppConfig(folder).dbSettings(folder);
    const QDateTime now = QDateTime::currentDateTime();
    try {
        // Only the single argument "--daily" selects the daily backup; any other single argument
        // is taken as a file path.
        if (args == QStringList{QStringLiteral("--daily")}) {
            const DailyBackup daily = dailyBackup(folder, settings, now);
            // An empty result means today's backup is already there: a note goes to standard error
            // and the exit code stays 0.
            if (daily.written.isEmpty())
                err() << "今天已有自动备份，没有再写。\n";
            else
                out() << daily.written << '\n';
            return 0;
        }
        // The default file name depends on the database backend and the current time.
        const QString target = args.isEmpty() ? defaultBackupPath(folder, settings.backend, now)
                                              : QFileInfo(args.first()).absoluteFilePath();
        out() << backupDatabase(settings, target) << '\n';
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandRestore(const QStringList &args)
{
    const QString file = args.first();
    const QString folder = programFolder();
    const DbSettings settings = loadAppConfig(folder).dbSettings(folder);
    try {
        const RestoreResult result =
                restoreDatabase(folder, settings, file, QDateTime::currentDateTime());
        out() << "已从 " << QFileInfo(file).absoluteFilePath() << " 恢复数据库（版本 "
              << result.version << "）\n";
        // The upgrade line appears only when the file's schema version was older than the version
        // after the restore.
        if (result.fileVersion < result.version)
            out() << "已将数据库结构从版本 " << result.fileVersion << " 升级到 " << result.version
                  << '\n';
        if (!result.keptAs.isEmpty())
            out() << "原数据库保留为 " << result.keptAs << '\n';
        return 0;
    } catch (const DbError &error) {
        return fail(error);
    }
}

int commandHash(const QStringList &args)
{
    int width = 16;
    QStringList rest = args;
    // "--width" is recognised only as the first argument and needs a value. "hash --width 32 x"
    // hashes x at width 32, "hash --width abc x" and "hash a b" print the usage, and the table
    // allows 1 to 3 arguments.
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

// One command of the tool: its name, its arguments as the usage shows them,
// its help lines, how many arguments it takes, and what runs it. The usage
// text is made from this table, and main() dispatches through it.
struct Command
{
    const char *name;
    const char *arguments;
    const char *help; // lines separated by '\n'
    // Counts exclude the command name; run() checks them before calling, so a handler may index up
    // to minArguments-1 without checks.
    int minArguments, maxArguments;
    // Returns the process exit code.
    int (*run)(const QStringList &arguments);
};

// Listed in the order the usage shows them; run() picks the first entry whose name matches
// exactly.
const Command kCommands[] = {
        {"config", "", "显示生效的配置（ServerName、ComPort、ReaderNo）和将打开的数据库", 0, 0,
         commandConfig},
        {"init-db", "", "在配置的数据库上建立或升级数据库结构（不删除任何数据）", 0, 0,
         commandInitDb},
        {"passwd", "NAME", "从标准输入读取新密码，设置账户 NAME 的密码（账户不存在时建立）", 1, 1,
         commandPasswd},
        {"hash", "[--width 32] TEXT", "显示 TEXT 的密码存储形式", 1, 3, commandHash},
        {"export-class", "TERM CLASS [FILE]",
         "把学期 TERM 中班级 CLASS 的学生名单导出为 .xlsx 工作簿\n"
         "（不给 FILE 时写入程序目录的 excel/）",
         2, 3, commandExportClass},
        {"attendance-day", "TERM CLASS DATE",
         "以 CSV 输出学期 TERM 中班级 CLASS 在 DATE（yyyy-mm-dd）的考勤", 3, 3,
         commandAttendanceDay},
        {"attendance-student", "STUDENT_NO FROM TO",
         "以 CSV 输出学生 STUDENT_NO 从 FROM 到 TO 每天的考勤", 3, 3, commandAttendanceStudent},
        {"import-students", "TERM CLASS FILE",
         "把 FILE（.xls、.xlsx、.ods 或 .csv）各工作表的学生导入学期 TERM\n"
         "的班级 CLASS；全部成功或全部不导入",
         3, 3, commandImportStudents},
        {"import-swipes", "FILE",
         "导入刷卡机自存的记录（CSV：标题行，然后每行 学生编号或卡号,\n"
         "yyyy-mm-dd,hh:mm[:ss][,门]）；全部成功或全部不导入，已有的刷卡不重复记录",
         1, 1, commandImportSwipes},
        {"backup", "[FILE | --daily]",
         "在使用中备份整个数据库（不给 FILE 时写入程序目录的 backup/）；\n"
         "--daily：当天还没有时写入 backup/daily/，只留最近 14 份",
         0, 1, commandBackup},
        {"restore", "FILE", "检查 FILE 后用它替换数据库，原数据库保留在旁边", 1, 1, commandRestore},
};

int usage(QTextStream &where, int code)
{
    // Help starts in this column, under a command line too long to share it.
    constexpr int kHelpColumn = 28;
    const QString indent(kHelpColumn, QLatin1Char(' '));
    where << "用法：gatebookctl <命令>（或 --help、--version）\n";
    for (const Command &command : kCommands) {
        QString line = QStringLiteral("  ") + QLatin1String(command.name);
        if (*command.arguments)
            line += QLatin1Char(' ') + QLatin1String(command.arguments);
        // Example: "  config" is 8 characters and is padded to 28. "  attendance-student
        // STUDENT_NO FROM TO" is 39, so its help starts on the next line after 28 spaces.
        line = line.size() < kHelpColumn ? line.leftJustified(kHelpColumn)
                                         : line + QLatin1Char('\n') + indent;
        // Help lines after the first are joined with a newline plus the indent, so every line of a
        // command's help starts in the same column.
        const QStringList help = QString::fromUtf8(command.help).split(QLatin1Char('\n'));
        where << line << help.join(QLatin1Char('\n') + indent) << '\n';
    }
    where << "程序目录：GATEBOOK_HOME，或程序所在目录（可写时），或用户数据目录。\n";
    where.flush();
    return code;
}

int run(const QStringList &args)
{
    // No arguments, an unknown command or a wrong argument count print the usage on standard error
    // with code 2; --help prints it on standard output with 0.
    if (args.isEmpty())
        return usage();
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h"))
        return usage(out(), 0);
    if (name == QLatin1String("--version"))
        return version();
    for (const Command &command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        const int given = args.size() - 1;
        if (given < command.minArguments || given > command.maxArguments)
            return usage();
        return command.run(args.mid(1));
    }
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gatebook"));
    // Starts at 2 and is replaced by the command's code. ConfigError, ImportError and Refusal
    // print their message and give 1, and DbError goes through fail(), which also gives 1.
    int code = 2;
    try {
        code = run(QCoreApplication::arguments().mid(1));
    } catch (const ConfigError &error) {
        err() << error.message() << '\n';
        code = 1;
    } catch (const DbError &error) {
        code = fail(error);
    } catch (const ImportError &error) {
        err() << error.message() << '\n';
        code = 1;
    } catch (const Refusal &refusal) {
        err() << refusal.message << '\n';
        code = 1;
    }
    // Both static streams are flushed explicitly, so all output is written before the exit code is
    // returned.
    out().flush();
    err().flush();
    return code;
}
