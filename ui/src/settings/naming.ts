export const namingPresets = [
  "{artist} - {title}",
  "{artist} - {title} ({year})",
  "{year} - {artist} - {title}",
  "{title} - {artist}",
];

const sample: [string, string][] = [
  ["{artist}", "Lía Montero feat. MC Brisa"],
  ["{title}", "Noche de Verano"],
  ["{year}", "2024"],
  ["{album}", "Noche de Verano"],
  ["{genre}", "Brazilian Funk"],
  ["{track}", "01"],
  ["{featured}", "MC Brisa"],
  ["{version}", ""],
];

/** The naming example of the browser preview: the first occurrence of each placeholder filled. */
export function previewExample(pattern: string): string {
  let out = pattern;
  for (const [placeholder, value] of sample) out = out.replace(placeholder, () => value);
  return `${out}.mp3`;
}
