import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";
import { freshModules } from "../test/render";

afterEach(removeFakeShell);

describe("artwork box", () => {
  it("fetches again after the artwork version is raised and never shows the old picture", async () => {
    let n = 0;
    const shell = installFakeShell({ get_artwork: () => `data:image/jpeg;base64,${++n}` });
    const { render, react, store, act, waitFor } = await freshModules();
    const { ArtworkImage } = await import("./ArtworkImage");
    const { container } = render(react.createElement(ArtworkImage, { trackId: "a", hasArtwork: true }));
    const src = () => container.querySelector("img")?.getAttribute("src");
    await waitFor(() => expect(src()).toBe("data:image/jpeg;base64,1"));
    act(() => store.getState().bumpArtwork("a"));
    expect(src()).toBeUndefined();
    await waitFor(() => expect(src()).toBe("data:image/jpeg;base64,2"));
    expect(shell.invoke.mock.calls).toEqual([
      ["get_artwork", { id: "a", thumb: true }],
      ["get_artwork", { id: "a", thumb: true }],
    ]);
  });
});
