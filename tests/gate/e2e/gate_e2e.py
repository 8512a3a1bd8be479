#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole system end to end: the card window of the real gatebook program
issues a card on one simulated reader, gatebook-gate reads that card on
another (the gate's), and the daily attendance window shows the swipe under
the first slot. Under Xvfb and openbox (started by run-e2e.sh), through the
accessibility bus.

Run by tests/e2e/run-e2e.sh (E2E_SCRIPT=this file) with the path of
gatebook; READER_SIM, GATEBOOKCTL and GATEBOOK_GATE name the other programs.
Screenshots go to $GATEBOOK_SCREENSHOTS when set.
Prints 'N passed, N failed' and exits non-zero on a failure.
"""
import datetime
import os
import select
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
GATEBOOK_GATE = os.environ["GATEBOOK_GATE"]
CARD = "0A1B2C3D"




class Console:
    """A reader-sim whose console is written to and read from."""

    def __init__(self, args):
        self.process = subprocess.Popen([READER_SIM, "--quiet"] + args, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.pending = b""

    def ask(self, command, last_line_starts, timeout=10.0):
        """Sends COMMAND and returns the output lines up to the one starting with LAST_LINE_STARTS."""
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()
        lines = []
        fd = self.process.stdout.fileno()
        deadline = time.time() + timeout
        while time.time() < deadline:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                lines.append(line.decode("utf-8", "replace"))
                if lines[-1].startswith(last_line_starts):
                    return lines
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                self.pending += chunk
        return lines


def wait_for(condition, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def prepare_school(home, office_reader, gate_reader):
    with open(os.path.join(home, "Config.ini"), "w", encoding="utf-8") as ini:
        ini.write(f"[database]\nservername=\n[com]\nport=3\njh=1\ndevice={office_reader}\n"
                  f"[gate]\nreader1={gate_reader},1,东门进\ndebounce=60\n")
    subprocess.run([GATEBOOKCTL, "init-db"], env=dict(os.environ, GATEBOOK_HOME=home),
                   check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(os.path.join(home, "gatebook.db"), timeout=10)
    today = datetime.date.today()
    db.execute("insert into term(term_name,start_time,end_time) values ('本学期',?,?)",
               ((today - datetime.timedelta(days=30)).isoformat(),
                (today + datetime.timedelta(days=30)).isoformat()))
    term = db.execute("select max(term_id) from term").fetchone()[0]
    db.execute("insert into kq values ('0|1','07:30|12:00',?)", (term,))
    db.execute("insert into grade(grade_name,grade_teacher,term_id) values ('一(1)班','',?)", (term,))
    grade = db.execute("select max(grade_id) from grade").fetchone()[0]
    for number, name in ((2006001, "张三"), (2006002, "李四")):
        db.execute("insert into student(student_no,student_name,student_sex,grade_id,intime) "
                   "values (?,?,'男',?,'2025-09-01')", (number, name, str(grade)))
    db.commit()
    return db




def open_window(app, main_window, item_name, title):
    item = find(main_window, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM
                and a.name == item_name)
    if item is None:
        return False
    press(item)
    return find(app, lambda a: a is not None and a.name == title
                and a.getRole() not in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PANEL), timeout=10) is not None


def choose_first(app, label):
    combo = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_COMBO_BOX
                 and a.name.startswith(label))
    if combo is None:
        return False
    combo.queryComponent().grabFocus()
    pyatspi.Registry.generateKeyboardEvent(0xff54, None, pyatspi.KEY_SYM)  # Down
    time.sleep(1)
    return True


def issue_card(app, db):
    grid = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TABLE
                and a.childCount > 0 and "学生编号" in [a.getChildAtIndex(i).name for i in range(min(5, a.childCount))])
    if grid is None or not choose_first(app, "选择班级"):
        return False
    grid.queryTable().addRowSelection(0)
    time.sleep(0.5)
    press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "读卡")))
    if not dismiss(app, "成功获取卡片ID"):
        return False
    press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "制卡")))
    if not dismiss(app, "制卡成功"):
        return False
    return db.execute("select card_no from card where student_no=2006001").fetchone() == (CARD,)


def card_blocks(office):
    """The card's 64 blocks as the office reader holds them after issuing."""
    blocks = {}
    for line in office.ask(f"dump {CARD}", "63 "):
        parts = line.split()
        if parts and parts[0].isdigit() and len(parts) >= 17:
            blocks[int(parts[0])] = "".join(parts[1:17])
    return blocks


def main():
    home = tempfile.mkdtemp(prefix="gatebook-gate-e2e-", dir=os.environ.get("GATEBOOK_E2E_TMP"))
    office_reader = os.path.join(home, "reader")
    gate_reader = os.path.join(home, "gate")
    commands = os.path.join(home, "cards.txt")
    with open(commands, "w") as f:
        f.write(f"card {CARD}\nkey {CARD} 10 A 7B29E4C05A16\nplace {CARD}\n")
    office = Console(["--link", office_reader, "--file", commands])
    gate_sim = Console(["--link", gate_reader, "--readers", "1"])
    program = gate = None
    try:
        check("both readers are up", wait_for(lambda: os.path.islink(office_reader)
                                              and os.path.islink(gate_reader)))
        db = prepare_school(home, office_reader, gate_reader)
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

        check("card window", open_window(app, main_window, "学生制卡", "学生制卡"))
        check("the card window issues the card on the office reader", issue_card(app, db))
        screenshot("gate_1_card_issued")

        # The student walks from the office to the gate with the card.
        blocks = card_blocks(office)
        check("the issued card's blocks", blocks.get(41, "").startswith("02000006000001"),
              str(blocks.get(41)))
        gate_sim.ask(f"card {CARD}", "card ")
        for number, data in sorted(blocks.items()):
            if number > 0:
                gate_sim.ask(f"block {CARD} {number} {data}", "block set")
        gate_log = open(os.path.join(home, "gate.log"), "w")
        gate = subprocess.Popen([GATEBOOK_GATE], env=dict(os.environ, GATEBOOK_HOME=home),
                                stdout=subprocess.DEVNULL, stderr=gate_log)

        def logged(text):
            with open(os.path.join(home, "gate.log"), encoding="utf-8") as f:
                return text in f.read()

        check("gatebook-gate starts", wait_for(lambda: logged("已连接数据库")))
        gate_sim.ask(f"place {CARD}", "card ")
        check("the gate records the swipe", wait_for(lambda: logged("东门进：2006001 张三 刷卡")))
        check("and delivers it", wait_for(lambda: db.execute(
            "select count(*) from student_event where student_no=2006001 and gate='东门进' "
            "and card_no=?", (CARD,)).fetchone()[0] == 1))
        # The row may be committed while the reader still beeps.
        shown = []

        def beeped():
            shown[:] = gate_sim.ask("readers", "* reader 1")
            return any('display "张三", beeps 1' in line for line in shown)

        check("the gate reader shows the name and beeped once", wait_for(beeped, timeout=10), str(shown))
        time_of_swipe = db.execute("select substr(event_time,1,5) from student_event").fetchone()[0]

        check("daily attendance window", open_window(app, main_window, "日考勤", "日考勤"))
        check("class chosen", choose_first(app, "选择班级"))
        press(find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "检 索")))
        grid = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TABLE
                    and a.childCount > 0 and "上午进校" in [a.getChildAtIndex(i).name for i in range(min(8, a.childCount))])
        table = grid and grid.queryTable()
        cells = []
        if table:
            wait_for(lambda: table.nRows >= 2 and table.getAccessibleAt(0, 3).name != "", timeout=10)
            cells = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
                     for r in range(table.nRows)]
        check("the swipe stands under the first slot",
              ["2006001", "张三", "男", time_of_swipe, ""] in cells, str(cells))
        check("the student without a swipe has none",
              ["2006002", "李四", "男", "", ""] in cells, str(cells))
        screenshot("gate_2_daily_attendance")
    finally:
        if gate and gate.poll() is None:
            gate.terminate()
            check("gatebook-gate stops on SIGTERM", gate.wait(timeout=30) == 0)
        stop(program, office.process, gate_sim.process)
        shutil.rmtree(home, ignore_errors=True)
        print(f"{results['passed']} passed, {results['failed']} failed")


main()
sys.exit(1 if results["failed"] else 0)
