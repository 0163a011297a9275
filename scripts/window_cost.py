#!/usr/bin/env python3
"""What the window costs, measured under Xvfb (see scripts/window_cost.sh).

Prints, for the release build:
- the presenter alone: CPU per 1440x1080 picture scaled into a surface of the
  window's format, and the rows of it that go to shared memory on X, as a
  ratio to a memset of the window's bytes (presenter_bench);
- the whole program at 70 frames/s at 1440x1080 and 960x720, and its main
  thread with --speed max, as % of one core (program and presenter threads from
  /proc, not Xvfb);
- the CPU of one timed wake-up of a thread on this machine, the floor under
  those shares (the program's thread and the presenter each wake some 70
  times a second);
- exec to the first picture shown, median of 7 runs;
- Esc (vesk), closing the window and SIGTERM to the end of the program
  (closing text printed) at the largest --window, 16384x16384, and in full
  screen on a 7680x4320 screen.
"""

import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def log(text):
    print(text, flush=True)


class Display:
    def __init__(self, screen, wm=False):
        rng = random.Random(os.getpid() ^ int(time.time() * 1000))
        for _ in range(20):
            number = rng.randrange(100, 32000)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            read_end, write_end = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0", screen + "x24",
                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            said = b""
            while not said.endswith(b"\n"):
                part = os.read(read_end, 16)
                if not part:
                    break
                said += part
            os.close(read_end)
            if said.strip() == str(number).encode():
                self.name = ":%d" % number
                break
            self.xvfb.wait()
        else:
            sys.exit("window_cost: Xvfb did not start")
        self.config = tempfile.mkdtemp(prefix="window_cost.")
        self.wm = None
        if wm and shutil.which("openbox"):
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline:  # openbox owns the screen once it sets the WM check window
                out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                     capture_output=True, text=True).stdout
                if "window id" in out:
                    break
                time.sleep(0.05)

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        # settings of its own: the user's are neither read nor changed
        env["XDG_CONFIG_HOME"] = self.config
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DEMOS_PRESENTER"):
            env.pop(name, None)
        env.update(extra)
        return env

    def settle(self, timeout=5.0):
        """Waits until the X server is idle (its CPU time stands still for 100 ms):
        a program that just ended keeps it busy for a while."""
        def ticks():
            with open("/proc/%d/stat" % self.xvfb.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        deadline = time.time() + timeout
        last = ticks()
        while time.time() < deadline:
            time.sleep(0.1)
            now = ticks()
            if now == last:
                return
            last = now

    def close(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                p.wait()
        shutil.rmtree(self.config, ignore_errors=True)


class Run:
    """A program in the window, with DEMOS_REPORT_START telling when it first showed a picture."""

    def __init__(self, display, program, args=(), **env):
        self.display = display
        self.stderr_path = "/tmp/window_cost.%d.%d.err" % (os.getpid(), random.randrange(1 << 30))
        self.err = open(self.stderr_path, "wb")
        self.started_ns = time.time_ns()
        self.proc = subprocess.Popen([program] + list(args), env=display.env(DEMOS_REPORT_START="1", **env),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.err)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def first_picture_ns(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.stderr().splitlines():
                if "first picture at" in line:
                    return int(line.split()[-2])
            if self.proc.poll() is not None:
                sys.exit("window_cost: the program ended: %s" % self.stderr())
            time.sleep(0.005)
        sys.exit("window_cost: no first picture within %d s" % timeout)

    def window(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                   env=self.display.env(), capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.02)
        sys.exit("window_cost: no window")

    def key(self, *names):
        w = self.window()
        subprocess.run(["xdotool", "windowactivate", "--sync", w], env=self.display.env(), capture_output=True)
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=self.display.env(), capture_output=True)

    def cpu(self, main_only=False):
        """CPU seconds of the program's threads (or its main thread alone)."""
        total = 0
        tasks = [str(self.proc.pid)] if main_only else os.listdir("/proc/%d/task" % self.proc.pid)
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/stat" % (self.proc.pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return total / TICKS

    def end(self, how="Escape"):
        start = time.time()
        if how == "SIGTERM":
            self.proc.send_signal(signal.SIGTERM)
        else:
            self.key(*how.split())
        self.proc.wait(timeout=120)
        took = time.time() - start
        self.err.close()
        text = self.stderr()
        os.remove(self.stderr_path)
        return took, self.proc.returncode, text


def share_of_core(display, program, args, seconds, main_only=False, keys=()):
    run = Run(display, program, args)
    run.first_picture_ns()
    if keys:
        run.key(*keys)
    time.sleep(3.0)  # past torvane's opening help; vesk's fire under way
    a, t0 = run.cpu(main_only), time.time()
    time.sleep(seconds)
    b, t1 = run.cpu(main_only), time.time()
    run.end("SIGTERM")
    return 100.0 * (b - a) / (t1 - t0)


def presenter_bench(build):
    pin = ["taskset", "-c", str(os.cpu_count() - 1)] if shutil.which("taskset") else []
    out = subprocess.run(pin + [os.path.join(build, "bin", "presenter_bench"), "--benchmark_format=json",
                          "--benchmark_filter=BM_MemsetSurface/1440/1080|BM_PresentGraphics/1440/1080|"
                          "BM_PresentRows/1440/1080|BM_PresentText/1440/1080", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True)
    results = {b["run_name"]: b["cpu_time"] for b in json.loads(out.stdout)["benchmarks"]
               if b.get("aggregate_name") == "median"}
    memset = results["BM_MemsetSurface/1440/1080"]
    return (memset, results["BM_PresentGraphics/1440/1080"], results["BM_PresentRows/1440/1080"],
            results["BM_PresentText/1440/1080"])


def timed_wake(build):
    """CPU of one timed wake-up (a thread sleeping to a deadline, 70 a second), median of 3."""
    out = subprocess.run([os.path.join(build, "bin", "presenter_bench"), "--benchmark_format=json",
                          "--benchmark_filter=BM_TimedWake", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True)
    return [b["cpu_time"] for b in json.loads(out.stdout)["benchmarks"] if b.get("aggregate_name") == "median"][0]


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--presenter", default="", help="DEMOS_PRESENTER for the runs (default: auto)")
    args = parser.parse_args()
    if args.presenter:
        os.environ["DEMOS_PRESENTER"] = args.presenter
    bin_dir = os.path.join(args.build, "bin")
    torvane, vesk = os.path.join(bin_dir, "torvane"), os.path.join(bin_dir, "vesk")
    log("window cost on %s, %d cores, load average %.1f" % (cpu_model(), os.cpu_count(), os.getloadavg()[0]))

    memset, graphics, rows, text = presenter_bench(args.build)
    log("presenter alone, 1440x1080: picture %.0f us = %.1fx the memset of its bytes (%.0f us); "
        "its shared rows on X %.0f us = %.1fx; text screen %.0f us = %.1fx"
        % (graphics, graphics / memset, memset, rows, rows / memset, text, text / memset))
    wake = timed_wake(args.build)
    log("one timed wake-up of a thread (70 a second): %.0f us of CPU = %.2f %% of a core; "
        "a window program has two (its program's frames and its presents)" % (wake, wake * 70 / 1e4))

    display = Display("1920x1200")
    try:
        for size in ("1440x1080", "960x720"):
            for name, program, keys in (("torvane", torvane, ()), ("vesk", vesk, ("space",))):
                share = share_of_core(display, program, ["--window", size], args.seconds, keys=keys)
                log("%s at 70 frames/s, %s: %.2f %% of a core" % (name, size, share))
        share = share_of_core(display, torvane, ["--window", "1440x1080", "--speed", "max"], args.seconds,
                              main_only=True)
        log("torvane --speed max, 1440x1080: main thread %.2f %% of a core" % share)
        starts = []
        for _ in range(7):
            display.settle()
            run = Run(display, torvane)
            starts.append((run.first_picture_ns() - run.started_ns) / 1e6)
            run.end("SIGTERM")
        log("exec to first picture (torvane, 1440x1080): median %.1f ms of %s" %
            (statistics.median(starts), ", ".join("%.0f" % s for s in sorted(starts))))
    finally:
        display.close()

    for screen, extra in (("7680x4320", ["--window", "16384x16384"]), ("7680x4320", ["--fullscreen"])):
        display = Display(screen, wm=True)
        try:
            for program, how in ((vesk, "space Escape"), (torvane, "SIGTERM"), (torvane, "alt+F4")):
                run = Run(display, program, extra)
                run.first_picture_ns()
                if how == "space Escape":
                    run.key("space")
                    time.sleep(1.0)
                    how = "Escape"
                took, code, _ = run.end(how)
                log("%s %s on %s: %s -> exit %d after %.0f ms" %
                    (os.path.basename(program), " ".join(extra), screen, how, code, 1000 * took))
        finally:
            display.close()


if __name__ == "__main__":
    main()
