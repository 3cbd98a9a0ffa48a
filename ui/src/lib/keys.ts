const naturals: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

export const spanishPitchNames = ["Do", "Do#", "Re", "Mib", "Mi", "Fa", "Fa#", "Sol", "Lab", "La", "Sib", "Si"];

export const camelotCodes: string[] = Array.from(
  { length: 24 },
  (_, i) => `${Math.floor(i / 2) + 1}${i % 2 === 0 ? "A" : "B"}`,
);

export interface ParsedKey {
  pitch: number;
  minor: boolean;
}

const keyPattern = /^([A-Ga-g])([#b♯♭]?)(m?)$/;

export function parseKey(text: string | null | undefined): ParsedKey | null {
  const t = (text ?? "").trim();
  const m = keyPattern.exec(t);
  if (!m) return null;
  const shift = m[2] === "#" || m[2] === "♯" ? 1 : m[2] === "b" || m[2] === "♭" ? -1 : 0;
  return { pitch: (naturals[m[1].toUpperCase()] + shift + 12) % 12, minor: m[3] === "m" };
}

export function camelotOf(text: string | null | undefined): string | null {
  const k = parseKey(text);
  if (!k) return null;
  const n = k.minor ? (k.pitch + 3) % 12 : k.pitch;
  const number = (((n * 7) % 12) + 7) % 12 + 1;
  return `${number}${k.minor ? "A" : "B"}`;
}

export function camelotToKey(code: string): ParsedKey {
  const number = parseInt(code, 10);
  const n = ((((number - 8) * 7) % 12) + 12) % 12;
  const minor = code.endsWith("A");
  return { pitch: minor ? (n + 9) % 12 : n, minor };
}

export function camelotName(code: string): string {
  const k = camelotToKey(code);
  return `${spanishPitchNames[k.pitch]} ${k.minor ? "menor" : "mayor"}`;
}

/** The codes in key order: pitch class ascending, major before minor. */
export const camelotCodesByKey: string[] = [...camelotCodes].sort((a, b) => {
  const ka = camelotToKey(a);
  const kb = camelotToKey(b);
  return ka.pitch - kb.pitch || Number(ka.minor) - Number(kb.minor);
});

export function keyName(text: string | null | undefined): string {
  const k = parseKey(text);
  if (k) return `${spanishPitchNames[k.pitch]} ${k.minor ? "menor" : "mayor"}`;
  const t = (text ?? "").trim();
  return t || "—";
}

export function keyMode(text: string | null | undefined): "menor" | "mayor" | null {
  const k = parseKey(text);
  return k ? (k.minor ? "menor" : "mayor") : null;
}

export function keySortValue(text: string | null | undefined): number | null {
  const code = camelotOf(text);
  if (!code) return null;
  return parseInt(code, 10) * 2 + (code.endsWith("B") ? 1 : 0);
}
