// school-gen: fills the configured database (Config.ini of the program
// folder, GATEBOOK_HOME) with a generated school for trying and measuring.
#include "foundation/AppConfig.h"
#include "foundation/AppPaths.h"
#include "foundation/Database.h"
#include "tools/school-gen/SchoolGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    SchoolShape shape;
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Arguments are read as flag and value pairs. The value is checked before the flag, so an
    // unknown flag followed by a non-number is reported as needing a number. A trailing unpaired
    // flag is left to the odd-count check below.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        bool ok = false;
        const int value = args[i + 1].toInt(&ok);
        // Negative values are refused. Zero passes here, but the max below raises students and
        // years to at least 1, so "--years 0" generates one year.
        if (!ok || value < 0) {
            err << "school-gen: " << args[i] << " needs a number\n";
            return 2;
        }
        if (args[i] == QLatin1String("--students"))
            shape.students = std::max(value, 1);
        else if (args[i] == QLatin1String("--years"))
            shape.years = std::max(value, 1);
        else if (args[i] == QLatin1String("--seed"))
            shape.seed = unsigned(value);
        else {
            // An unknown flag prints usage and exits with 2, the code used for every argument
            // error.
            err << "用法：school-gen [--students N] [--years N] [--seed N]\n"
                   "  向程序目录（GATEBOOK_HOME）Config.ini 配置的空数据库写入一所学校的数据\n";
            return 2;
        }
    }
    if (args.size() % 2) {
        err << "用法：school-gen [--students N] [--years N] [--seed N]\n";
        return 2;
    }
    const QString folder = AppPaths::defaultProgramFolder();
    AppPaths::setProgramFolder(folder);
    try {
        const std::unique_ptr<Database> db = openConfiguredDatabase(loadAppConfig(folder), folder);
        // Any existing term row counts as a non-empty database. The tool then exits with 1 and
        // writes nothing.
        if (db->exists(QStringLiteral("生成学校数据"), QStringLiteral("select 1 from term"))) {
            err << "school-gen: 数据库中已有学期，只向空数据库写入\n";
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        const SchoolFacts facts = generateSchool(*db, shape, [&](const QString &line) {
            // Each progress line is prefixed with elapsed seconds to one decimal, e.g. 12345 ms
            // gives "12.3s".
            err << QString::number(clock.elapsed() / 1000.0, 'f', 1) << "s  " << line << '\n';
            err.flush();
        });
        err << "完成: " << facts.swipes << " 条刷卡记录, "
            << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " 秒\n";
        return 0;
    } catch (const DbError &error) {
        err << error.startupText() << '\n';
        return 1;
    }
}
