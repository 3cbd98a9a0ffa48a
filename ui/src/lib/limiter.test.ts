import { describe, expect, it } from "vitest";
import { limiter, Skipped } from "./limiter";

function deferred() {
  let resolve!: (v: string) => void;
  const promise = new Promise<string>((r) => (resolve = r));
  return { promise, resolve };
}

describe("request limiter", () => {
  it("keeps at most the given number in flight and never sends one given up while waiting", async () => {
    const run = limiter(2);
    const started: string[] = [];
    const tasks = Object.fromEntries(["a", "b", "c", "d"].map((k) => [k, deferred()]));
    const task = (k: string) => () => {
      started.push(k);
      return tasks[k].promise;
    };
    let cGone = false;
    const results = [run(task("a")), run(task("b")), run(task("c"), () => cGone), run(task("d"))];
    expect(started).toEqual(["a", "b"]);
    cGone = true;
    tasks.a.resolve("A");
    await results[0];
    await Promise.resolve();
    expect(started).toEqual(["a", "b", "d"]);
    await expect(results[2]).rejects.toBeInstanceOf(Skipped);
    tasks.b.resolve("B");
    tasks.d.resolve("D");
    expect(await Promise.all([results[1], results[3]])).toEqual(["B", "D"]);
  });
});
