#!/usr/bin/env python3
"""A large cover never holds the real window: a track carries a 6000x4000 progressive JPEG
(made by the committed artwork script) embedded in its file, and while its thumbnail is being
made a check box in the list is ticked. The tick must run and be drawn before the thumbnail's
answer arrives; the thumbnail then arrives, 192x128. The picture is put into the file by ffmpeg.

usage: artwork_window.py <velmora binary> <fixtures folder>
It runs itself in a network namespace of its own (loopback only) with a session bus and a
virtual display; exit 77 where no namespace can be made or the page was not built."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from page_driver import Skip, Window, drive, in_own_network, report
from main_road import private_env, start_display

TIMEOUT = 90
INNER = "VELMORA_ARTWORK_WINDOW_INNER"
COVER = "cover_6000x4000_progressive.jpg"
FILES = ["Artista 01 - Portada grande.mp3", "Artista 02 - Sin portada.mp3", "Artista 03 - Sin portada.mp3"]

# Asks for the thumbnail without waiting for it; its state is kept on the page.
ASK = """
const id = (await window.velmoraShell.invoke("get_tracks", {})).find((t) => t.artwork_source)?.id;
window.thumbnail = "pending";
window.velmoraShell.invoke("get_artwork", { id, thumb: true }).then(
  (url) => { window.thumbnail = url; },
  (e) => { window.thumbnail = "failed: " + e; });
return !!id;
"""

# Ticks the last row's check box; says what the thumbnail was doing before and after.
TICK = """
const boxes = document.querySelectorAll("[role=rowgroup] [role=checkbox]");
const box = boxes[boxes.length - 1];
const before = window.thumbnail;
const t0 = performance.now();
box.click();
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return { before, ms: performance.now() - t0, checked: box.getAttribute("aria-checked"),
         after: window.thumbnail === "pending" ? "pending" : "answered" };
"""

SIZE = """
const image = new Image();
image.src = window.thumbnail;
await image.decode();
return [image.naturalWidth, image.naturalHeight];
"""


def make_music(folder, fixtures, work):
    os.makedirs(folder)
    covers = os.path.join(work, "covers")
    os.makedirs(covers)
    subprocess.run(["bash", os.path.join(fixtures, "make_artwork.sh"), "covers", covers, "6000x4000"], check=True)
    song = os.path.join(fixtures, "audio", "stereo.mp3")
    for name in FILES[1:]:
        shutil.copyfile(song, os.path.join(folder, name))
    embed_cover(song, os.path.join(covers, COVER), os.path.join(folder, FILES[0]))
    return os.path.getsize(os.path.join(covers, COVER))


def embed_cover(song, cover, out):
    """The song with the picture as its front cover, the JPEG's bytes as they are."""
    subprocess.run(["ffmpeg", "-v", "error", "-i", song, "-i", cover, "-map", "0:a", "-map", "1:v", "-c", "copy",
                    "-id3v2_version", "3", "-metadata:s:v", "comment=Cover (front)", "-disposition:v", "attached_pic",
                    out], check=True)


def tick_while_thumbnail(window, music):
    page = window.wait_for("return text().includes('La interfaz no se ha compilado') ? 'placeholder'"
                           " : one('button', '^Elegir carpeta') ? 'page' : false;", "the page")
    if page == "placeholder":
        raise Skip("the program holds the placeholder page: build ui/ first")
    window.request({"dialog": [music]})
    window.click("button", "^Elegir carpeta")
    window.wait_for("return one('button', '^Analizar %d$') ? true : false;" % len(FILES), "the imported tracks")
    window.wait_for("return document.querySelectorAll('[role=rowgroup] [role=checkbox]').length === %d;"
                    % len(FILES), "the rows")
    # The list's own request for the thumbnail is answered first, so ours is the one decoding.
    window.wait_for("return !!document.querySelector('[role=rowgroup] img');", "the list's thumbnail")

    assert window.run(ASK), "no track with artwork"
    t0 = time.monotonic()
    tick = window.run(TICK)
    outside = (time.monotonic() - t0) * 1000
    print("tick while the thumbnail is made: page %.1f ms, window %.1f ms; thumbnail %s after the tick"
          % (tick["ms"], outside, tick["after"]), flush=True)
    assert tick["before"] == "pending", "the tick waited for the thumbnail's decode"
    assert tick["checked"] == "true", tick

    window.wait_for("return window.thumbnail !== 'pending';", "the thumbnail")
    thumbnail = window.run("return window.thumbnail;")
    assert thumbnail.startswith("data:image/jpeg;base64,"), thumbnail[:80]
    size = window.run(SIZE)
    assert size == [192, 128], size


def run(binary, fixtures):
    work = tempfile.mkdtemp(prefix="velmora-artwork-window-")
    try:
        music = os.path.join(work, "Música")
        cover_bytes = make_music(music, fixtures, work)
        print("%s embedded: %d bytes" % (COVER, cover_bytes), flush=True)
        window = Window(binary, private_env(work, os.path.join(work, "data")), work, TIMEOUT)
        drive(window, lambda: tick_while_thumbnail(window, music))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("artwork window: ok")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    in_own_network(__file__, INNER)
    binary, fixtures = (os.path.abspath(a) for a in sys.argv[1:3])
    xvfb = start_display()
    try:
        report("artwork window", lambda: run(binary, fixtures))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
