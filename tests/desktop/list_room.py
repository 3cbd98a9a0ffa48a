#!/usr/bin/env python3
"""Room for the track list in the real window: at 800x600, 1200x700 and 1920x1080, with and
without the detail panel and with the player showing, the rows that are fully visible and that
nothing covers are counted from the page's own geometry, the column header must be in view and
uncovered, before and after the list scrolls, and nothing but a toast may be drawn over it or
over any row. A picture of each state is saved.

usage: list_room.py <velmora binary> <fixtures folder> <screenshot folder>
It runs itself in a network namespace of its own (loopback only) with a session bus and a
virtual display; exit 77 where no namespace can be made or the page was not built."""

import json
import os
import shutil
import sys
import tempfile

from page_driver import Skip, Window, drive, in_own_network, report
from main_road import private_env, start_display

TIMEOUT = 90
INNER = "VELMORA_ROOM_INNER"
TRACKS = 40

# (width, height, panel open, fewest rows). With the panel below 1,025 px the panel is drawn
# over the list on a dimmed backdrop, as asked, so no row is counted there.
CASES = [
    (800, 600, False, 3),
    (800, 600, True, None),
    (1200, 700, False, 8),
    (1200, 700, True, 6),
    (1920, 1080, False, 8),
    (1920, 1080, True, 6),
]

# What the page shows of the list: rows fully visible and uncovered, the header's state, what
# is drawn over any part of a row that shows, and whether header cells stand over row cells.
MEASURE = r"""
const vw = innerWidth, vh = innerHeight;
const table = one("table", "^Canciones importadas$");
if (!table) return { error: "no table" };
const box = (r) => ({ l: r.left, t: r.top, r: r.right, b: r.bottom });
const meet = (a, b) => ({ l: Math.max(a.l, b.l), t: Math.max(a.t, b.t), r: Math.min(a.r, b.r), b: Math.min(a.b, b.b) });
const empty = (a) => a.r - a.l < 1 || a.b - a.t < 1;
// The part of an element that its scrolling or clipping ancestors and the window let show.
const visiblePart = (el) => {
  let v = meet(box(el.getBoundingClientRect()), { l: 0, t: 0, r: vw, b: vh });
  for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX === "visible" && s.overflowY === "visible") continue;
    const r = a.getBoundingClientRect();
    const l = r.left + a.clientLeft, t = r.top + a.clientTop;
    v = meet(v, { l, t, r: l + a.clientWidth, b: t + a.clientHeight });
  }
  return v;
};
const describe = (el) => (el.getAttribute("aria-label") || el.tagName.toLowerCase()) +
  " [" + String(el.className || "").slice(0, 60) + "] " + norm(el.textContent).slice(0, 40);
const isToast = (el) => !!el.closest("[aria-live]:not([role=status])");
// Everything that stays put while the page scrolls: the sidebar, the dock, headers, overlays.
const layers = [...document.querySelectorAll("body *")].filter((el) => {
  const s = getComputedStyle(el);
  if (s.position !== "fixed" && s.position !== "sticky") return false;
  if (s.visibility === "hidden" || Number(s.opacity) === 0 || Number(s.zIndex) < 0) return false;
  return !isToast(el);
});
const coveredBy = (el) => {
  const v = visiblePart(el);
  if (empty(v)) return null;
  for (const layer of layers) {
    if (layer.contains(el) || el.contains(layer)) continue;
    if (!empty(meet(v, box(layer.getBoundingClientRect())))) return describe(layer);
  }
  // What the pointer would meet there; an ancestor means the point is clipped off (a rounded
  // corner), not covered.
  const w = v.r - v.l, h = v.b - v.t;
  for (const fx of [0.02, 0.5, 0.98]) for (const fy of [0.1, 0.5, 0.9]) {
    const hit = document.elementFromPoint(v.l + w * fx, v.t + h * fy);
    if (hit && !el.contains(hit) && !hit.contains(el) && !isToast(hit)) return describe(hit);
  }
  return null;
};
const whole = (el) => {
  const r = el.getBoundingClientRect(), v = visiblePart(el);
  return Math.abs(v.t - r.top) < 0.5 && Math.abs(v.b - r.bottom) < 0.5 &&
    Math.abs(v.l - r.left) < 0.5 && Math.abs(v.r - r.right) < 0.5;
};
const header = table.querySelector("[role=row][aria-rowindex='1']");
const rows = [...table.querySelectorAll("[role=row][data-row-id]")]
  .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
let full = 0;
const over = [];
for (const row of rows) {
  const by = coveredBy(row);
  if (by) over.push(row.getAttribute("aria-label") + " under " + by);
  else if (whole(row)) full++;
}
const first = rows.find((r) => whole(r));
const heads = [...header.querySelectorAll("[role=columnheader]")].map((c) => Math.round(c.getBoundingClientRect().left));
const cells = first ? [...first.querySelectorAll(":scope > [role=cell]")].map((c) => Math.round(c.getBoundingClientRect().left)) : [];
return {
  size: [vw, vh],
  rows: full,
  over,
  header: { whole: whole(header), coveredBy: coveredBy(header) },
  aligned: heads.length === cells.length && heads.every((x, i) => Math.abs(x - cells[i]) <= 1),
  heads, cells,
};
"""

# Scrolls the list itself, as the wheel over it would: the nearest ancestor that scrolls.
SCROLL = r"""
const body = one("table", "^Canciones importadas$").querySelector("[role=rowgroup]");
let s = body.parentElement;
while (s && !(/(auto|scroll)/.test(getComputedStyle(s).overflowY) && s.scrollHeight > s.clientHeight)) s = s.parentElement;
s = s || document.scrollingElement;
s.scrollTop = %s;
window.dispatchEvent(new Event("scroll"));
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;
"""

PLAYER = 'section[aria-label="Escucha previa"]'
FRAMES = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"


def make_music(folder, fixtures):
    os.makedirs(folder)
    source = os.path.join(fixtures, "audio", "stereo.mp3")
    for i in range(1, TRACKS + 1):
        shutil.copyfile(source, os.path.join(folder, "Artista %02d - Canción número %d.mp3" % (i, i)))


def settled(window):
    """The page's measure once two in a row agree (layout follows resize observers)."""
    last = [None]

    def ask():
        window.run(FRAMES)
        now = window.run(MEASURE)
        same = now == last[0]
        last[0] = now
        return now if same else None
    return window.poll(ask, "a settled layout")


def check(window, shots, width, height, panel, fewest):
    window.request({"resize": [width, height]})
    window.wait_for("return innerWidth === %d && innerHeight === %d;" % (width, height), "the window at %dx%d" % (width, height))
    is_open = "return !!document.querySelector('aside[aria-label=\"Detalle de la canción\"]');"
    if panel != window.run(is_open):
        if panel:
            window.click("row", "^Artista 01 ")
        else:
            window.click("button", "^Cerrar detalle$")
    window.poll(lambda: window.run(is_open) == panel, "the panel " + ("open" if panel else "closed"))
    window.run(SCROLL % "0")
    name = "room-%dx%d%s" % (width, height, "-panel" if panel else "")
    at_top = settled(window)
    window.request({"screenshot": os.path.join(shots, name + ".png"), "window": True})
    print("%dx%d %s: %s rows fully visible" % (width, height, "panel" if panel else "no panel", at_top["rows"]), flush=True)
    if fewest is None:
        return at_top
    row_px = window.run("return one('table', '^Canciones importadas$').querySelector('[role=row][data-row-id]')"
                        ".getBoundingClientRect().height;")
    states = [("at the top", at_top, fewest)]
    # Scrolled by whole rows the list shows as many; half a row further it cuts one at each end.
    for rows, want in ((7, fewest), (7.5, fewest - 1)):
        window.run(SCROLL % str(round(row_px * rows)))
        states.append(("scrolled by %s rows" % rows, settled(window), want))
        window.request({"screenshot": os.path.join(shots, "%s-scrolled-%s.png" % (name, rows)), "window": True})
    window.run(SCROLL % "0")
    for state, m, want in states:
        where = "%dx%d%s %s" % (width, height, " with the panel" if panel else "", state)
        assert m.get("rows", 0) >= want, "%s: %s rows fully visible, want %d: %s" % (where, m.get("rows"), want, m)
        assert m["header"]["whole"] and not m["header"]["coveredBy"], "%s: the column header: %s" % (where, m["header"])
        assert not m["over"], "%s: drawn over rows: %s" % (where, m["over"])
        assert m["aligned"], "%s: header cells not over row cells: %s %s" % (where, m["heads"], m["cells"])
    return at_top


def room(window, music, shots):
    page = window.wait_for("return text().includes('La interfaz no se ha compilado') ? 'placeholder'"
                           " : one('button', '^Elegir carpeta') ? 'page' : false;", "the page")
    if page == "placeholder":
        raise Skip("the program holds the placeholder page: build ui/ first")
    window.request({"dialog": [music]})
    window.click("button", "^Elegir carpeta")
    window.wait_for("return one('button', '^Analizar %d$') ? true : false;" % TRACKS, "the imported tracks")
    # The player shows for the whole test: a track stays loaded after it ends.
    window.click("button", "^Escuchar Artista 01 ")
    window.wait_for("return !!document.querySelector(%s);" % json.dumps(PLAYER), "the player bar")
    window.run("for (const b of all('button', '^Cerrar aviso$')) b.click(); return true;")
    counts = {}
    for width, height, panel, fewest in CASES:
        counts[(width, height, panel)] = check(window, shots, width, height, panel, fewest)["rows"]
    assert window.run("return !!document.querySelector(%s);" % json.dumps(PLAYER)), "the player bar went away"
    print("rows fully visible: " + ", ".join("%dx%d%s %d" % (w, h, " panel" if p else "", n)
                                             for (w, h, p), n in counts.items()))


def run(binary, fixtures, shots):
    work = tempfile.mkdtemp(prefix="velmora-room-")
    try:
        music = os.path.join(work, "Música")
        make_music(music, fixtures)
        window = Window(binary, private_env(work, os.path.join(work, "data")), work, TIMEOUT)
        drive(window, lambda: room(window, music, shots),
              lambda: window.request({"screenshot": os.path.join(shots, "room-failure.png")}))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("list room: ok")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    in_own_network(__file__, INNER)
    binary, fixtures, shots = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(shots, exist_ok=True)
    xvfb = start_display("1920x1080x24")
    try:
        report("list room", lambda: run(binary, fixtures, shots))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
