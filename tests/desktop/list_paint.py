#!/usr/bin/env python3
"""What the real window paints again when a count in the workspace's toolbar changes, as a job's
progress changes it many times a second: the count's own line, never the rows of the track table
below it. WebKit's inspector, served on the loopback of the test's own network namespace, gives
the rectangle of every paint.

usage: list_paint.py <velmora binary> <fixtures folder>
It runs itself in a network namespace of its own (loopback only) with a session bus and a
virtual display; exit 77 where no namespace can be made or the page was not built."""

import base64
import json
import os
import shutil
import socket
import struct
import sys
import tempfile
import time

from page_driver import Skip, Window, drive, in_own_network, report
from main_road import private_env, start_display
from list_room import make_music

TIMEOUT = 90
INNER = "VELMORA_PAINT_INNER"
INSPECTOR = ("127.0.0.1", 9223)
TRACKS = 40

# Where the rows and the toolbar's count are, and a change of that count's text.
PLACES = r"""
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
// The rows as the list's scroller shows them, its scroll bar left out.
const scroller = one("table", "^Canciones importadas$").querySelector("[role=rowgroup]").parentElement;
const r = scroller.getBoundingClientRect();
const count = one("button", "^Analizar \\d+$");
return { rows: [r.left, r.top, r.left + scroller.clientWidth, r.top + scroller.clientHeight], count: box(count) };
"""
CHANGE = r"""
const count = one("button", "^Analizar \\d+$");
const digits = [...count.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && /^\d+$/.test(n.data));
digits.data = String(Number(digits.data) + 1);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;
"""


class Inspector:
    """The page's inspector over its WebSocket, enough to record a timeline."""

    def __init__(self):
        self.sock = socket.create_connection(INSPECTOR, timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /socket/1/1/WebPage HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (INSPECTOR[0], INSPECTOR[1], key)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.sock.recv(4096)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        assert b" 101 " in head.split(b"\r\n")[0], head
        self.target, self.sent, self.events = None, 0, []
        while not self.target:
            m = self.receive()
            if m.get("method") == "Target.targetCreated":
                self.target = m["params"]["targetInfo"]["targetId"]

    def _take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("the inspector closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7f
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(n)
            if b0 & 0x0f in (9, 10):
                continue
            message += payload
            if b0 & 0x80:
                return json.loads(message)

    def _send(self, obj):
        data = json.dumps(obj).encode()
        head = bytearray([0x81])
        n = len(data)
        if n < 126:
            head.append(0x80 | n)
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(bytes(head) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def call(self, method, params=None):
        self.sent += 1
        inner = json.dumps({"id": self.sent, "method": method, "params": params or {}})
        self._send({"id": self.sent, "method": "Target.sendMessageToTarget",
                    "params": {"targetId": self.target, "message": inner}})
        while True:
            m = self.receive()
            if m.get("method") != "Target.dispatchMessageFromTarget":
                continue
            answer = json.loads(m["params"]["message"])
            if answer.get("id") == self.sent:
                assert "error" not in answer, answer
                return answer
            self.events.append(answer)

    def paints(self):
        """The rectangles, [left, top, right, bottom], painted since the events were last taken."""
        out = []

        def walk(record):
            if record["type"] == "Paint":
                q = record["data"]["clip"]
                out.append([q[0], q[1], q[4], q[5]])
            for child in record.get("children", []):
                walk(child)
        for e in self.events:
            if e.get("method") == "Timeline.eventRecorded":
                walk(e["params"]["record"])
        self.events = []
        return out


def meet(a, b):
    return min(a[2], b[2]) - max(a[0], b[0]) > 0.5 and min(a[3], b[3]) - max(a[1], b[1]) > 0.5


def paint(window, music):
    page = window.wait_for("return text().includes('La interfaz no se ha compilado') ? 'placeholder'"
                           " : one('button', '^Elegir carpeta') ? 'page' : false;", "the page")
    if page == "placeholder":
        raise Skip("the program holds the placeholder page: build ui/ first")
    window.request({"resize": [1200, 700]})
    window.wait_for("return innerWidth === 1200 && innerHeight === 700;", "the window at 1200x700")
    window.request({"dialog": [music]})
    window.click("button", "^Elegir carpeta")
    window.wait_for("return one('button', '^Analizar %d$') ? true : false;" % TRACKS, "the imported tracks")
    window.run("for (const b of all('button', '^Cerrar aviso$')) b.click(); return true;")
    window.wait_for("return !one('button', '^Cerrar aviso$');", "no toast")
    time.sleep(1)
    places = window.run(PLACES)
    inspector = Inspector()
    for method in ("Inspector.enable", "Inspector.initialized", "Timeline.enable"):
        inspector.call(method)
    for attempt in range(3):
        inspector.call("Timeline.start", {"maxCallStackDepth": 0})
        window.run(CHANGE)
        time.sleep(0.3)
        inspector.call("Timeline.stop")
        painted = inspector.paints()
        print("change %d painted %s" % (attempt + 1, sorted({tuple(round(v) for v in p) for p in painted})), flush=True)
        assert any(meet(p, places["count"]) for p in painted), "the count was not painted: %s %s" % (places, painted)
        # The list's scroll bar, drawn over the rows' right edge here, may be painted again.
        rows = places["rows"]
        over = [p for p in painted if meet(p, rows) and min(p[2], rows[2]) - max(p[0], rows[0]) > (rows[2] - rows[0]) / 4]
        assert not over, "the rows at %s were painted again for the count: %s" % (rows, over)


def run(binary, fixtures):
    work = tempfile.mkdtemp(prefix="velmora-paint-")
    try:
        music = os.path.join(work, "Música")
        make_music(music, fixtures)
        env = private_env(work, os.path.join(work, "data"))
        env["WEBKIT_INSPECTOR_HTTP_SERVER"] = "%s:%d" % INSPECTOR
        window = Window(binary, env, work, TIMEOUT)
        drive(window, lambda: paint(window, music))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("list paint: ok")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    in_own_network(__file__, INNER)
    binary, fixtures = (os.path.abspath(a) for a in sys.argv[1:3])
    xvfb = start_display("1920x1080x24")
    try:
        report("list paint", lambda: run(binary, fixtures))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
