import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { track } from "../test/tracks";

afterEach(() => {
  removeFakeShell();
  localStorage.clear();
});

async function workspace(n: number) {
  installFakeShell({ get_artwork: () => null });
  const m = await freshModules();
  const { TrackWorkspace } = await import("../workspace/TrackWorkspace");
  const ids = Array.from({ length: n }, (_, i) => String.fromCharCode(97 + i));
  m.store.getState().addTracks(ids.map((id) => track(id, { status: "ready" }, { artist: "X", title: id })));
  m.render(m.react.createElement(TrackWorkspace, { browseFolder: () => {} }));
  const row = (id: string) => m.screen.getByRole("row", { name: `${id}.mp3` });
  const key = (key: string, mods: object = {}) => m.fireEvent.keyDown(document.activeElement!, { key, ...mods });
  const selected = () => [...m.store.getState().selected].sort().join("");
  return { ...m, row, key, selected };
}

describe("track rows from the keyboard", () => {
  it("give one tab stop per list, with nothing inside a row in the tab order", async () => {
    const { screen, row } = await workspace(3);
    const rows = screen.getAllByRole("row").filter((r) => r.hasAttribute("data-row-id"));
    expect(rows.map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    const inside = row("b").querySelectorAll<HTMLElement>("button, input, [tabindex]");
    expect(inside.length).toBeGreaterThan(0);
    expect([...inside].every((el) => el.tabIndex === -1)).toBe(true);
  });

  it("move with the arrows, select with Space and Shift, open with Enter, select all with Ctrl+A", async () => {
    const { row, key, selected, store, act } = await workspace(5);
    act(() => row("a").focus());
    key("ArrowDown");
    expect(document.activeElement).toBe(row("b"));
    expect(row("b").tabIndex).toBe(0);
    expect(row("a").tabIndex).toBe(-1);
    key(" ");
    expect(selected()).toBe("b");
    key("ArrowDown", { shiftKey: true });
    key("ArrowDown", { shiftKey: true });
    expect(selected()).toBe("bcd");
    key("ArrowUp", { shiftKey: true });
    expect(selected()).toBe("bc");
    key("End");
    expect(document.activeElement).toBe(row("e"));
    key("Enter");
    expect(store.getState().openTrackId).toBe("e");
    key("a", { ctrlKey: true });
    expect(selected()).toBe("abcde");
  });

  it("page by the rows the box holds when the key is pressed", async () => {
    const { row, key, act } = await workspace(20);
    const height = window.innerHeight;
    try {
      act(() => row("a").focus());
      key("PageDown");
      // An empty box falls back to the window: 768 px hold 14 rows of 54 px, less the one kept.
      expect(document.activeElement).toBe(row("n"));
      Object.defineProperty(window, "innerHeight", { configurable: true, value: 378 });
      key("PageUp");
      expect(document.activeElement).toBe(row("h"));
    } finally {
      Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
    }
  });

  it("select a range with Shift-click from the last ticked row", async () => {
    const { screen, fireEvent, selected, store } = await workspace(5);
    fireEvent.click(screen.getByRole("checkbox", { name: "Seleccionar b.mp3" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Seleccionar d.mp3" }), { shiftKey: true });
    expect(selected()).toBe("bcd");
    // The range is redrawn from the same anchor, not added to the last one.
    fireEvent.click(screen.getByText("a.mp3"), { shiftKey: true });
    expect(selected()).toBe("ab");
    expect(store.getState().openTrackId).toBeNull();
  });

  it("leaves keys typed in a cell to the cell", async () => {
    const { row, fireEvent, selected } = await workspace(2);
    const artist = row("a").querySelector("input")!;
    fireEvent.keyDown(artist, { key: " " });
    fireEvent.keyDown(artist, { key: "a", ctrlKey: true });
    expect(selected()).toBe("");
  });
});

describe("column widths from the keyboard", () => {
  it("grow and shrink with the arrows, never below 50 px, and Home restores", async () => {
    const { screen, fireEvent } = await workspace(1);
    const handle = screen.getByRole("separator", { name: "Ajustar ancho de Año" });
    const stored = () => JSON.parse(localStorage.getItem("velmora.columns") ?? "{}").year;
    fireEvent.keyDown(handle, { key: "ArrowRight" });
    expect(stored()).toBe(68);
    fireEvent.keyDown(handle, { key: "ArrowLeft", shiftKey: true });
    expect(stored()).toBe(50);
    expect(handle.getAttribute("aria-valuenow")).toBe("50");
    fireEvent.keyDown(handle, { key: "Home" });
    expect(stored()).toBe(58);
    expect(handle.tabIndex).toBe(0);
  });
});
