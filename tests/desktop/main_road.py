#!/usr/bin/env python3
"""The main road in the real window: import a folder, analyse offline, edit a field,
process in copy mode, undo from "Historial"; a reload and a killed web process in
between each bring the session back. The files on disk are checked by their bytes.

usage: main_road.py <velmora binary> <fixtures folder> [screenshot folder]
Run inside its own network namespace, under a virtual display and a session bus
(see run_main_road.sh)."""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from page_driver import PageError, Skip, Window, drive, report

TIMEOUT = 90  # seconds for any one condition; generous for a loaded two-core machine

FILES = {
    "Artista Uno - Canción Uno.mp3": "audio/stereo.mp3",
    "Artista Dos - Canción Dos.flac": "audio/mono.flac",
}
EDITED = "Funk de prueba"


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree(folder):
    """Every file under the folder with the hash of its bytes."""
    out = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            out[os.path.relpath(path, folder)] = sha(path)
    return out


def genre_of(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                           capture_output=True, text=True, check=True)
    tags = json.loads(probe.stdout).get("format", {}).get("tags", {})
    return {k.lower(): v for k, v in tags.items()}.get("genre")


def backend(window, command, args=None):
    """A check of what the back end holds, asked through the page's own bridge."""
    return window.run("return await window.velmoraShell.invoke(%s, %s);" %
                      (json.dumps(command), json.dumps(args or {})))


def statuses(window):
    return {t["file_name"]: t["status"] for t in backend(window, "get_tracks")}


def wait_statuses(window, wanted, what):
    window.wait_for(
        "const t = await window.velmoraShell.invoke('get_tracks', {});"
        "const want = %s; return t.length === Object.keys(want).length &&"
        " t.every((x) => want[x.file_name] === x.status);" % json.dumps(wanted), what)


def wait_session_shown(window, what):
    """Every imported file is listed again in the page."""
    names = json.dumps(sorted(FILES))
    window.wait_for("return %s.every((n) => text().includes(n));" % names, what)


def click_in_dialog(window, pattern, what):
    window.wait_for(
        "const box = [...document.querySelectorAll('*')].find((el) => roleOf(el) === 'dialog' && shown(el));"
        "if (!box) return false;"
        "const re = new RegExp(%s, 'i');"
        "const b = [...box.querySelectorAll('*')].find((el) => roleOf(el) === 'button' && re.test(nameOf(el)));"
        "if (!enabled(b)) return false; b.click(); return true;" % json.dumps(pattern), what)


def open_track(window, name):
    """Opens a track as a user does: its row, found by the file name it shows."""
    window.wait_for(
        "const n = %s; const row = one('row', n) ||"
        " [...document.querySelectorAll('*')].filter((el) => shown(el) && el.children.length === 0"
        " && norm(el.textContent) === n)[0];"
        "if (!row) return false; row.click(); return true;" % json.dumps(name), "the row of " + name)


def shot(window, folder, name):
    """A picture to look at; taken once the page has painted its last change."""
    if folder:
        window.wait_for("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                        "return true;", "a painted frame")
        window.request({"screenshot": os.path.join(folder, name + ".png")})


def private_env(work, data):
    return dict(os.environ, NO_AT_BRIDGE="1", HOME=os.path.join(work, "home"), XDG_DATA_HOME=data,
                XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))


def failed_start(binary, work, shots):
    """A start that cannot succeed shows its text over the window instead of vanishing."""
    blocked = os.path.join(work, "a file, not a folder")
    with open(blocked, "w") as f:
        f.write("x")
    folder = os.path.join(work, "failed")
    os.makedirs(folder)
    window = Window(binary, private_env(work, blocked), folder, TIMEOUT)
    try:
        shown = window.poll(lambda: window.request({"messages": True}), "the failure's message box")
        shot(window, shots, "failed-start")
        assert shown[0]["text"] == "Velmora no pudo arrancar", shown
        assert shown[0]["secondary"].startswith("Failed to setup app: "), shown
        assert shown[0]["secondary"] in window.output(), window.output()
    finally:
        window.close()


# 8 KB that no SQLite file starts with, in place of the database.
DAMAGED = bytes((i * 131 + 7) % 251 for i in range(8192))


def start_display(screen="1400x900x24"):
    """A virtual display of our own; Xvfb picks a free number itself, so runs side by side
    never race for one."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        raise PageError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    return xvfb


def main():
    xvfb = start_display()
    try:
        road_in_private_folders()
    finally:
        xvfb.terminate()
        xvfb.wait()


def road_in_private_folders():
    binary, fixtures = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix="velmora-road-")
    failed_start(binary, work, shots)
    data = os.path.join(work, "data")
    os.makedirs(os.path.join(data, "com.velmora.app"))
    with open(os.path.join(data, "com.velmora.app", "velmora.db"), "wb") as f:
        f.write(DAMAGED)
    music = os.path.join(work, "Música")
    os.makedirs(music)
    for name, source in FILES.items():
        shutil.copyfile(os.path.join(fixtures, source), os.path.join(music, name))
    originals = tree(music)
    window = Window(binary, private_env(work, data), work, TIMEOUT)

    def road_and_kept_database():
        road(window, music, originals, shots)
        kept = os.path.join(data, "com.velmora.app", "velmora.corrupt.db")
        assert sha(kept) == hashlib.sha256(DAMAGED).hexdigest(), "the damaged database was not kept"

    drive(window, road_and_kept_database, lambda: shot(window, shots, "failure"))
    shutil.rmtree(work, ignore_errors=True)
    print("main road: ok")


def road(window, music, originals, shots):
    page = window.wait_for("return text().includes('La interfaz no se ha compilado') ? 'placeholder'"
                           " : one('button', '^Elegir carpeta') ? 'page' : false;", "the page")
    if page == "placeholder":
        raise Skip("the program holds the placeholder page: build ui/ first")
    # The damaged database was set aside at start-up; the page says so once.
    window.wait_for("return text().includes('La base de datos estaba dañada');", "the damaged-database notice")
    # Import: the folder picker answers with the music folder.
    window.request({"dialog": [music]})
    window.click("button", "^Elegir carpeta")
    wait_session_shown(window, "the imported files")
    wait_statuses(window, {n: "pending" for n in FILES}, "two pending tracks")

    # Analyse with no consent: file names, tags and audio only, nothing leaves the machine.
    window.click("button", r"^Analizar \d")
    wait_statuses(window, {n: "ready" for n in FILES}, "the analysis")
    shot(window, shots, "analysed")

    # Edit one field in the detail panel and save it.
    first, second = sorted(FILES)[1], sorted(FILES)[0]
    open_track(window, first)
    window.wait_for("const f = one('textbox', '^Género'); if (!f) return false;"
                    "type(f, %s); return true;" % json.dumps(EDITED), "the genre field")
    window.click("button", "^Guardar cambios")
    window.wait_for("const t = await window.velmoraShell.invoke('get_tracks', {});"
                    "return t.some((x) => x.proposed.genre === %s);" % json.dumps(EDITED), "the saved edit")

    # A reload: the page starts again and shows the session the back end holds.
    window.request({"reload": True})
    wait_session_shown(window, "the session after a reload")

    # Process the edited track in copy mode, the settings' default.
    window.wait_for("const c = one('checkbox', %s); if (!c) return false;"
                    "if (c.getAttribute('aria-checked') === 'true') return true;"
                    "c.click(); return false;" % json.dumps("^Seleccionar " + first), "the selected row")
    window.click("button", r"^Procesar 1$")
    click_in_dialog(window, r"^Procesar 1$", "the process dialog's button")
    wait_statuses(window, {first: "done", second: "ready"}, "the processing")
    copies = [k for k in tree(music) if k not in originals]
    assert len(copies) == 1, copies
    assert {k: v for k, v in tree(music).items() if k in originals} == originals, "an original changed"
    assert genre_of(os.path.join(music, copies[0])) == EDITED, ("the edit is not in the copy", copies)
    shot(window, shots, "processed")

    # The page's process dies: the view is restarted and the session comes back.
    killed = window.web_process_ids()
    assert killed, "no web process found"
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    wait_session_shown(window, "the session after the web process died")
    window.wait_for("return text().includes('La vista se reinició');", "the restarted-view notice")

    # Undo the edited file's entry from "Historial".
    window.click("button", "^Historial$")
    window.click("button", "^Deshacer$")
    shot(window, shots, "history")
    click_in_dialog(window, "^Deshacer$", "the undo confirmation")
    window.wait_for("const h = await window.velmoraShell.invoke('get_history', {});"
                    "return h.filter((e) => e.status === 'undone').length === 1;", "the undone entry")
    shot(window, shots, "undone")
    after = tree(music)
    assert {k: v for k, v in after.items() if k in originals} == originals, "an original changed"
    assert after == originals, ("the copy is still there", after)


if __name__ == "__main__":
    report("main road", main)
