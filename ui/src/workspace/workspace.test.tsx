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
