import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { setScreen } from "../test/setup";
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
