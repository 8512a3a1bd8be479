/*
 * Holds the shell's menu and item tables as function-local statics, built once on first use and
 * returned by reference. Because the vectors are never changed, their elements keep fixed
 * addresses, which the main window relies on when it captures items by reference. shellMenu looks
 * a drop-down up with a linear strcmp scan over the menus.
 */
#include "shell/Launchers.h"

#include <cstring>

const std::vector<ShellMenu> &shellMenus()
{
    // Only the four middle menus carry a panel group and a toolbar key; "sys" and "helpy" appear
    // on the menu bar alone.
    static const std::vector<ShellMenu> menus = {
            {"sys", "系统配置"},
            {"dangan", "档案管理", 1, "class", "tb_records"},
            {"gatebook", "Gatebook管理", 2, "student", "tb_cards"},
            {"kq", "考勤管理", 3, "kq_day", "tb_attendance"},
            {"tj", "查询统计", 4, "tj", "tb_stats"},
            {"helpy", "帮助信息"},
    };
    return menus;
}

const std::vector<ShellItem> &shellItems()
{
    using W = WorkingWindow;
    constexpr ShellCommand open = ShellCommand::OpenWindow;
    // Rows follow menu-bar order: an item with a null menu sits directly on the bar, such as
    // "sys_bj" after the kq items and "exit" at the end. The three "sys" window items all open
    // Sys_From and the three card items all open Frm_Card. "exit" is the only item with its own
    // toolbar button, which comes after the four group buttons.
    static const std::vector<ShellItem> items = {
            {"sys", "sys_jx", "教学日历设置", open, W::Sys_From},
            {"sys", "sys_kq", "考勤设置", open, W::Sys_From},
            {"sys", "sys_user", "管理员设置", open, W::Sys_From},
            {"sys", "chg_pwd", "修改密码", ShellCommand::ChangePassword},
            {"dangan", "student_da", "学生档案", open, W::Frm_Student, 2, "student"},
            {"dangan", "teacherda", "教师档案", open, W::Frm_Teacher, 1, "teacher"},
            // The card window offers cancellation and loss reporting as well.
            {"gatebook", "st_card", "学生制卡", open, W::Frm_Card, 3, "card_issue"},
            {"gatebook", "zx_card", "卡片注销", open, W::Frm_Card, 4, "card_cancel"},
            {"gatebook", "gs_card", "卡片挂失", open, W::Frm_Card, 5, "card_lost"},
            {"kq", "day_kq", "日考勤", open, W::Frm_Day, 6, "day"},
            {"kq", "mou_kq", "月考勤", open, W::Frm_Mon, 7, "month"},
            {nullptr, "sys_bj", "班级管理", open, W::Frm_Grade},
            {"tj", "student_tj", "学生人数统计", open, W::Frm_Tj_Student, 8, "count_students"},
            {"tj", "tj_teacher", "教师人数统计", open, W::Frm_Tj_teacher, 9, "count_teachers"},
            {"tj", "by_student", "毕业学生统计", open, W::Frm_Tj_By, 10, "graduates"},
            {"helpy", "s_c", "系统简介", open, W::Frm_s_jj},
            {"helpy", "contactus", "联系我们", ShellCommand::ContactUs},
            {nullptr, "exit", "退出系统", ShellCommand::Quit, {}, 0, nullptr, "exit", "tb_exit"},
    };
    return items;
}

const ShellMenu &shellMenu(const char *name)
{
    // A null name matches nothing and falls through to the first menu, just as an unknown name
    // does.
    for (const ShellMenu &menu : shellMenus())
        if (name && std::strcmp(menu.name, name) == 0)
            return menu;
    return shellMenus().front();
}
