import { useEffect, useRef, useState } from "react";

// The page's backdrop: two soft glows, in corners across from each other, over a gradient from
// top to bottom. WebKit painting on the CPU draws every gradient again beneath each change on
// the page (a row's background, a search's new rows), so they are drawn once into a canvas,
// which is only copied then. Where no canvas can be drawn, CSS draws the same gradients.

interface Glow {
  color: string; // custom property of the theme
  width: number; // rem: the ellipse's radii
  height: number;
  x: number; // its centre, as a fraction of the window
  y: number;
}

// Topmost first, as CSS lists background layers.
const glows: Glow[] = [
  { color: "--glow-1", width: 40, height: 30, x: 1, y: 0 },
  { color: "--glow-2", width: 36, height: 28, x: 0, y: 1 },
];

// Where each glow has faded out, along its radius.
const glowFades = 0.7;

export const cssBackdrop = [
  ...glows.map(
    (g) =>
      `radial-gradient(${g.width}rem ${g.height}rem at ${g.x * 100}% ${g.y * 100}%, var(${g.color}), transparent ${glowFades * 100}%)`,
  ),
  "linear-gradient(to bottom, var(--bg-2), var(--bg))",
].join(", ");

// The colour with nothing of it left: fading to it in a canvas matches CSS's fade to
// "transparent", which blends with the alpha premultiplied.
function faded(g: CanvasRenderingContext2D, color: string): string {
  g.fillStyle = color;
  const c = String(g.fillStyle);
  if (c.startsWith("#")) {
    const [r, gr, b] = [1, 3, 5].map((k) => parseInt(c.slice(k, k + 2), 16));
    return `rgba(${r}, ${gr}, ${b}, 0)`;
  }
  return c.replace(/^rgba?\(([^,]+),([^,]+),([^,)]+).*$/, "rgba($1,$2,$3, 0)");
}

/** Draws the backdrop into the canvas at the window's size; false where the canvas cannot draw. */
export function drawBackdrop(canvas: HTMLCanvasElement): boolean {
  const g = canvas.getContext("2d");
  if (!g) return false;
  const width = window.innerWidth;
  const height = window.innerHeight;
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  const root = getComputedStyle(document.documentElement);
  const value = (name: string) => root.getPropertyValue(name).trim();
  const rem = parseFloat(root.fontSize) || 16;
  g.setTransform(scale, 0, 0, scale, 0, 0);
  const ground = g.createLinearGradient(0, 0, 0, height);
  ground.addColorStop(0, value("--bg-2"));
  ground.addColorStop(1, value("--bg"));
  g.fillStyle = ground;
  g.fillRect(0, 0, width, height);
  for (const glow of [...glows].reverse()) {
    const rx = glow.width * rem;
    const squash = glow.height / glow.width;
    const cx = glow.x * width;
    const cy = glow.y * height;
    const color = value(glow.color);
    g.save();
    // A circle squashed into the ellipse: canvas gradients are round.
    g.translate(cx, cy);
    g.scale(1, squash);
    const light = g.createRadialGradient(0, 0, 0, 0, 0, rx);
    light.addColorStop(0, color);
    light.addColorStop(glowFades, faded(g, color));
    g.fillStyle = light;
    g.fillRect(-cx, -cy / squash, width, height / squash);
    g.restore();
  }
  return true;
}

export function Backdrop() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const draw = () => setDrawn(drawBackdrop(canvas.current!));
    draw();
    // A new theme changes the colours; a new window size, the glows' places and the rem.
    const theme = new MutationObserver(draw);
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    window.addEventListener("resize", draw);
    return () => {
      theme.disconnect();
      window.removeEventListener("resize", draw);
    };
  }, []);
  return (
    <div aria-hidden className="fixed inset-0 -z-10" style={drawn ? undefined : { background: cssBackdrop }}>
      <canvas ref={canvas} className="absolute inset-0 size-full" />
    </div>
  );
}
