// Measures the built page at scale in Chromium: 10,000 sample tracks and a 50,000-row library.
// Usage (after `npm run build`): node bench/scale.mjs [fresh views per case, 3] [tracks,analysis,library] [--against=DIR]
// --against gives another build of the page (another branch's dist/), measured in the same run on the
// same data, its fresh views taking turns with this build's; each figure is then printed beside it.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";

const dist = new URL("../dist/", import.meta.url).pathname;
const flags = process.argv.slice(2).filter((a) => a.startsWith("--"));
const args = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const fresh = Number(args[0]) || 3;
const cases = (args[1] ?? "tracks,analysis,library").split(",");
const against = flags.find((f) => f.startsWith("--against="))?.slice("--against=".length);
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2" };

function serve(dist) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(dist, path === "/" ? "index.html" : path);
    try {
      if (!statSync(file).isFile()) file = join(dist, "index.html");
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Each act runs in the page and times from the input to the frame after it is drawn: the event,
// React's work, style, layout and paint. Acts are sent as source, so each brings its own helpers.
const pause = (page, ms) => page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), ms);
// A person's pace: the page is idle between acts, as between keys or clicks.
const between = 200;

async function tick({ i }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const box = document.querySelectorAll("[role=rowgroup] [role=checkbox]")[i];
  const t0 = performance.now();
  box.click();
  await frameAfter();
  return performance.now() - t0;
}

async function keystroke({ arg: [label, text] }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const input = document.querySelector(`input[aria-label="${label}"]`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const t0 = performance.now();
  set.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await frameAfter();
  return performance.now() - t0;
}

async function sort({ arg: name }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const button = [...document.querySelectorAll("[role=columnheader] button")].find((b) => b.textContent.trim() === name);
  const t0 = performance.now();
  button.click();
  await frameAfter();
  return performance.now() - t0;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const typed = ["c", "ca", "can", "canc", ""];

async function acts(page, act, args) {
  const times = [];
  for (const arg of args) {
    times.push(await page.evaluate(act, arg));
    await pause(page, between);
  }
  return times;
}

// A person's sequence on a fresh view: one figure per kind of act (the median) and the first keystroke.
async function sequence(page, search, ticks, sortBy) {
  const out = {};
  if (ticks) out.tick = await acts(page, tick, [0, 1, 2, 3, 4].map((i) => ({ i })));
  out.keystroke = await acts(page, keystroke, typed.map((text) => ({ arg: [search, text] })));
  out.first = [out.keystroke[0]];
  if (sortBy) out.sort = await acts(page, sort, Array(5).fill({ arg: sortBy }));
  return out;
}

const nodes = () => document.getElementsByTagName("*").length;
const results = [];

const figure = (runs, kind) => median(runs.map((r) => (kind === "first" || kind === "shown" ? r[kind][0] : median(r[kind]))));

// `sides[0]` are this build's fresh views, `sides[1]` (with --against) the other build's.
function report(title, sides, goals) {
  console.log(`\n${title}`);
  for (const [kind, goal] of Object.entries(goals)) {
    const ms = figure(sides[0], kind);
    results.push(ms / goal);
    const label = { tick: "tick a check box, median", keystroke: "search keystroke, median", sort: "header sort, median", first: "first keystroke (\"c\")", shown: "click on \"Biblioteca\" to rows drawn" }[kind];
    const runs = sides[0].map((r) => (kind === "first" || kind === "shown" ? r[kind][0] : median(r[kind])).toFixed(0)).join(" ");
    let line = `${label.padEnd(40)} ${ms.toFixed(1).padStart(7)} ms   goal ${String(goal).padStart(3)} ms   ratio ${(ms / goal).toFixed(2)}`;
    if (sides[1]) {
      const other = figure(sides[1], kind);
      line += `   against ${other.toFixed(1).padStart(7)} ms, ratio ${(ms / other).toFixed(2)}`;
    }
    console.log(`${line}   runs: ${runs}`);
  }
}

// How long a person looks at a fresh view before acting on it.
const settle = 1000;
let count = 0;

// Fresh views of each build in turn, so that a change in the machine's load falls on both alike;
// which goes first changes every round, as the first after a closed view starts slower.
async function inTurn(bases, view) {
  const sides = bases.map(() => []);
  for (let r = 0; r < fresh; r++) {
    const order = r % 2 ? [...bases.keys()].reverse() : [...bases.keys()];
    for (const k of order) sides[k].push(await view(bases[k]));
  }
  return sides;
}

async function tracks(context, bases, analysis) {
  const sides = await inTurn(bases, async (base) => {
    const page = await context.newPage();
    await page.goto(`${base}/?sample=10000${analysis ? "&analysis=1" : ""}`);
    await page.waitForSelector("[data-row-id]");
    count = await page.evaluate(nodes);
    await pause(page, settle);
    const out = await sequence(page, "Buscar canciones", true, "Artista");
    await page.close();
    return out;
  });
  const how = analysis ? " during a stand-in analysis" : "";
  report(`10,000 tracks${how} (DOM nodes: ${count})`, sides, { tick: 50, keystroke: 50, sort: 50, first: 50 });
}

// From the click to the first frame with rows, less the time get_library itself takes to answer.
async function showLibrary() {
  const nav = (name) => [...document.querySelectorAll("nav button")].find((b) => b.textContent.includes(name));
  performance.clearMarks("velmora:list-asked");
  performance.clearMarks("velmora:list-answered");
  const t0 = performance.now();
  nav("Biblioteca").click();
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r));
    if (document.querySelectorAll('[aria-label="Biblioteca"] [role=rowgroup] [role=row]').length > 0) break;
  }
  await new Promise((r) => setTimeout(r, 0));
  const asked = performance.getEntriesByName("velmora:list-asked").at(-1).startTime;
  const answered = performance.getEntriesByName("velmora:list-answered").at(-1).startTime;
  return performance.now() - t0 - (answered - asked);
}

async function library(context, bases) {
  const sides = await inTurn(bases, async (base) => {
    const page = await context.newPage();
    await page.goto(`${base}/?library=50000`);
    await page.waitForSelector("nav button");
    await pause(page, settle);
    const shown = [await page.evaluate(showLibrary)];
    count = await page.evaluate(nodes);
    await pause(page, settle);
    const out = { shown, ...(await sequence(page, "Buscar en la biblioteca", false, null)) };
    await page.close();
    return out;
  });
  report(`Library of 50,000 rows (DOM nodes: ${count})`, sides, { shown: 150, keystroke: 50, first: 50 });
}

const servers = [await serve(dist), ...(against ? [await serve(against)] : [])];
const bases = servers.map((s) => `http://127.0.0.1:${s.address().port}`);
const profile = mkdtempSync(join(tmpdir(), "velmora-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  viewport: { width: 1400, height: 900 },
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
try {
  const load = () => loadavg().map((x) => x.toFixed(1)).join(" ");
  console.log(`Chromium at 1400×900, built page; ${fresh} fresh views per case, the median of them shown. Load: ${load()}`);
  if (against) console.log(`Against ${against}, its fresh views taking turns with this build's.`);
  if (cases.includes("tracks")) await tracks(context, bases, false);
  if (cases.includes("analysis")) await tracks(context, bases, true);
  if (cases.includes("library")) await library(context, bases);
  const over = results.filter((r) => r > 1).length;
  console.log(over ? `\n${over} figure(s) over the goal. Load: ${load()}` : `\nEvery figure within the goal. Load: ${load()}`);
} finally {
  await context.close();
  for (const s of servers) s.close();
  rmSync(profile, { recursive: true, force: true });
}
