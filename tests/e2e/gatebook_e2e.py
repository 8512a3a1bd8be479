#!/usr/bin/python3
"""Drives the real gatebook program from outside, as a person with a screen
reader would: through the accessibility bus (AT-SPI) under Xvfb.

Run inside dbus-run-session with DISPLAY set (see run-e2e.sh):
    gatebook_e2e.py PATH/TO/gatebook
Prints 'N passed, N failed' and exits non-zero on a failure.
"""
import os
import sqlite3
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

GATEBOOK = sys.argv[1] if len(sys.argv) > 1 else None
results = {"passed": 0, "failed": 0}


def check(name, condition, detail=""):
    if condition:
        results["passed"] += 1
        print(f"PASS {name}")
    else:
        results["failed"] += 1
        print(f"FAIL {name} {detail}")


def app_named(pid, timeout=20.0):
    """The accessible application of process PID."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def find(root, predicate, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            found = pyatspi.utils.findDescendant(root, predicate, breadth_first=True)
        except Exception:
            found = None
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def by_role_name(role, name):
    return lambda a: a is not None and a.getRole() == role and a.name == name


def set_text(accessible, text):
    editable = accessible.queryEditableText()
    editable.setTextContents(text)


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return True
    return False


def screenshot(name):
    """The whole screen as e2e_NAME.png in GATEBOOK_SCREENSHOTS, when set."""
    shots = os.environ.get("GATEBOOK_SCREENSHOTS", "")
    if shots and shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(shots, f"e2e_{name}.png")],
                       stderr=subprocess.DEVNULL, check=False)


def dismiss(app, text, timeout=10.0, shot=None):
    """Waits for the message box saying TEXT and presses its button; SHOT
    names a screenshot of the box taken first."""
    label = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LABEL
                 and text in (a.name or ""), timeout=timeout)
    if label is None:
        return False
    box = label.parent
    while box is not None and box.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
        box = box.parent
    if shot:
        screenshot(shot)
    ok = find(box or app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON, timeout=5)
    return ok is not None and press(ok)


def start(home):
    env = dict(os.environ, GATEBOOK_HOME=home, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    return subprocess.Popen([GATEBOOK], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(*processes):
    """Ends each process still running, by force when it does not end in time."""
    for p in processes:
        if p and p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def message_box(app, text, timeout=5.0):
    """The message box saying TEXT, or None."""
    return find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LABEL
                and text in (a.name or ""), timeout=timeout)


def close_message_box(app):
    ok = find(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON
              and a.name in ("确定", "OK") and showing(a), timeout=5)
    if ok:
        press(ok)
    return ok is not None


def terms(home):
    with sqlite3.connect(os.path.join(home, "gatebook.db")) as db:
        return [r[0] for r in db.execute("select term_name from term order by term_id")]


def delete_only_the_chosen_term(app, home):
    """Choose a term, delete it, then press 删除 again: the second press must
    delete nothing (the list's current item is not a choice)."""
    page = find(app, lambda a: a is not None and a.name == "删除学期", timeout=10)
    term_list = page and find(page, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LIST)
    button = page and find(page, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "删除"))
    check("terms page: delete list and button", bool(term_list and button))
    if not (term_list and button):
        return
    # Newest first: 2026春, 2025秋, 2024秋; choose the middle one.
    item = find(term_list, lambda a: a is not None and a.name == "2025秋")
    actions = item.queryAction() if item else None
    names = [actions.getName(i) for i in range(actions.nActions)] if actions else []
    chosen = False
    for i, action_name in enumerate(names):
        if action_name.lower() in ("toggle", "select", "press", "click"):
            actions.doAction(i)
            chosen = True
            break
    time.sleep(0.3)
    check("a term is chosen through the accessibility bus", chosen, str(names))
    press(button)
    check("the chosen term is deleted", message_box(app, "删除成功") is not None
          and terms(home) == ["2024秋", "2026春"], str(terms(home)))
    close_message_box(app)
    time.sleep(1.0)  # the window manager gives the focus back to the window
    press(button)
    time.sleep(1.5)
    said = message_box(app, "删除成功", timeout=1.0)
    check("a second 删除 with nothing chosen deletes nothing", said is None
          and terms(home) == ["2024秋", "2026春"], str(terms(home)))
    if said:
        close_message_box(app)


def main():
    home = tempfile.mkdtemp(prefix="gatebook-e2e-", dir=os.environ.get("GATEBOOK_E2E_TMP"))
    first = start(home)
    second = None
    try:
        app = app_named(first.pid)
        check("program shows up on the accessibility bus", app is not None)
        if app is None:
            return
        login = find(app, lambda a: a is not None and a.name == "系统登录")
        check("login window on a new embedded database", login is not None)
        check("embedded database created", os.path.exists(os.path.join(home, "gatebook.db")))
        if login is None:
            return

        # A second copy on the same program folder is refused.
        second = start(home)
        second_app = app_named(second.pid)
        notice = second_app and find(second_app, lambda a: a is not None and a.name == "系统已经运行！")
        if not notice and second_app:
            notice = find(second_app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_LABEL
                          and "系统已经运行" in (a.name or ""))
        check("second copy says 系统已经运行！", bool(notice))
        if second_app:
            ok = find(second_app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
            if ok:
                press(ok)
        try:
            second.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        check("second copy ends with a failure code", second.returncode not in (None, 0),
              f"returncode={second.returncode}")
        check("first copy still runs", first.poll() is None)

        name = find(login, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT
                    and a.name.startswith("用户名"))
        password = find(login, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PASSWORD_TEXT
                        and a.name.startswith("密 码"))
        button = find(login, by_role_name(pyatspi.ROLE_PUSH_BUTTON, "登 录"))
        check("login boxes carry their labels' names", name is not None and password is not None)
        check("the program's own button is a push button named by its caption", button is not None)
        if not (name and password and button):
            return
        # Three terms, written as another workstation would.
        with sqlite3.connect(os.path.join(home, "gatebook.db")) as db:
            db.executemany("insert into term(term_name,start_time,end_time) values(?,?,?)",
                           [("2024秋", "2024-09-01", "2025-01-20"),
                            ("2025秋", "2025-09-01", "2026-01-20"),
                            ("2026春", "2026-02-20", "2026-07-10")])
        set_text(name, "warden")
        set_text(password, "warden")
        press(button)
        main_window = find(app, lambda a: a is not None and a.name.startswith("Gatebook管理系统"), timeout=15)
        check("warden/warden opens the main window", main_window is not None)
        if main_window:
            settings = find(main_window, lambda a: a is not None and a.name == "教学日历设置", timeout=10)
            check("the settings window opens first", settings is not None)
            if settings:
                delete_only_the_chosen_term(app, home)
    finally:
        stop(second, first)
        shutil.rmtree(home, ignore_errors=True)
        print(f"{results['passed']} passed, {results['failed']} failed")


if __name__ == "__main__":
    main()
    sys.exit(1 if results["failed"] else 0)
