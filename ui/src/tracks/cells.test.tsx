import { describe, expect, it, vi } from "vitest";
import { freshModules } from "../test/render";

describe("inline cell", () => {
  async function setup(value: string | null) {
    const { render, screen, fireEvent, react } = await freshModules();
    const { InlineCell } = await import("./cells");
    const onCommit = vi.fn();
    render(react.createElement(InlineCell, { value, label: "Artista", onCommit }));
    return { input: screen.getByLabelText("Artista") as HTMLInputElement, fireEvent, onCommit };
  }

  it("sends nothing after Escape and restores the value", async () => {
    const { input, fireEvent, onCommit } = await setup("Ana");
    input.focus();
    fireEvent.change(input, { target: { value: "Otra" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(onCommit).not.toHaveBeenCalled();
    expect(input.value).toBe("Ana");
  });

  it("commits the trimmed text on leaving, including an emptied cell", async () => {
    const { input, fireEvent, onCommit } = await setup("Hola");
    fireEvent.change(input, { target: { value: "  " } });
    fireEvent.blur(input);
    expect(onCommit).toHaveBeenCalledWith("");
  });

  it("commits nothing when the text did not change", async () => {
    const { input, fireEvent, onCommit } = await setup(null);
    fireEvent.change(input, { target: { value: " " } });
    fireEvent.blur(input);
    expect(onCommit).not.toHaveBeenCalled();
  });

  it("keeps an edit typed for one track when the cell is handed to another, and shows the new one's value", async () => {
    const { render, screen, fireEvent, react } = await freshModules();
    const { InlineCell } = await import("./cells");
    const forA = vi.fn();
    const forB = vi.fn();
    const cell = (owner: string, value: string, onCommit: (t: string) => void) =>
      react.createElement(InlineCell, { owner, value, label: "Artista", onCommit });
    const { rerender, unmount } = render(cell("a", "Ana", forA));
    const input = screen.getByLabelText("Artista") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "Ana María " } });
    rerender(cell("b", "Bea", forB));
    expect(forA).toHaveBeenCalledWith("Ana María");
    expect(input.value).toBe("Bea");
    fireEvent.change(input, { target: { value: "Beatriz" } });
    unmount();
    expect(forB).toHaveBeenCalledWith("Beatriz");
    expect(forA).toHaveBeenCalledTimes(1);
  });
});
