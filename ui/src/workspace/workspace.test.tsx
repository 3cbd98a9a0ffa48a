import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { setScreen } from "../test/setup";
import { track } from "../test/tracks";

afterEach(removeFakeShell);

async function workspace(tracks: ReturnType<typeof track>[], answers = {}) {
  const shell = installFakeShell(answers);
  const m = await freshModules();
  const { TrackWorkspace } = await import("./TrackWorkspace");
  m.store.getState().addTracks(tracks);
  m.render(m.react.createElement(TrackWorkspace, { browseFolder: () => {} }));
  return { ...m, shell };
}

describe("main button", () => {
  it("analyses the pending and failed tracks in session order, whatever is selected", async () => {
    const { screen, fireEvent, store, shell, act } = await workspace(
      [track("a"), track("r", { status: "ready", confidence: "high" }), track("f", { status: "failed" })],
      { analyze_tracks: () => null },
    );
    act(() => store.getState().setSelected(["r"]));
    fireEvent.click(screen.getByRole("button", { name: "Analizar 2" }));
    expect(shell.invoke).toHaveBeenCalledWith("analyze_tracks", { ids: ["a", "f"] });
  });

  it("reads Procesar, disabled, with nothing pending and nothing selected", async () => {
    const { screen } = await workspace([track("r", { status: "ready", confidence: "high" })]);
    expect((screen.getByRole("button", { name: "Procesar" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("list", () => {
  it("selects all visible tracks, then none, and opens a track on a row click", async () => {
    const { screen, fireEvent, store } = await workspace([
      track("a", { status: "ready", confidence: "high" }),
      track("b", { status: "ready", confidence: "low" }),
    ]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Seleccionar todas" }));
    expect([...store.getState().selected].sort()).toEqual(["a", "b"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Seleccionar todas" }));
    expect(store.getState().selected.size).toBe(0);
    fireEvent.click(screen.getByText("a.mp3"));
    expect(store.getState().openTrackId).toBe("a");
  });

  it("saves an edited cell through update_track with the whole proposed tags", async () => {
    const { screen, fireEvent, shell, waitFor } = await workspace(
      [track("a", { status: "ready" }, { artist: "X", title: "Hola" })],
      { update_track: (a: { id: string }) => track(a.id, { status: "ready" }) },
    );
    const title = screen.getByLabelText("Título");
    fireEvent.change(title, { target: { value: "" } });
    fireEvent.blur(title);
    await waitFor(() => expect(shell.invoke).toHaveBeenCalled());
    const [name, args] = shell.invoke.mock.calls[0] as [string, { proposed: Record<string, unknown> }];
    expect(name).toBe("update_track");
    expect(args.proposed).toMatchObject({ artist: "X", title: "" });
    expect(Object.keys(args.proposed)).toHaveLength(12);
  });

  it.each([
    [600, "list"],
    [601, "table"],
  ])("at %d px shows the %s", async (width, role) => {
    setScreen({ width });
    const { screen } = await workspace([track("a", { status: "ready" })]);
    expect(screen.getByRole(role, { name: "Canciones importadas" })).toBeTruthy();
  });
});

describe("search", () => {
  it("narrows as letters are typed and widens again when they are taken back", async () => {
    const { screen, fireEvent, store, act } = await workspace([
      track("a", { status: "ready" }, { title: "Noche" }),
      track("b", { status: "ready" }, { title: "Noches" }),
      track("c", { status: "ready" }, { title: "Nada" }),
    ]);
    const box = screen.getByLabelText("Buscar canciones");
    const shown = () => screen.queryAllByRole("row").filter((r) => r.hasAttribute("data-row-id")).map((r) => r.getAttribute("data-row-id"));
    const typed: [string, string[]][] = [
      ["n", ["a", "b", "c"]],
      ["no", ["a", "b"]],
      ["noches", ["b"]],
      ["no", ["a", "b"]],
      ["na", ["c"]],
    ];
    for (const [text, ids] of typed) {
      fireEvent.change(box, { target: { value: text } });
      expect(shown()).toEqual(ids);
    }
    act(() => store.getState().upsertTrack(track("c", { status: "ready" }, { title: "Nadas" })));
    fireEvent.change(box, { target: { value: "nadas" } });
    expect(shown()).toEqual(["c"]);
  });
});

describe("online consent", () => {
  const answers = {
    save_settings: (a: { settings: unknown }) => a.settings,
    get_tracks: () => [track("a", { status: "ready" })],
    analyze_tracks: () => null,
  };
  const calls = (shell: { invoke: { mock: { calls: unknown[][] } } }) => shell.invoke.mock.calls.map((c) => c[0]);

  it("asks first, in a dialog at the document root that opens on Cancelar", async () => {
    const { screen, fireEvent, shell, store } = await workspace([track("a", { status: "ready" })], answers);
    fireEvent.click(screen.getByRole("button", { name: "Activar y analizar de nuevo" }));
    const dialog = screen.getByRole("dialog", { name: "¿Activar la identificación online?" });
    expect(dialog.parentElement).toBe(document.body);
    expect(dialog.textContent).toContain("la huella del audio");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancelar" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(calls(shell)).toEqual([]);
    expect(store.getState().settings.online_consent).toBe(false);
  });

  it("turns consent on and analyses again only when confirmed", async () => {
    const { screen, fireEvent, shell, waitFor } = await workspace([track("a", { status: "ready" })], answers);
    fireEvent.click(screen.getByRole("button", { name: "Activar y analizar de nuevo" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(dialog.querySelector("button:last-child")!);
    await waitFor(() => expect(calls(shell)).toEqual(["save_settings", "get_tracks", "analyze_tracks"]));
    expect(shell.invoke.mock.calls[0][1]).toMatchObject({ settings: { online_consent: true } });
  });

  it.each([
    ["on the confirming button", 0, "0 16px"],
    ["elsewhere", 900, null],
  ])("moves the dialog when the pointer stood %s", async (_, at, translate) => {
    const { screen, fireEvent } = await workspace([track("a", { status: "ready" })], answers);
    const button = screen.getByRole("button", { name: "Activar y analizar de nuevo" });
    // jsdom lays nothing out: every box is at 0,0.
    fireEvent.pointerDown(button, { clientX: at, clientY: at });
    fireEvent.click(button, { clientX: at, clientY: at });
    expect(screen.getByRole("dialog").style.translate || null).toBe(translate);
  });

  it("keeps the banner where it is when the progress strip goes", async () => {
    const { screen, store, act } = await workspace([track("a", { status: "ready" })], answers);
    act(() => store.getState().setAnalyzing({ done: 1, total: 2, current: "a", ok: 1, failed: 0 }));
    const banner = screen.getByRole("button", { name: "Activar y analizar de nuevo" });
    const cancel = screen.getByRole("button", { name: "Cancelar" });
    expect(banner.compareDocumentPosition(cancel) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe("room for the list", () => {
  it.each([
    // width, height, row shown at first, with a control to show it
    [1920, 1080, true, false],
    [800, 900, true, false],
    [1200, 700, false, true],
    [800, 600, false, true],
    [500, 900, false, true],
  ])("at %dx%d shows the filter row at first: %s; behind a control: %s", async (width, height, shown, control) => {
    setScreen({ width, height });
    const { screen, fireEvent } = await workspace([track("a", { status: "ready" })]);
    const row = () => screen.queryByRole("group", { name: "Filtros y orden" });
    expect(!!row()).toBe(shown);
    const toggle = screen.queryByRole("button", { name: "Mostrar filtros y orden" });
    expect(!!toggle).toBe(control);
    if (!toggle) return;
    fireEvent.click(toggle);
    expect(row()).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ocultar filtros y orden" }));
    expect(row()).toBeNull();
  });

  it("folds the consent banner to one line that a click on its text unfolds, with its button one click away", async () => {
    const { screen, fireEvent, shell } = await workspace([track("a", { status: "ready" })], {
      save_settings: (a: { settings: unknown }) => a.settings,
    });
    const text = screen.getByRole("button", { name: /^La identificación online está desactivada\. Ahora solo/ });
    expect(text.textContent).toContain("nunca la canción.");
    expect(text.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(text);
    expect(text.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(text);
    expect(text.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Activar y analizar de nuevo" }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});
