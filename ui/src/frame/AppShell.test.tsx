import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { setScreen } from "../test/setup";
import { built } from "../test/tailwind";
import { track } from "../test/tracks";

beforeEach(() => localStorage.clear());
afterEach(removeFakeShell);

describe("the page outside the desktop app", () => {
  it("imports the samples, lists them and moves between the views", async () => {
    const { render, screen, fireEvent, react, store, waitFor } = await freshModules();
    const { AppShell } = await import("./AppShell");
    render(react.createElement(AppShell));
    expect(screen.getAllByText("Vista previa").length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole("button", { name: "Elegir carpeta" }));
    await waitFor(() => expect(store.getState().tracks).toHaveLength(8));
    expect(screen.getByRole("table", { name: "Canciones importadas" })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: /Historial/ })[0]);
    expect(screen.getByText("Aún no hay cambios")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: /Biblioteca/ })[0]);
    expect(screen.getByText("Tu biblioteca está vacía")).toBeTruthy();
  });

  it("shows the sidebar from 1,025 px and the bottom bar up to 1,024 px", async () => {
    setScreen({ width: 1024 });
    const { render, screen, react, act } = await freshModules();
    const { AppShell } = await import("./AppShell");
    const { container } = render(react.createElement(AppShell));
    expect(container.querySelector("aside")).toBeNull();
    expect(screen.getByRole("navigation", { name: "Secciones" })).toBeTruthy();
    act(() => setScreen({ width: 1025 }));
    expect(container.querySelector("aside")).not.toBeNull();
  });
});

describe("player rules", () => {
  it("stops the player when its track leaves the session, and Space toggles only outside inputs", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    installFakeShell({ allow_playback: () => "/a.mp3", get_settings: () => store.getState().settings });
    const { render, react, store, act, fireEvent } = await freshModules();
    const { AppShell } = await import("./AppShell");
    const { usePlayerStore } = await import("../store/playerStore");
    store.getState().addTracks([track("a", { status: "ready" }), track("b", { status: "ready" })]);
    render(react.createElement(AppShell));
    await act(() => usePlayerStore.getState().toggle("a", "a.mp3"));
    const toggle = vi.spyOn(usePlayerStore.getState(), "toggle");
    usePlayerStore.setState({ toggle });
    fireEvent.keyDown(document.querySelector("input")!, { key: " ", code: "Space" });
    expect(toggle).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: " ", code: "Space" });
    expect(toggle).toHaveBeenCalledWith("a", "a.mp3");
    act(() => store.getState().removeTracks(["a"]));
    expect(usePlayerStore.getState().trackId).toBeNull();
  });
});

describe("Inicio's header", () => {
  it("holds the session's counters beside the title once there are tracks", async () => {
    const { render, react, store, act } = await freshModules();
    const { OverviewPage } = await import("./OverviewPage");
    const { container } = render(react.createElement(OverviewPage));
    const header = () => container.querySelector("header")!;
    expect(header().textContent).not.toContain("Con error");
    act(() => store.getState().addTracks([track("a", { status: "failed" }), track("b", { status: "done", confidence: "high" })]));
    const counted = [...header().querySelectorAll("p")].map((p) => p.textContent);
    expect(counted).toEqual(expect.arrayContaining(["2Canciones", "1Procesadas", "1Con error", "0Confirmadas"]));
  });
});

// The declarations an element's own classes get from the page's stylesheet, by property.
async function declared(el: Element): Promise<Record<string, string>> {
  const classes = [...el.classList];
  const css = await built(classes);
  const out: Record<string, string> = {};
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    if (!classes.some((c) => selector.trim().replaceAll("\\", "") === `.${c}`)) continue;
    for (const [, property, value] of body.matchAll(/([\w-]+):\s*([^;]+);/g)) out[property] = value.trim();
  }
  return out;
}

const zero = /^(0|0px|calc\(var\(--spacing\) \* 0\))$/;

describe("Inicio's height", () => {
  afterEach(() => vi.unstubAllGlobals());

  // Were any box above the table sized by what it holds, WebKit would lay the table out at that
  // height and then at the full one whenever a text in the workspace changes, and paint it all.
  it("sizes every box from the page down to the table from above, and grows a short window to what it needs", async () => {
    const observers: { changed: () => void; observed: Element[] }[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        own = { changed: () => {}, observed: [] as Element[] };
        constructor(changed: () => void) {
          this.own.changed = changed;
          observers.push(this.own);
        }
        observe(el: Element) {
          this.own.observed.push(el);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    const { render, react, store, act } = await freshModules();
    const { OverviewPage } = await import("./OverviewPage");
    const { container } = render(react.createElement(OverviewPage));
    act(() => store.getState().addTracks([track("a"), track("b")]));
    const slot = container.querySelector<HTMLElement>("[data-list-slot]")!;
    const column = slot.parentElement!;
    const row = column.parentElement!;
    const workspace = row.parentElement!;
    const page = workspace.parentElement!;
    const pageRules = await declared(page);
    expect(pageRules.height).toMatch(/^calc\(100vh/);
    expect(pageRules["min-height"]).toBeUndefined();
    for (const item of [workspace, row]) expect((await declared(item))["min-height"]).toMatch(zero);
    expect((await declared(column)).height).toBe("100%");

    const floor = observers.find((o) => o.observed.includes(container.querySelector("header")!))!;
    expect(floor.observed).toContain(container.querySelector("[data-above-list]"));
    page.getBoundingClientRect = () => ({ top: 12 }) as DOMRect;
    slot.getBoundingClientRect = () => ({ top: 300 }) as DOMRect;
    slot.style.minHeight = "208px";
    floor.changed();
    expect(page.style.minHeight).toBe("496px");
  });

  it("lets the cards of a narrow window make the page as tall as they are", async () => {
    setScreen({ width: 500 });
    const { render, react, store, act } = await freshModules();
    const { OverviewPage } = await import("./OverviewPage");
    const { container } = render(react.createElement(OverviewPage));
    act(() => store.getState().addTracks([track("a"), track("b")]));
    const page = container.querySelector("[data-list-slot]")!.parentElement!.parentElement!.parentElement!.parentElement!;
    const rules = await declared(page);
    expect(rules.height).toBeUndefined();
    expect(rules["min-height"]).toMatch(/^calc\(100vh/);
  });
});

describe("the status line", () => {
  it("changes at the sidebar's foot a frame after the header's", async () => {
    installFakeShell();
    const { render, react, store, act } = await freshModules();
    const { StatusLine } = await import("./StatusLine");
    const { container } = render(
      react.createElement("div", null, react.createElement(StatusLine, { late: true }), react.createElement(StatusLine)),
    );
    const [late, now] = [...container.querySelectorAll("[role=status]")];
    act(() => store.getState().setAnalyzing({ done: 3, total: 10, current: "", ok: 0, failed: 0 }));
    expect(now.textContent).toBe("Analizando 3/10");
    expect(late.textContent).toBe("Listo");
    await act(() => new Promise(requestAnimationFrame));
    expect(late.textContent).toBe("Analizando 3/10");
    expect(late.querySelector("span")!.className).toContain("animate-pulse");
  });

  it("never changes the sidebar's foot in the frame that draws a job's batch", async () => {
    installFakeShell();
    // The frames run by hand, each with its own time, as the browser runs them.
    let next = 1;
    const waiting = new Map<number, FrameRequestCallback>();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => (waiting.set(next, f), next++));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => waiting.delete(id));
    try {
      const { render, react, store, act } = await freshModules();
      const { StatusLine } = await import("./StatusLine");
      const { jobEvents } = await import("./events");
      const { container } = render(react.createElement(StatusLine, { late: true }));
      const foot = container.querySelector("[role=status]")!;
      const updates = jobEvents({ frame: (f) => requestAnimationFrame(f), later: () => {}, idleFor: () => Infinity, now: () => 0 });
      const drawn: string[] = [];
      let [text, done] = [foot.textContent, -1];
      // A batch arrives before each of 12 frames, then 3 frames pass with none.
      for (let k = 1; k <= 15; k++) {
        if (k <= 12) updates.progress("analyzing", { done: k, total: 12, current: "", ok: k, failed: 0 });
        const run = [...waiting.values()];
        waiting.clear();
        await act(async () => run.forEach((f) => f(k * 16)));
        const nowDone = store.getState().analyzing?.done ?? -1;
        drawn.push((foot.textContent !== text ? "s" : "") + (nowDone !== done ? "j" : ""));
        [text, done] = [foot.textContent, nowDone];
        // What runs between two frames is drawn in the next one.
        await act(() => new Promise((r) => setTimeout(r, 0)));
      }
      expect(drawn.filter((d) => d === "sj")).toEqual([]);
      expect(drawn.filter((d) => d.includes("j")).length).toBeGreaterThanOrEqual(6);
      expect(store.getState().analyzing?.done).toBe(12);
      expect(foot.textContent).toBe("Analizando 12/12");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
