#!/usr/bin/env python3
"""Real-window test of a program under Xvfb.

    window_test.py --program BIN --scenario check|torvane|vesk|no-display [--out DIR]

Starts Xvfb on a free display, runs the program there, types keys with
xdotool, takes screenshots with xwd (read here, written as PNG files into
DIR for a person to look at) and checks that the window shows a lit picture,
that the program ends with exit code 0 after Esc and that it printed its
closing text. The scenario no-display runs the program with no display at all
and expects one line on stderr and exit code 1.

Exit code 0: passed; 1: failed; 77: skipped (a tool is missing).
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

SKIP = 77


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


# ------------------------------------------------------------------ images

def read_xwd(data):
    """An XWD dump of a true-colour window as (width, height, rgb bytes)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise Failure("unexpected screenshot format (format %d, %d bits per pixel)"
                      % (pixmap_format, bits_per_pixel))
    offset = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    rgb = bytearray(width * height * 3)
    o = 0
    for y in range(height):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        for x in range(0, width * step, step):
            v = int.from_bytes(row[x:x + step], order)
            rgb[o] = (v & masks[0]) >> shifts[0]
            rgb[o + 1] = (v & masks[1]) >> shifts[1]
            rgb[o + 2] = (v & masks[2]) >> shifts[2]
            o += 3
    return width, height, bytes(rgb)


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


class Shot:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def stats(self, x0, y0, x1, y1, step=2):
        """Fraction of lit pixels and the number of distinct colours in a rectangle."""
        lit = total = 0
        colours = set()
        for y in range(max(0, int(y0)), min(self.height, int(y1)), step):
            for x in range(max(0, int(x0)), min(self.width, int(x1)), step):
                r, g, b = self.pixel(x, y)
                total += 1
                if r + g + b > 48:
                    lit += 1
                colours.add((r >> 3, g >> 3, b >> 3))
        return (lit / total if total else 0.0), len(colours)

    def grey_fraction(self, step=3):
        """Of the lit pixels, the fraction that are grey (a text screen's light grey
        and white, not a fire's reds and yellows)."""
        lit = grey = 0
        for i in range(0, len(self.rgb), 3 * step):
            r, g, b = self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]
            if r + g + b > 48:
                lit += 1
                grey += abs(r - g) < 24 and abs(g - b) < 24
        return grey / lit if lit else 0.0


# ----------------------------------------------------------------- display

class Session:
    def __init__(self, program, out, name, args=(), screen="1280x1024", env=None):
        self.extra_env = dict(env or {})
        self.program = program
        self.out = out
        self.name = name
        self.args = list(args)
        self.screen = screen
        self.xvfb = None
        self.wm = None
        self.proc = None
        self.display = None
        self.window = None
        self.stdout_path = os.path.join(out, name + ".stdout.txt")
        self.stderr_path = os.path.join(out, name + ".stderr.txt")
        # a settings home of its own: a test never reads or writes the user's
        self.config_home = os.path.join(out, name + ".config")
        shutil.rmtree(self.config_home, ignore_errors=True)
        os.makedirs(self.config_home)

    # Xvfb on a display number drawn at random, far from the low numbers that other
    # servers (and other test runs) take first, and told ready through -displayfd; a
    # number that is taken makes Xvfb end at once, and another is drawn. Parallel
    # tests then never share a display, nor one that another server just gave up.
    def start_xvfb(self):
        rng = random.Random(os.getpid() ^ int(time.time() * 1000))
        for attempt in range(20):
            number = rng.randrange(100, 32000)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            read_end, write_end = os.pipe()
            self.xvfb_log = open(os.path.join(self.out, self.name + ".xvfb.txt"), "wb")
            self.xvfb = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0", self.screen + "x24",
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.xvfb_log)
            os.close(write_end)
            said = b""
            deadline = time.time() + 30
            while time.time() < deadline and not said.endswith(b"\n"):
                part = os.read(read_end, 16)
                if not part:
                    break
                said += part
            os.close(read_end)
            if said.strip() == str(number).encode() and self.xvfb.poll() is None:
                self.display = ":%d" % number
                # a server that said it is ready must also answer a client
                if self.answers():
                    log("Xvfb running on display %s" % self.display)
                    return
                log("Xvfb on display %s does not answer; another one" % self.display)
            if self.xvfb.poll() is None:
                self.xvfb.kill()
            self.xvfb.wait()
        raise Failure("Xvfb did not start")

    def xvfb_said(self):
        try:
            with open(os.path.join(self.out, self.name + ".xvfb.txt"), "rb") as f:
                text = f.read().decode("utf-8", "replace").strip()
        except OSError:
            return ""
        alive = "running" if self.xvfb.poll() is None else "ended with %d" % self.xvfb.returncode
        return "\n(Xvfb %s; it said: %s)" % (alive, text[-600:] or "nothing")

    def answers(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline and self.xvfb.poll() is None:
            result = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env(), capture_output=True,
                                    timeout=30)
            if result.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    # a window manager, where one is installed: desktop fullscreen needs one
    def start_window_manager(self):
        for wm in ("openbox", "evilwm"):
            if shutil.which(wm):
                args = [wm, "--sm-disable"] if wm == "openbox" else [wm]
                self.wm = subprocess.Popen(args, env=self.env(), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                time.sleep(1.0)
                log("window manager %s running" % wm)
                return True
        log("no window manager installed (openbox or evilwm): fullscreen is not checked")
        return False

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DEMOS_PRESENTER", None)
        env["XDG_CONFIG_HOME"] = self.config_home
        env.update(self.extra_env)
        return env

    def start_program(self, label=None):
        """Starts the program (again, with label: its output in files of that name)."""
        if label:
            self.stdout_path = os.path.join(self.out, "%s.%s.stdout.txt" % (self.name, label))
            self.stderr_path = os.path.join(self.out, "%s.%s.stderr.txt" % (self.name, label))
        self.stdout = open(self.stdout_path, "wb")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([self.program] + self.args, env=self.env(), stdin=subprocess.DEVNULL,
                                     stdout=self.stdout, stderr=self.stderr)
        self.started = time.time()

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True,
                                text=True, timeout=20)
        if check and result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def find_window(self, title, timeout=30):
        """The program's own window (by its process id, never the first window that
        appears), once it is mapped with the title; the program must have made just one."""
        deadline = time.time() + timeout
        pattern = "".join("[%s]" % c if c in ".()[]+*?" else c for c in title)
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise Failure("the program ended before its window appeared (exit code %d): %s%s"
                              % (self.proc.returncode, self.stderr_text(), self.xvfb_said()))
            found = self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                                 "^%s$" % pattern, check=False).split()
            if found:
                self.window = found[0]
                self.expect_one_window()
                self.xdotool("windowfocus", "--sync", self.window, check=False)
                log("window %s titled %r" % (self.window, title))
                return
            time.sleep(0.05)
        raise Failure("no window titled %r appeared within %d s" % (title, timeout))

    def expect_one_window(self):
        """The program made one window, shown once: none before it, none beside it."""
        windows = self.xdotool("search", "--pid", str(self.proc.pid), check=False).split()
        if windows != [self.window]:
            raise Failure("the program has the windows %s, expected only %s" % (windows, self.window))

    def wait_stderr(self, needle, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.stderr_text()
            if needle in text:
                return text
            if self.proc.poll() is not None:
                raise Failure("the program ended (exit code %d) before it said %r: %s"
                              % (self.proc.returncode, needle, text))
            time.sleep(0.05)
        raise Failure("the program did not say %r within %d s" % (needle, timeout))

    def wait_shot(self, label, condition, what, timeout=20):
        """Screenshots until condition(shot) holds; the last one is kept."""
        deadline = time.time() + timeout
        while True:
            shot, rect = self.screenshot(label)
            if condition(shot):
                return shot, rect
            if time.time() > deadline:
                raise Failure("%s: %s within %d s" % (label, what, timeout))
            time.sleep(0.1)

    def keys(self, *names, pause=0.15):
        for name in names:
            self.xdotool("windowfocus", self.window, check=False)
            self.xdotool("key", "--clearmodifiers", name)
            time.sleep(pause)

    def screenshot(self, label):
        """The window's contents, saved as PNG; returned with the rectangle (0, 0, w, h)."""
        if self.proc.poll() is not None:
            raise Failure("the program ended before the screenshot %r (exit code %d)"
                          % (label, self.proc.returncode))
        result = subprocess.run(["xwd", "-id", self.window, "-silent", "-display", self.display],
                                capture_output=True, timeout=30)
        if result.returncode != 0:
            raise Failure("xwd failed: %s" % result.stderr.decode("utf-8", "replace").strip())
        width, height, rgb = read_xwd(result.stdout)
        path = os.path.join(self.out, "%s.%s.png" % (self.name, label))
        write_png(path, width, height, rgb)
        log("screenshot %s (%dx%d)" % (path, width, height))
        return Shot(width, height, rgb), (0, 0, width, height)

    def expect_picture(self, label, min_lit, min_colours, timeout=20, text=None):
        """A screenshot with at least so many lit pixels in so many colours, taken
        again until the window shows one (a loaded machine may be slow); text=True
        asks for a grey text screen, text=False for a picture that is not one."""
        deadline = time.time() + timeout
        while True:
            shot, (x, y, w, h) = self.screenshot(label)
            lit, colours = shot.stats(x, y, x + w, y + h)
            kind = text is None or (colours <= 48 and shot.grey_fraction() > 0.9) == text
            if lit >= min_lit and colours >= min_colours and kind:
                break
            if time.time() > deadline:
                raise Failure("%s: the window shows %.1f%% lit pixels in %d colours; expected at least "
                              "%.1f%% in %d colours" % (label, 100 * lit, colours, 100 * min_lit, min_colours))
            time.sleep(0.1)
        log("  %s: %.1f%% lit, %d colours" % (label, 100 * lit, colours))
        return shot, (x, y, w, h)

    def wait_exit(self, timeout):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s after Esc" % timeout)
        self.stdout.close()
        self.stderr.close()
        if code != 0:
            raise Failure("exit code %d (expected 0): %s" % (code, self.stderr_text()))
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr_text(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace").strip()
        except OSError:
            return ""

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.wm and self.wm.poll() is None:
            self.wm.terminate()
            self.wm.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()


def empty_config_home(out, name):
    """A settings home for a run without a Session: never the user's own."""
    home = os.path.join(out, name + ".config")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    return home


def sleep_until(session, seconds):
    remaining = session.started + seconds - time.time()
    if remaining > 0:
        time.sleep(remaining)


def expect_text(output, needle):
    if needle not in output:
        raise Failure("the closing text lacks %r; standard output was:\n%s" % (needle, output))


TEXT_COLOURS = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0),
                (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21),
                (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def blend_fraction(shot):
    """Of the lit pixels of a text screen, the fraction that are none of the 16
    text colours: blends of two colours at the edges of scaled pixels."""
    pure = {tuple((c * 255 + 31) // 63 for c in colour) for colour in TEXT_COLOURS}
    lit = blends = 0
    rgb = shot.rgb
    for i in range(0, len(rgb), 3):
        p = (rgb[i], rgb[i + 1], rgb[i + 2])
        if p == (0, 0, 0):
            continue
        lit += 1
        if p not in pure:
            blends += 1
    return blends / lit if lit else 1.0


def stats_line(s, name):
    """The --stats line on stderr: (frames/s, presents/s, seconds)."""
    for line in s.stderr_text().splitlines():
        parts = line.replace(",", "").split()
        if (len(parts) == 7 and parts[0] == name + ":" and parts[2] == "frames/s"
                and parts[4] == "presents/s" and parts[6] == "s"):
            return float(parts[1]), float(parts[3]), float(parts[5])
    raise Failure("no line '%s: F frames/s, P presents/s, S s' on stderr: %r" % (name, s.stderr_text()))


def wait_title(s, title, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        pattern = "".join("[%s]" % c if c in ".()[]+*?" else c for c in title)
        if s.xdotool("search", "--name", "^%s$" % pattern, check=False).split():
            return
        time.sleep(0.05)
    raise Failure("the window title did not become %r" % title)


# --------------------------------------------------------------- scenarios

def scenario_check(s):
    s.find_window("window_check")
    s.expect_picture("1-help", 0.01, 8)
    # blinking: text row 10 holds a blinking line, the cursor waits on row 14 at column 32;
    # in the 960x720 window a text row is 28.8 pixels high and a column 12 pixels wide.
    # The pauses between screenshots vary so that they do not keep step with the blink,
    # and the screenshots go on until both have been seen in both phases or a while has
    # passed: on a loaded machine a screenshot can take about as long as a blink.
    blink, cursor = set(), set()
    deadline = time.time() + 30
    i = 0
    while (blink != {True, False} or cursor != {True, False}) and (i < 12 or time.time() < deadline):
        shot, _ = s.screenshot("blink")
        blink.add(shot.stats(0, 292, 200, 314, 1)[0] > 0.05)
        cursor.add(shot.stats(384, 14 * 28.8 + 24, 396, 15 * 28.8 - 2, 1)[0] > 0.5)
        time.sleep(0.03 + 0.047 * (i % 5) + 0.061 * (i % 7))
        i += 1
    os.remove(os.path.join(s.out, s.name + ".blink.png"))
    log("  blinking line seen %s, cursor seen %s" % (sorted(blink), sorted(cursor)))
    if blink != {True, False} or cursor != {True, False}:
        raise Failure("the blinking line (seen %s) or the cursor (seen %s) does not blink"
                      % (sorted(blink), sorted(cursor)))
    s.keys("Return")
    shot, (x, y, w, h) = s.expect_picture("2-picture", 0.6, 32)
    # keys as the program reads them
    s.keys("plus", "Tab", "c", "Up", "alt+F9", "ctrl+a", "shift+F1", "F11", "alt+q", "BackSpace",
           "space", "Return", "KP_Up")
    # a wide window: the 4:3 picture in the middle, black bars at the sides
    s.xdotool("windowsize", "--sync", s.window, "1200", "500")

    def letterboxed(shot):
        w, h = shot.width, shot.height
        if (w, h) != (1200, 500):
            return False
        bar = (w - h * 4 // 3) // 2
        left, _ = shot.stats(0, 0, bar - 4, h)
        middle, colours = shot.stats(bar + 4, 0, w - bar - 4, h)
        right, _ = shot.stats(w - bar + 4, 0, w, h)
        log("  3-resized: %dx%d, bars %.1f%% / %.1f%% lit, picture %.1f%% lit in %d colours"
            % (w, h, 100 * left, 100 * right, 100 * middle, colours))
        return left <= 0.001 and right <= 0.001 and middle >= 0.6
    s.wait_shot("3-resized", letterboxed, "the window did not become a 1200x500 window letterboxed to 4:3")
    if s.wm:
        # desktop fullscreen: the whole 1280x1024 screen, the picture 1280x960 between black bars
        s.keys("alt+Return")

        def fullscreen(shot):
            if (shot.width, shot.height) != (1280, 1024):
                return False
            top, _ = shot.stats(0, 0, 1280, 28)
            middle, colours = shot.stats(0, 36, 1280, 1024 - 36)
            bottom, _ = shot.stats(0, 1024 - 28, 1280, 1024)
            log("  4-fullscreen: bars %.1f%% / %.1f%% lit, picture %.1f%% lit in %d colours"
                % (100 * top, 100 * bottom, 100 * middle, colours))
            return top <= 0.001 and bottom <= 0.001 and middle >= 0.6 and colours >= 32
        s.wait_shot("4-fullscreen", fullscreen, "Alt+Enter did not make the window a letterboxed full screen")
        s.keys("alt+Return")
        s.wait_shot("5-windowed", lambda shot: (shot.width, shot.height) == (1200, 500)
                    and shot.stats(300, 0, 900, 500)[0] >= 0.6,
                    "Alt+Enter again did not bring back the 1200x500 window")
        s.expect_one_window()
    s.keys("Escape")
    output = s.wait_exit(10)
    expect_text(output, "window_check: the window showed text and a 320x200 picture.")
    expect_text(output, "keys read: 43 9 99 0 72 0 112 1 0 84 0 133 0 16 8 32 13 0 72 27")


def scenario_torvane(s):
    s.find_window("torvane")
    s.expect_picture("1-help", 0.005, 3)
    s.expect_picture("2-landscape", 0.3, 16)  # after the opening help's 150 retraces
    s.keys("Return", "plus", "Tab", "c", "f", pause=0.4)
    s.expect_picture("3-after-keys", 0.3, 16)
    s.expect_one_window()
    s.keys("Escape")
    output = s.wait_exit(15)
    expect_text(output, "Torvane 10/98")


def scenario_vesk(s):
    s.find_window("vesk")
    s.expect_picture("1-help", 0.005, 2, text=True)
    s.keys("space")  # the start prompt
    s.expect_picture("2-fire", 0.03, 8, text=False)
    s.keys("Right", "Up", "Down", "space", "t", "s", "p", pause=0.4)
    s.expect_picture("3-after-keys", 0.03, 8, text=False)
    s.keys("question")
    s.expect_picture("4-help-again", 0.005, 2, text=True)
    s.keys("x")  # the help prompt
    s.expect_picture("5-fire-again", 0.03, 4, text=False)
    s.expect_one_window()
    s.keys("Escape")
    output = s.wait_exit(10)
    expect_text(output, "Vesk V2.3")


def scenario_no_display(program, out):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    env["XDG_CONFIG_HOME"] = empty_config_home(out, os.path.basename(program) + "-no-display")
    try:
        result = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("without a display the program did not end within 30 s")
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    log("exit code %d, stderr: %r" % (result.returncode, lines))
    if result.returncode != 1:
        raise Failure("without a display the exit code is %d, expected 1" % result.returncode)
    if len(lines) != 1 or "cannot open a window" not in lines[0]:
        raise Failure("without a display stderr should hold one line saying the window cannot be "
                      "opened; it holds %r" % lines)
    # a Wayland display named where it cannot be found: still one line of our own
    env.pop("XDG_RUNTIME_DIR", None)
    env["WAYLAND_DISPLAY"] = "wayland-0"
    result = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    log("with WAYLAND_DISPLAY but no XDG_RUNTIME_DIR: exit code %d, stderr: %r" % (result.returncode, lines))
    if result.returncode != 1 or len(lines) != 1 or "XDG_RUNTIME_DIR" not in lines[0] or \
            not lines[0].startswith(os.path.basename(program) + ": cannot open a window"):
        raise Failure("with WAYLAND_DISPLAY set and no XDG_RUNTIME_DIR stderr should hold one line of the "
                      "program's own naming XDG_RUNTIME_DIR; it holds %r" % lines)


def close_window(s, title, ready, needle):
    """Closes the window through the window manager (Alt+F4) once ready(s) has seen
    the program where it should be: the program must end as after Esc, with exit
    code 0 and its closing text."""
    s.find_window(title)
    ready(s)
    # On a loaded machine the window manager may not have the window yet when
    # the first Alt+F4 arrives: ask again until the program ends.
    for attempt in range(4):
        s.xdotool("windowactivate", "--sync", s.window, check=False)
        s.keys("alt+F4")
        try:
            s.proc.wait(timeout=8)
            break
        except subprocess.TimeoutExpired:
            log("still running %d s after Alt+F4; asking again" % 8)
    output = s.wait_exit(5)
    expect_text(output, needle)


def timed_end(s, how, limit):
    """Ends the program by a signal or keys and measures how long it takes to exit
    with its closing text; the window may be far larger than the screen."""
    if how not in ("SIGTERM", "SIGINT"):
        # the keys go to the window that has the focus: the window manager's
        # (Alt+F4) or the program's, once the window manager has taken it
        deadline = time.time() + 30
        while time.time() < deadline:
            s.xdotool("windowactivate", "--sync", s.window, check=False)
            if s.xdotool("getactivewindow", check=False).strip() == s.window:
                break
            time.sleep(0.1)
    start = time.time()
    if how in ("SIGTERM", "SIGINT"):
        s.proc.send_signal(getattr(signal, how))
    else:
        for name in how.split():
            s.xdotool("key", "--clearmodifiers", name, check=False)
    try:
        s.proc.wait(timeout=limit + 30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within %d s after %s" % (limit + 30, how))
    took = time.time() - start
    log("  %s: ended %.0f ms after %s" % (s.name, 1000 * took, how))
    output = s.wait_exit(5)
    if took > limit:
        raise Failure("the program took %.2f s to end after %s (at most %.1f s)" % (took, how, limit))
    return output


def scenario_responsive(s, title, how, needle, limit=3.0):
    """A window as large as the options allow, or full screen on a very large
    screen: the program still hears the user and ends at once."""
    s.find_window(title)
    s.wait_stderr("first picture at")
    expect_text(timed_end(s, how, limit), needle)


def scenario_crisp(s, expected_size, limit):
    """The text-mode help at a window size: sharp and even, few blended pixels."""
    s.find_window("vesk")
    shot, (_, _, w, h) = s.expect_picture("help", 0.005, 2, text=True)
    if (w, h) != expected_size:
        raise Failure("the window is %dx%d, expected %dx%d" % ((w, h) + expected_size))
    fraction = blend_fraction(shot)
    log("  %dx%d: %.1f%% of the lit pixels are blends (at most %.0f%%)" % (w, h, 100 * fraction, 100 * limit))
    if fraction > limit:
        raise Failure("the text is soft: %.1f%% of its lit pixels are blends" % (100 * fraction))
    s.keys("Escape", "space")
    s.expect_picture("fire", 0.005, 2, text=False)
    s.keys("Escape")
    s.wait_exit(10)


def scenario_stats(s, name, low, high, title=None, seconds=4.0):
    """--stats: the frame rate of the frame loop, checked loosely."""
    s.find_window(title or name)
    if name == "vesk":
        s.expect_picture("help", 0.005, 2, text=True)
        s.keys("space")
        s.expect_picture("fire", 0.005, 2, text=False)
    else:
        s.expect_picture("landscape", 0.3, 16)  # after the opening help
    time.sleep(seconds)  # the time measured
    s.keys("Escape")
    s.wait_exit(15)
    frames, presents, total = stats_line(s, name)
    log("  %s: %.1f frames/s, %.1f presents/s, %.1f s" % (name, frames, presents, total))
    if not low <= frames <= high:
        raise Failure("%.1f frames/s, expected %s to %s" % (frames, low, high))
    if presents < 5:
        raise Failure("only %.1f presents/s" % presents)


def scenario_hotkeys(s):
    """Speed keys, Pause and the key that ends a pause never reach the program;
    the title shows a speed other than the default, and the pause."""
    s.find_window("window_check")
    s.expect_picture("help", 0.01, 8)
    s.keys("Return")
    s.expect_picture("picture", 0.6, 32)
    s.keys("ctrl+F12")
    wait_title(s, "window_check - speed 140.172/s")
    s.keys("ctrl+F11", "ctrl+F11")
    wait_title(s, "window_check - speed 35.043/s")
    s.keys("ctrl+F12")
    wait_title(s, "window_check")
    a, _ = s.screenshot("running-1")
    s.wait_shot("running-2", lambda b: b.rgb != a.rgb, "the picture does not move")
    s.keys("Pause")
    wait_title(s, "window_check - paused (any key goes on)")
    # the last picture before the pause may still be on its way: two alike in a
    # row, then the same half a second later
    previous = [None]

    def still(shot):
        same = previous[0] is not None and shot.rgb == previous[0].rgb
        previous[0] = shot
        return same
    a, _ = s.wait_shot("paused-1", still, "the picture does not stand still while paused")
    time.sleep(0.5)  # the time it must stand still
    b, _ = s.screenshot("paused-2")
    if a.rgb != b.rgb:
        raise Failure("the picture moves while paused")
    s.keys("x")  # ends the pause, not passed on
    wait_title(s, "window_check")
    s.keys("y", "Escape")
    output = s.wait_exit(10)
    expect_text(output, "keys read: 121 27")


def gif_frames(path):
    """The number of frames of a GIF file and the sum of their delays (cs)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"GIF89a":
        raise Failure("%s is not a GIF89a file" % path)
    flags = data[10]
    pos = 13 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0)
    frames = delays = 0
    while pos < len(data):
        kind = data[pos]
        if kind == 0x3B:  # trailer
            return frames, delays
        if kind == 0x21:  # extension: label, then sub-blocks
            label = data[pos + 1]
            if label == 0xF9:
                delays += data[pos + 4] | (data[pos + 5] << 8)
            pos += 2
        elif kind == 0x2C:  # image: descriptor, local colour table, LZW size, sub-blocks
            frames += 1
            local = data[pos + 9]
            pos += 10 + (3 * (2 << (local & 7)) if local & 0x80 else 0) + 1
        else:
            raise Failure("%s: unexpected block 0x%02x at %d" % (path, kind, pos))
        while data[pos] != 0:
            pos += data[pos] + 1
        pos += 1
    raise Failure("%s has no trailer" % path)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def scenario_pictures(s):
    """Ctrl+F5 saves a screenshot at 4:3 and the raw picture; Ctrl+Shift+F5
    (Ctrl+Alt+F5 where the display server lets it through) records a GIF."""
    folder = s.args[s.args.index("--capture-dir") + 1]
    s.find_window("torvane")
    s.expect_picture("landscape", 0.3, 16)
    s.keys("ctrl+F5")
    shot = os.path.join(folder, "torvane-0001.png")
    raw = os.path.join(folder, "torvane-0001-raw.png")
    deadline = time.time() + 10
    while time.time() < deadline and not os.path.exists(raw):
        time.sleep(0.1)
    if png_size(shot) != (1600, 1200) or png_size(raw) != (320, 200):
        raise Failure("the screenshot is %s and the raw picture %s" % (png_size(shot), png_size(raw)))
    s.keys("ctrl+shift+F5")
    wait_title(s, "torvane - recording")
    time.sleep(2.0)
    s.keys("ctrl+shift+F5")
    wait_title(s, "torvane")
    s.keys("Escape")
    s.wait_exit(15)
    frames, delays = gif_frames(os.path.join(folder, "torvane-0001.gif"))
    log("  torvane-0001.gif: %d frames, %.2f s" % (frames, delays / 100.0))
    if frames < 20 or not 1.5 <= delays / 100.0 <= 4.0:
        raise Failure("the recording holds %d frames over %.2f s" % (frames, delays / 100.0))
    stderr = s.stderr_text()
    for needle in ("saved " + shot + " and " + raw, "recorded " + os.path.join(folder, "torvane-0001.gif")):
        if needle not in stderr:
            raise Failure("stderr does not say %r: %r" % (needle, stderr))


def scenario_command_line(program, out):
    """--help, --version and bad options, with no display at all: nothing
    tries to open a window."""
    name = os.path.basename(program)
    env = dict(os.environ)
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(variable, None)
    env["XDG_CONFIG_HOME"] = empty_config_home(out, os.path.basename(program) + "-command-line")

    def run(*args):
        result = subprocess.run([program] + list(args), env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))

    code, stdout, stderr = run("--help")
    if code != 0 or "usage: " + name not in stdout or stderr:
        raise Failure("--help: exit code %d, stdout %r, stderr %r" % (code, stdout[:200], stderr))
    for option in ("--fullscreen", "--window", "--scale", "--speed", "--vsync", "--stats", "--version",
                   "Ctrl+F11", "Pause", "Alt+Enter"):
        if option not in stdout:
            raise Failure("--help does not explain %s" % option)
    code, stdout, stderr = run("--version")
    words = stdout.split()
    if (code != 0 or len(words) != 2 or words[0] != name or len(words[1].split(".")) != 3
            or stdout.count("\n") != 1):
        raise Failure("--version: exit code %d, stdout %r" % (code, stdout))
    # what cannot be printed is no success
    for option in ("--help", "--version"):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([program, option], env=env, stdin=subprocess.DEVNULL, stdout=full,
                                    stderr=subprocess.PIPE, timeout=30)
        lines = result.stderr.decode("utf-8", "replace").splitlines()
        log("  %s >/dev/full: exit code %d, %r" % (option, result.returncode, lines))
        if result.returncode != 1 or lines != [name + ": cannot write standard output: No space left on device"]:
            raise Failure("%s >/dev/full: exit code %d (expected 1), stderr %r" % (option, result.returncode, lines))
    for args, needle in ((["--bogus"], "--bogus"), (["--speed", "0"], "'0'"), (["--window", "100x100"], "100x100"),
                         (["--scale"], "--scale"), (["stray"], "stray")):
        code, stdout, stderr = run(*args)
        lines = stderr.splitlines()
        log("  %s: exit code %d, %r" % (" ".join(args), code, lines[:1]))
        if code != 2 or not lines or needle not in lines[0] or "usage:" not in stderr or stdout:
            raise Failure("%s: exit code %d (expected 2), stderr %r" % (" ".join(args), code, stderr))
        if "cannot open a window" in stderr:
            raise Failure("%s: tried to open a window" % " ".join(args))


# ------------------------------------------------- messages, pause and step

INK = (224, 224, 224)  # the messages' light grey
REC = (255, 48, 48)    # the recording mark's red


def bar_colours(shot, x0, y0, x1, y1):
    colours = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            colours.add(shot.pixel(x, y))
    return colours


def message_lines(s, kind):
    """The texts of the messages the program showed (DEMOS_REPORT_MESSAGES)."""
    prefix = "on screen: "
    return [line.split(prefix, 1)[1] for line in s.stderr_text().splitlines()
            if prefix in line and line.split(prefix, 1)[1].startswith(kind)]


def wait_message(s, kind, count=1, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        lines = message_lines(s, kind)
        if len(lines) >= count:
            return lines
        if s.proc.poll() is not None:
            raise Failure("the program ended before it showed %r" % kind)
        time.sleep(0.05)
    raise Failure("the program did not show %d message(s) %r within %d s: %r"
                  % (count, kind, timeout, s.stderr_text()))


def wait_file(path, timeout=15):
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            raise Failure("%s was not written within %d s" % (path, timeout))
        time.sleep(0.05)


def capture_png(capture, out, program, frames, aspect=False):
    path = os.path.join(out, "capture-%s-%d%s.png" % (program, frames, "-aspect" if aspect else ""))
    args = [capture, program, "--frames", str(frames), "--png", path] + (["--aspect"] if aspect else [])
    result = subprocess.run(args, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure("%s: exit code %d: %s" % (" ".join(args), result.returncode, result.stderr))
    with open(path, "rb") as f:
        return f.read()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def scenario_study(s, capture, bar, fullscreen=False):
    """The window as a study tool, in a letterboxed window or full screen: a message
    in the bar above the picture, crisp and gone after its time; a pause holds still
    at the end of a frame, Ctrl+F5 saves that frame (as the capture tool makes it,
    without the message) and keeps the pause; three Ctrl+F9 steps run exactly three
    frames; the recording key keeps the pause, and its mark stands while it runs."""
    folder = s.args[s.args.index("--capture-dir") + 1]
    s.find_window("torvane")
    shot, _ = s.expect_picture("1-landscape", 0.3, 16)
    width = shot.width
    top = (0, 0, width, bar)
    if fullscreen:
        s.wait_shot("1-fullscreen", lambda shot: (shot.width, shot.height) == (1280, 1024),
                    "the window is not full screen")

    def lit_bar(shot):
        return shot.stats(*top, 1)[0]

    s.keys("ctrl+F12")
    wait_message(s, "speed 140.172/s")
    shot, _ = s.wait_shot("2-speed-message", lambda shot: lit_bar(shot) > 0.02, "no message above the picture")
    colours = bar_colours(shot, *top)
    log("  2-speed-message: %.1f%% of the bar lit, colours %s" % (100 * lit_bar(shot), sorted(colours)))
    if not colours <= {(0, 0, 0), INK}:
        raise Failure("the message is not crisp: the bar holds the colours %s" % sorted(colours))
    s.wait_shot("3-message-gone", lambda shot: lit_bar(shot) == 0.0, "the message did not go", timeout=10)
    s.keys("ctrl+F11")  # back to the default speed
    wait_message(s, "speed 70.086/s")

    # pause, and at once (the message still showing) the picture it holds
    s.keys("Pause")
    wait_message(s, "paused: Ctrl+F9 steps a frame, any key goes on")
    s.keys("ctrl+F5")
    wait_message(s, "saved torvane-0001.png")
    raw1 = os.path.join(folder, "torvane-0001-raw.png")
    wait_file(raw1)
    held, _ = s.screenshot("4-paused")

    # three steps, one frame each
    s.keys("ctrl+F9", "ctrl+F9", "ctrl+F9", pause=0.05)
    frames = [int(line.split()[1]) for line in wait_message(s, "frame ", 3)]
    log("  steps to frames %s" % frames)
    first = frames[0] - 1
    if frames != [first + 1, first + 2, first + 3]:
        raise Failure("three steps gave the frames %s" % frames)
    s.keys("ctrl+F5")
    wait_message(s, "saved torvane-0002.png")
    raw2 = os.path.join(folder, "torvane-0002-raw.png")
    wait_file(raw2)
    for path, frame in ((raw1, first), (raw2, first + 3)):
        if read_file(path) != capture_png(capture, s.out, "torvane", frame):
            raise Failure("%s is not frame %d as the capture tool makes it" % (path, frame))
    if read_file(os.path.join(folder, "torvane-0001.png")) != capture_png(capture, s.out, "torvane", first, True):
        raise Failure("torvane-0001.png is not frame %d at 4:3 as the capture tool makes it" % first)
    log("  paused at frame %d, stepped to %d: both as the capture tool makes them" % (first, first + 3))

    # still paused: the recording key starts a recording, its mark stands, nothing moves
    s.keys("ctrl+shift+F5")
    wait_message(s, "recording (the same key stops it)")
    right = (width - 120, 0, width, bar)
    shot, _ = s.wait_shot("5-recording", lambda shot: REC in bar_colours(shot, *right),
                          "no recording mark above the picture")

    def picture(shot):
        return shot.rgb[bar * shot.width * 3:(shot.height - bar) * shot.width * 3]
    s.wait_shot("6-message-gone", lambda shot: lit_bar(shot) < 0.02 and REC in bar_colours(shot, *right),
                "the message did not go, or the mark with it", timeout=10)
    a, _ = s.screenshot("6-still-1")
    time.sleep(0.5)  # the time it must stand still
    b, _ = s.screenshot("6-still-2")
    if picture(a) != picture(b) or s.proc.poll() is not None:
        raise Failure("the picture moves while paused")
    s.keys("ctrl+shift+F5")
    wait_message(s, "recorded torvane-0001.gif")
    s.wait_shot("7-mark-gone", lambda shot: REC not in bar_colours(shot, *right), "the mark stayed", timeout=10)
    # any other key goes on, and is not passed on
    s.keys("x")
    wait_message(s, "running")
    s.wait_shot("8-running", lambda shot: picture(shot) != picture(a), "the picture does not move again")
    s.keys("Escape")
    s.wait_exit(15)


def scenario_corner(s):
    """A 4:3 window has no bars: the message stands over the picture's corner, and
    when it goes, the picture under it is as it was, to the pixel (paused, so that
    nothing else changes)."""
    s.find_window("torvane")
    s.expect_picture("1-landscape", 0.3, 16)
    s.keys("Pause")
    wait_message(s, "paused")
    corner = (0, 0, 500, 40)

    def inked(shot):
        return INK in bar_colours(shot, *corner)
    shot, _ = s.wait_shot("2-message", inked, "no message over the picture's corner")
    before, _ = s.wait_shot("3-gone", lambda shot: not inked(shot), "the message did not go", timeout=10)
    s.keys("ctrl+F12")
    wait_message(s, "speed 140.172/s")
    s.wait_shot("4-message", inked, "no message over the picture's corner")
    after, _ = s.wait_shot("5-gone", lambda shot: not inked(shot), "the message did not go", timeout=10)
    if after.rgb != before.rgb:
        differing = sum(1 for i in range(0, len(after.rgb), 3) if after.rgb[i:i + 3] != before.rgb[i:i + 3])
        raise Failure("after the message the paused picture differs in %d pixels" % differing)
    s.keys("x")  # ends the pause
    wait_message(s, "running")
    s.keys("Escape")
    s.wait_exit(15)


def scenario_vesk_study(s):
    """vesk: a step at its start prompt does not go past the wait; --no-osd shows
    no message in full screen."""
    s.find_window("vesk")
    s.wait_shot("1-fullscreen", lambda shot: (shot.width, shot.height) == (1280, 1024),
                "the window is not full screen")
    s.expect_picture("1-help", 0.005, 2, text=True)
    s.keys("Pause")
    wait_message(s, "paused")
    s.keys("ctrl+F9")
    wait_message(s, "waiting for a key: any key goes on")
    s.keys("x")  # ends the pause, not passed on
    wait_message(s, "running")
    s.keys("ctrl+F12")
    wait_message(s, "speed 140.172/s")
    s.expect_picture("2-help-still", 0.005, 2, text=True)
    shot, _ = s.screenshot("2-no-message")
    if shot.stats(0, 0, 1280, 32, 1)[0] > 0:
        raise Failure("--no-osd: a message above the picture")
    s.keys("space")
    s.expect_picture("3-fire", 0.005, 2, text=False)
    s.keys("Escape")
    s.wait_exit(15)


# ------------------------------------------------------------------ settings

def settings_file(s, program):
    return os.path.join(s.config_home, "pcdemos", program + ".conf")


def run_once(s, label, args, title, keys_before_end=(), program="torvane"):
    s.args = list(args)
    s.start_program(label)
    s.find_window(title)
    shot, _ = s.expect_picture(label + "-1", 0.005, 2)
    for key in keys_before_end:
        key(s)
    s.keys("Escape")
    if program == "vesk":
        s.keys("space")
    s.wait_exit(15)
    return shot


def scenario_settings(s):
    """The window's settings kept from run to run: size, full screen and scale from
    the file, the command line over it, bad lines told on stderr, a directory that
    cannot be written, and --no-config."""
    conf = settings_file(s, "torvane")

    # a first run with a scale from the file and options on the command line, and a
    # resize: the resize is kept, the command line's options are not
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    with open(conf, "w") as f:
        f.write("# mine\nscale = integer\n")

    def resize(s):
        s.xdotool("windowsize", "--sync", s.window, "900", "700")
        s.wait_shot("1-resized", lambda shot: (shot.width, shot.height) == (900, 700), "the window is not 900x700")
    run_once(s, "1", ["--window", "800x600", "--scale", "nearest", "--vsync", "off", "--no-osd"], "torvane", [resize])
    text = read_file(conf).decode()
    log("  1: %s" % text.replace("\n", " | "))
    for line in ("# mine\n", "window = 900x700\n", "scale = integer\n"):
        if line not in text:
            raise Failure("the settings file lacks %r:\n%s" % (line, text))
    if "vsync = off" in text or "nearest" in text:
        raise Failure("an option of the command line was kept:\n%s" % text)

    # the next run starts so: 900x700, whole factors only (black bars at the sides)
    def integer(shot):
        return ((shot.width, shot.height) == (900, 700) and shot.stats(0, 0, 100, 700)[0] == 0
                and shot.stats(300, 100, 600, 600)[0] > 0.3)
    s.args = []
    s.start_program("2")
    s.find_window("torvane")
    s.wait_shot("2-kept", integer, "the window did not start at 900x700 with integer scaling")
    # full screen, kept too
    s.keys("alt+Return")
    s.wait_shot("2-fullscreen", lambda shot: (shot.width, shot.height) == (1280, 1024), "no full screen")
    s.keys("Escape")
    s.wait_exit(15)
    text = read_file(conf).decode()
    if "fullscreen = on\n" not in text or "window = 900x700\n" not in text:
        raise Failure("full screen (and the window size before it) not kept:\n%s" % text)
    s.args = []
    s.start_program("3")
    s.find_window("torvane")
    s.wait_shot("3-fullscreen", lambda shot: (shot.width, shot.height) == (1280, 1024), "not started full screen")
    s.keys("alt+Return")
    s.wait_shot("3-windowed", lambda shot: (shot.width, shot.height) == (900, 700),
                "out of full screen the window is not 900x700 again")
    s.keys("Escape")
    s.wait_exit(15)

    # the command line wins over the file, for this run only
    s.args = ["--window", "640x480"]
    s.start_program("4")
    s.find_window("torvane")
    s.wait_shot("4-command-line", lambda shot: (shot.width, shot.height) == (640, 480), "--window did not win")
    s.keys("Escape")
    s.wait_exit(15)
    if "window = 900x700\n" not in read_file(conf).decode():
        raise Failure("the size from the command line was kept:\n%s" % read_file(conf).decode())

    # bad lines: one warning each, naming the file and the line; the rest applies;
    # the file, which nothing changed, is left as it is
    bad = "# mine\nscale = huge\nwindow = 700x500\nthis is no setting\ncolour = red\nfullscreen = off\n"
    with open(conf, "w") as f:
        f.write(bad)
    s.args = []
    s.start_program("5")
    s.find_window("torvane")
    s.wait_shot("5-bad-lines", lambda shot: (shot.width, shot.height) == (700, 500), "window = 700x500 not used")
    s.keys("Escape")
    s.wait_exit(15)
    warnings = [line for line in s.stderr_text().splitlines() if conf in line]
    log("  5: %s" % warnings)
    expected = ["%s:%d:" % (conf, n) for n in (2, 4, 5)]
    if len(warnings) != 3 or any(e not in w for e, w in zip(expected, warnings)) or "using sharp" not in warnings[0]:
        raise Failure("bad lines: expected one warning for each of lines 2, 4 and 5, got %r" % warnings)
    if read_file(conf).decode() != bad:
        raise Failure("a file with nothing changed was written")

    # --no-config: neither read nor written
    s.args = ["--no-config", "--window", "800x600"]
    s.start_program("6")
    s.find_window("torvane")
    s.wait_shot("6-no-config", lambda shot: (shot.width, shot.height) == (800, 600), "--window not used")
    s.keys("Escape")
    s.wait_exit(15)
    if read_file(conf).decode() != bad or any(conf in line for line in s.stderr_text().splitlines()):
        raise Failure("--no-config read or wrote the settings file")

    # a settings directory that cannot be made: one warning at the end, exit code 0
    shutil.rmtree(os.path.join(s.config_home, "pcdemos"))
    with open(os.path.join(s.config_home, "pcdemos"), "w") as f:
        f.write("in the way\n")
    s.args = ["--window", "800x600"]
    s.start_program("7")
    s.find_window("torvane")
    s.expect_picture("7-unwritable", 0.005, 2)
    s.xdotool("windowsize", "--sync", s.window, "820", "610")  # a change to keep
    s.wait_shot("7-resized", lambda shot: (shot.width, shot.height) == (820, 610), "the window is not 820x610")
    s.keys("Escape")
    s.wait_exit(15)
    lines = s.stderr_text().splitlines()
    warnings = [line for line in lines if "settings" in line]
    log("  7: %s" % warnings)
    if len(warnings) != 1 or "cannot write the settings to " + conf not in warnings[0]:
        raise Failure("an unwritable settings directory: expected one warning, got %r" % lines)
    if read_file(os.path.join(s.config_home, "pcdemos")) != b"in the way\n":
        raise Failure("the file in the way was changed")


def wait_for(condition, timeout, what):
    """Waits until condition() is true; a Failure naming what did not happen otherwise."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise Failure("%s did not happen within %d s" % (what, timeout))


def stderr_lines(s):
    return [line for line in s.stderr_text().splitlines() if line.strip()]


def temporaries(folder):
    """Files of the folder that are none of the program's named outputs."""
    return sorted(name for name in os.listdir(folder) if name.startswith("."))


def capture_folder(s):
    return s.args[s.args.index("--capture-dir") + 1]


def scenario_exclusive_names(s):
    """Ctrl+F5 takes a number only when both of its names are free, and never
    writes through a link; a recording never replaces a GIF that is there."""
    folder = capture_folder(s)
    outside = os.path.join(s.out, "torvane-names.outside.txt")
    with open(outside, "w") as f:
        f.write("somebody else's\n")
    mine = {"torvane-0001-raw.png": b"mine 1\n", "torvane-0003.png": b"mine 3\n", "torvane-0001.gif": b"mine gif\n"}
    for name, data in mine.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    os.symlink(outside, os.path.join(folder, "torvane-0002-raw.png"))
    s.find_window("torvane")
    sleep_until(s, 3.0)
    s.keys("ctrl+F5")
    shot = os.path.join(folder, "torvane-0004.png")
    raw = os.path.join(folder, "torvane-0004-raw.png")
    wait_for(lambda: "saved " in s.stderr_text(), 15, "a line naming the screenshot")
    before = set(os.listdir(folder))
    s.keys("ctrl+shift+F5")
    wait_title(s, "torvane - recording")
    wait_for(lambda: set(os.listdir(folder)) - before, 10, "the recording's file")
    s.keys("ctrl+shift+F5")
    wait_title(s, "torvane")
    s.keys("Escape")
    s.wait_exit(15)
    stderr = s.stderr_text()
    if "saved %s and %s" % (shot, raw) not in stderr:
        raise Failure("the screenshot did not take number 0004: %r" % stderr)
    if png_size(shot) != (1600, 1200) or png_size(raw) != (320, 200):
        raise Failure("the screenshot is %s and the raw picture %s" % (png_size(shot), png_size(raw)))
    if "recorded " + os.path.join(folder, "torvane-0002.gif") not in stderr:
        raise Failure("the recording did not take number 0002: %r" % stderr)
    gif_frames(os.path.join(folder, "torvane-0002.gif"))
    for name, data in mine.items():
        with open(os.path.join(folder, name), "rb") as f:
            if f.read() != data:
                raise Failure("%s was changed" % name)
    with open(outside) as f:
        if f.read() != "somebody else's\n":
            raise Failure("the screenshot was written through the link")
    if not os.path.islink(os.path.join(folder, "torvane-0002-raw.png")):
        raise Failure("the link was replaced")
    if temporaries(folder):
        raise Failure("temporary files were left: %s" % temporaries(folder))


def scenario_capture_dir_file(s):
    """--capture-dir naming a regular file: Ctrl+F5 says it is not a directory."""
    target = capture_folder(s)
    s.find_window("torvane")
    sleep_until(s, 3.0)
    s.keys("ctrl+F5")
    wait_for(lambda: "screenshot" in s.stderr_text(), 15, "a line about the screenshot")
    s.keys("ctrl+shift+F5")
    wait_for(lambda: "record" in s.stderr_text(), 15, "a line about the recording")
    s.keys("Escape")
    s.wait_exit(15)
    lines = stderr_lines(s)
    expected = ["torvane: cannot save a screenshot: %s: Not a directory" % target,
                "torvane: cannot record: %s: Not a directory" % target]
    if lines != expected:
        raise Failure("stderr is %r, expected %r" % (lines, expected))


def recording_ended_by(s, how):
    """A recording under way when the program is told to end from outside:
    afterwards the folder holds a complete GIF or nothing, and never a
    temporary file."""
    folder = capture_folder(s)
    s.find_window("torvane")
    sleep_until(s, 3.0)
    s.keys("ctrl+shift+F5")
    wait_title(s, "torvane - recording")

    def grown():
        # the recording under way: its temporary file (or the file itself)
        return any(os.path.getsize(os.path.join(folder, name)) > 50000 for name in os.listdir(folder))
    wait_for(grown, 20, "a recording of some frames")
    expected_code, needle = 0, None
    if how == "xvfb":
        s.xvfb.kill()
        s.xvfb.wait()
        expected_code, needle = 1, "torvane: lost the display %s; ending" % s.display
    elif how == "destroy":
        destroy_window(s.display, s.window)
        expected_code, needle = 1, "torvane: the window is gone (X error: "
    else:
        s.proc.send_signal(how)
        if how == signal.SIGHUP:
            needle = "torvane: hung up; ending"
    try:
        code = s.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within 30 s")
    s.stdout.close()
    s.stderr.close()
    lines = stderr_lines(s)
    log("  exit code %d, stderr %r" % (code, lines))
    if code != expected_code:
        raise Failure("exit code %d, expected %d: %r" % (code, expected_code, lines))
    if temporaries(folder):
        raise Failure("temporary files were left: %s" % temporaries(folder))
    gifs = sorted(name for name in os.listdir(folder) if name.endswith(".gif"))
    recorded = [line for line in lines if " recorded " in line]
    if gifs:
        frames, delays = gif_frames(os.path.join(folder, gifs[0]))
        log("  %s: %d frames, %.2f s" % (gifs[0], frames, delays / 100.0))
        if frames < 5 or len(recorded) != 1:
            raise Failure("the recording holds %d frames; stderr %r" % (frames, lines))
    elif not any("recording" in line for line in lines):
        raise Failure("no recording, and nothing said about it: %r" % lines)
    others = [line for line in lines if line not in recorded]
    if needle is None and others:
        raise Failure("stderr says more than the recording: %r" % others)
    if needle is not None and (len(others) != 1 or not others[0].startswith(needle)):
        raise Failure("stderr should hold one line %r besides the recording: %r" % (needle, lines))
    with open(s.stdout_path, "rb") as f:
        output = f.read().decode("utf-8", "replace")
    if how != "xvfb":
        expect_text(output, "Torvane 10/98")


def destroy_window(display, window):
    """Destroys a window of another client, as a rogue program or a window
    manager's kill might."""
    import ctypes
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure("cannot open display %s to destroy the window" % display)
    x11.XDestroyWindow(connection, int(window))
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)


def scenario_own_leak(s):
    """In the sanitizer build the system libraries' leaks are suppressed, and
    only they: a block the program loses itself is still reported."""
    s.find_window("window_check")
    s.expect_picture("help", 0.01, 8)
    s.keys("Return")
    s.expect_picture("picture", 0.6, 32)
    s.keys("Escape")
    try:
        code = s.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within 30 s after Esc")
    s.stdout.close()
    s.stderr.close()
    report = s.stderr_text()
    leaks = [line for line in report.splitlines() if "leak of" in line]
    log("  exit code %d, %r" % (code, leaks))
    if code == 0 or leaks != ["Direct leak of 4321 byte(s) in 1 object(s) allocated from:"]:
        raise Failure("expected the one block lost on purpose reported, and no other: exit code %d, %r"
                      % (code, report[-2000:]))
    if "loseABlockOnPurpose" not in report:
        raise Failure("the report does not show where the block was lost: %r" % report[-2000:])


def scenario_silent_display(program, out):
    """A display that takes the connection and never answers: one line, exit
    code 1, within a few seconds of the 5 s the program waits."""
    import socket
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    number = None
    for n in range(60, 200):
        try:
            listener.bind(("127.0.0.1", 6000 + n))
            number = n
            break
        except OSError:
            continue
    if number is None:
        raise Failure("no free port for a silent display")
    listener.listen(4)
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    env["DISPLAY"] = "127.0.0.1:%d" % number
    env["XDG_CONFIG_HOME"] = empty_config_home(out, os.path.basename(program) + "-silent-display")
    started = time.time()
    try:
        result = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("with a display that never answers the program did not end within 60 s")
    finally:
        listener.close()
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    log("exit code %d after %.1f s, stderr: %r" % (result.returncode, time.time() - started, lines))
    if result.returncode != 1 or len(lines) != 1 or "does not answer" not in lines[0]:
        raise Failure("expected exit code 1 and one line saying the display does not answer")


def read_indexed_png(path):
    """An 8-bit indexed PNG as (width, height, index bytes, palette of (r, g, b))."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG file" % path)
    pos, idat, palette = 8, b"", []
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 3):
                raise Failure("%s is not an 8-bit indexed PNG" % path)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            left = row[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, b"".join(rows), palette


def scenario_record_replay(s):
    """A run recorded with --record while keys are typed, then played again
    headless by the capture tool: every frame matches its checksum, the last
    raw Ctrl+F5 picture is one of the replay's frames; a damaged file and one
    of the other program are refused, an edited key is found at its frame,
    and the window plays the file at its pace to the end."""
    folder = capture_folder(s)
    record = os.path.join(s.out, s.name + ".replay")
    bindir = os.path.dirname(s.program)
    capture = os.path.join(bindir, "capture")
    s.find_window("torvane")
    s.expect_picture("landscape", 0.3, 16)
    s.keys("Return", "c", "f", "plus", "Tab", "3", "o", pause=0.3)
    s.keys("ctrl+F5")
    raw = os.path.join(folder, "torvane-0001-raw.png")
    wait_for(lambda: "saved " in s.stderr_text(), 15, "the screenshot")
    s.keys("Escape")
    s.wait_exit(15)
    with open(record) as f:
        text = f.read()
    lines = text.splitlines()
    if lines[:2] != ["pcdemos-replay 1", "program torvane"] or lines[-1] != "end %d" % text.count("\nf "):
        raise Failure("%s does not look like a whole recording: %r ... %r" % (record, lines[:3], lines[-2:]))
    typed = [line for line in lines if line.startswith("k ")]
    log("  %s: %d frames, %d keys, %d bytes" % (record, text.count("\nf "), len(typed), len(text)))
    if [int(line.split()[3]) for line in typed] != [13, 99, 102, 43, 9, 51, 111, 27]:
        raise Failure("the recording holds the keys %r" % typed)

    dump = os.path.join(s.out, s.name + ".dump")
    result = subprocess.run([capture, "--replay", record, "--dump", dump], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure("capture --replay: exit code %d: %r" % (result.returncode, result.stderr))
    with open(dump, "rb") as f:
        frames = f.read()
    size = 64000 + 768
    sums = [int(line.split()[3], 16) for line in lines if line.startswith("f ")]
    if len(frames) != len(sums) * size:
        raise Failure("the replay has %d frames, the recording %d" % (len(frames) // size, len(sums)))
    for k, crc in enumerate(sums):
        if zlib.crc32(frames[k * size:(k + 1) * size]) != crc:
            raise Failure("frame %d of the replay does not have its recorded CRC-32" % (k + 1))
    log("  every one of the %d frames replayed with its recorded CRC-32" % len(sums))
    width, height, indices, palette = read_indexed_png(raw)
    found = []
    for k in range(len(sums)):
        frame = frames[k * size:(k + 1) * size]
        dac = [tuple(((frame[64000 + 3 * i + c] & 63) * 255 + 31) // 63 for c in range(3)) for i in range(256)]
        if frame[:64000] == indices and dac[:len(palette)] == palette:
            found.append(k + 1)
    if (width, height) != (320, 200) or not found:
        raise Failure("the raw screenshot %s is none of the replay's frames" % raw)
    log("  the raw screenshot is frame %s of the replay" % found)

    def refused(args, code, needle):
        result = subprocess.run(args, capture_output=True, timeout=60, env=s.env())
        err = result.stderr.decode("utf-8", "replace").splitlines()
        log("  %s: exit code %d, %r" % (" ".join(os.path.basename(a) for a in args), result.returncode, err))
        if result.returncode != code or len(err) != 1 or needle not in err[0]:
            raise Failure("%s: exit code %d (expected %d), stderr %r" % (" ".join(args), result.returncode, code, err))

    refused([os.path.join(bindir, "vesk"), "--replay", record], 2, "a replay of torvane, not of vesk")
    damaged = os.path.join(s.out, s.name + ".damaged.replay")
    with open(damaged, "w") as f:
        f.write(text.replace("\nf 20 ", "\nf 20 x", 1))
    refused([capture, "--replay", damaged], 2, "damaged at line")
    refused([s.program, "--replay", damaged], 2, "damaged at line")
    # the c typed becomes an x, which does nothing: the frame it came to differs
    edited = os.path.join(s.out, s.name + ".edited.replay")
    at = text.index("\nk ", text.index("\nk ") + 1)
    line_end = text.index("\n", at + 1)
    line = text[at + 1:line_end].split()
    frame = text.count("\nf ", 0, at) + 1
    with open(edited, "w") as f:
        f.write(text[:at + 1] + " ".join(line[:3] + ["120", "0"]) + text[line_end:])
    refused([capture, "--replay", edited], 1, "frame %d differs from the recording" % frame)

    # the window plays it at its pace and ends with the recording
    player = Session(s.program, s.out, s.name + ".play", ["--replay", record], s.screen)
    player.xvfb, player.display = s.xvfb, s.display
    player.start_program()
    try:
        player.find_window("torvane")
        player.expect_picture("played", 0.3, 16, timeout=30)
        try:
            code = player.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the window's replay did not end by itself")
        took = time.time() - player.started
        player.stdout.close()
        player.stderr.close()
    finally:
        player.xvfb = None  # the session's own, ended with it
        player.close()
    recorded = sum(int(l.split()[2]) for l in lines if l.startswith("f ")) / 1e6
    log("  the window played the %.1f s recording in %.1f s, exit code %d" % (recorded, took, code))
    if code != 0 or took < recorded * 0.9:
        raise Failure("the window's replay: exit code %d after %.1f s (the recording took %.1f s): %r"
                      % (code, took, recorded, player.stderr_text()))

    # the window's own keys work during a replay, the demo's are not passed
    # on (the replay stays exact), and Esc ends it early
    player = Session(s.program, s.out, s.name + ".keys", ["--replay", record], s.screen)
    player.xvfb, player.display = s.xvfb, s.display
    player.start_program()
    try:
        player.find_window("torvane")
        player.expect_picture("played", 0.3, 16, timeout=30)
        player.keys("c", "Return", "ctrl+F12")
        wait_title(player, "torvane - speed 140.172/s")
        player.keys("ctrl+F11", "Escape")
        output = player.wait_exit(15)
        took = time.time() - player.started
    finally:
        player.xvfb = None
        player.close()
    expect_text(output, "Torvane 10/98")
    log("  keys during the window's replay: ended by Esc after %.1f s, stderr %r" % (took, player.stderr_text()))
    if player.stderr_text():
        raise Failure("the window's replay said %r" % player.stderr_text())


def scenario_record_killed(s):
    """A recording whose program is killed (SIGKILL: nothing of it can
    finish the file) still replays, to its last whole frame; one ended by
    SIGTERM is finished with its end line."""
    record = os.path.join(s.out, s.name + ".replay")
    capture = os.path.join(os.path.dirname(s.program), "capture")
    s.find_window("torvane")
    s.expect_picture("landscape", 0.3, 16)
    s.keys("Return", "c", pause=0.3)

    def frames():
        try:
            with open(record) as f:
                return f.read().count("\nf ")
        except OSError:
            return 0
    wait_for(lambda: frames() > 30, 20, "30 frames in the recording")
    s.proc.send_signal(signal.SIGKILL)
    s.proc.wait(timeout=30)
    s.stdout.close()
    s.stderr.close()
    with open(record) as f:
        text = f.read()
    whole = text.count("\nf ")
    if text.rstrip().endswith("end %d" % whole):
        raise Failure("a killed recording has its end line")
    result = subprocess.run([capture, "--replay", record], capture_output=True, timeout=120)
    err = result.stderr.decode("utf-8", "replace").splitlines()
    log("  killed after %d frames: capture --replay: exit code %d, %r" % (whole, result.returncode, err))
    if result.returncode != 0 or err != ["capture: %s: the recording was cut short; replaying its %d frames"
                                         % (record, whole)]:
        raise Failure("the killed recording does not replay: exit code %d, %r" % (result.returncode, err))
    folder = os.path.dirname(record)
    left = [name for name in os.listdir(folder) if name.startswith("." + os.path.basename(record))]
    if left:
        raise Failure("temporary files were left: %s" % left)

    # SIGTERM ends the run as closing the window does: the file is whole
    again = Session(s.program, s.out, s.name + ".term", ["--record", record], s.screen)
    again.xvfb, again.display = s.xvfb, s.display
    again.start_program()
    try:
        again.find_window("torvane")
        again.expect_picture("landscape", 0.3, 16)
        again.proc.send_signal(signal.SIGTERM)
        again.wait_exit(30)
    finally:
        again.xvfb = None
        again.close()
    with open(record) as f:
        text = f.read()
    if not text.endswith("end %d\n" % text.count("\nf ")) or "\nx " not in text:
        raise Failure("after SIGTERM the recording lacks its close or its end line: %r" % text[-200:])
    result = subprocess.run([capture, "--replay", record], capture_output=True, timeout=120)
    if result.returncode != 0 or result.stderr:
        raise Failure("the recording ended by SIGTERM does not replay: %d %r" % (result.returncode, result.stderr))
    log("  after SIGTERM: %d frames, the close and the end line; replayed" % text.count("\nf "))


def scenario_rows(s):
    """The software presenter's rows shared with the display server give the window
    exactly the pixels of the whole picture drawn into the window's surface: the text
    screen and a still picture at sizes that scale by whole and by broken factors, one
    that letterboxes, and the smallest window, in each way of scaling."""
    s.extra_env["WINDOW_CHECK_STILL"] = "1"
    s.extra_env["DEMOS_REPORT_START"] = "1"
    for size, scale in (("960x720", "sharp"), ("1000x700", "sharp"), ("1107x829", "sharp"),
                        ("1107x829", "nearest"), ("1000x700", "integer"), ("320x240", "sharp")):
        seen = {}
        for presenter, said in (("software", "in rows shared with the display server"),
                                ("surface", "in the window's surface")):
            s.extra_env["DEMOS_PRESENTER"] = presenter
            s.args = ["--window", size, "--scale", scale, "--no-osd"]
            s.start_program("%s-%s-%s" % (size, scale, presenter))
            s.find_window("window_check")
            s.wait_stderr("presented by the CPU, " + said)
            # the text screen in its blink phases (the cursor and a blinking
            # line, so at most four differ), each seen twice: a shot taken
            # while a picture is being put (the shared rows go in many
            # requests) is seen once and left out. The first presenter: all
            # four, or what five seconds show; the second one until it shows
            # a phase the first one showed (on a busy machine a shot can
            # take half a second, and five seconds of each need not meet).
            counts = {}
            texts = set()
            start = time.time()
            first_texts = seen["software"][0] if "software" in seen else None

            def enough():
                if len(texts) == 4:
                    return True
                if first_texts is not None:
                    return bool(texts & first_texts)
                return len(texts) >= 2 and time.time() > start + 5

            while not enough() and time.time() < start + 20:
                shot, _ = s.screenshot("%s-%s-%s-text" % (size, scale, presenter))
                key = bytes(shot.rgb)
                counts[key] = counts.get(key, 0) + 1
                texts = {t for t, n in counts.items() if n >= 2}
                time.sleep(0.07)
            if not texts:
                texts = set(counts)
            s.keys("Return")
            # the picture once it stands still: two screenshots alike
            last = None
            deadline = time.time() + 20
            while True:
                shot, _ = s.screenshot("%s-%s-%s-picture" % (size, scale, presenter))
                if shot.stats(0, 0, shot.width, shot.height)[0] > 0.3 and bytes(shot.rgb) == last:
                    break
                if time.time() > deadline:
                    raise Failure("%s, %s: the picture did not stand still" % (size, presenter))
                last = bytes(shot.rgb)
                time.sleep(0.05)
            seen[presenter] = (texts, last)
            s.keys("Escape")
            s.wait_exit(15)
        rows, surface = seen["software"], seen["surface"]
        if rows[1] != surface[1]:
            raise Failure("%s %s: the picture from the shared rows differs from the window surface's" % (size, scale))
        if not rows[0] & surface[0]:
            raise Failure("%s %s: the text screen from the shared rows differs from the window surface's"
                          % (size, scale))
        log("  %s %s: the same picture and text screen both ways" % (size, scale))


SCENARIOS = {
    "check": scenario_check,
    "torvane": scenario_torvane,
    "vesk": scenario_vesk,
    # at the blocking wait for a key of the help screen
    "check-close": lambda s: close_window(s, "window_check", lambda s: s.expect_picture("help", 0.01, 8),
                                          "keys read: 27"),
    # in the frame loop
    "torvane-close": lambda s: close_window(s, "torvane", lambda s: s.expect_picture("landscape", 0.3, 16),
                                            "Torvane 10/98"),
    # at the start prompt, whose Esc alone does not end the program
    "vesk-close": lambda s: close_window(s, "vesk", lambda s: s.expect_picture("help", 0.005, 2, text=True),
                                         "Vesk V2.3"),
    # the largest window the options allow, and full screen on a 7680x4320 screen
    "torvane-huge-term": lambda s: scenario_responsive(s, "torvane", "SIGTERM", "Torvane 10/98"),
    "vesk-huge-keys": lambda s: scenario_responsive(s, "vesk", "space Escape", "Vesk V2.3"),
    "torvane-fullscreen-int": lambda s: scenario_responsive(s, "torvane", "SIGINT", "Torvane 10/98"),
    "vesk-fullscreen-close": lambda s: scenario_responsive(s, "vesk", "alt+F4", "Vesk V2.3"),
    # the GPU presenter, on Mesa's software rasteriser
    "check-gpu": scenario_check,
    "torvane-gpu": scenario_torvane,
    "vesk-crisp-1440-gpu": lambda s: scenario_crisp(s, (1440, 1080), 0.25),
    "vesk-crisp-960-gpu": lambda s: scenario_crisp(s, (960, 720), 0.55),
    "check-hotkeys": scenario_hotkeys,
    "check-own-leak": scenario_own_leak,
    "torvane-pictures": scenario_pictures,
    "torvane-names": scenario_exclusive_names,
    "torvane-record-replay": scenario_record_replay,
    "torvane-record-killed": scenario_record_killed,
    "torvane-capture-dir-file": scenario_capture_dir_file,
    "torvane-record-sigint": lambda s: recording_ended_by(s, signal.SIGINT),
    "torvane-record-sigterm": lambda s: recording_ended_by(s, signal.SIGTERM),
    "torvane-record-sighup": lambda s: recording_ended_by(s, signal.SIGHUP),
    "torvane-record-lost-display": lambda s: recording_ended_by(s, "xvfb"),
    "torvane-record-destroyed": lambda s: recording_ended_by(s, "destroy"),
    # the default window on a 1600x1200 desktop is 1440x1080
    "vesk-crisp-1440": lambda s: scenario_crisp(s, (1440, 1080), 0.25),
    "vesk-crisp-960": lambda s: scenario_crisp(s, (960, 720), 0.55),
    "vesk-crisp-640": lambda s: scenario_crisp(s, (640, 480), 0.35),
    "torvane-stats": lambda s: scenario_stats(s, "torvane", 60, 72),
    "vesk-stats": lambda s: scenario_stats(s, "vesk", 60, 72),
    "torvane-max": lambda s: scenario_stats(s, "torvane", 300, 1e9, "torvane - speed max"),
    "vesk-max": lambda s: scenario_stats(s, "vesk", 300, 1e9, "vesk - speed max"),
    # messages, pause, steps and the paused picture: a window with bars of 40 above
    # and below the picture, full screen (bars of 32), and the GPU presenter
    "torvane-study": lambda s: scenario_study(s, CAPTURE[0], 40),
    "torvane-study-fullscreen": lambda s: scenario_study(s, CAPTURE[0], 32, fullscreen=True),
    "torvane-study-gpu": lambda s: scenario_study(s, CAPTURE[0], 40),
    "vesk-study-fullscreen": scenario_vesk_study,
    "torvane-corner": scenario_corner,
    "torvane-corner-gpu": scenario_corner,
    "torvane-settings": scenario_settings,
    "check-rows": scenario_rows,
}

STARTS_ITSELF = ("torvane-settings", "check-rows")  # scenarios that run the program more than once
CAPTURE = [None]  # the capture tool, for the frames the window is compared with
REPORT = {"DEMOS_REPORT_MESSAGES": "1"}

HUGE = ["--window", "16384x16384"]
START = {"DEMOS_REPORT_START": "1"}
GPU = {"DEMOS_PRESENTER": "gpu"}

# command-line arguments, desktop size and environment of the scenarios that need them
SETTINGS = {
    # the hotkeys without the messages they bring, which would change a paused picture
    # when they go; the messages have scenarios of their own
    "check-hotkeys": (["--no-osd"], "1280x1024"),
    "torvane-huge-term": (HUGE, "7680x4320", START),
    "vesk-huge-keys": (HUGE, "7680x4320", START),
    "torvane-fullscreen-int": (["--fullscreen"], "7680x4320", START),
    "vesk-fullscreen-close": (["--fullscreen"], "7680x4320", START),
    "check-gpu": ([], "1280x1024", GPU),
    "check-own-leak": ([], "1280x1024", {"WINDOW_CHECK_LEAK": "1"}),
    "torvane-gpu": ([], "1280x1024", GPU),
    "vesk-crisp-1440-gpu": ([], "1600x1200", GPU),
    "vesk-crisp-960-gpu": (["--window", "960x720"], "1280x1024", GPU),
    "vesk-crisp-1440": ([], "1600x1200"),
    "vesk-crisp-960": (["--window", "960x720"], "1280x1024"),
    "vesk-crisp-640": (["--window", "640x480"], "1280x1024"),
    "torvane-stats": (["--stats"], "1280x1024"),
    "vesk-stats": (["--stats"], "1280x1024"),
    "torvane-max": (["--stats", "--speed", "max"], "1280x1024"),
    "vesk-max": (["--stats", "--speed", "max"], "1280x1024"),
    "torvane-study": (["--window", "960x800"], "1280x1024", REPORT),
    "torvane-study-fullscreen": (["--fullscreen"], "1280x1024", REPORT),
    "torvane-study-gpu": (["--window", "960x800"], "1280x1024", dict(REPORT, **GPU)),
    "vesk-study-fullscreen": (["--fullscreen", "--no-osd"], "1280x1024", REPORT),
    "torvane-corner": (["--window", "960x720"], "1280x1024", REPORT),
    "torvane-corner-gpu": (["--window", "960x720"], "1280x1024", dict(REPORT, **GPU)),
    "torvane-settings": ([], "1280x1024"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--scenario", required=True,
                        choices=sorted(SCENARIOS) + ["no-display", "command-line", "silent-display"])
    parser.add_argument("--out", default=".")
    parser.add_argument("--capture", help="the capture tool (for the scenarios that compare frames)")
    args = parser.parse_args()
    CAPTURE[0] = args.capture
    os.makedirs(args.out, exist_ok=True)
    try:
        if args.scenario in ("no-display", "command-line", "silent-display"):
            {"no-display": scenario_no_display, "command-line": scenario_command_line,
             "silent-display": scenario_silent_display}[args.scenario](args.program, args.out)
            log("passed")
            return 0
        missing = [tool for tool in ("Xvfb", "xdotool", "xwd") if shutil.which(tool) is None]
        if missing:
            log("SKIPPED: %s not installed (Debian packages xvfb, xdotool, x11-apps)" % ", ".join(missing))
            return SKIP
        extra, screen, *env = SETTINGS.get(args.scenario, ([], "1280x1024"))
        if args.scenario in ("torvane-pictures", "torvane-names") or args.scenario.startswith("torvane-record-"):
            folder = os.path.join(args.out, args.scenario + ".pictures")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            extra = ["--capture-dir", folder]
        if args.scenario in ("torvane-record-replay", "torvane-record-killed"):
            extra += ["--record", os.path.join(args.out, args.scenario + ".replay")]
        if "-study" in args.scenario:
            folder = os.path.join(args.out, args.scenario + ".pictures")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            extra = extra + ["--capture-dir", folder]
        if args.scenario.startswith("torvane-study") and not (args.capture and os.path.exists(args.capture)):
            log("SKIPPED: the capture tool is needed (--capture)")
            return SKIP
        if args.scenario == "torvane-capture-dir-file":
            target = os.path.join(args.out, args.scenario + ".a-file")
            with open(target, "w") as f:
                f.write("not a directory\n")
            extra = ["--capture-dir", target]
        session = Session(args.program, args.out, args.scenario, extra, screen, env[0] if env else None)
        try:
            session.start_xvfb()
            closing = args.scenario.endswith("-close")
            if (args.scenario in ("check", "check-gpu", "check-hotkeys", "torvane-settings") or closing
                    or "fullscreen" in args.scenario):
                if not session.start_window_manager() and closing:
                    log("SKIPPED: closing the window needs a window manager (Debian package openbox)")
                    return SKIP
            if args.scenario not in STARTS_ITSELF:
                session.start_program()
            SCENARIOS[args.scenario](session)
        finally:
            session.close()
        log("passed")
        return 0
    except Failure as e:
        log("FAILED: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
