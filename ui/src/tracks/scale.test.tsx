import { afterEach, describe, expect, it } from "vitest";
import type { LibraryEntry } from "../lib/types";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { track } from "../test/tracks";

afterEach(removeFakeShell);

const never = () => new Promise(() => {});

describe("long lists", () => {
  it("draw only the track rows on screen and ask a few thumbnails at a time", async () => {
    const shell = installFakeShell({ get_artwork: never });
    const m = await freshModules();
    const { TrackWorkspace } = await import("../workspace/TrackWorkspace");
    m.store.getState().addTracks(Array.from({ length: 2000 }, (_, i) => track(`t${i}`, { status: "ready", artwork_source: "embedded" })));
    m.render(m.react.createElement(TrackWorkspace, { browseFolder: () => {} }));
    const rows = document.querySelectorAll("[data-row-id]").length;
    expect(rows).toBeGreaterThan(5);
    expect(rows).toBeLessThan(60);
    await m.waitFor(() => expect(shell.invoke.mock.calls.filter((c) => c[0] === "get_artwork").length).toBe(4));
  });

  it("refill the rows' fields on a sort without writing the fields' attributes again", async () => {
    installFakeShell({});
    const m = await freshModules();
    const { TrackWorkspace } = await import("../workspace/TrackWorkspace");
    const tracks = Array.from({ length: 300 }, (_, i) =>
      track(`t${i}`, { status: "ready" }, { artist: `Artista ${(i * 37) % 300}`, title: `Canción ${i}`, bpm: String(80 + (i % 90)) }),
    );
    m.store.getState().addTracks(tracks);
    m.render(m.react.createElement(TrackWorkspace, { browseFolder: () => {} }));
    const rows = () => [...document.querySelectorAll("[role=rowgroup] [data-row-id]")];
    const before = rows().map((r) => r.getAttribute("data-row-id"));
    const writes: string[] = [];
    const watch = new MutationObserver((list) => {
      for (const w of list) if ((w.target as Element).tagName === "INPUT") writes.push(w.attributeName!);
    });
    watch.observe(document.querySelector("[role=rowgroup]")!, { subtree: true, attributes: true });
    m.fireEvent.click(m.screen.getByRole("button", { name: "Artista" }));
    await new Promise((r) => setTimeout(r, 0));
    watch.disconnect();
    expect(rows().map((r) => r.getAttribute("data-row-id"))).not.toEqual(before);
    expect(writes).toEqual([]);
    // Every field shows its own row's track, and nothing else of the row is lost.
    const byId = new Map(tracks.map((t) => [t.id, t]));
    for (const row of rows()) {
      const t = byId.get(row.getAttribute("data-row-id")!)!;
      const field = (label: string) => (row.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement).value;
      expect([field("Artista"), field("Título"), field("BPM"), field("Género")]).toEqual([t.proposed.artist, t.proposed.title, t.proposed.bpm, ""]);
      expect(row.getAttribute("aria-label")).toBe(t.file_name);
    }
  });

  it("draw only the library rows on screen", async () => {
    const entries: LibraryEntry[] = Array.from({ length: 5000 }, (_, i) => ({
      path: `/m/${i}.mp3`,
      file_name: `${i}.mp3`,
      title: `Canción ${i}`,
      artist: `Artista ${i % 50}`,
      album: null,
      genre: null,
      duration_secs: 200,
      processed_at: "2024-01-01T00:00:00+01:00",
      exists: true,
    }));
    installFakeShell({ get_library: () => entries });
    const m = await freshModules();
    const { LibraryPage } = await import("../views/LibraryPage");
    m.render(m.react.createElement(LibraryPage));
    await m.waitFor(() => expect(m.screen.getByText("5000 canciones procesadas con Velmora")).toBeTruthy());
    const rows = m.screen.getAllByRole("row").length;
    expect(rows).toBeGreaterThan(5);
    expect(rows).toBeLessThan(60);
    const search = (text: string) => {
      m.fireEvent.change(m.screen.getByLabelText("Buscar en la biblioteca"), { target: { value: text } });
      return m.screen.getAllByRole("row").slice(1).map((r) => r.getAttribute("aria-label"));
    };
    expect(search("Canción 499")).toHaveLength(11);
    expect(search("Canción 4999")).toEqual(["Canción 4999"]);
    expect(search("Canción 49").length).toBeGreaterThan(11);
    expect(search("artista 7 ").length).toBeGreaterThan(11);
  });

  it("draw the library's first rows before working out its choices, then give the choices of every entry", async () => {
    const entry = (i: number, genre: string | null, artist: string, exists = true): LibraryEntry => ({
      path: `/m/${i}.mp3`,
      file_name: `${i}.mp3`,
      title: `Canción ${i}`,
      artist,
      album: null,
      genre,
      duration_secs: 200,
      processed_at: "2024-01-01T00:00:00+01:00",
      exists,
    });
    const entries = [entry(1, "Pop", "Zé"), entry(2, null, "Ana", false), entry(3, "Jazz", "Ana"), entry(4, "Pop", "Bea")];
    installFakeShell({ get_library: () => entries });
    const m = await freshModules();
    const { LibraryPage } = await import("../views/LibraryPage");
    m.render(m.react.createElement(LibraryPage));
    const options = (label: string) => [...m.screen.getByLabelText(label).querySelectorAll("option")].map((o) => o.textContent);
    const forget = () => m.screen.queryByRole("button", { name: "Olvidar 1 desaparecida" });
    await m.waitFor(() => expect(m.screen.getAllByRole("row")).toHaveLength(5));
    expect(options("Género")).toEqual(["Todos los géneros"]);
    expect(forget()).toBeNull();
    await m.act(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await m.act(() => new Promise((r) => setTimeout(r, 0)));
    expect(options("Género")).toEqual(["Todos los géneros", "Jazz", "Pop"]);
    expect(options("Artista")).toEqual(["Todos los artistas", "Ana", "Bea", "Zé"]);
    expect(forget()).toBeTruthy();
  });
});
