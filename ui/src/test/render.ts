import { vi } from "vitest";

/** Fresh copies of the page's modules (and React with them), so `isDesktop` is read again. */
export async function freshModules() {
  vi.resetModules();
  const rtl = await import("@testing-library/react");
  const react = await import("react");
  const store = (await import("../store/appStore")).useAppStore;
  return { ...rtl, react, store };
}
