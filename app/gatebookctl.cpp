// gatebookctl: the administrators' tool on the program's own code.
#include "AppConfig.h"
#include "AppPaths.h"
#include "ClassListExport.h"
#include "ClassStore.h"
#include "PersonStores.h"
#include "TermStore.h"
#include "Database.h"
#include "F_Md5.h"
#include "UserStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

int usage()
{
    err() << "用法：gatebookctl <命令>\n"
             "  config                    "
             "显示生效的配置（ServerName、ComPort、ReaderNo）和将打开的数据库\n"
             "  init-db                   在配置的数据库上建立或升级数据库结构（不删除任何数据）\n"
             "  passwd NAME               从标准输入读取新密码，设置账户 NAME "
             "的密码（账户不存在时建立）\n"
             "  hash [--width 32] TEXT    显示 TEXT 的密码存储形式\n"
             "  export-class TERM CLASS [FILE]\n"
             "                            把学期 TERM 中班级 CLASS 的学生名单导出为 .xlsx 工作簿\n"
             "                            （不给 FILE 时写入程序目录的 excel/）\n"
             "程序目录：GATEBOOK_HOME，或程序所在目录（可写时），或用户数据目录。\n";
    err().flush();
    return 2;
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
            Database::createServerDatabase(settings);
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
    const QString password = QString::fromUtf8(line.c_str()).trimmed();
    if (password.isEmpty()) {
        err() << "请输入密码!\n";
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
        std::optional<int> termId;
        for (const Term &term : TermStore(db).newestFirst()) {
            if (term.name == termName)
                termId = term.id;
        }
        if (!termId) {
            err() << "没有学期“" << termName << "”\n";
            return 1;
        }
        std::optional<ClassRow> found;
        for (const ClassRow &row : ClassStore(db).ofTerm(*termId)) {
            if (row.name == className)
                found = row;
        }
        if (!found) {
            err() << "学期“" << termName << "”中没有班级“" << className << "”\n";
            return 1;
        }
        QList<QStringList> rows;
        for (const StudentRecord &s : StudentStore(db).ofClass(found->id))
            rows << studentGridRow(s, found->name);
        QString error;
        const QString path =
                writeClassListWorkbook(found->name, studentGridHeader(), rows, file, &error);
        if (path.isEmpty()) {
            err() << "导出失败：" << error << '\n';
            return 1;
        }
        out() << path << '\n';
        return 0;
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
    if (command == QLatin1String("config") && args.size() == 1)
        code = commandConfig();
    else if (command == QLatin1String("init-db") && args.size() == 1)
        code = commandInitDb();
    else if (command == QLatin1String("passwd") && args.size() == 2)
        code = commandPasswd(args.at(1));
    else if (command == QLatin1String("export-class"))
        code = commandExportClass(args.mid(1));
    else if (command == QLatin1String("hash"))
        code = commandHash(args.mid(1));
    else
        code = usage();
    out().flush();
    err().flush();
    return code;
}
