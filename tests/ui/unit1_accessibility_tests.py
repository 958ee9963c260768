#!/usr/bin/python3
"""The program as a screen reader sees it, through AT-SPI.

Run inside a private X session and D-Bus session bus:
    xsession -- dbus-run-session -- unit1_accessibility_tests.py PROGRAM
The program runs from a folder of its own, with "hello" on the clipboard.
Prints the accessible tree of both windows and fails when a focusable object
has no name, or when the links, the home button, the editor, the status line
and the monitor switch are not what they should be.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def wait_for(predicate, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = predicate()
        except Exception:  # the tree may change under us while it is built
            found = None
        if found:
            return found
        time.sleep(0.1)
    return None


def walk(node, depth=0, out=None):
    if out is None:
        out = []
    out.append((depth, node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)
    return out


def describe(node):
    states = node.getState()
    flags = [n for n, s in (("focusable", pyatspi.STATE_FOCUSABLE),
                            ("showing", pyatspi.STATE_SHOWING))
             if states.contains(s)]
    return "%s %r [%s]" % (node.getRoleName(), node.name, ",".join(flags))


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Vellumor" and app.childCount > 0:
            return app
    return None


def frame(app, title_start):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name.startswith(title_start):
            return window
    return None


def dump_and_check_names(window):
    print("--- %s" % window.name)
    nodes = walk(window)
    for depth, node in nodes:
        print("  " * depth + describe(node))
        if node.getState().contains(pyatspi.STATE_FOCUSABLE):
            check(node.name.strip() != "",
                  "focusable %s without a name" % node.getRoleName())
    return [node for _, node in nodes]


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="vellumor-a11y-")
    shutil.copy(program, os.path.join(folder, "Vellumor"))
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                    "--object-path", "/org/a11y/bus", "--method",
                    "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                    "IsEnabled", "<true>"], check=True, stdout=subprocess.DEVNULL)
    copy = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    copy.communicate(b"hello")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    proc = subprocess.Popen([os.path.join(folder, "Vellumor")], env=env)
    try:
        app = wait_for(application)
        check(app is not None, "the program never showed up on the accessibility bus")
        if app is None:
            return
        main_window = wait_for(lambda: frame(app, "Vellumor V"))
        check(main_window is not None, "no main window on the bus")
        if main_window is None:
            return
        # The status line is filled by the pick-up at start-up.
        wait_for(lambda: any(n.name.startswith("Words:") for _, n in walk(main_window)))
        nodes = dump_and_check_names(main_window)

        def named(name, roles=None):
            return [n for n in nodes if n.name == name and
                    (roles is None or n.getRoleName() in roles)]

        # At the designed width the second link lies beyond the panel's edge,
        # where a focus could not be seen: it takes none there.
        for caption, focusable in (("Email: Contact / Feedback", True),
                                   ("Email Feedback", False)):
            links = named(caption, ("link",))
            check(len(links) == 1, "link %r" % caption)
            if links:
                check(links[0].getState().contains(pyatspi.STATE_FOCUSABLE) == focusable,
                      "link %r %s the focus" % (caption, "takes" if focusable else "does not take"))
        check(len(named("Open Home Page", ("push button",))) == 1, "the home button's name")
        check(len(named("Text")) == 1 and named("Text")[0].getRoleName() in ("text", "entry"),
              "the editor's name")
        status = [n for n in nodes if n.getRoleName() in ("label", "static")
                  and n.name.startswith("Words:")]
        check(len(status) == 1 and status[0].name == "Words: 1 ,  Characters: 5 ,  Spaces: 7",
              "the status line as a label with the counts: %r" % [n.name for n in status])
        check(len(named("Clipboard Text: Auto Monitor On/Off", ("check box",))) == 1,
              "the monitor switch's name without its padding")

        exclude = named("Exclude", ("push button",))
        check(len(exclude) == 1, "the Exclude button")
        if exclude:
            exclude[0].queryAction().doAction(0)
            dialog = wait_for(lambda: frame(app, "Exclusion List"))
            check(dialog is not None, "the dialog never showed up")
            if dialog is not None:
                wait_for(lambda: dialog.childCount > 0)
                dump_and_check_names(dialog)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all focusable objects named; links, home button, editor, status line and "
          "monitor switch as expected")
