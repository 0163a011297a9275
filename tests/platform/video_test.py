#!/usr/bin/env python3
"""capture --video, looked at with Debian's ffprobe and ffmpeg:

    video_test.py CAPTURE OUTDIR

the number of frames, every frame's time (frame k at (k - 1) * 800 * 449 /
25175000 s: exact in .mp4, whose time base is that period; to the
millisecond in .mkv and .webm, whose containers count milliseconds), the
sizes and the lossless .mkv decoded back to exactly the colours of --dump,
also for a replay. Exit code 0: passed; 1: failed; 77: skipped (no ffprobe).
"""

import os
import shutil
import subprocess
import sys
from fractions import Fraction

SKIP = 77
FRAME = 64000 + 768
PERIOD = Fraction(800 * 449, 25175000)  # seconds


class Failure(Exception):
    pass


def run(*args, check=True):
    result = subprocess.run(list(args), capture_output=True, timeout=300)
    if check and result.returncode != 0:
        raise Failure("%s: exit code %d: %s" % (" ".join(args), result.returncode,
                                                 result.stderr.decode("utf-8", "replace")[-600:]))
    return result


def probe(path, *entries):
    out = run("ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", ",".join(entries), "-of",
              "default=noprint_wrappers=1", path).stdout.decode()
    values = {}
    for line in out.splitlines():
        key, _, value = line.partition("=")
        values.setdefault(key, value)
    return values


def packet_times(path):
    """The pts of every packet, in order of presentation, and the stream's time base."""
    base = Fraction(probe(path, "stream=time_base")["time_base"])
    out = run("ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0",
              path).stdout.decode()
    return sorted(int(line) for line in out.split()), base


def colours_of_dump(dump):
    """Each frame of a dump as the RGB bytes its DAC makes of its indices: 6-bit
    components widened as (v * 255 + 31) // 63."""
    frames = []
    for k in range(len(dump) // FRAME):
        frame = dump[k * FRAME:(k + 1) * FRAME]
        dac = frame[64000:]
        table = [bytes(((dac[3 * i + c] & 63) * 255 + 31) // 63 for c in range(3)) for i in range(256)]
        frames.append(b"".join(table[i] for i in frame[:64000]))
    return frames


def decoded_rgb(path, width, height):
    data = run("ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-").stdout
    size = width * height * 3
    return [data[i:i + size] for i in range(0, len(data), size)]


def check_times(path, frames, exact):
    pts, base = packet_times(path)
    if len(pts) != frames:
        raise Failure("%s holds %d packets, expected %d" % (path, len(pts), frames))
    for k, p in enumerate(pts):
        want = k * PERIOD
        if exact:
            ok = p * base == want
        else:  # the nearest millisecond
            ok = abs(p * base - want) <= Fraction(1, 2000)
        if not ok:
            raise Failure("%s: frame %d at %s s, expected %s s" % (path, k + 1, float(p * base), float(want)))
    print("  %s: %d frames, times %s" % (path, frames, "exact" if exact else "to the ms"))
    return base


def main():
    capture, out = sys.argv[1], sys.argv[2]
    for tool in ("ffprobe", "ffmpeg"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s not installed (Debian package ffmpeg)" % tool)
            return SKIP
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    frames = 45
    args = [capture, "torvane", "--frames", str(frames), "--key", "10:Enter", "--key", "20:c", "--key", "30:Tab"]
    try:
        result = run(*args, "--video", p("v.mkv"), check=False)
        if result.returncode == 2 and b"not available in this build" in result.stderr:
            print("SKIPPED: this build has no videos")
            return SKIP
        if result.returncode != 0:
            raise Failure("--video v.mkv: %r" % result.stderr)
        run(*args, "--video", p("v.mp4"), "--dump", p("v.dump"), "--record", p("v.replay"))
        run(*args, "--video", p("v.webm"))
        with open(p("v.dump"), "rb") as f:
            expected = colours_of_dump(f.read())

        # lossless: 320x200 shown at 4:3, frame for frame the colours of the dump
        info = probe(p("v.mkv"), "stream=codec_name,width,height,sample_aspect_ratio,display_aspect_ratio")
        if (info["codec_name"], info["width"], info["height"], info["display_aspect_ratio"]) != \
                ("ffv1", "320", "200", "4:3"):
            raise Failure("v.mkv: %r" % info)
        check_times(p("v.mkv"), frames, exact=False)
        decoded = decoded_rgb(p("v.mkv"), 320, 200)
        if len(decoded) != frames or decoded != expected:
            bad = [k + 1 for k in range(min(len(decoded), frames)) if decoded[k] != expected[k]]
            raise Failure("v.mkv decodes to %d frames; frames that differ from the dump: %s" % (len(decoded), bad[:10]))
        print("  v.mkv decodes to the dump's colours in all %d frames" % frames)

        for name, codec in (("v.mp4", "h264"), ("v.webm", "vp9")):
            info = probe(p(name), "stream=codec_name,width,height,pix_fmt")
            if (info["codec_name"], info["width"], info["height"]) != (codec, "1600", "1200"):
                raise Failure("%s: %r" % (name, info))
            base = check_times(p(name), frames, exact=name == "v.mp4")
            if name == "v.mp4" and base != PERIOD / 1796:
                raise Failure("v.mp4's time base is %s, expected 1/125875" % base)
            pictures = decoded_rgb(p(name), 1600, 1200)
            if len(pictures) != frames:
                raise Failure("%s decodes to %d frames" % (name, len(pictures)))
            # near the colours: a block in the middle of a pixel of the last frame
            last, got = expected[-1], pictures[-1]
            worst = 0
            for y in range(20, 200, 37):
                for x in range(13, 320, 41):
                    a = last[(y * 320 + x) * 3:(y * 320 + x) * 3 + 3]
                    o = ((y * 6 + 3) * 1600 + x * 5 + 2) * 3
                    worst = max(worst, max(abs(a[c] - got[o + c]) for c in range(3)))
            print("  %s: 1600x1200, the last frame within %d of the colours" % (name, worst))
            if worst > 40:
                raise Failure("%s: colours off by %d" % (name, worst))

        # a replay makes the same video as the run it recorded
        run(capture, "--replay", p("v.replay"), "--video", p("r.mkv"))
        replayed = decoded_rgb(p("r.mkv"), 320, 200)
        if replayed[:frames] != expected:
            raise Failure("the replay's video differs from the run's")
        print("  the replay's v.mkv is the run's")

        # another frame time: the time base is that time
        run(capture, "torvane", "--frames", "6", "--frame-ms", "20", "--video", p("f.mp4"))
        pts, base = packet_times(p("f.mp4"))
        if [x * base for x in pts] != [Fraction(k, 50) for k in range(6)]:
            raise Failure("--frame-ms 20: times %s" % [str(x * base) for x in pts])

        # a name that is no video, and a video that cannot be written
        bad = run(capture, "torvane", "--frames", "3", "--video", p("v.avi"), check=False)
        if bad.returncode != 2 or b".mkv, .mp4 or .webm" not in bad.stderr:
            raise Failure("--video v.avi: exit code %d, %r" % (bad.returncode, bad.stderr))
        bad = run(capture, "torvane", "--frames", "3", "--video", p("missing/v.mkv"), check=False)
        lines = bad.stderr.decode().splitlines()
        if bad.returncode != 1 or len(lines) != 1 or "No such file or directory" not in lines[0]:
            raise Failure("--video missing/v.mkv: exit code %d, %r" % (bad.returncode, lines))
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
