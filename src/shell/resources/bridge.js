// The page's view of the desktop shell: window.velmoraShell. Injected before any
// page script; talks to the shell through the "velmora" message handler.
(() => {
  if (window.velmoraShell || !window.webkit || !window.webkit.messageHandlers.velmora) return;
  const channel = window.webkit.messageHandlers.velmora;
  const fileBase = "@VELMORA_FILE_BASE@";
  const pending = new Map();
  const listeners = new Map();
  const dragHandlers = new Set();
  let nextId = 1;

  const request = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        // The id first: a message the shell cannot read is still answered when its id reads.
        channel.postMessage(JSON.stringify({ id, ...message }));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });

  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  };

  const report = (e) => setTimeout(() => { throw e; });

  const deliver = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const { handler } of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        report(e);
      }
    }
  };

  const shell = {
    invoke: (command, args) =>
      request({ kind: "invoke", command: String(command), args: args === undefined ? {} : args }),
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = { handler };
      listeners.get(name).add(entry);
      return () => listeners.get(name).delete(entry);
    },
    fileUrl: (path) =>
      fileBase + String(path).split("/").map(encodeURIComponent).join("/"),
    openDialog: (options) => request({ kind: "dialog", options: options || {} }),
    onDragDrop(handler) {
      const entry = { handler };
      dragHandlers.add(entry);
      return () => dragHandlers.delete(entry);
    },
    openUrl: (url) => request({ kind: "openUrl", url: String(url) }).then(() => undefined),
    // Texts the shell holds for the user (a restarted view, a damaged database), each once.
    takeNotices: () => request({ kind: "takeNotices" }),
    desktopColorScheme: () => request({ kind: "colorScheme" }),

    __resolve(id, ok, valueJson) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const value = parse(valueJson);
      if (ok) call.resolve(value);
      else call.reject(typeof value === "string" ? value : String(value));
    },
    __event(name, payloadJson) {
      deliver(name, parse(payloadJson));
    },
    // Many events in one call, in the order they happened: [[name, payload], ...]. Settles once
    // the frame showing them is drawn, so the shell sends no more than the page can draw; a
    // hidden page draws no frames, and a second bounds that wait.
    __events(batchJson) {
      for (const [name, payload] of JSON.parse(batchJson)) deliver(name, payload);
      return new Promise((drawn) => {
        requestAnimationFrame(() => setTimeout(drawn, 0));
        setTimeout(drawn, 1000);
      });
    },
    __drag(type, pathsJson) {
      const event = { type, paths: parse(pathsJson) };
      for (const { handler } of [...dragHandlers]) {
        try {
          handler(event);
        } catch (e) {
          report(e);
        }
      }
    },
  };

  Object.defineProperty(window, "velmoraShell", {
    value: Object.freeze(shell),
    writable: false,
    configurable: false,
  });
})();
