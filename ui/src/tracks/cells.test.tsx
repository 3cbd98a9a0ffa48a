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

  // Each case: the props the cell is drawn with after "Ana" was typed over owner "a", value "A".
  it.each([
    ["same props again", [["a", "A"]], "Ana"],
    ["a new value from outside", [["a", "B"]], "B"],
    ["another track", [["b", "A"]], "A"],
    ["another track and back", [["b", "A"], ["a", "A"]], "A"],
    ["a value that comes back", [["a", "B"], ["a", "A"]], "A"],
    ["the value emptied", [["a", null]], ""],
  ] as [string, [string, string | null][], string][])("shows the typed text or the value after %s", async (_, steps, shown) => {
    const { render, screen, fireEvent, react } = await freshModules();
    const { InlineCell } = await import("./cells");
    const cell = ([owner, value]: [string, string | null]) =>
      react.createElement(InlineCell, { owner, value, label: "Artista", onCommit: () => {} });
    const { rerender } = render(cell(["a", "A"]));
    const input = screen.getByLabelText("Artista") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "Ana" } });
    for (const step of steps) rerender(cell(step));
    expect(input.value).toBe(shown);
  });
});
