// The page in Debian's chromium, headless, driven through playwright-core
// (no browser of its own is downloaded): served by a small static server on
// 127.0.0.1 and opened from the file system. The report text and the
// downloaded report and JSON document must be the native program's bytes;
// the plot must hold one mark per eigenvalue where the axes say it is;
// messages for bad input must be the program's; it must work from the
// keyboard alone, at 360 and 1600 px, in print, and make no request outside
// its own files.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

import {
  corpusInputs, edgeInputs, firstDifference, goldenInputs, jsonNumber, native,
  runNatively, webDir, workDir,
} from "./support.mjs";

const screenshotDir = path.resolve(process.env.EIGREPORT_SCREENSHOT_DIR ?? path.join(workDir, "screenshots"));

// ---- a static server for the web build, on a port of the loopback
// interface, for as long as the tests run

let server;
let origin;
const served = [];

function serve() {
  const types = { ".html": "text/html; charset=utf-8", ".mjs": "text/javascript" };
  server = http.createServer((request, response) => {
    served.push(request.url);
    const name = request.url === "/" ? "index.html" : decodeURIComponent(request.url.slice(1));
    const file = path.join(webDir, name);
    if (!(path.extname(file) in types) || path.dirname(file) !== webDir || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": types[path.extname(file)] });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      origin = `http://127.0.0.1:${server.address().port}`;
      resolve();
    });
  });
}

// ---- the browser: Debian's, with a fresh profile, and nothing that would
// reach out to the network on its own

let context;
let profile;
const problems = [];
const requests = [];

before(async () => {
  await runNatively([...goldenInputs(), ...edgeInputs(), ...corpusInputs(9)]);
  await serve();
  profile = fs.mkdtempSync(path.join(workDir, "chromium-profile-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    acceptDownloads: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  // Waits for the page (a download, a selector) get two minutes rather than
  // thirty seconds: on a machine busy with other builds chromium can take
  // that long, and a slow page is not a wrong one.
  context.setDefaultTimeout(120000);
  // Armed by offered(): the next download's blob and file name are kept
  // in window.offeredDownload, and the link is not followed.
  await context.addInitScript(() => {
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      if (window.offeredDownload) window.offeredDownload.blob = object;
      return createObjectURL.call(URL, object);
    };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (window.offeredDownload) window.offeredDownload.name = this.download;
      else click.call(this);
    };
  });
  // Every request of every page goes through here: one for another origin
  // is recorded and refused.
  await context.route("**/*", (route) => {
    const url = route.request().url();
    requests.push(url);
    const own = url.startsWith(`${origin}/`) || url.startsWith("file://");
    return own ? route.continue() : route.abort();
  });
});

after(async () => {
  await context?.close();
  server?.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function openPage(url = `${origin}/`, viewport = { width: 1280, height: 900 }) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(`${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(url);
  await page.waitForSelector("#status:not(:empty)");
  return page;
}

const runs = (page) => page.$eval("#output", (e) => Number(e.dataset.runs ?? 0));

// Does `action` and waits until the page has run once more.
async function andRun(page, action) {
  const before = await runs(page);
  await action();
  await page.waitForFunction((n) => Number(document.querySelector("#output").dataset.runs) > n, before);
}

// The bytes of a real download that `action` starts. Chromium here now and
// then drops a download (about one in a few hundred; the page's click
// handler runs and its link is clicked, but no download begins): after 20
// s without one the action is done again, at most twice more, and each
// drop is counted and reported by the last test.
let droppedDownloads = 0;

async function downloadedBy(page, action) {
  for (let attempt = 1; ; ++attempt) {
    const waiting = page.waitForEvent("download", { timeout: 20000 });
    await action();
    try {
      return fs.readFileSync(await (await waiting).path());
    } catch (error) {
      if (attempt === 3 || error.name !== "TimeoutError") throw error;
      droppedDownloads += 1;
    }
  }
}

const downloaded = (page, button) => downloadedBy(page, () => page.click(button));

// What a download button offers, taken where the page hands it to the
// browser: the bytes of the blob and the link's file name (see the init
// script in before()). The drops of downloadedBy() come most often right
// after a file is set on the file input by a script (one in about a
// hundred), so the inputs read from files are checked this way, every
// other input through a real download.
async function offered(page, button) {
  await page.evaluate(() => { window.offeredDownload = {}; });
  await page.click(button);
  await page.waitForFunction(() => window.offeredDownload?.name !== undefined);
  const offer = await page.evaluate(async () => {
    const { blob, name } = window.offeredDownload;
    window.offeredDownload = undefined;
    return { bytes: [...new Uint8Array(await blob.arrayBuffer())], name };
  });
  return { bytes: Buffer.from(offer.bytes), name: offer.name };
}

// What the page shows, against the native program (with --balance=NAME for
// `balance`): the report, the messages, the status, the note that marks
// the vector lines after a failed solve, and both downloads; `fileName`,
// for an input read from a file, checks the downloads as offered (see
// offered()) and their names.
async function checkAgainstProgram(page, name, bytes, fileName = null, balance = undefined) {
  const want = native(bytes, "report", balance);
  const wantJson = native(bytes, "json", balance);
  const shown = await page.$eval("#report", (e) => e.textContent);
  assert.equal(shown, want.stdout.toString("latin1"),
    `${name}: report: ${firstDifference(shown, want.stdout.toString("latin1"))}`);
  const stderr = await page.$eval("#stderr", (e) => e.textContent);
  assert.equal(stderr, want.stderr.toString("latin1"), `${name}: message`);
  assert.equal(await page.$eval("#stderr", (e) => e.hidden), want.stderr.length === 0);
  assert.equal(await page.$eval("#status", (e) => e.dataset.status), String(want.status));
  assert.match(await page.textContent("#status"), new RegExp(`^Exit status ${want.status}\\b`));
  assert.equal(await page.isVisible("#vector-note"), want.status === 4, `${name}: the note on the vectors`);
  const stem = fileName?.replace(/\.[^.]*$/, "");
  const download = async (button, suffix) => {
    if (fileName === null) return downloaded(page, button);
    const offer = await offered(page, button);
    assert.equal(offer.name, `${stem}${suffix}`, `${name}: download's file name`);
    return offer.bytes;
  };
  if (want.stdout.length > 0) {
    assert.ok((await download("#download-report", ".report.txt")).equals(want.stdout), `${name}: downloaded report`);
  }
  if (wantJson.stdout.length > 0) {
    assert.ok((await download("#download-json", ".json")).equals(wantJson.stdout), `${name}: downloaded JSON`);
  } else {
    assert.ok(await page.$eval("#download-json", (e) => e.disabled), `${name}: no JSON to download`);
  }
  return wantJson;
}

// The plot read back: the mapping from the tick labels (what a reader sees)
// to positions, one per axis, and every mark's centre and radius.
async function readPlot(page) {
  return page.$eval("#plot", (svg) => {
    const number = (t) => Number(t.replace("\u2212", "-"));
    const ticks = (axis, coordinate) => [...svg.querySelectorAll(`.tick-label.${axis}`)]
      .map((t) => ({ value: number(t.textContent), at: Number(t.getAttribute(coordinate)) }));
    return {
      x: ticks("x", "x"),
      y: ticks("y", "y"),
      realAxis: Number(svg.querySelector(".real-axis")?.getAttribute("y1")),
      note: document.querySelector("#spectrum-note").textContent,
      marks: [...svg.querySelectorAll(".mark")].map((g) => ({
        index: Number(g.dataset.index),
        cx: Number(g.querySelector(".point").getAttribute("cx")),
        cy: Number(g.querySelector(".point").getAttribute("cy")),
        r: Number(g.querySelector(".share")?.getAttribute("r") ?? 0),
        label: g.getAttribute("aria-label"),
      })),
    };
  });
}

// position = offset + slope * value through the ticks, by least squares on
// values divided by the largest (whose squares may overflow); every tick
// within 0.01 px of the line.
function fitAxis(ticks, what) {
  assert.ok(ticks.length >= 2, `${what}: ${ticks.length} ticks`);
  const unit = Math.max(...ticks.map((t) => Math.abs(t.value)));
  const mean = (f) => ticks.reduce((s, t) => s + f(t), 0) / ticks.length;
  const mv = mean((t) => t.value / unit);
  const ma = mean((t) => t.at);
  const slope = mean((t) => (t.value / unit - mv) * (t.at - ma)) /
    mean((t) => (t.value / unit - mv) ** 2) / unit;
  const offset = ma - slope * mv * unit;
  for (const t of ticks) {
    assert.ok(Math.abs(offset + slope * t.value - t.at) < 0.01, `${what}: tick ${t.value} off its axis`);
  }
  return { offset, slope };
}

// One mark per finite eigenvalue the solve found (every one when status is
// 0), at its value on both axes (to 0.05 px), with the same scale on both
// axes, area in proportion to the share, and each conjugate pair mirrored
// in the real axis. What is left out is said.
function checkPlot(name, plot, doc) {
  const x = fitAxis(plot.x, `${name}: real axis`);
  const y = fitAxis(plot.y, `${name}: imaginary axis`);
  assert.ok(Math.abs(x.slope + y.slope) < 1e-4 * Math.abs(x.slope), `${name}: aspect ratio ${x.slope} : ${-y.slope}`);
  assert.ok(Math.abs(y.offset - plot.realAxis) < 0.01, `${name}: the real axis line is not at 0`);
  let expected = doc.eigenvalues
    .map((e, index) => ({ index, re: jsonNumber(e.re), im: jsonNumber(e.im), share: jsonNumber(e.share) }))
    .filter((e) => doc.status === 0 || e.index >= doc.status);
  const finite = expected.filter((e) => Number.isFinite(e.re) && Number.isFinite(e.im));
  assert.equal(/not finite are not drawn/.test(plot.note), finite.length < expected.length, `${name}: ${plot.note}`);
  assert.equal(/did not find eigenvalues 1 to/.test(plot.note), doc.status !== 0, `${name}: ${plot.note}`);
  expected = finite;
  assert.deepEqual(plot.marks.map((m) => m.index).sort((a, b) => a - b), expected.map((e) => e.index),
    `${name}: one mark per eigenvalue`);
  let areaPerShare = null;
  for (const e of expected) {
    const mark = plot.marks.find((m) => m.index === e.index);
    assert.ok(Math.abs(mark.cx - (x.offset + x.slope * e.re)) <= 0.05, `${name}: λ${e.index + 1} across`);
    assert.ok(Math.abs(mark.cy - (y.offset + y.slope * e.im)) <= 0.05, `${name}: λ${e.index + 1} up`);
    if (e.share >= 1) {
      const ratio = mark.r ** 2 / e.share;
      areaPerShare ??= ratio;
      assert.ok(Math.abs(ratio - areaPerShare) < 0.01 * areaPerShare, `${name}: λ${e.index + 1}'s area`);
    }
    if (e.im > 0) {
      const partner = plot.marks.find((m) => m.index === e.index + 1);
      assert.ok(Math.abs(partner.cx - mark.cx) < 1e-9 &&
        Math.abs((partner.cy + mark.cy) / 2 - plot.realAxis) <= 0.01, `${name}: pair λ${e.index + 1} mirrored`);
    }
  }
}

// The heat map and both tables after a successful solve: a cell for each
// component of each eigenvector, as dark as |N| from the document's unit
// vectors; a table row for each eigenvalue.
async function checkTablesAndHeatMap(page, name, doc) {
  const shown = await page.evaluate(() => ({
    cells: [...document.querySelectorAll("#heatmap .cell")].map((c) => c.getAttribute("fill-opacity")),
    valueRows: document.querySelectorAll("#values-table tbody tr").length,
    componentRows: document.querySelectorAll("#components-table tbody tr").length,
    heatMapShown: !document.querySelector("#heatmap-figure").hidden,
  }));
  const n = doc.order;
  assert.equal(shown.valueRows, n, `${name}: rows of the eigenvalue table`);
  assert.equal(shown.heatMapShown, doc.status === 0, `${name}: heat map shown`);
  if (doc.status !== 0) return;
  assert.equal(shown.componentRows, n, `${name}: rows of the |N| table`);
  const expected = doc.eigenvalues.flatMap((e) => e.unit.map(([re, im]) => {
    const modulus = Math.hypot(jsonNumber(re), jsonNumber(im));
    return (Number.isFinite(modulus) ? Math.min(1, modulus) : 0).toFixed(3);
  }));
  assert.deepEqual(shown.cells, expected, `${name}: heat map`);
}

// The spectrum, shown exactly when the program solved (or failed to solve)
// the matrix, against the program's JSON document.
async function checkPictures(page, name, wantJson) {
  const shown = await page.$eval("#spectrum", (e) => !e.hidden);
  assert.equal(shown, wantJson.status === 0 || wantJson.status === 4, `${name}: spectrum shown`);
  if (!shown) return;
  const doc = JSON.parse(wantJson.stdout.toString("latin1"));
  checkPlot(name, await readPlot(page), doc);
  await checkTablesAndHeatMap(page, name, doc);
}

test("golden and edge inputs, from files: report, messages, downloads and plot", async () => {
  const page = await openPage();
  for (const input of [...goldenInputs(), ...edgeInputs()]) {
    const fileName = path.basename(input.name);
    await andRun(page, () => page.setInputFiles("#file",
      { name: fileName, mimeType: "text/plain", buffer: input.bytes }));
    await checkPictures(page, input.name, await checkAgainstProgram(page, input.name, input.bytes, fileName));
  }
  await page.close();
});

test("60 corpus inputs, typed in and run with the button", async () => {
  const page = await openPage();
  await page.uncheck("#live");
  const sample = corpusInputs(9);
  assert.ok(sample.length >= 50);
  for (const input of sample) {
    await page.fill("#matrix", input.bytes.toString("latin1"));
    await andRun(page, () => page.click("#run"));
    await checkPictures(page, input.name, await checkAgainstProgram(page, input.name, input.bytes));
  }
  await page.close();
});

test("bad input shows the program's messages and status", async () => {
  const page = await openPage();
  const cases = [
    ["Incomplete input file", "2\n1 2\n3\n"],
    ["N must be positive", "0\n"],
    ["Maximum array size is 30", "31\n"],
    ["malformed", "2\n1 2\n3 4x\n"],
  ];
  for (const [name, text] of cases) {
    await page.fill("#matrix", text);
    await andRun(page, () => page.press("#matrix", "Control+Enter"));
    await checkAgainstProgram(page, name, Buffer.from(text));
    assert.equal(await page.$eval("#spectrum", (e) => e.hidden), true, `${name}: no spectrum`);
  }
  assert.equal(await page.textContent("#stderr"),
    'eigreport: line 3: malformed value "4x": not a decimal number\n');
  await page.close();
});

test("every example runs as the program does, and typing runs after a pause", async () => {
  const page = await openPage();
  const names = await page.$$eval("[data-example]", (b) => b.map((e) => e.dataset.example));
  assert.ok(names.length >= 5);
  for (const name of names) {
    await andRun(page, () => page.click(`[data-example=${name}]`));
    const text = await page.inputValue("#matrix");
    await checkAgainstProgram(page, `example ${name}`, Buffer.from(text));
  }
  // Hovering over a mark labels it with its value and share.
  await page.click("[data-example=rotation]");
  await page.hover(".mark[data-index='1'] .point");
  assert.equal(await page.$eval("#tip", (e) => e.getAttribute("visibility")), "visible");
  assert.equal(await page.textContent("#tip-text"), "λ2 = 0 − 1i, share 50 %");
  assert.match(await page.$eval("#tip", (e) => e.textContent), /^λ2 = 0 − 1ishare 50 %$/);

  // Typing, with no button: the run follows the last key.
  await page.fill("#matrix", "");
  await andRun(page, () => page.type("#matrix", "2\n2 1\n1 2\n", { delay: 20 }));
  await checkAgainstProgram(page, "typed", Buffer.from("2\n2 1\n1 2\n"));
  await page.close();
});

test("the balancing choice: the default labelled so, each choice the program's --balance", async () => {
  const page = await openPage();
  assert.equal(await page.inputValue("#balance"), "");
  assert.match(await page.$eval("#balance option:checked", (o) => o.textContent), /^default\b/);
  // Its entries span 310 decades: "both" gives the eigenvalues 0, 0 and 1,
  // the default (its residual check) and the others 1, -1 and 1.
  const wide = Buffer.from("3\n0 1e-150 1e160\n1e150 0 0\n0 0 1\n");
  assert.notDeepEqual(native(wide, "json", "both").stdout, native(wide, "json").stdout);
  await page.fill("#matrix", wide.toString("latin1"));
  await andRun(page, () => page.press("#matrix", "Control+Enter"));
  for (const balance of ["both", "permute", "scale", "none", ""]) {
    await andRun(page, () => page.selectOption("#balance", balance));
    await checkAgainstProgram(page, `wide, balance "${balance}"`, wide, null, balance || undefined);
  }
  // A failed solve with a choice: the note marks the vector lines.
  await page.selectOption("#balance", "none");
  await andRun(page, () => page.click("[data-example=failing]"));
  const failing = Buffer.from(await page.inputValue("#matrix"));
  await checkAgainstProgram(page, "failing, balance none", failing, null, "none");
  assert.match(await page.textContent("#vector-note"), /V, N and W lines .* not eigenvectors/);
  await page.close();
});

test("the page explains itself: legend, link, download names, labels, the hint's font", async () => {
  const page = await openPage();
  // A legend for the four kinds of line and the share, in view with the
  // report, and the footer's link to it.
  assert.deepEqual(await page.$$eval("#legend dt", (d) => d.map((e) => e.textContent)), ["E", "V", "N", "W"]);
  const legend = await page.textContent("#legend");
  for (const word of ["eigenvalue", "share", "unit length", "square root"]) {
    assert.ok(legend.includes(word), `the legend does not say "${word}": ${legend}`);
  }
  // Above the report, within the first screen, however long the report.
  assert.ok(await page.$eval("#legend", (e) => e.getBoundingClientRect().bottom <= window.innerHeight &&
    e.getBoundingClientRect().bottom <= document.querySelector("#report").getBoundingClientRect().top),
  "the legend is not in view above the report");
  const target = await page.getAttribute("footer a", "href");
  assert.equal(await page.$$eval(target, (e) => e.length), 1, `the footer's link ${target} leads nowhere`);

  // The downloads are named after what the editor holds: the example or
  // the file while it is unchanged, "eigreport" once it is edited (before
  // this, an edited example kept the example's name).
  const names = async () => [(await offered(page, "#download-report")).name, (await offered(page, "#download-json")).name];
  assert.deepEqual(await names(), ["typical.report.txt", "typical.json"]);
  await andRun(page, () => page.click("[data-example=mixed]"));
  assert.deepEqual(await names(), ["mixed.report.txt", "mixed.json"]);
  await andRun(page, () => page.fill("#matrix", "2\n2 1\n1 2\n"));
  assert.deepEqual(await names(), ["eigreport.report.txt", "eigreport.json"]);
  await andRun(page, () => page.setInputFiles("#file", { name: "own.txt", mimeType: "text/plain", buffer: Buffer.from("1\n5\n") }));
  assert.deepEqual(await names(), ["own.report.txt", "own.json"]);
  await andRun(page, () => page.type("#matrix", "\n"));
  assert.deepEqual(await names(), ["eigreport.report.txt", "eigreport.json"]);

  // Each mark's label leaves every other mark's point uncovered. Focus
  // shows the label that hovering does, and reaches a mark whose point a
  // neighbour's share circle covers.
  for (const example of ["cyclic", "mixed", "typical"]) {
    await andRun(page, () => page.click(`[data-example=${example}]`));
    const count = await page.$$eval("#plot .mark", (m) => m.length);
    for (let k = 0; k < count; ++k) {
      await page.focus(`#plot .mark[data-index='${k}']`);
      assert.match(await page.textContent("#tip-text"), new RegExp(`^λ${k + 1} = `));
      const covered = await page.evaluate(() => {
        const box = document.querySelector("#tip .tip-box").getBoundingClientRect();
        return [...document.querySelectorAll("#plot .mark")].filter((m) => {
          const r = m.querySelector(".point").getBoundingClientRect();
          return r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
        }).map((m) => `λ${Number(m.dataset.index) + 1}`);
      });
      assert.deepEqual(covered, [], `${example}: the label of λ${k + 1} covers ${covered.join(", ")}`);
    }
  }

  // The hint under the plot is in the page's font, as the caption above it.
  const font = (selector) => page.$eval(selector, (e) => getComputedStyle(e).fontFamily);
  assert.equal(await font("#tip-text"), await font("body"));
  assert.equal(await font("#tip-text"), await font("#plot-caption"));
  await page.close();
});

test("a dropped file is read byte for byte", async () => {
  const page = await openPage();
  const bytes = Buffer.from("\xef\xbb\xbf3\r\n1 2 3\r\n4 5 6\r\n7 8 \xff\r\n", "latin1");
  await andRun(page, () => page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], "dropped.txt"));
    const zone = document.querySelector("#input");
    zone.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [...bytes]));
  await checkAgainstProgram(page, "dropped", bytes);
  await page.close();
});

test("the keyboard alone: focus order, Ctrl+Enter, Enter on Run, the marks and a download", async () => {
  const page = await openPage();
  // Tab through the whole page once.
  const order = [];
  for (let k = 0; k < 40; ++k) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || e.dataset?.example || e.getAttribute("class") || e.tagName;
    });
    if (order.includes(id)) break;
    order.push(id);
  }
  const at = (id) => {
    assert.ok(order.includes(id), `${id} is not reached by Tab: ${order.join(", ")}`);
    return order.indexOf(id);
  };
  const sequence = ["typical", "malformed", "matrix", "file", "live", "run", "copy",
    "download-report", "download-json", "report", "mark"];
  for (let k = 1; k < sequence.length; ++k) {
    assert.ok(at(sequence[k - 1]) < at(sequence[k]), `focus order: ${order.join(", ")}`);
  }

  const focus = async (id) => {
    for (let k = 0; k < 40 && await page.evaluate(() => document.activeElement.id) !== id; ++k) {
      await page.keyboard.press("Tab");
    }
    assert.equal(await page.evaluate(() => document.activeElement.id), id);
  };
  await page.evaluate(() => document.activeElement.blur());
  await focus("matrix");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("3\n2 0 0\n0 -1 1\n0 -1 -1\n");
  await andRun(page, () => page.keyboard.press("Control+Enter"));
  await checkAgainstProgram(page, "Ctrl+Enter", Buffer.from("3\n2 0 0\n0 -1 1\n0 -1 -1\n"));

  // Live runs off with the space bar; then Enter on Run.
  await focus("live");
  await page.keyboard.press("Space");
  assert.equal(await page.isChecked("#live"), false);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "matrix");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("1\n-7\n");
  assert.equal(await page.$eval("#status", (e) => e.dataset.status), "stale");
  await focus("run");
  await andRun(page, () => page.keyboard.press("Enter"));
  await checkAgainstProgram(page, "Enter on Run", Buffer.from("1\n-7\n"));

  // The plot's marks: one tab stop, the arrow keys between them, the label
  // with value and share on focus.
  await page.click("[data-example=mixed]");
  await page.evaluate(() => document.activeElement.blur());
  for (let k = 0; k < 40 && !(await page.evaluate(() => document.activeElement.classList.contains("mark"))); ++k) {
    await page.keyboard.press("Tab");
  }
  const label = () => page.textContent("#tip-text");
  assert.match(await label(), /^λ1 = −4\.104374965 \+ 0i, share 24\.76 %$/);
  assert.equal(await page.$eval("#tip", (e) => e.getAttribute("visibility")), "visible");
  await page.keyboard.press("ArrowRight");
  assert.match(await label(), /^λ2 = 2\.458025444 \+ 2\.193597464i, share 19\.88 %$/);
  await page.keyboard.press("ArrowRight");
  assert.match(await label(), /^λ3 = 2\.458025444 − 2\.193597464i, share 19\.88 %$/);

  await focus("download-json");
  const bytes = await downloadedBy(page, () => page.keyboard.press("Enter"));
  const mixed = await page.inputValue("#matrix");
  assert.ok(bytes.equals(native(Buffer.from(mixed), "json").stdout));
  await page.close();
});

test("the copy button puts the report on the clipboard", async () => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const page = await openPage();
  await page.click("[data-example=rotation]");
  await page.click("#copy");
  await page.waitForFunction(() => document.querySelector("#copy-note").textContent !== "");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied, native(Buffer.from("2\n0 -1\n1 0\n")).stdout.toString("latin1"));
  await page.close();
});

test("the module itself in the browser, imported from the server: the bits it has in node", async () => {
  const page = await openPage();
  const a = [4, -2, 0, 1, 3, 1, 1, 2, 0, -1, 0, 3, -1, 2, 0, 2, 0, 1, -3, 1, -1, 2, 0, 1, 2];
  const inBrowser = await page.evaluate(async (matrix) => {
    const m = await import("/eigreport.mjs");
    const r = m.solve(5, matrix, { vectors: "unit_length" });
    const bits = (x) => [...new Uint32Array(x.buffer)];
    return {
      report: m.report("5\n" + matrix.join(" ") + "\n"),
      bits: [r.values.re, r.values.im, r.vectors.re, r.vectors.im].map(bits),
    };
  }, a);
  const text = Buffer.from(`5\n${a.join(" ")}\n`);
  assert.equal(inBrowser.report.stdout, native(text).stdout.toString("latin1"));
  const { solve } = await import(pathToFileURL(path.join(webDir, "eigreport.mjs")).href);
  const r = solve(5, a, { vectors: "unit_length" });
  const bits = (x) => [...new Uint32Array(x.buffer)];
  assert.deepEqual(inBrowser.bits, [r.values.re, r.values.im, r.vectors.re, r.vectors.im].map(bits));
  await page.close();
});

test("from the file system, as a double-click opens it", async () => {
  const page = await openPage(pathToFileURL(path.join(webDir, "index.html")).href);
  await page.click("[data-example=grcar]");
  const text = await page.inputValue("#matrix");
  await checkAgainstProgram(page, "grcar from file://", Buffer.from(text));
  const failure = goldenInputs().find((i) => i.name === "golden/failure.in");
  await andRun(page, () => page.setInputFiles("#file", { name: "failure.in", mimeType: "text/plain", buffer: failure.bytes }));
  await checkAgainstProgram(page, "failure from file://", failure.bytes);
  await page.close();
});

test("360 and 1600 px wide: nothing wider than the window, the report's lines whole; screenshots", async () => {
  fs.mkdirSync(screenshotDir, { recursive: true });
  for (const [name, width, height] of [["narrow", 360, 760], ["wide", 1600, 1000]]) {
    const page = await openPage(`${origin}/`, { width, height });
    await page.click("[data-example=mixed]");
    const sizes = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      report: document.querySelector("#report").scrollWidth,
      reportBox: document.querySelector("#report").clientWidth,
      plot: document.querySelector("#plot").getBoundingClientRect().width,
    }));
    assert.ok(sizes.page <= width, `${name}: the page is ${sizes.page} px wide`);
    assert.ok(sizes.report <= sizes.reportBox, `${name}: report lines of ${sizes.report} px in ${sizes.reportBox}`);
    assert.ok(sizes.plot >= 300, `${name}: a plot of ${sizes.plot} px`);
    // The wide one with the label of a focused mark.
    if (name === "wide") await page.focus(".mark[data-index='1']");
    await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: name === "narrow" });
    await page.close();
  }
});

test("in print: no controls, the whole report, the picture", async () => {
  const page = await openPage();
  await page.click("[data-example=grcar]");
  await page.emulateMedia({ media: "print" });
  const shown = (selector) => page.$eval(selector, (e) => getComputedStyle(e).display !== "none");
  for (const selector of [".examples", "#matrix", ".controls", ".actions"]) {
    assert.equal(await shown(selector), false, `${selector} printed`);
  }
  for (const selector of ["#report", "#plot", "#heatmap", "#input-print"]) {
    assert.equal(await shown(selector), true, `${selector} not printed`);
  }
  const whole = await page.$eval("#report", (e) => e.scrollHeight <= e.clientHeight + 1);
  assert.ok(whole, "the report is cut in print");
  const pdf = await page.pdf({ format: "A4" });
  assert.ok(pdf.length > 10000);
  await page.close();
});

test("no request left the page's origin, and no page reported a problem", (t) => {
  // Runs last: the requests of every test above.
  t.diagnostic(`real downloads that the browser dropped, started again: ${droppedDownloads}`);
  const foreign = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith("file://"));
  assert.deepEqual(foreign, []);
  // The page asks for nothing but itself; the module test above imports
  // the module.
  assert.ok(served.length > 0 && served.every((u) => u === "/" || u === "/eigreport.mjs"),
    `served: ${served.join(", ")}`);
  assert.deepEqual(problems, []);
});
