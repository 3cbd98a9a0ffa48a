"""Drives the real window through the shell's test-only automation socket.

Things in the page are found by their role and accessible name, the way a user
(or a screen reader) finds them, never by class names."""

import json
import os
import socket
import subprocess
import sys
import time
import traceback

# Prepended to every script run in the page.
HELPERS = r"""
const norm = (s) => String(s || "").replace(/\s+/g, " ").trim();
const implicitRole = (el) => {
  const tag = el.tagName;
  if (tag === "BUTTON") return "button";
  if (tag === "A" && el.hasAttribute("href")) return "link";
  if (tag === "TR") return "row";
  if (tag === "DIALOG") return "dialog";
  if (tag === "TEXTAREA") return "textbox";
  if (tag === "SELECT") return "combobox";
  if (tag === "INPUT") {
    const type = (el.getAttribute("type") || "text").toLowerCase();
    if (type === "checkbox") return "checkbox";
    if (type === "radio") return "radio";
    if (["text", "search", "number", "url", "email", ""].includes(type)) return "textbox";
  }
  return "";
};
const roleOf = (el) => (el.getAttribute("role") || implicitRole(el)).split(" ")[0];
const nameOf = (el) => {
  const by = el.getAttribute("aria-labelledby");
  if (by) return norm(by.split(/\s+/).map((id) => document.getElementById(id)?.textContent).join(" "));
  const label = el.getAttribute("aria-label");
  if (label) return norm(label);
  if (el.labels && el.labels.length) return norm(el.labels[0].textContent);
  return norm(el.getAttribute("title") || el.textContent || el.getAttribute("placeholder"));
};
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
const all = (role, pattern) => {
  const re = new RegExp(pattern, "i");
  return [...document.querySelectorAll("*")].filter(
    (el) => roleOf(el) === role && shown(el) && re.test(nameOf(el)));
};
const one = (role, pattern) => all(role, pattern)[0] || null;
const enabled = (el) => el && !el.disabled && el.getAttribute("aria-disabled") !== "true";
const click = (role, pattern) => {
  const el = one(role, pattern);
  if (!enabled(el)) return false;
  el.scrollIntoView({ block: "nearest" });
  el.click();
  return true;
};
const type = (el, value) => {
  const proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
};
const text = () => norm(document.body ? document.body.innerText : "");
"""


class PageError(Exception):
    pass


class Skip(Exception):
    pass


def in_own_network(script, marker):
    """Runs the script again in a network namespace of its own (loopback only) with a session
    bus, unless this is that run already; exits 77 where no namespace can be made."""
    if os.environ.get(marker) == "1":
        return
    inner = "ip link set lo up && exec dbus-run-session -- python3 \"$0\" \"$@\""
    env = dict(os.environ, **{marker: "1"})
    # Root may make a namespace directly; elsewhere a user namespace maps us to root in it.
    for flags in ("-n", "-rn"):
        if subprocess.run(["unshare", flags, "true"], stderr=subprocess.DEVNULL).returncode == 0:
            os.execvpe("unshare", ["unshare", flags, "bash", "-c", inner, os.path.abspath(script)]
                       + sys.argv[1:], env)
    print("no network namespace can be made here", file=sys.stderr)
    sys.exit(77)


def report(name, run):
    """Runs a test's body and exits as ctest reads it: 77 for a skip, 1 for a failure."""
    try:
        run()
    except Skip as e:
        print("%s: skipped: %s" % (name, e), file=sys.stderr)
        sys.exit(77)
    except (PageError, AssertionError) as e:
        traceback.print_exc()
        print("%s: FAILED: %s" % (name, e), file=sys.stderr)
        sys.exit(1)


def drive(window, act, on_failure=None):
    """Runs act() with the window open; a failure prints the program's output first (and then
    runs on_failure), and the window is closed whatever happens."""
    try:
        act()
    except Skip:
        raise
    except Exception:
        print("program output:\n" + window.output(), file=sys.stderr)
        if on_failure:
            on_failure()
        raise
    finally:
        window.close()


class Window:
    """The program started with its automation socket, and a line-based client to it."""

    def __init__(self, binary, env, workdir, timeout):
        self.timeout = timeout
        self.socket_path = os.path.join(workdir, "automation.sock")
        self.log_path = os.path.join(workdir, "velmora.log")
        env = dict(env, VELMORA_AUTOMATION=self.socket_path)
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = None
        self.buffer = b""
        self._connect()

    def _connect(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise PageError("the program ended at start:\n" + self.output())
            if os.path.exists(self.socket_path):
                try:
                    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    s.connect(self.socket_path)
                    self.sock = s
                    return
                except OSError:
                    s.close()
            time.sleep(0.1)
        raise PageError("no automation socket")

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, message):
        self.sock.settimeout(self.timeout)
        self.sock.sendall((json.dumps(message) + "\n").encode())
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise PageError("the program closed the automation socket:\n" + self.output())
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise PageError(answer.get("error", "failed"))
        return answer.get("value")

    def run(self, body):
        return self.request({"run": HELPERS + body})

    def wait_for(self, body, what):
        """Polls a script until it gives a true value; the value, or a failure naming `what`."""
        return self.poll(lambda: self.run(body), what)

    def poll(self, ask, what):
        deadline = time.monotonic() + self.timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = ask()
            except PageError as e:  # a page being replaced answers with an error
                last = str(e)
            else:
                if last:
                    return last
            if self.process.poll() is not None:
                raise PageError("the program ended while waiting for " + what + ":\n" + self.output())
            time.sleep(0.1)
        raise PageError("waited in vain for " + what + "; last answer: " + repr(last) +
                        "\npage text: " + repr(self.safe_text()))

    def safe_text(self):
        try:
            return self.run("return text();")
        except PageError as e:
            return str(e)

    def click(self, role, pattern, what=None):
        self.wait_for("return click(%s, %s);" % (json.dumps(role), json.dumps(pattern)),
                      what or "%s %r" % (role, pattern))

    def web_process_ids(self):
        """The program's web processes, found among its own children."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            if parent == self.process.pid and name.startswith("WebKitWebProces"):
                found.append(int(entry))
        return found

    def close(self):
        if self.sock:
            self.sock.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
