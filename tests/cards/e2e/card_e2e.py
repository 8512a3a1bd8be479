#!/usr/bin/python3
"""Issues, reads back and reports lost a card in the real gatebook program,
with reader-sim playing the reader, under Xvfb and openbox (started by
run-e2e.sh), through the accessibility bus.

Run by tests/e2e/run-e2e.sh (E2E_SCRIPT=this file) with the path of
gatebook; READER_SIM and GATEBOOKCTL name the other two programs.
Screenshots of each step go to $GATEBOOK_SCREENSHOTS when set.
Prints 'N passed, N failed' and exits non-zero on a failure.
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from gatebook_e2e import (app_named, by_role_name, check, dismiss, find, press, results,  # noqa: E402
                          screenshot, set_text, start, stop)

READER_SIM = os.environ["READER_SIM"]
GATEBOOKCTL = os.environ["GATEBOOKCTL"]




def prepare_school(home, device):
    with open(os.path.join(home, "Config.ini"), "w", encoding="utf-8") as ini:
        ini.write(f"[database]\nservername=\n[com]\nport=3\njh=1\ndevice={device}\n")
    subprocess.run([GATEBOOKCTL, "init-db"], env=dict(os.environ, GATEBOOK_HOME=home),
                   check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(os.path.join(home, "gatebook.db"))
    db.execute("insert into term(term_name,start_time,end_time) values ('2026春','2026-02-20','2026-07-10')")
    term = db.execute("select max(term_id) from term").fetchone()[0]
    db.execute("insert into grade(grade_name,grade_teacher,term_id) values ('一(1)班','',?)", (term,))
    grade = db.execute("select max(grade_id) from grade").fetchone()[0]
    for number, name in ((2006001, "张三"), (2006002, "李四")):
        db.execute("insert into student(student_no,student_name,student_sex,grade_id,intime) "
                   "values (?,?,'男',?,'2025-09-01')", (number, name, str(grade)))
    db.commit()
    return db




def text_of(accessible):
    return accessible.queryText().getText(0, -1)


def main():
    home = tempfile.mkdtemp(prefix="gatebook-card-e2e-", dir=os.environ.get("GATEBOOK_E2E_TMP"))
    device = os.path.join(home, "reader")
    commands = os.path.join(home, "cards.txt")
    with open(commands, "w") as f:
        f.write("card 0A1B2C3D\nkey 0A1B2C3D 10 A 7B29E4C05A16\nplace 0A1B2C3D\n")
    sim = subprocess.Popen([READER_SIM, "--link", device, "--file", commands, "--quiet"],
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    program = None
    try:
        for _ in range(50):
            if os.path.islink(device):
                break
            time.sleep(0.1)
        db = prepare_school(home, device)
        program = start(home)
        app = app_named(program.pid)
        login = app and find(app, lambda a: a is not None and a.name == "系统登录")
        check("login window", login is not None)
        if not login:
            return
        set_text(find(login, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT), "warden")
        set_text(find(login, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PASSWORD_TEXT), "warden")
        press(find(login, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "登 录")))
        main_window = find(app, lambda a: a is not None and a.name.startswith("Gatebook管理系统"), timeout=15)
        check("logged in", main_window is not None)
        if not main_window:
            return
        item = find(main_window, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM
                    and a.name == "学生制卡")
        check("menu item 学生制卡", item is not None)
        if not item:
            return
        press(item)
        card = find(app, lambda a: a is not None and a.name == "学生制卡"
                    and a.getRole() != pyatspi.ROLE_MENU_ITEM and a.getRole() != pyatspi.ROLE_PANEL, timeout=10)
        grid = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TABLE
                    and a.childCount > 0 and "学生编号" in [a.getChildAtIndex(i).name for i in range(min(5, a.childCount))])
        check("the card window opens with its student grid", grid is not None)
        if not grid:
            return
        combo = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_COMBO_BOX
                     and a.name.startswith("选择班级"))
        check("class chooser", combo is not None)
        combo.queryComponent().grabFocus()
        pyatspi.Registry.generateKeyboardEvent(0xff54, None, pyatspi.KEY_SYM)  # Down
        time.sleep(1)
        table = grid.queryTable()
        check("the class's students without a card are listed", table.nRows == 2, f"rows={table.nRows}")
        table.addRowSelection(0)
        time.sleep(0.5)
        read = find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "读卡"))
        check("读卡 is enabled once a student is picked",
              read is not None and read.getState().contains(pyatspi.STATE_ENABLED))
        screenshot("1_student_picked")
        press(read)
        check("reading a free card", dismiss(app, "成功获取卡片ID", shot="message_" + str(results["passed"])))
        make = find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "制卡"))
        check("the button now says 制卡", make is not None)
        press(make)
        check("制卡成功！", dismiss(app, "制卡成功", shot="message_" + str(results["passed"])))
        row = db.execute("select card_no, holder_name from card where student_no=2006001").fetchone()
        check("the card is recorded", row == ("0A1B2C3D", "张三"), str(row))
        screenshot("2_card_issued")

        press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "读卡片信息")))
        time.sleep(1)
        info = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
                    and a.name.startswith("卡片信息"))
        check("注销卡片 reads the card back", info is not None and text_of(info) == "0A1B2C3D,张三是",
              info and text_of(info))
        screenshot("3_card_read_back")

        number = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
                      and a.name.startswith("请输入编号"))
        set_text(number, "2006001")
        press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "检 索")))
        time.sleep(0.5)
        press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "挂 失")))
        check("the loss is reported", dismiss(app, "操作成功", shot="message_" + str(results["passed"])))
        lost = db.execute("select card_no from card_lost where student_no=2006001").fetchone()
        check("the card is in the lost cards", lost == ("0A1B2C3D",), str(lost))
        screenshot("4_card_lost")
    finally:
        stop(program, sim)
        shutil.rmtree(home, ignore_errors=True)
        print(f"{results['passed']} passed, {results['failed']} failed")


main()
sys.exit(1 if results["failed"] else 0)
