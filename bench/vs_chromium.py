#!/usr/bin/env python3
"""The client beside a Chromium app window on the same dev service pages, under Xvfb.

Prints, for both, the medians of interleaved runs and their ratio:
  start -> first window mapped, start -> first window painted (login dialog / app window),
  start -> content complete (the last change before 300 ms without one: the banner drawn),
  the Return that submits the login -> the index page complete in the main window, beside
  Chromium's cold start to the same page,
  (with --accessibility-bus the accessibility bus runs, which the client always joins: run it
  with and without to see what joining costs),
  PSS of the whole process tree with the index page shown, hidden once the client reported its
  release (Chromium: after as long), and after 60 s hidden, each also its anonymous part (the
  rest, pages of shared files, moves with what else on the machine maps the same files),
  CPU idle while hidden, CPU with an animated page shown (and the frame rates both reached),
  the click on a PDF link to the PDF's first page drawn in the window (the engine's viewer),
  a large download from a loopback server (the page's link clicked): its throughput, the growth
  of the memory while it runs, and how fast the window answers meanwhile (the round trip of a
  _NET_WM_PING, which both answer on their GUI thread),
and the client's own start-up trace (VOSTREL_STARTUP_TRACE), step by step.

Run it through bench/vs-chromium, which installs what it needs and builds the client.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# --- X11 through ctypes: map and paint times of a new top-level window -------------------------

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("rest", ctypes.c_byte * 256)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)



def _libx11():
    """Xlib with the prototypes of the calls the watch and the ping make."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(_XWindowAttributes)]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    return x

class XWatch:
    """Watches the root window of a display for the first large top-level window to map, and for
    the first moment that window shows drawn content (anything but one colour)."""

    def __init__(self, display):
        self.x = _libx11()
        # A window that goes away while it is read is no reason to end the measurement.
        self._handler = _ERROR_HANDLER(lambda d, e: 0)
        self.x.XSetErrorHandler(self._handler)
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)
        self._event = ctypes.create_string_buffer(192)

    def drain(self):
        self.x.XSync(self.dpy, 0)
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, self._event)

    def _attributes(self, window):
        attrs = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def _grab(self, window, attrs):
        """The pixels of the part of the window on the screen, above the tray panel at the
        bottom, and the length of a row in bytes; (None, 0) when there is none."""
        x0, y0 = max(0, -attrs.x), max(0, -attrs.y)
        w = min(attrs.width, 1024 - attrs.x) - x0
        h = min(attrs.height, 768 - 40 - attrs.y) - y0
        if w <= 0 or h <= 0:
            return None, 0
        image = self.x.XGetImage(self.dpy, window, x0, y0, w, h, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            return None, 0
        try:
            line = image.contents.bytes_per_line
            return ctypes.string_at(image.contents.data, line * image.contents.height), line
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)

    def _painted(self, window, attrs):
        data, _line = self._grab(window, attrs)
        return data is not None and data.count(data[:4]) * 4 != len(data)

    @staticmethod
    def _changed_columns(a, b, line):
        """The widest span of pixel columns in which two pictures of the same size differ."""
        def first(x, y):
            lo, hi = 0, len(x)  # x[:lo] == y[:lo], x[:hi] != y[:hi]
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if x[:mid] == y[:mid]:
                    lo = mid
                else:
                    hi = mid
            return lo
        left, right = line, -1
        for row in range(0, len(a), line):
            ra, rb = a[row:row + line], b[row:row + line]
            if ra != rb:
                left = min(left, first(ra, rb))
                right = max(right, line - 1 - first(ra[::-1], rb[::-1]))
        return max(0, (right - left) // 4 + 1)

    def wait_complete(self, window, start, quiet=0.3, timeout=30.0):
        """Milliseconds from start to the last change of the window's content before it stayed
        the same for quiet seconds (the content complete); None on time-out. A blinking text
        cursor (a change at most two pixels wide) is no change of the content."""
        deadline = time.monotonic() + timeout
        last, changed = None, None
        while time.monotonic() < deadline:
            attrs = self._attributes(window)
            data, line = self._grab(window, attrs) if attrs else (None, 0)
            now = time.monotonic()
            if data is not None and data.count(data[:4]) * 4 != len(data):
                if last is None or len(data) != len(last) or (
                        data != last and self._changed_columns(data, last, line) > 2):
                    changed = now
                if now - changed >= quiet:
                    return (changed - start) * 1000
                last = data
            time.sleep(0.002)
        return None

    def wait_window(self, start, timeout=30.0, min_size=(200, 100)):
        """Milliseconds from start to the first large window's map and to its first drawn
        content, and the window; (None, None, None) on time-out."""
        deadline = time.monotonic() + timeout
        window, mapped = None, None
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, self._event)
                kind = ctypes.c_int.from_buffer(self._event, 0).value
                if kind != MAP_NOTIFY or window is not None:
                    continue
                now = time.monotonic()
                candidate = ctypes.c_ulong.from_buffer(self._event, 40).value
                attrs = self._attributes(candidate)
                if attrs and attrs.width >= min_size[0] and attrs.height >= min_size[1]:
                    window, mapped = candidate, now
            if window is not None:
                attrs = self._attributes(window)
                if attrs and self._painted(window, attrs):
                    return (mapped - start) * 1000, (time.monotonic() - start) * 1000, window
                time.sleep(0.001)
            else:
                time.sleep(0.0005)
        return None, None, None



CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_byte * 96)]


class XPing:
    """The window manager's _NET_WM_PING, sent to a top-level window: the program answers it
    from its GUI thread by sending it back to the root window, so the round trip is how long the
    program's event loop takes to answer."""

    def __init__(self, display):
        self.x = _libx11()
        self.dpy = self.x.XOpenDisplay(display.encode())
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.protocols = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping_atom = self.x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        # Qt sends the answer for StructureNotify, Chromium for SubstructureNotify.
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK | STRUCTURE_NOTIFY_MASK)
        self.stamp = 1000

    def round_trip(self, window, timeout=5.0):
        """Milliseconds until the window answered one ping; None when it did not in time."""
        self.stamp += 1
        event = _XClientMessage(type=CLIENT_MESSAGE, window=window, format=32,
                                message_type=self.protocols)
        event.data[0], event.data[1], event.data[2] = self.ping_atom, self.stamp, window
        t0 = time.monotonic()
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.dpy)
        answer = _XClientMessage()
        while time.monotonic() - t0 < timeout:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(answer))
                if (answer.type == CLIENT_MESSAGE and answer.data[0] == self.ping_atom and
                        answer.data[1] == self.stamp):
                    return (time.monotonic() - t0) * 1000
            time.sleep(0.0005)
        return None


# --- processes --------------------------------------------------------------------------------

def _children():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            kids.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    return kids


def tree(pid):
    kids, out, todo = _children(), [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu_seconds(pids):
    total = 0.0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        except OSError:
            pass
    return total


def tree_cpu_percent(pid, seconds):
    """Share of one core that the process tree used over the next seconds (processes that start
    meanwhile count from the second sample on)."""
    before = {p: cpu_seconds([p]) for p in tree(pid)}
    t0 = time.monotonic()
    time.sleep(seconds)
    used = 0.0
    for p in tree(pid):
        used += cpu_seconds([p]) - before.get(p, 0.0)
    return 100.0 * used / (time.monotonic() - t0)


def tree_pss_mb(pid, field="Pss:"):
    """PSS of the process tree; field "Pss_Anon:" for its anonymous part only, which other
    programs mapping the same libraries (another copy of the engine, say) do not move."""
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(field):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def stop(process, timeout=20):
    if process.poll() is not None:
        return
    pids = tree(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for p in pids[1:]:
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass



# --- the loopback download server -------------------------------------------------------------

DOWNLOAD_NAME = "material.zip"
DOWNLOAD_PAGE = """<!doctype html><meta charset="utf-8"><title>download</title>
<style>html,body{margin:0;height:100%}a{display:block;height:100%;font:32px sans-serif}</style>
<a href="/material.zip">material.zip</a>"""


def serve_downloads(port_file, log_file, size_mb):
    """Runs in a process of its own: /page.html with one link over the whole page, and
    /material.zip, size_mb MiB sent as fast as the client takes them; each download's start and
    end (CLOCK_MONOTONIC, which every process shares) go to log_file."""
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    chunk = os.urandom(1 << 20)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path.startswith("/page.html"):
                body = DOWNLOAD_PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif self.path.startswith("/material.zip"):
                start = time.monotonic()
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", f'attachment; filename="{DOWNLOAD_NAME}"')
                self.send_header("Content-Length", str(size_mb << 20))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    for _ in range(size_mb):
                        self.wfile.write(chunk)
                except OSError:
                    return
                with open(log_file, "a") as log:
                    log.write(f"{start} {time.monotonic()}\n")
            else:
                self.send_error(404)

    httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(httpd.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    httpd.serve_forever()


class DownloadServer:
    def __init__(self, scratch, size_mb):
        self.size = size_mb << 20
        port_file = os.path.join(scratch, "download.port")
        self.log = os.path.join(scratch, "download.log")
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__),
                                         "--serve-downloads", port_file, self.log, str(size_mb)])
        for _ in range(100):
            if os.path.exists(port_file):
                break
            time.sleep(0.1)
        self.port = int(open(port_file).read())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def starts(self):
        """The start times of the downloads served so far."""
        try:
            with open(self.log) as f:
                return [float(line.split()[0]) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        stop(self.process, 5)

# --- the desktop: Xvfb, a tray, a private bus, the dev service --------------------------------

class Desktop:
    def __init__(self, build, scratch, accessibility_bus=False):
        self.build, self.scratch = build, scratch
        self.accessibility_bus = accessibility_bus
        self.procs = []

    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def start(self):
        x = self._spawn(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                         "tcp", "-br"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + x.stdout.readline().decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        bus = os.path.join(self.scratch, "bus")
        os.makedirs(bus)
        conf = os.path.join(self.scratch, "bus.conf")
        with open(conf, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration '
                    '1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:dir={bus}</listen>'
                    '<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        d = self._spawn(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = d.stdout.readline().decode().strip()
        if self.accessibility_bus:
            self.start_accessibility_bus()
        self._spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                     "--width", "120", "--height", "24", "--SetDockType", "false"],
                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if self.xdo("search", "--class", "trayer").strip():
                break
            time.sleep(0.1)
        port_file = os.path.join(self.scratch, "service.port")
        service_data = os.path.join(self.scratch, "service")
        os.makedirs(service_data)
        self._spawn([os.path.join(self.build, "tools/devservice/vostrel-devservice"), "--port",
                     "0", "--port-file", port_file, "--data-dir", service_data],
                    stdout=subprocess.DEVNULL)
        for _ in range(150):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.1)
        self.port = int(open(port_file).read())
        self.watch = XWatch(self.display)

    def start_accessibility_bus(self):
        """The accessibility bus as a desktop session runs it (no screen reader on it)."""
        launcher = next((p for p in ("/usr/libexec/at-spi-bus-launcher",
                                     "/usr/lib/at-spi2-core/at-spi-bus-launcher")
                         if os.access(p, os.X_OK)), None)
        if launcher is None:
            sys.exit("at-spi-bus-launcher is missing (at-spi2-core)")
        self._spawn([launcher, "--launch-immediately"], env=self.env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(150):
            owner = subprocess.run(["dbus-send", "--session", "--print-reply",
                                    "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                                   env=self.env, capture_output=True, text=True).stdout
            if "boolean true" in owner:
                return
            time.sleep(0.1)
        sys.exit("the accessibility bus did not come up")

    def close(self):
        for p in reversed(self.procs):
            stop(p, 5)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def control(self, path, body=None, method=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url(path), data=data, method=method)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def login_code(self, user, password):
        """A session code from the service's login endpoint, for opening the index page."""
        query = urllib.parse.urlencode({"username": user, "password": password,
                                        "code": "VSTDEMOCLIENT"})
        with urllib.request.urlopen(self.url("/ClientApi/login.ashx?" + query), timeout=10) as a:
            return re.search(rb"<h2>([0-9A-F]{32})</h2>", a.read()).group(1).decode()

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout

    def wait_name(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdo("search", "--onlyvisible", "--name", pattern).split()
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def wait_request(self, kind, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(r["kind"] == kind for r in self.control("/_dev/site/requests")):
                return True
            time.sleep(0.1)
        return False


# --- the two clients --------------------------------------------------------------------------

class Vostrel:
    name = "Vostrel"

    def __init__(self, desktop, scratch):
        self.d = desktop
        self.home = os.path.join(scratch, "vostrel")
        self.app_dir = os.path.join(self.home, "app")
        for sub in ("app", "home", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, "run"), 0o700)
        self.exe = os.path.join(self.app_dir, "vostrel")
        shutil.copy(os.path.join(desktop.build, "tests/e2e/vostrel-e2e"), self.exe)
        shutil.copy(os.path.join(desktop.build, "app/ad.jpg"), self.app_dir)
        h = lambda sub: os.path.join(self.home, sub)
        self.env = dict(desktop.env, QT_QPA_PLATFORM="xcb", HOME=h("home"),
                        XDG_CONFIG_HOME=h("config"), XDG_DATA_HOME=h("data"),
                        XDG_CACHE_HOME=h("cache"), XDG_RUNTIME_DIR=h("run"), LC_ALL="C.UTF-8",
                        VOSTREL_E2E_SERVICE=f"127.0.0.1:{desktop.port}", VOSTREL_STARTUP_TRACE="1")
        self.env.pop("QT_QPA_PLATFORMTHEME", None)
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.process = None
        self.trace = []
        self.downloads = os.path.join(self.home, "home", "Downloads")

    def start(self):
        self.d.control("/_dev/site/requests", {}, "POST")
        self.d.watch.drain()
        t0 = time.monotonic()
        # Standard error goes to a file: a pipe nobody reads could stall the program.
        self.log = tempfile.TemporaryFile(dir=self.home)
        self.process = subprocess.Popen([self.exe], env=self.env, cwd=os.path.join(self.home, "home"),
                                        stderr=self.log, stdout=subprocess.DEVNULL)
        mapped, painted, self.dialog = self.d.watch.wait_window(t0)
        self.t0 = t0
        self.window = self.dialog
        return mapped, painted

    def read_trace(self):
        """The start-up steps the client reported, as (step, ms since exec)."""
        steps = []
        self.log.seek(0)
        data = self.log.read()
        for line in data.decode(errors="replace").splitlines():
            m = re.match(r"vostrel-startup ([0-9.]+) (.*)", line)
            if m:
                steps.append((m.group(2), float(m.group(1)) - self.t0 * 1000))
        return steps

    def fill_login(self):
        """Types the demo account into the login dialog, everything but the final Return."""
        # A synchronous move to where the pointer already is would wait for a motion that
        # never comes.
        self.d.xdo("mousemove", "0", "0")
        self.d.xdo("mousemove", "--sync", "--window", str(self.dialog), "199", "76")
        self.d.xdo("click", "1")
        time.sleep(0.3)
        self.d.xdo("windowfocus", "--sync", str(self.dialog))
        self.d.xdo("key", "--delay", "40", "End", "shift+Home", "BackSpace")
        self.d.xdo("type", "--delay", "20", "demo")
        self.d.xdo("key", "Tab")
        self.d.xdo("key", "--delay", "40", "End", "shift+Home", "BackSpace")
        self.d.xdo("type", "--delay", "20", "demo123")

    def show_index(self):
        """Logs in through the dialog; True once the main window shows the index page. After a
        login through the dialog the settings hold the credentials with the automatic login on,
        so later starts log in by themselves and show the main window at once."""
        name = self.d.xdo("getwindowname", str(self.dialog)).strip()
        if re.match(r"^Vostrel V[0-9.]*$", name):
            self.main = str(self.dialog)
            return self.d.wait_request("index")
        time.sleep(0.7)
        self.fill_login()
        self.d.xdo("key", "Return")
        self.main = self.d.wait_name("^Vostrel V[0-9.]*$")
        return bool(self.main) and self.d.wait_request("index")

    def login_to_index(self):
        """A start without settings, the login typed into the dialog: milliseconds from the
        Return that submits it to the main window's content complete (the index page drawn)."""
        # The settings live beside the program only in a folder of the learner's own; run as
        # root (or from a folder others may write) they are under $XDG_CONFIG_HOME/vostrel.
        for folder in (self.app_dir, os.path.join(self.home, "config", "vostrel")):
            for name in ("config.ini", "config.ini.bad"):
                try:
                    os.remove(os.path.join(folder, name))
                except FileNotFoundError:
                    pass
        self.start()
        if self.dialog is None:
            return None
        self.d.watch.wait_complete(self.dialog, self.t0)
        self.fill_login()
        time.sleep(0.5)
        self.d.watch.drain()
        t0 = time.monotonic()
        self.d.xdo("key", "Return")
        _mapped, _painted, window = self.d.watch.wait_window(t0, min_size=(600, 400))
        if window is None:
            return None
        self.main = str(window)
        return self.d.watch.wait_complete(window, t0)

    def wait_mark(self, step, timeout=60):
        """Waits for the step in the client's start-up trace; True when it came."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(name == step for name, _ in self.read_trace()):
                return True
            time.sleep(0.2)
        return False

    def hide(self):
        subprocess.run([os.path.join(self.d.build, "tests/e2e/e2e-wmclose"), self.main],
                       env=self.d.env)

    def stop(self):
        stop(self.process)


class Chromium:
    name = "Chromium"

    def __init__(self, desktop, scratch):
        self.d = desktop
        self.profile = os.path.join(scratch, "chromium")
        self.downloads = os.path.join(scratch, "chromium-downloads")
        self.process = None

    def _prefer_download_folder(self):
        """Downloads go to a folder of the run's, without a question."""
        prefs_path = os.path.join(self.profile, "Default", "Preferences")
        os.makedirs(os.path.dirname(prefs_path), exist_ok=True)
        try:
            with open(prefs_path) as f:
                prefs = json.load(f)
        except (OSError, ValueError):
            prefs = {}
        prefs.setdefault("download", {}).update(
            {"default_directory": self.downloads, "prompt_for_download": False,
             "directory_upgrade": True})
        with open(prefs_path, "w") as f:
            json.dump(prefs, f)

    def start(self, path="/"):
        self._prefer_download_folder()
        self.d.watch.drain()
        args = ["chromium", "--app=" + self.d.url(path), "--user-data-dir=" + self.profile,
                "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                "--window-size=994,698"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        t0 = time.monotonic()
        self.process = subprocess.Popen(args, env=self.d.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        mapped, painted, self.window = self.d.watch.wait_window(t0)
        self.t0 = t0
        return mapped, painted

    def show_index(self):
        return self.window is not None

    def hide(self):
        self.d.xdo("windowunmap", str(self.window))

    def stop(self):
        stop(self.process)


# --- the measurements -------------------------------------------------------------------------

def frame_rate(desktop, qt):
    """Frames per second the animated page reported, from the client's engine or Chromium."""
    frames = ms = 0.0
    for r in desktop.control("/_dev/site/frames"):
        if ("QtWebEngine" in r["userAgent"]) == qt:
            frames += r["frames"]
            ms += r["ms"]
    return 1000.0 * frames / ms if ms else float("nan")


def measure_download(desktop, client, server, ping, sample_seconds=0.25):
    """Clicks the download page's link in the client's window and follows the download to its
    end: (MiB/s from the request to the complete file under its name, memory growth of the
    process tree (PSS) and of the main process (RSS) over the baseline, in MB, the ping round
    trips meanwhile in ms); None when the file did not come."""
    target = os.path.join(client.downloads, DOWNLOAD_NAME)
    for name in os.listdir(client.downloads) if os.path.isdir(client.downloads) else []:
        os.remove(os.path.join(client.downloads, name))
    window = shown_window(client)
    baseline_pss = tree_pss_mb(client.process.pid)
    baseline_rss = process_rss_mb(client.process.pid)
    served = len(server.starts())
    # A real click in the middle of the window: the link covers the whole page.
    desktop.xdo("mousemove", "--window", str(window), "400", "300")
    desktop.xdo("click", "1")
    pss, rss, pings = [], [], []
    deadline = time.monotonic() + 120
    next_sample = 0.0
    done = None
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(target) == server.size:
                done = time.monotonic()
                break
        except OSError:
            pass
        if len(server.starts()) > served:
            trip = ping.round_trip(window)
            if trip is not None:
                pings.append(trip)
            if time.monotonic() >= next_sample:
                pss.append(tree_pss_mb(client.process.pid))
                rss.append(process_rss_mb(client.process.pid))
                next_sample = time.monotonic() + sample_seconds
        time.sleep(0.01)
    starts = server.starts()
    if done is None or len(starts) <= served:
        return None
    seconds = done - starts[served]
    result = (server.size / (1 << 20) / seconds,
              max(pss, default=baseline_pss) - baseline_pss,
              max(rss, default=baseline_rss) - baseline_rss, pings)
    os.remove(target)
    return result


# The dev service's handout PDF fills its first page's top two thirds with this blue (BGRX).
HANDOUT_BLUE = b"\xa8\x5a\x1e"


def pdf_first_page(desktop, client, timeout=30.0):
    """Milliseconds from a click on the lesson's PDF link (the whole page) to the PDF's first
    page drawn in the window (its blue over a large part of it); None when it did not come."""
    window = shown_window(client)
    desktop.xdo("mousemove", "--window", str(window), "400", "300")
    time.sleep(0.3)
    t0 = time.monotonic()
    desktop.xdo("click", "1")
    while time.monotonic() - t0 < timeout:
        attrs = desktop.watch._attributes(window)
        data, _line = desktop.watch._grab(window, attrs) if attrs else (None, 0)
        if data is not None and data.count(HANDOUT_BLUE) >= 60000:
            return (time.monotonic() - t0) * 1000
        time.sleep(0.002)
    return None


def shown_window(client):
    """The window that shows the page: the client's main window, Chromium's app window."""
    return int(client.main) if isinstance(client, Vostrel) else int(client.window)


def process_rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def download_pages_in_turn(rounds, vostrel, chromium, settle_seconds):
    """Each in turn, rounds times, showing the loopback server's download page: the client
    through its index page after the login, Chromium opened on the same index page."""
    def start(client):
        client.start() if client is vostrel else client.start("/ClientApi/index.ashx")
    return shown_in_turn(rounds, (vostrel, chromium), settle_seconds, start)


def shown_in_turn(rounds, clients, settle_seconds, start=lambda client: client.start()):
    """Each client in turn, rounds times: started (by start), showing the index page and
    settled; stopped when the caller is done with it."""
    for _ in range(rounds):
        for client in clients:
            start(client)
            if client.show_index():
                time.sleep(settle_seconds)
                yield client
            else:
                print(f"{client.name}: the index page did not come", file=sys.stderr)
            client.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/bench", help="the build folder (bench preset)")
    parser.add_argument("--runs", type=int, default=5, help="start-up runs of each (after one warm-up)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="runs of each for memory, idle and animation")
    parser.add_argument("--hidden-seconds", type=float, default=60)
    parser.add_argument("--idle-seconds", type=float, default=300)
    parser.add_argument("--animation-seconds", type=float, default=20)
    parser.add_argument("--settle-seconds", type=float, default=5)
    parser.add_argument("--download-mb", type=int, default=200,
                        help="size of the download from the loopback server")
    parser.add_argument("--only", default="startup,login,memory,animation,download,pdf",
                        help="comma-separated parts to run")
    parser.add_argument("--accessibility-bus", action="store_true",
                        help="run the accessibility bus (at-spi) on the private session bus, as "
                             "desktops do, so that the programs join it")
    args = parser.parse_args()
    parts = set(args.only.split(","))
    build = os.path.abspath(args.build)

    scratch = tempfile.mkdtemp(prefix="vs-chromium-")
    desktop = Desktop(build, scratch, args.accessibility_bus)
    results = {}  # (row, client) -> [values]
    traces = []

    def add(row, client, value):
        if value is not None:
            results.setdefault((row, client.name), []).append(value)

    server = None
    try:
        desktop.start()
        vostrel, chromium = Vostrel(desktop, scratch), Chromium(desktop, scratch)

        if "startup" in parts:
            # One warm-up each (first run of the program and of the browser profile), then
            # interleaved runs.
            for run in range(args.runs + 1):
                for client in (vostrel, chromium):
                    mapped, painted = client.start()
                    complete = None
                    if client.window is not None:
                        complete = desktop.watch.wait_complete(client.window, client.t0)
                    time.sleep(1.0)
                    if client is vostrel:
                        trace = vostrel.read_trace()
                    client.stop()
                    time.sleep(0.5)
                    if run == 0:
                        continue
                    add("start -> window mapped (ms)", client, mapped)
                    add("start -> window painted (ms)", client, painted)
                    add("start -> content complete (ms)", client, complete)
                    if client is vostrel and trace:
                        traces.append(trace)

        if "login" in parts:
            # The client from the Return that submits the login to the index page complete in
            # its main window, beside Chromium's cold start to the same page; then the settings
            # of the last login stay for the parts below.
            code = desktop.login_code("demo", "demo123")
            index = "/ClientApi/index.ashx?code=" + code
            for run in range(args.runs + 1):
                for client in (vostrel, chromium):
                    if client is vostrel:
                        ms = vostrel.login_to_index()
                    else:
                        client.start(index)
                        ms = None
                        if client.window is not None:
                            ms = desktop.watch.wait_complete(client.window, client.t0)
                    time.sleep(0.5)
                    client.stop()
                    time.sleep(0.5)
                    if run > 0:
                        add("login -> index complete; Chromium start (ms)", client, ms)

        if "memory" in parts:
            desktop.control("/_dev/site/config", {"reset": True})
            release_wait = 15.0
            for client in download_pages_in_turn(args.rounds, vostrel, chromium,
                                                 args.settle_seconds):
                add("PSS, index page shown (MB)", client, tree_pss_mb(client.process.pid))
                add("  of it anonymous (MB)", client, tree_pss_mb(client.process.pid, "Pss_Anon:"))
                client.hide()
                hidden_at = time.monotonic()
                # The client reports its release while hidden in its trace; Chromium is read
                # after as long.
                if client is vostrel:
                    if not vostrel.wait_mark("released while hidden", 30):
                        print("Vostrel: no release while hidden reported", file=sys.stderr)
                    release_wait = time.monotonic() - hidden_at
                else:
                    time.sleep(release_wait)
                add("PSS, hidden, after the release (MB)", client,
                    tree_pss_mb(client.process.pid))
                add("  of it anonymous, after the release (MB)", client,
                    tree_pss_mb(client.process.pid, "Pss_Anon:"))
                time.sleep(max(0.0, args.hidden_seconds - (time.monotonic() - hidden_at)))
                add(f"PSS, {args.hidden_seconds:g} s hidden (MB)", client,
                    tree_pss_mb(client.process.pid))
                add(f"  of it anonymous, {args.hidden_seconds:g} s hidden (MB)", client,
                    tree_pss_mb(client.process.pid, "Pss_Anon:"))
                add(f"CPU idle hidden, {args.idle_seconds:g} s (% of a core)", client,
                    tree_cpu_percent(client.process.pid, args.idle_seconds))

        if "animation" in parts:
            desktop.control("/_dev/site/config", {"reset": True, "animated": True})
            for client in download_pages_in_turn(args.rounds, vostrel, chromium,
                                                 args.settle_seconds):
                desktop.control("/_dev/site/frames", method="DELETE")
                x_before, t0 = cpu_seconds([desktop.procs[0].pid]), time.monotonic()
                add("CPU, animated page shown (% of a core)", client,
                    tree_cpu_percent(client.process.pid, args.animation_seconds))
                # What the X server spends on the pictures the client sends it.
                add("X server CPU meanwhile (% of a core)", client,
                    100.0 * (cpu_seconds([desktop.procs[0].pid]) - x_before) /
                    (time.monotonic() - t0))
                add("frames per second, animated page", client,
                    frame_rate(desktop, client is vostrel))

        if "download" in parts:
            server = DownloadServer(scratch, args.download_mb)
            ping = XPing(desktop.display)
            # The index page leads to the loopback server's page, whose one link is clicked.
            desktop.control("/_dev/site/config", {"reset": True, "index": {
                "body": f'<meta http-equiv="refresh" content="0;url={server.url("/page.html")}">'}})
            for client in download_pages_in_turn(args.rounds, vostrel, chromium,
                                                 args.settle_seconds):
                idle = [t for t in (ping.round_trip(shown_window(client)) for _ in range(20))
                        if t is not None]
                measured = measure_download(desktop, client, server, ping)
                if measured is None:
                    print(f"{client.name}: the download did not complete", file=sys.stderr)
                    continue
                rate, pss, rss, pings = measured
                mb = args.download_mb
                add(f"download {mb} MB: throughput (MB/s)", client, rate)
                add(f"download {mb} MB: PSS growth, tree (MB)", client, pss)
                add(f"download {mb} MB: RSS growth, main process (MB)", client, rss)
                if idle:
                    add("window ping before it, median (ms)", client, statistics.median(idle))
                if pings:
                    add(f"download {mb} MB: window ping, median (ms)", client,
                        statistics.median(pings))
                    add(f"download {mb} MB: window ping, max (ms)", client, max(pings))
                    add(f"download {mb} MB: pings answered", client, len(pings))
        if "pdf" in parts:
            # The index page leads to the lesson's handout page, whose one link is the PDF.
            desktop.control("/_dev/site/config", {"reset": True, "index": {
                "body": '<meta http-equiv="refresh" content="0;url=/lesson/handout.html">'}})
            for client in download_pages_in_turn(args.rounds, vostrel, chromium,
                                                 args.settle_seconds):
                ms = pdf_first_page(desktop, client)
                if ms is None:
                    print(f"{client.name}: the PDF's first page did not show", file=sys.stderr)
                add("click on a PDF link -> first page drawn (ms)", client, ms)
    finally:
        try:
            if server:
                server.close()
            desktop.close()
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
            # What was measured is shown even when a later part failed.
            report(results, traces)


def report(results, traces):
    seen = []
    for (row, _client) in results:
        if row not in seen:
            seen.append(row)
    print(f"{'measure':<44} {'Vostrel':>10} {'Chromium':>10} {'ratio':>7}   runs")
    for row in seen:
        v = results.get((row, "Vostrel"), [])
        c = results.get((row, "Chromium"), [])
        mv = statistics.median(v) if v else float("nan")
        mc = statistics.median(c) if c else float("nan")
        ratio = mv / mc if c and mc else float("nan")
        print(f"{row:<44} {mv:>10.3f} {mc:>10.3f} {ratio:>7.2f}   {len(v)}/{len(c)}")
    if traces:
        print()
        print("Vostrel start-up trace (median ms since exec):")
        steps = [name for name, _ in traces[0]]
        for step in steps:
            values = [ms for t in traces for name, ms in t if name == step]
            print(f"  {statistics.median(values):8.1f}  {step}")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--serve-downloads":
        serve_downloads(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main()
