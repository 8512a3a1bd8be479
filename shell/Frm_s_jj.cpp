/*
 * Builds the fixed introduction page. introductionText joins a lead sentence and two headed
 * sections into one plain text, and the constructor shows that text in a read-only text browser
 * inside a captioned group box. Nothing is read from files or the database.
 */
#include "shell/Frm_s_jj.h"

#include <QGroupBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

QString Frm_s_jj::introductionText()
{
    QString text =
            QStringLiteral("本系统是为中小学量身定制的Gatebook门禁管理系统，系统采用分布式的架构，"
                           "由一个服务端和若干个客户端组成(客户端可根据实际需要扩展)");

    // Each section adds a blank line (two CR LF) before its heading and a CR LF before each of its
    // lines, so the text never ends in a line break; e.g. the first call appends "\r\n\r\n系统主要功能:"
    // and then "\r\n一、…" for each of its seven lines.
    const auto addSection = [&](const QString &heading, const QStringList &lines) {
        text += kCrLf + kCrLf + heading;
        for (const QString &line : lines)
            text += kCrLf + line;
    };
    addSection(QStringLiteral("系统主要功能:"),
               {
                       QStringLiteral("一、自动记录学生的进、离校时间"),
                       QStringLiteral("二、自动统计学生的考勤信息"),
                       QStringLiteral("三、支持学生档案的批量导入和档案的导出(execl)"),
                       QStringLiteral("四、支持生成考勤信息报表"),
                       QStringLiteral("五、自动统计学校师生人数，生成柱状图"),
                       QStringLiteral("六、考勤的时间可动态的设置"),
                       QStringLiteral("七、支持日考勤和月考勤的统计"),
               });
    addSection(QStringLiteral("系统模块组成:"),
               {
                       QStringLiteral("系统配置模块(设置教学日历，考勤时间，管理员信息等)"),
                       QStringLiteral("档案管理模块 (学生档案的管理?教师档案的管理)"),
                       QStringLiteral("卡片管理模块(发卡，销卡，挂失)"),
                       QStringLiteral("考勤管理模块 (日考勤、月考勤)"),
                       QStringLiteral("班级管理模块 (班级的增、删、升等)"),
                       QStringLiteral("查询统计模块(统计学校的师生人数，男女比列等)"),
               });
    return text;
}

Frm_s_jj::Frm_s_jj(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_s_jj"));
    setWindowTitle(QStringLiteral("系统简介"));

    m_frame = new QGroupBox(QStringLiteral("系统简介"), this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_text = new QTextBrowser(m_frame);
    m_text->setObjectName(QStringLiteral("RichTextBox1"));
    m_text->setAccessibleName(QStringLiteral("系统简介"));
    m_text->setReadOnly(true);
    // Links are not followed, and setPlainText shows the text as it stands rather than parsing it
    // as rich text.
    m_text->setOpenLinks(false);
    m_text->setPlainText(introductionText());

    auto *frameLayout = new QVBoxLayout(m_frame);
    frameLayout->addWidget(m_text);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->addWidget(m_frame);
}
