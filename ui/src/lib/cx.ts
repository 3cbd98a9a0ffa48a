import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Class names joined so that a class passed in by the caller beats the component's own of the same kind. */
export function cx(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
