import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom has no media queries: answer size queries from a settable window size.
export const screen = { width: 1200, height: 900, prefersLight: false };
const listeners = new Set<() => void>();

function matches(query: string): boolean {
  if (query.includes("prefers-color-scheme: light")) return screen.prefersLight;
  const bound = (re: RegExp, holds: (n: number) => boolean) => {
    const m = re.exec(query);
    return !m || holds(Number(m[1]));
  };
  return (
    bound(/max-width:\s*(\d+)px/, (n) => screen.width <= n) &&
    bound(/min-width:\s*(\d+)px/, (n) => screen.width >= n) &&
    bound(/max-height:\s*(\d+)px/, (n) => screen.height <= n) &&
    bound(/min-height:\s*(\d+)px/, (n) => screen.height >= n)
  );
}

window.matchMedia = ((query: string) => ({
  get matches() {
    return matches(query);
  },
  media: query,
  addEventListener: (_: string, l: () => void) => listeners.add(l),
  removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  addListener: (l: () => void) => listeners.add(l),
  removeListener: (l: () => void) => listeners.delete(l),
  onchange: null,
  dispatchEvent: () => true,
})) as unknown as typeof window.matchMedia;

export function setScreen(change: Partial<typeof screen>) {
  Object.assign(screen, change);
  for (const l of [...listeners]) l();
}

afterEach(() => {
  cleanup();
  setScreen({ width: 1200, height: 900, prefersLight: false });
});

// jsdom has no modal dialogs: open and close flip the attribute, close fires its event.
if (!HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function (this: HTMLDialogElement) {
    if (!this.hasAttribute("open")) return;
    this.removeAttribute("open");
    this.dispatchEvent(new Event("close"));
  };
}

// jsdom draws nothing: a canvas has no context, as in a browser that cannot draw one.
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
