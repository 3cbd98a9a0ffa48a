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
});
