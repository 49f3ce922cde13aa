#!/usr/bin/python3
"""Dumps the accessibility tree (at-spi) of one process's windows as JSON, one object a node:
depth, role, name, states, the names of the nodes labelling it, its actions.

    atspi-dump.py PID [--press NAME] [--timeout SECONDS]
    atspi-dump.py --record-focus

Waits until the process shows a window on the bus. --press runs the press action of the first
node of that name (as a screen reader's "activate" does) before dumping. --record-focus prints
"listening", then one JSON line (pid, role, name) for every node that takes the focus, as a
screen reader hears of them (pop-up menus are not in the tree, only in these events), until it
is ended. Programs learn of a listener when they start, so it must run before them."""
import argparse
import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface getters are deprecated in newer at-spi, not gone; Debian 12's have no others.
warnings.filterwarnings("ignore", category=DeprecationWarning)

STATES = {
    "focusable": Atspi.StateType.FOCUSABLE,
    "focused": Atspi.StateType.FOCUSED,
    "showing": Atspi.StateType.SHOWING,
    "checked": Atspi.StateType.CHECKED,
}


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        except GLib.Error:
            continue
    return None


def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def walk(node, depth, out):
    states = node.get_state_set()
    labels = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [relation.get_target(k).get_name() for k in range(relation.get_n_targets())]
    out.append({
        "depth": depth,
        "role": node.get_role_name(),
        "name": node.get_name(),
        "states": [name for name, state in STATES.items() if states.contains(state)],
        "labelledBy": labels,
        "actions": actions(node),
    })
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out)
    return out


def main():
    if sys.argv[1:] == ["--record-focus"]:
        return record_focus()
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--press")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout
    app = find_app(args.pid)
    while app is None and time.monotonic() < deadline:
        time.sleep(0.3)
        app = find_app(args.pid)
    if app is None:
        print("no accessible application of process %d" % args.pid, file=sys.stderr)
        return 1
    if args.press:
        target = find_named(app, args.press)
        if target is None:
            print("nothing named %r" % args.press, file=sys.stderr)
            return 1
        action = target.get_action_iface()
        names = actions(target)
        presses = [i for i, n in enumerate(names) if n.lower() == "press"]
        if action is None or not presses:
            print("%r has no press action (%s)" % (args.press, names), file=sys.stderr)
            return 1
        action.do_action(presses[0])
    json.dump(walk(app, 0, []), sys.stdout, ensure_ascii=False)
    print()
    return 0


def record_focus():
    """One JSON line a node that takes the focus, of any process, until ended."""

    def on_event(event):
        try:
            if event.detail1 != 1:
                return
            source = event.source
            node = {"pid": source.get_process_id(), "role": source.get_role_name(),
                    "name": source.get_name()}
        except GLib.Error:
            return
        print(json.dumps(node, ensure_ascii=False), flush=True)

    Atspi.init()
    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:focused")
    print("listening", flush=True)
    Atspi.event_main()
    return 0


def find_named(node, name):
    if node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = find_named(child, name) if child is not None else None
        if found is not None:
            return found
    return None


if __name__ == "__main__":
    sys.exit(main())
