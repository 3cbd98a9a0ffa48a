import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { track } from "../test/tracks";
import type { TrackInfo } from "../lib/types";

afterEach(removeFakeShell);

const named = { artist: "A", title: "T" };

describe("processing dialog", () => {
  it("counts the groups, confirms the ticked low tracks and sends every id", async () => {
    const shell = installFakeShell({
      confirm_tracks: (a) => (a.ids as string[]).map((id) => track(id, { sources: ["manual"] }, named)),
      process_tracks: () => null,
    });
    const { render, screen, fireEvent, react, waitFor } = await freshModules();
    const { ProcessDialog } = await import("./ProcessDialog");
    const tracks = [
      track("h1", { confidence: "high" }, named),
      track("h2", { confidence: "high" }, named),
      track("m", { confidence: "medium" }, named),
      track("l", { confidence: "low" }, named),
      track("x", { confidence: "high" }, { artist: "A" }),
    ];
    let closed = false;
    render(react.createElement(ProcessDialog, { tracks, onClose: () => (closed = true) }));
    expect(screen.getByText("Procesar 5 canciones")).toBeTruthy();
    expect(screen.getByText("No identificadas: esperan tu confirmación")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Procesar 3" })).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "Procesar también las 1 no identificadas." }));
    expect(screen.queryByText("No identificadas: esperan tu confirmación")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Procesar 4" }));
    await waitFor(() => expect(closed).toBe(true));
    expect(shell.invoke.mock.calls.map((c) => c[0])).toEqual(["confirm_tracks", "process_tracks"]);
    expect(shell.invoke.mock.calls[0][1]).toEqual({ ids: ["l"] });
    expect(shell.invoke.mock.calls[1][1]).toEqual({ ids: ["h1", "h2", "m", "l", "x"], allowOverwrite: false });
  });

  it("stays open and says why when processing is refused", async () => {
    installFakeShell({ process_tracks: () => Promise.reject("Ya hay un trabajo en marcha") });
    const { render, screen, fireEvent, react, store, waitFor } = await freshModules();
    const { ProcessDialog } = await import("./ProcessDialog");
    let closed = false;
    render(react.createElement(ProcessDialog, { tracks: [track("a", { confidence: "high" }, named)], onClose: () => (closed = true) }));
    expect(screen.getByText("Procesar 1 canción")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Procesar 1" }));
    await waitFor(() => expect(store.getState().toasts.map((t) => t.text)).toEqual(["Ya hay un trabajo en marcha"]));
    expect(closed).toBe(false);
  });

  it("keeps Tab among its own controls while it is open", async () => {
    installFakeShell();
    const { render, screen, fireEvent, react } = await freshModules();
    const { ProcessDialog } = await import("./ProcessDialog");
    const tracks = [track("a", { confidence: "high" }, named), track("x", { confidence: "high" }, { artist: "A" })];
    const view = render(react.createElement(ProcessDialog, { tracks, onClose: () => {} }));
    const button = (name: string) => screen.getByRole("button", { name });
    const dialog = screen.getByRole("dialog", { name: "Procesar 2 canciones" });
    // [where focus is, the key, where it must go; null: the engine's own step inside]
    const steps: [HTMLElement, boolean, HTMLElement | null][] = [
      [button("Procesar 1"), false, button("Cerrar")],
      [button("Cerrar"), true, button("Procesar 1")],
      [dialog, false, button("Cerrar")],
      [dialog, true, button("Procesar 1")],
      [button("Cancelar"), false, null],
      [button("Cerrar"), false, null],
    ];
    for (const [from, shiftKey, to] of steps) {
      from.focus();
      const passed = fireEvent.keyDown(from, { key: "Tab", shiftKey });
      expect(passed).toBe(to === null);
      expect(document.activeElement).toBe(to ?? from);
    }

    // With nothing to process the last control is "Cancelar".
    view.unmount();
    render(react.createElement(ProcessDialog, { tracks: [tracks[1]], onClose: () => {} }));
    expect((button("Procesar 0") as HTMLButtonElement).disabled).toBe(true);
    button("Cancelar").focus();
    fireEvent.keyDown(button("Cancelar"), { key: "Tab" });
    expect(document.activeElement).toBe(button("Cerrar"));
  });
});

describe("detail panel", () => {
  async function open(t: TrackInfo, answers = {}) {
    const shell = installFakeShell(answers);
    const m = await freshModules();
    const { TrackDetailPanel } = await import("./TrackDetailPanel");
    m.store.getState().addTracks([t]);
    m.render(m.react.createElement(TrackDetailPanel, { id: t.id }));
    return { ...m, shell };
  }

  it("gives up an unsaved edit when the track is updated", async () => {
    const { screen, fireEvent, store, act } = await open(track("a", { status: "ready" }, named));
    const artist = screen.getByLabelText("Artista") as HTMLInputElement;
    fireEvent.change(artist, { target: { value: "Otro" } });
    expect((screen.getByRole("button", { name: "Guardar cambios" }) as HTMLButtonElement).disabled).toBe(false);
    act(() => store.getState().upsertTrack(track("a", { status: "ready" }, { artist: "Nuevo", title: "T" })));
    expect(artist.value).toBe("Nuevo");
  });

  it("saves trimmed values with blanks as null", async () => {
    const { screen, fireEvent, shell, waitFor } = await open(track("a", { status: "ready" }), {
      update_track: (args: { proposed: unknown }) => track("a", { status: "ready" }, args.proposed as object),
    });
    fireEvent.change(screen.getByLabelText("Título"), { target: { value: "  Hola " } });
    fireEvent.change(screen.getByLabelText("Álbum"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Guardar cambios" }));
    await waitFor(() => expect(shell.invoke).toHaveBeenCalled());
    const proposed = (shell.invoke.mock.calls[0][1] as { proposed: Record<string, unknown> }).proposed;
    expect(proposed.title).toBe("Hola");
    expect(proposed.album).toBeNull();
  });

  it("keeps the focus in the panel when saving or discarding disables the buttons", async () => {
    const { screen, fireEvent, waitFor } = await open(track("a", { status: "ready" }, named), {
      update_track: (args: { proposed: unknown }) => track("a", { status: "ready" }, args.proposed as object),
    });
    const artist = screen.getByLabelText("Artista") as HTMLInputElement;
    const save = screen.getByRole("button", { name: "Guardar cambios" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Título"), { target: { value: "Nuevo" } });
    save.focus();
    fireEvent.click(save);
    await waitFor(() => expect(save.disabled).toBe(true));
    expect(document.activeElement).toBe(artist);
    expect((screen.getByLabelText("Título") as HTMLInputElement).value).toBe("Nuevo");

    // Enter in a field saves and leaves the focus there.
    const year = screen.getByLabelText("Año") as HTMLInputElement;
    fireEvent.change(year, { target: { value: "1999" } });
    year.focus();
    fireEvent.keyDown(year, { key: "Enter" });
    await waitFor(() => expect(save.disabled).toBe(true));
    expect(document.activeElement).toBe(year);

    const discard = screen.getByRole("button", { name: "Descartar" }) as HTMLButtonElement;
    fireEvent.change(artist, { target: { value: "Otro" } });
    discard.focus();
    fireEvent.click(discard);
    expect(discard.disabled).toBe(true);
    expect(artist.value).toBe("A");
    expect(document.activeElement).toBe(artist);
  });

  it("keeps the focus on the button when saving fails", async () => {
    const { screen, fireEvent, store, waitFor } = await open(track("a", { status: "ready" }, named), {
      update_track: () => Promise.reject("La canción a ya no está en la lista."),
    });
    fireEvent.change(screen.getByLabelText("Título"), { target: { value: "Nuevo" } });
    const save = screen.getByRole("button", { name: "Guardar cambios" }) as HTMLButtonElement;
    save.focus();
    fireEvent.click(save);
    await waitFor(() => expect(store.getState().toasts.map((t) => t.text)).toEqual(["La canción a ya no está en la lista."]));
    expect(save.disabled).toBe(false);
    expect(document.activeElement).toBe(save);
  });

  it("shows no results only for a search that ran and found nothing", async () => {
    const refusal = "Activa la identificación online en Ajustes para buscar en MusicBrainz.";
    const answers = [() => Promise.reject(refusal), () => [], () => Promise.reject("MusicBrainz no responde")];
    const { screen, fireEvent, store, waitFor } = await open(track("a", { status: "ready" }, named), {
      search_candidates: () => answers.shift()!(),
    });
    const toasts = () => store.getState().toasts.map((t) => t.text);
    const search = () => fireEvent.click(screen.getByRole("button", { name: "Buscar" }));
    search();
    await waitFor(() => expect(toasts()).toEqual([refusal]));
    expect(screen.queryByText("Sin resultados.")).toBeNull();
    search();
    await waitFor(() => expect(screen.getByText("Sin resultados.")).toBeTruthy());
    search();
    await waitFor(() => expect(toasts()).toContain("MusicBrainz no responde"));
    expect(screen.queryByText("Sin resultados.")).toBeNull();
  });

  it("searches nothing without artist, title or query, and locks a processed track", async () => {
    const { screen, fireEvent, shell } = await open(track("a", { status: "ready" }));
    fireEvent.click(screen.getByRole("button", { name: "Buscar" }));
    expect(shell.invoke).not.toHaveBeenCalled();
    removeFakeShell();
    const done = await open(track("d", { status: "done" }, named));
    const panel = done.screen.getAllByLabelText("Detalle de la canción").at(-1)!;
    const inputs = panel.querySelectorAll("input");
    expect([...inputs].every((i) => i.disabled)).toBe(true);
    const buttons = [...panel.querySelectorAll("button")].filter((b) =>
      ["Buscar", "Guardar cambios", "Añadir carátula"].includes(b.getAttribute("aria-label") ?? b.textContent ?? ""),
    );
    expect(buttons).toHaveLength(3);
    expect(buttons.every((b) => b.disabled)).toBe(true);
  });

  it("opens the enlarged cover over the window, not inside the panel, and gives focus back", async () => {
    const { screen, fireEvent } = await open(track("a", { status: "ready", artwork_source: "embedded" }, named), {
      get_artwork: () => null,
    });
    const small = screen.getByRole("button", { name: "Ver carátula en grande" });
    small.focus();
    fireEvent.click(small);
    const dialog = screen.getByRole("dialog", { name: "Carátula en grande" });
    expect(dialog.parentElement).toBe(document.body);
    expect(screen.getByLabelText("Detalle de la canción").contains(dialog)).toBe(false);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Hacer pequeña" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(small);
  });

  it("asks before Escape drops an edit, and closes at once when nothing changed", async () => {
    const { screen, fireEvent, store } = await open(track("a", { status: "ready" }, named));
    store.getState().openTrack("a");
    const artist = screen.getByLabelText("Artista") as HTMLInputElement;
    fireEvent.change(artist, { target: { value: "Otro" } });
    // The key is taken, or the engine would hand it on to the new dialog as a cancel.
    expect(fireEvent.keyDown(artist, { key: "Escape" })).toBe(false);
    expect(screen.getByRole("dialog", { name: "¿Descartar los cambios?" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Seguir editando" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store.getState().openTrackId).toBe("a");
    expect(artist.value).toBe("Otro");
    fireEvent.keyDown(artist, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Descartar cambios" }));
    expect(store.getState().openTrackId).toBeNull();
  });

  it("closes on Escape without asking when nothing was changed", async () => {
    const { screen, fireEvent, store } = await open(track("a", { status: "ready" }, named));
    store.getState().openTrack("a");
    fireEvent.keyDown(screen.getByLabelText("Artista"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store.getState().openTrackId).toBeNull();
  });

  it("names every button, icon or not", async () => {
    await open(track("a", { status: "ready", artwork_source: "embedded" }, named), { get_artwork: () => null });
    const unnamed = [...document.body.querySelectorAll("button")].filter(
      (b) => !(b.getAttribute("aria-label") ?? b.textContent ?? "").trim(),
    );
    expect(unnamed).toEqual([]);
  });
});
