#!/usr/bin/env python3
"""Measures, in the real window (WebKitGTK under Xvfb), a check box tick made just after the page
asks for a large cover's thumbnail, beside the same tick made just after a cheap command, in one
run, the two taking turns. The session holds N short WAV files (default 10,000) and one MP3
carrying a 6000x4000 progressive JPEG, made by tests/fixtures/make_artwork.sh. Each run asks
get_artwork for that cover's thumbnail (the back end decodes the whole picture again every time)
and ticks a check box in the same act, as a user's click right after the list asked for it.

Each act is timed in the page (from the command until the second frame after the click) and from
this script (from sending the act until its answer, which also counts any wait behind the
window's loop). It prints the median and the worst of each, the goal (50 ms), the ratio to the
other tick, how long each thumbnail took to arrive, and the machine's load.

usage: window_artwork.py <velmora binary of the window-bench preset> [runs] [tracks]
It runs itself in a network namespace of its own (loopback only) with a session bus."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
from artwork_window import embed_cover  # noqa: E402
from page_driver import PageError, Window, in_own_network  # noqa: E402
from main_road import private_env, start_display  # noqa: E402
from window_scale import write_wav  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
COVER = "cover_6000x4000_progressive.jpg"
GOAL_MS = 50
TIMEOUT = 600
INNER = "VELMORA_ARTWORK_BENCH_INNER"

FIND = """
window.coverId = (await window.velmoraShell.invoke("get_tracks", {})).find((t) => t.artwork_source)?.id;
return !!window.coverId;
"""

# One command sent without waiting for it, then the tick; says whether the thumbnail was still on
# its way when the tick's frame was drawn.
ACT = """
const boxes = document.querySelectorAll("[role=rowgroup] [role=checkbox]");
const box = boxes[%d %% Math.min(3, boxes.length)];
const t0 = performance.now();
if (%s) {
  window.thumbnail = "pending";
  window.velmoraShell.invoke("get_artwork", { id: window.coverId, thumb: true }).then(
    (url) => { window.thumbnail = url ? "made" : "null"; window.thumbnailMs = performance.now() - t0; },
    (e) => { window.thumbnail = "failed: " + e; });
} else {
  window.velmoraShell.invoke("get_settings", {});
}
box.click();
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return { ms: performance.now() - t0, after: window.thumbnail };
"""

# The first thumbnail, so the back end's picture library has started.
WARM = """
window.thumbnail = "pending";
window.velmoraShell.invoke("get_artwork", { id: window.coverId, thumb: true }).then(
  (url) => { window.thumbnail = url ? "made" : "null"; }, (e) => { window.thumbnail = "failed: " + e; });
return true;
"""


def make_music(folder, work, tracks):
    os.makedirs(folder)
    covers = os.path.join(work, "covers")
    os.makedirs(covers)
    subprocess.run(["bash", os.path.join(FIXTURES, "make_artwork.sh"), "covers", covers, "6000x4000"], check=True)
    embed_cover(os.path.join(FIXTURES, "audio", "stereo.mp3"), os.path.join(covers, COVER),
                os.path.join(folder, "Artista 0 - Portada grande.mp3"))
    for i in range(1, tracks):
        write_wav(os.path.join(folder, "Artista %d - Canción %d.wav" % (i % 700, i)))


def act(window, i, thumbnail):
    t0 = time.monotonic()
    inside = window.run(ACT % (i, "true" if thumbnail else "false"))
    return inside["after"], inside["ms"], (time.monotonic() - t0) * 1000


def line(label, page, outside, idle=None):
    ratio = "" if idle is None else "  x cheap %.2f" % (statistics.median(outside) / statistics.median(idle))
    print("%-34s page median %6.1f ms (worst %6.1f)  window median %6.1f ms (worst %6.1f)  goal %d ms, ratio %.2f%s"
          % (label, statistics.median(page), max(page), statistics.median(outside), max(outside), GOAL_MS,
             max(statistics.median(page), statistics.median(outside)) / GOAL_MS, ratio), flush=True)
    print("%-34s window, every run: %s" % ("", " ".join("%.0f" % v for v in outside)), flush=True)


def measure(window, runs):
    """Idle and busy ticks take turns, so neither side has the fresh view to itself, and each
    is made in the same act as one command sent without waiting for it."""
    idle_page, idle_out = [], []
    busy_page, busy_out, made, late = [], [], [], 0
    for i in range(runs):
        _, page, outside = act(window, 2 * i, False)
        idle_page.append(page)
        idle_out.append(outside)
        after, page, outside = act(window, 2 * i + 1, True)
        late += after != "pending"
        busy_page.append(page)
        busy_out.append(outside)
        window.wait_for("return window.thumbnail !== 'pending';", "the thumbnail")
        state = window.run("return [window.thumbnail, window.thumbnailMs];")
        if state[0] != "made":
            raise PageError("the thumbnail was not made: %r" % state[0])
        made.append(state[1])
    line("tick after a cheap command", idle_page, idle_out)
    line("tick after asking for the thumbnail", busy_page, busy_out, idle_out)
    print("thumbnail answered after median %.0f ms (worst %.0f ms) seen from the page" %
          (statistics.median(made), max(made)))
    if late:
        print("%d tick(s) were drawn only after the thumbnail had arrived: the window waited for it" % late)
    over = max(statistics.median(busy_page), statistics.median(busy_out)) > GOAL_MS
    print("FAIL: over the goal" if over or late else "PASS: within the goal")


def bench(binary, runs, tracks):
    work = tempfile.mkdtemp(prefix="velmora-artwork-bench-")
    try:
        music = os.path.join(work, "Música")
        make_music(music, work, tracks)
        window = Window(binary, private_env(work, os.path.join(work, "data")), work, TIMEOUT)
        try:
            window.wait_for("return one('button', '^Elegir carpeta') ? true : false;", "the page")
            window.request({"dialog": [music]})
            window.click("button", "^Elegir carpeta")
            window.wait_for("return one('button', '^Analizar %d$') ? true : false;" % tracks, "the imported tracks")
            if not window.run(FIND):
                raise PageError("no track with artwork")
            window.run(WARM)
            window.wait_for("return window.thumbnail !== 'pending';", "the first thumbnail")
            print("The real window (WebKitGTK under Xvfb) at 1400x900, %d tracks, %d runs; load %s" %
                  (tracks, runs, open("/proc/loadavg").read().split()[:3]), flush=True)
            measure(window, runs)
        finally:
            window.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    in_own_network(__file__, INNER)
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    tracks = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    xvfb = start_display()
    try:
        bench(binary, runs, tracks)
    except PageError as e:
        sys.exit("window artwork bench failed: %s" % e)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
