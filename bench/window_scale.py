#!/usr/bin/env python3
"""Measures the real window (WebKitGTK under Xvfb) at scale: 10,000 tracks imported from a
folder of short distinct WAV files, then a view switch, a check box tick, a search keystroke
and a header sort, first idle and then while the back end analyses all 10,000 tracks offline.

Each act is timed twice: in the page, from the input until the second frame after it
(performance.now around the act, then requestAnimationFrame twice), and from this script,
from sending the act until its answer (that also counts the time the act waits behind
whatever the window's loop is busy with, as a user's click would). The figure for each act
is the best of several runs; the worst run is printed too.

usage: window_scale.py <velmora binary of the window-bench preset> [runs] [screenshot.png]
It runs itself in a network namespace of its own (loopback only) with a session bus: the
offline analysis sends nothing, and nothing could leave anyway."""

import json
import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from page_driver import PageError, Window, in_own_network  # noqa: E402
from main_road import private_env, start_display  # noqa: E402

TRACKS = 10000
TIMEOUT = 600
INNER = "VELMORA_BENCH_INNER"

# Acts run in the page; each returns the milliseconds from its input to the second frame after.
FRAMES = "const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"

SWITCH = FRAMES + """
const button = [...document.querySelectorAll('nav[aria-label="Secciones"] button')]
  .find((b) => shown(b) && norm(b.textContent).startsWith(%s));
const t0 = performance.now();
button.click();
await frames();
return performance.now() - t0;
"""

TICK = FRAMES + """
const box = document.querySelectorAll("[role=rowgroup] [role=checkbox]")[%d %% 3];
const t0 = performance.now();
box.click();
await frames();
return performance.now() - t0;
"""

KEYSTROKE = FRAMES + """
const input = one("textbox", "^Buscar canciones");
const t0 = performance.now();
type(input, "canción 1" + "2345678901"[%d %% 10]);
await frames();
return performance.now() - t0;
"""

CLEAR_SEARCH = FRAMES + """
type(one("textbox", "^Buscar canciones"), "canción 1");
await frames();
"""

# Each run sorts by another column, so none is answered from a cache of sorted lists.
SORT = FRAMES + """
const names = ["Artista", "Título", "BPM", "Tono", "Confianza", "Género", "Año", "Archivo original"];
const buttons = [...document.querySelectorAll("[role=columnheader] button")];
const present = names.filter((n) => buttons.some((b) => norm(b.textContent) === n));
const button = buttons.find((b) => norm(b.textContent) === present[%d %% present.length]);
const t0 = performance.now();
button.click();
await frames();
return performance.now() - t0;
"""

ANSWER = """
const t0 = performance.now();
await window.velmoraShell.invoke("get_settings", {});
return performance.now() - t0;
"""


def write_wav(path):
    """One second of 8 kHz noise, different for every file, so no two are duplicates."""
    samples = os.urandom(16000)
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(samples))
    with open(path, "wb") as f:
        f.write(header + samples)


def make_music(folder):
    os.makedirs(folder)
    for i in range(1, TRACKS + 1):
        write_wav(os.path.join(folder, "Artista %d - Canción %d.wav" % (i % 700, i)))


def timed(window, body):
    """The in-page figure and the one seen from outside, in milliseconds."""
    t0 = time.monotonic()
    inside = window.run(body)
    return inside, (time.monotonic() - t0) * 1000


class Figures:
    def __init__(self, runs):
        self.runs = runs
        self.over = 0

    def act(self, window, label, goal, body, arg=None, before=None):
        inside, outside = [], []
        for i in range(self.runs):
            if before:
                window.run(before)
            a, b = timed(window, body % (arg if arg is not None else i) if "%" in body else body)
            inside.append(a)
            outside.append(b)
        best_in, best_out = min(inside), min(outside)
        if max(best_in, best_out) > goal:
            self.over += 1
        print("%-40s page %7.1f ms  window %7.1f ms  (worst %7.1f, ratio %.2f)  goal %4d ms  ratio %.2f" %
              (label, best_in, best_out, max(outside), max(outside) / goal, goal, max(best_in, best_out) / goal),
              flush=True)


def analyzing(window):
    return window.run("const t = await window.velmoraShell.invoke('get_tracks', {});"
                      "return t.filter((x) => x.status === 'analyzing' || x.status === 'pending').length;")


def measure(figures, window, during):
    go = lambda name: "const b = [...document.querySelectorAll('nav[aria-label=\"Secciones\"] button')]" \
        ".find((x) => norm(x.textContent).startsWith(%s)); b.click();" \
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));" % json.dumps(name)
    figures.act(window, "view switch to Historial" + during, 200, SWITCH, json.dumps("Historial"), go("Inicio"))
    figures.act(window, "view switch back to Inicio" + during, 200, SWITCH, json.dumps("Inicio"), go("Historial"))
    window.wait_for("return document.querySelectorAll('[role=rowgroup] [role=checkbox]').length > 2;", "the rows")
    figures.act(window, "tick one check box" + during, 50, TICK)
    figures.act(window, "one search keystroke" + during, 50, KEYSTROKE, before=CLEAR_SEARCH)
    window.run(CLEAR_SEARCH.replace('"canción 1"', '""'))
    figures.act(window, "header sort (another column each run)" + during, 50, SORT)
    figures.act(window, "a command's answer" + during, 50, ANSWER)


def bench(binary, runs, shot):
    work = tempfile.mkdtemp(prefix="velmora-window-bench-")
    try:
        music = os.path.join(work, "Música")
        make_music(music)
        data = os.path.join(work, "data")
        window = Window(binary, private_env(work, data), work, TIMEOUT)
        try:
            run_acts(window, music, runs, shot)
        finally:
            window.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_acts(window, music, runs, shot):
    window.wait_for("return one('button', '^Elegir carpeta') ? true : false;", "the page")
    window.request({"dialog": [music]})
    window.click("button", "^Elegir carpeta")
    window.wait_for("return one('button', '^Analizar %d') ? true : false;" % TRACKS, "10,000 imported tracks")
    figures = Figures(runs)
    print("Best of %d runs, the real window (WebKitGTK under Xvfb) at 1400×900, %d tracks; release build."
          % (runs, TRACKS), flush=True)
    print("\nIdle", flush=True)
    measure(figures, window, "")
    window.click("button", "^Analizar %d" % TRACKS)
    window.wait_for("return text().includes('Cancelar');", "the analysis under way")
    time.sleep(3)  # let the job's events build up as they would while the user looks on
    print("\nDuring an analysis job over the %d tracks" % TRACKS, flush=True)
    measure(figures, window, " (job)")
    left = analyzing(window)
    if shot:
        window.request({"screenshot": shot})
    print("\ntracks still to analyse after the measures: %d%s" %
          (left, "" if left else "  (the job ended during the measures: the job figures are partly idle)"))
    print("%d figure(s) over the goal." % figures.over if figures.over else "Every figure within the goal.")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    in_own_network(__file__, INNER)
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    shot = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    xvfb = start_display()
    try:
        bench(binary, runs, shot)
    except PageError as e:
        sys.exit("window bench failed: %s" % e)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
