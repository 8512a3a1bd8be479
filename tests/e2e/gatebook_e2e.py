#!/usr/bin/python3
"""Drives the real gatebook program from outside, as a person with a screen
reader would: through the accessibility bus (AT-SPI) under Xvfb.

Run inside dbus-run-session with DISPLAY set (see run-e2e.sh):
    gatebook_e2e.py PATH/TO/gatebook
Prints 'N passed, N failed' and exits non-zero on a failure.
"""
import os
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


def main():
    home = tempfile.mkdtemp(prefix="gatebook-e2e-")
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
        set_text(name, "warden")
        set_text(password, "warden")
        press(button)
        main_window = find(app, lambda a: a is not None and a.name.startswith("Gatebook管理系统"), timeout=15)
        check("warden/warden opens the main window", main_window is not None)
        if main_window:
            settings = find(main_window, lambda a: a is not None and a.name == "教学日历设置", timeout=10)
            check("the settings window opens first", settings is not None)
    finally:
        stop(second, first)
        print(f"{results['passed']} passed, {results['failed']} failed")


if __name__ == "__main__":
    main()
    sys.exit(1 if results["failed"] else 0)
