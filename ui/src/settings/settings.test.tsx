import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";
import { previewExample } from "./naming";

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("naming pattern", () => {
  it("asks for the example 200 ms after the last key stroke only", async () => {
    const shell = installFakeShell({ preview_name: (a) => `${a.pattern}.mp3`, save_settings: (a) => a.settings });
    vi.useFakeTimers();
    const { render, screen, fireEvent, react, act } = await freshModules();
    const { SettingsPage } = await import("./SettingsPage");
    render(react.createElement(SettingsPage));
    await act(async () => vi.advanceTimersByTime(250));
    shell.invoke.mockClear();
    const field = screen.getByLabelText("Formato");
    for (const text of ["{artist} - {title} [", "{artist} - {title} [{bpm}", "{artist} - {title} [{bpm}]"]) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(120));
    }
    expect(shell.invoke).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(80));
    expect(shell.invoke.mock.calls).toEqual([["preview_name", { pattern: "{artist} - {title} [{bpm}]" }]]);
    expect(screen.getByText("{artist} - {title} [{bpm}].mp3")).toBeTruthy();
  });

  it("saves nothing when the field is cleared and left", async () => {
    const shell = installFakeShell({ preview_name: () => null, save_settings: (a) => a.settings });
    const { render, screen, fireEvent, react, store } = await freshModules();
    const { SettingsPage } = await import("./SettingsPage");
    render(react.createElement(SettingsPage));
    const field = screen.getByLabelText("Formato");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.blur(field);
    expect(shell.invoke.mock.calls.filter((c) => c[0] === "save_settings")).toEqual([]);
    expect(store.getState().settings.naming_pattern).toBe("{artist} - {title}");
  });

  it("fills the browser example from the sample tags", () => {
    expect(previewExample("{year} - {artist} - {title}")).toBe("2024 - Lía Montero feat. MC Brisa - Noche de Verano.mp3");
    expect(previewExample("{title}{version} [{bpm}]")).toBe("Noche de Verano [{bpm}].mp3");
  });
});

describe("services", () => {
  it("disables the service switches without consent and checks the status again on a change", async () => {
    const shell = installFakeShell({ service_status: () => [], save_settings: (a) => a.settings });
    const { render, screen, fireEvent, react, waitFor } = await freshModules();
    const { SettingsPage } = await import("./SettingsPage");
    render(react.createElement(SettingsPage));
    fireEvent.click(screen.getByRole("button", { name: "Servicios" }));
    const mb = () => screen.getByRole("switch", { name: "MusicBrainz" }) as HTMLButtonElement;
    expect(mb().disabled).toBe(true);
    await waitFor(() => expect(shell.invoke.mock.calls.filter((c) => c[0] === "service_status")).toHaveLength(1));
    fireEvent.click(screen.getByRole("switch", { name: "Permitir la identificación online" }));
    expect(mb().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Permitir" }));
    expect(mb().disabled).toBe(false);
    expect(mb().getAttribute("aria-checked")).toBe("true");
    await waitFor(() => expect(shell.invoke.mock.calls.filter((c) => c[0] === "service_status")).toHaveLength(2));
  });

  it("asks before turning consent on, and turns it off without asking", async () => {
    const shell = installFakeShell({ service_status: () => [], save_settings: (a) => a.settings });
    const { render, screen, fireEvent, react, store } = await freshModules();
    const { SettingsPage } = await import("./SettingsPage");
    render(react.createElement(SettingsPage));
    fireEvent.click(screen.getByRole("button", { name: "Servicios" }));
    const consent = () => screen.getByRole("switch", { name: "Permitir la identificación online" });
    fireEvent.click(consent());
    expect(screen.getByRole("dialog", { name: "¿Activar la identificación online?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(store.getState().settings.online_consent).toBe(false);
    fireEvent.click(consent());
    fireEvent.click(screen.getByRole("button", { name: "Permitir" }));
    expect(store.getState().settings.online_consent).toBe(true);
    const saves = () => shell.invoke.mock.calls.filter((c) => c[0] === "save_settings").length;
    const before = saves();
    fireEvent.click(consent());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store.getState().settings.online_consent).toBe(false);
    expect(saves()).toBe(before + 1);
  });

  it("hides the backup folder while backups are off", async () => {
    installFakeShell({ save_settings: (a) => a.settings });
    const { render, screen, fireEvent, react } = await freshModules();
    const { SettingsPage } = await import("./SettingsPage");
    render(react.createElement(SettingsPage));
    fireEvent.click(screen.getByRole("button", { name: "Procesado" }));
    expect(screen.getByText("Carpeta interna de Velmora")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Guardar una copia antes de modificar" }));
    expect(screen.queryByText("Carpeta interna de Velmora")).toBeNull();
  });
});
