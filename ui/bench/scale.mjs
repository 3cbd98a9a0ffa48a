// Measures the built page at scale in Chromium: 10,000 sample tracks and a 50,000-row library.
// Usage (after `npm run build`): node bench/scale.mjs [runs]
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";

const dist = new URL("../dist/", import.meta.url).pathname;
const runs = Number(process.argv[2]) || 5;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2" };

function serve() {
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
async function best(page, label, goal, act, arg, most = runs) {
  const times = [];
  for (let i = 0; i < Math.min(runs, most); i++) times.push(await page.evaluate(act, { i, arg }));
  const ms = Math.min(...times);
  console.log(`${label.padEnd(44)} ${ms.toFixed(1).padStart(7)} ms   goal ${goal} ms   ratio ${(ms / goal).toFixed(2)}`);
  return ms;
}

async function tick({ i }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const box = document.querySelectorAll("[role=rowgroup] [role=checkbox]")[i % 3];
  const t0 = performance.now();
  box.click();
  await frameAfter();
  return performance.now() - t0;
}

async function keystroke({ i, arg }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const input = document.querySelector(`input[aria-label="${arg}"]`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const type = (text) => {
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  type("canción 1");
  await frameAfter();
  const t0 = performance.now();
  type("canción 1" + "234567890"[i % 10]);
  await frameAfter();
  const ms = performance.now() - t0;
  type("");
  await frameAfter();
  return ms;
}

// Each run sorts by another column, so that none is answered from the page's cache of sorted lists.
const sortColumns = ["Artista", "Título", "BPM", "Tono", "Confianza", "Género", "Año", "Archivo original"];

async function sort({ i, arg }) {
  const frameAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const buttons = [...document.querySelectorAll("[role=columnheader] button")];
  const present = arg.filter((name) => buttons.some((b) => b.textContent.trim() === name));
  const button = buttons.find((b) => b.textContent.trim() === present[i % present.length]);
  const t0 = performance.now();
  button.click();
  await frameAfter();
  return performance.now() - t0;
}

const nodes = () => document.getElementsByTagName("*").length;
const sortable = (page) =>
  page.evaluate(
    (names) => names.filter((n) => [...document.querySelectorAll("[role=columnheader] button")].some((b) => b.textContent.trim() === n)).length,
    sortColumns,
  );

async function tracks(context, base, analysis) {
  const page = await context.newPage();
  await page.goto(`${base}/?sample=10000${analysis ? "&analysis=1" : ""}`);
  await page.waitForSelector("[data-row-id]");
  const how = analysis ? " during a stand-in analysis" : "";
  console.log(`\n10,000 tracks${how} (DOM nodes: ${await page.evaluate(nodes)})`);
  const out = [
    await best(page, "tick one check box", 50, tick),
    await best(page, "one search keystroke", 50, keystroke, "Buscar canciones"),
    await best(page, "header sort (a column not sorted before)", 50, sort, sortColumns, await sortable(page)),
  ];
  await page.close();
  return out;
}

async function library(context, base) {
  const page = await context.newPage();
  await page.goto(`${base}/?library=50000`);
  await page.waitForSelector("nav button");
  const shown = [];
  for (let i = 0; i < runs; i++) {
    shown.push(
      await page.evaluate(async () => {
        const nav = (name) => [...document.querySelectorAll("nav button")].find((b) => b.textContent.includes(name));
        nav("Inicio").click();
        await new Promise((r) => setTimeout(r, 50));
        performance.clearMarks("velmora:list-answered");
        nav("Biblioteca").click();
        for (;;) {
          await new Promise((r) => requestAnimationFrame(r));
          if (document.querySelectorAll('[aria-label="Biblioteca"] [role=rowgroup] [role=row]').length > 0) break;
        }
        await new Promise((r) => setTimeout(r, 0));
        const mark = performance.getEntriesByName("velmora:list-answered").at(-1);
        return performance.now() - mark.startTime;
      }),
    );
  }
  const ms = Math.min(...shown);
  console.log(`\nLibrary of 50,000 rows (DOM nodes: ${await page.evaluate(nodes)})`);
  console.log(`${"shown after get_library answers".padEnd(44)} ${ms.toFixed(1).padStart(7)} ms   goal 300 ms   ratio ${(ms / 300).toFixed(2)}`);
  const key = await best(page, "one search keystroke", 50, keystroke, "Buscar en la biblioteca");
  await page.close();
  // The library's goal is 300 ms: scaled so one test of 50 ms says whether each figure is within its goal.
  return [(ms * 50) / 300, key];
}

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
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
  console.log(`Best of ${runs} runs, Chromium at 1400×900, built page.`);
  const all = [...(await tracks(context, base, false)), ...(await tracks(context, base, true)), ...(await library(context, base))];
  const over = all.filter((ms) => ms > 50).length;
  console.log(over ? `\n${over} figure(s) over the goal.` : "\nEvery figure within the goal.");
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
