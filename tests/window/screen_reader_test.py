#!/usr/bin/python3
"""The demo's window as a screen reader sees it, through AT-SPI.

Runs inside a private session bus (screen_reader_test.sh), where the first AT-SPI client starts
the accessibility bus and its registry. Starts its own Xvfb and the demo with Qt's AT-SPI bridge
on, then:
- walks the window's accessible tree: both windows frames, every control named, the captions
  tied to the serial number field and the battery value, the caption read before the value, the
  maintenance buttons below the visible area described as such, the never-shown controls absent;
- listens to the status line across poll ticks: no name change while its text stays the same;
- runs an update with B1's Press action and listens to the message list: the clear removes every
  line, and every line added is announced with its text, "Прошивка успешно" last; the unplug on
  the device bench announces "Вирлок-18 отключен";
- prints how long accessibility queries waited while the update ran (a figure, not a check).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

UPDATE_BUTTON = "Обновление прошивки"
MAINTENANCE_WORDS = "Служебная команда"
NEVER_SHOWN = ("Сереть биты опций", "Button6")
CONNECTED = "Вирлок-18 подключен"
SUCCEEDED = "Прошивка успешно"
STOPPED = "Прошивка прервана"
UNPLUGGED = "Вирлок-18 отключен"
# Generous: the machine may be loaded, and a query waits while the window writes a burst.
QUERY_TIMEOUT_MS = 60_000
START_LIMIT_S = 120
UPDATE_LIMIT_S = 600
EVENT_LIMIT_S = 60

failures = []
context = GLib.MainContext.default()


def check(holds, message):
    if not holds:
        failures.append(message)
        print("FAILED: " + message, flush=True)


def wait_for(what, condition, limit_s=EVENT_LIMIT_S):
    """Dispatches AT-SPI events until condition() gives something true; returns it."""
    deadline = time.monotonic() + limit_s
    while True:
        while context.pending():
            context.iteration(False)
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TimeoutError("gave up waiting for " + what)
        # The heartbeat source wakes this within 50 ms when nothing arrives.
        context.iteration(True)


def eventually(condition):
    """Whether condition() comes true within the time events may take to arrive."""
    try:
        wait_for("", condition)
        return True
    except TimeoutError:
        return False


def children(accessible):
    found = []
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            found.append(child)
    return found


def descendants(accessible):
    for child in children(accessible):
        yield child
        yield from descendants(child)


def find(root, role, name):
    for node in descendants(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def only(root, role):
    """The one control of a role, found whatever its name."""
    found = [node for node in descendants(root) if node.getRoleName() == role]
    if len(found) != 1:
        raise RuntimeError("%d controls of role %s, not one" % (len(found), role))
    return found[0]


def targets(accessible, relation_type):
    found = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            found += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return found


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press"))


class Recorder:
    """Every event of the kinds listened to, in the order the application sent them."""

    def __init__(self):
        self.events = []

    def __call__(self, event):
        self.events.append((event.type, event.source.path, event.any_data))

    def mark(self):
        return len(self.events)

    def since(self, mark, kind, source=None):
        return [e for e in self.events[mark:]
                if e[0].startswith(kind) and (source is None or e[1] == source)]


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def start_demo(demo, display, scratch):
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=runtime)
    environment.pop("WAYLAND_DISPLAY", None)
    with open(os.path.join(scratch, "demo.log"), "w") as log:
        return subprocess.Popen([demo], env=environment, stdout=log, stderr=subprocess.STDOUT)


def find_windows(demo):
    """The window and the device bench, once the demo is on the accessibility bus."""
    def windows():
        if demo.poll() is not None:
            raise RuntimeError("the demo ended with " + str(demo.returncode))
        desktop = pyatspi.Registry.getDesktop(0)
        for application in children(desktop):
            frames = children(application)
            window = [f for f in frames if find(f, "push button", UPDATE_BUTTON) is not None]
            if window and len(frames) == 2:
                return window[0], next(f for f in frames if f is not window[0])
        return None
    return wait_for("the demo's two windows", windows, START_LIMIT_S)


def check_tree(window, bench, _recorder):
    check(window.getRoleName() == "frame", "the window's role is " + window.getRoleName())
    check(bench.getRoleName() == "frame", "the bench's role is " + bench.getRoleName())

    for node in descendants(window):
        check(node.name.strip() != "",
              "a %s of the window has no name (index %d in its parent)"
              % (node.getRoleName(), node.getIndexInParent()))
        check(node.name not in NEVER_SHOWN, "the never-shown button %r is offered" % node.name)

    for role, name in [("push button", UPDATE_BUTTON), ("progress bar", "Ход обновления прошивки"),
                       ("text", "Серийный номер"), ("list", "Сообщения"),
                       ("push button", "Очистка экрана")]:
        check(find(window, role, name) is not None, "no %s named %r" % (role, name))

    captions = [c.name for c in targets(only(window, "text"), pyatspi.RELATION_LABELLED_BY)]
    check(captions == ["Серийный номер"], "the serial number field is labelled by %r" % captions)

    top = children(window)
    battery = [i for i, n in enumerate(top) if n.getRoleName() == "label" and n.name == "Батарейка"]
    values = [i for i, n in enumerate(top)
              if [c.name for c in targets(n, pyatspi.RELATION_LABELLED_BY)] == ["Батарейка"]]
    check(len(battery) == 1 and len(values) == 1 and battery[0] < values[0],
          "the battery's caption (at %r) is not read just before its value (at %r)"
          % (battery, values))

    for name in ["Стереть чип", "Запись номера", "стереть биты записи"]:
        button = find(window, "push button", name)
        check(button is not None and MAINTENANCE_WORDS in button.description,
              "the maintenance button %r says nothing of what it is" % name)


def check_status_line(window, bench, recorder):
    """Two battery values set on the bench mark out at least one whole poll tick in the window;
    in between, the unchanged status line must not have changed its name."""
    status = next(n for n in children(window) if n.name.startswith("Текущая версия прошивки"))
    battery = next(n for n in children(window) if n.name.endswith("мВ")).path
    # The battery's raw value is the bench's first spin box.
    raw = next(n for n in descendants(bench) if n.getRoleName() == "spin button").queryValue()
    marks = []
    for setting in (3584, 3600):
        mark = recorder.mark()
        raw.currentValue = setting
        wait_for("the window to show battery value %d" % setting,
                 lambda: recorder.since(mark, "object:property-change:accessible-name", battery))
        marks.append(next(i for i in range(mark, recorder.mark())
                          if recorder.events[i][1] == battery))
    changes = [e for e in recorder.events[marks[0]:marks[1]] if e[1] == status.path]
    check(not changes, "the unchanged status line changed its name %d times within a poll tick"
          % len(changes))


def check_update(window, _bench, recorder):
    listed = only(window, "list")
    progress = only(window, "progress bar").queryValue()
    lines_before = listed.childCount
    mark = recorder.mark()
    press(find(window, "push button", UPDATE_BUTTON))

    waits = []
    deadline = time.monotonic() + UPDATE_LIMIT_S
    shown = []
    while SUCCEEDED not in shown and STOPPED not in shown:
        if time.monotonic() > deadline:
            raise TimeoutError("the update did not end")
        started = time.monotonic()
        progress.currentValue
        waits.append((time.monotonic() - started) * 1000)
        # Paced by the heartbeat, so that the queries measure the window rather than slow it.
        context.iteration(True)
        shown = [line.name for line in children(listed)]
    # The bench starts the device at 1 ms per transfer.
    print("accessibility queries while the update ran: %d, median %.0f ms, longest %.0f ms "
          "(at 1 ms per transfer; a query waits for the burst being written)"
          % (len(waits), statistics.median(waits), max(waits)), flush=True)

    check(shown[0] == CONNECTED and shown[-1] == SUCCEEDED, "the update left %r" % shown)
    removed = recorder.since(mark, "object:children-changed:remove", listed.path)
    check(len(removed) == lines_before,
          "the clear at the click announced %d removed lines of %d" % (len(removed), lines_before))
    announced = added_lines(recorder, mark, listed)
    eventually(lambda: announced() == shown)
    check(announced() == shown, "announced %r, the list shows %r" % (announced(), shown))


def check_unplug(window, bench, recorder):
    listed = only(window, "list")
    mark = recorder.mark()
    press(find(bench, "push button", "Отключить"))
    wait_for("the unplug in the list", lambda: UNPLUGGED in [c.name for c in children(listed)])
    announced = added_lines(recorder, mark, listed)
    eventually(lambda: UNPLUGGED in announced())
    check(UNPLUGGED in announced(), "the unplug was not announced: %r" % announced())


def added_lines(recorder, mark, listed):
    """What the lines announced as added to the list since `mark` say. A line is read when this
    is asked, and must still be in the list then."""
    names = []

    def announced():
        added = recorder.since(mark, "object:children-changed:add", listed.path)
        names.extend(event[2].name for event in added[len(names):])
        return names

    return announced


def check_demo(demo, recorder):
    try:
        window, bench = find_windows(demo)
        serial = only(window, "text").queryText()
        wait_for("the device's serial number in the window",
                 lambda: serial.getText(0, -1).strip() != "", START_LIMIT_S)
        # The status line is shown once the poll tick that read the serial number has ended,
        # a moment after the number itself.
        wait_for("the status line in the window",
                 lambda: all(node.name.strip() != "" for node in children(window)
                             if node.getRoleName() == "label"), START_LIMIT_S)
    except (TimeoutError, RuntimeError, GLib.Error) as error:
        check(False, str(error))
        return
    for phase in (check_tree, check_status_line, check_update, check_unplug):
        try:
            phase(window, bench, recorder)
        except (TimeoutError, RuntimeError, StopIteration, GLib.Error) as error:
            check(False, "%s: %s" % (phase.__name__, error))


def stop(process):
    process.terminate()
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    demo_path = sys.argv[1]
    pyatspi.setTimeout(QUERY_TIMEOUT_MS, QUERY_TIMEOUT_MS)
    recorder = Recorder()
    # Listening before the demo starts: Qt sends only the events someone listens to, and reads
    # the list of them when it joins the bus. It sends a removed child only to those who listen
    # to state changes too, as a screen reader does.
    pyatspi.Registry.registerEventListener(
        recorder, "object:children-changed", "object:property-change:accessible-name",
        "object:state-changed")
    GLib.timeout_add(50, lambda: True)

    with tempfile.TemporaryDirectory() as scratch:
        xvfb, display = start_xvfb()
        try:
            demo = start_demo(demo_path, display, scratch)
            try:
                check_demo(demo, recorder)
            finally:
                stop(demo)
                if failures:
                    with open(os.path.join(scratch, "demo.log")) as log:
                        print("The demo's output:\n" + log.read())
        finally:
            stop(xvfb)

    if failures:
        return 1
    print("the window reads as it should to a screen reader")
    return 0


if __name__ == "__main__":
    sys.exit(main())
