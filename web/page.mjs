// The page: takes a matrix as text or as a file, runs the program on it
// twice (the report and the JSON document), shows the report and the
// messages exactly as the program writes them, and draws the eigenvalues
// and the eigenvector components from the JSON document. Nothing here
// computes a number of the report.
import { report, version } from "./eigreport.mjs";
import { complexText, numberOf, plot, plotGeometry, readable } from "./plot.mjs";

const byId = (id) => document.getElementById(id);
const svgNS = "http://www.w3.org/2000/svg";

const matrixField = byId("matrix");
const liveBox = byId("live");
const balanceField = byId("balance");
const statusLine = byId("status");
const stderrBlock = byId("stderr");
const reportBlock = byId("report");
const copyButton = byId("copy");
const reportButton = byId("download-report");
const jsonButton = byId("download-json");

// The Grcar matrix of order n: 1 on the diagonal and the three above it,
// -1 below it; its eigenvalues are all complex.
function grcar(n) {
  const rows = [String(n)];
  for (let i = 0; i < n; ++i) {
    const row = [];
    for (let j = 0; j < n; ++j) row.push(j === i - 1 ? -1 : j >= i && j <= i + 3 ? 1 : 0);
    rows.push(row.join(" "));
  }
  return rows.join("\n") + "\n";
}

// The cyclic shift of order n, whose eigenvalues are the n-th roots of
// unity.
function cyclicShift(n) {
  const rows = [String(n)];
  for (let i = 0; i < n; ++i) {
    const row = new Array(n).fill(0);
    row[(i + 1) % n] = 1;
    rows.push(row.join(" "));
  }
  return rows.join("\n") + "\n";
}

const examples = {
  typical: "2\n1 2\n3 4\n",
  rotation: "2\n0 -1\n1 0\n",
  mixed: "5\n4 -2 0 1 3\n1 1 2 0 -1\n0 3 -1 2 0\n2 0 1 -3 1\n-1 2 0 1 2\n",
  cyclic: cyclicShift(8),
  grcar: grcar(30),
  // Its iteration spends its step budget: the report follows an error line.
  failing: "5\n1 1 -1 -1 0\n0 0 1 0 -1\n-1 0 1 -1 1\n-1 -1 0 0 0\n0 0 0 0 -1\n",
  malformed: "2\n1 2\n3 4x\n",
};

// The input of the next run: the bytes of a file as they are, for as long
// as the text field still holds that file's text, or else the text.
let loaded = null;
// The downloads' name: the example's or the file's, for as long as the
// text field still holds its text; "eigreport" once it is edited.
let named = null;
const baseName = () => (named !== null && named.text === matrixField.value ? named.name : "eigreport");
let last = null;
let timer = 0;
let runCount = 0;

function currentInput() {
  return loaded !== null && loaded.text === matrixField.value ? loaded.bytes : matrixField.value;
}

const statusTexts = {
  0: "solved",
  1: "the input cannot be used",
  2: "a value is malformed",
  4: "the iteration did not find every eigenvalue",
};

function run() {
  clearTimeout(timer);
  timer = 0;
  const input = currentInput();
  // The default leaves the option out, as the program's command line does.
  const balance = balanceField.value === "" ? undefined : balanceField.value;
  const text = report(input, { balance });
  const json = report(input, { format: "json", balance });
  last = { text, json };
  show(text, json);
  // For scripts that drive the page: how many runs it has shown.
  byId("output").dataset.runs = String(++runCount);
}

function show(text, json) {
  reportBlock.textContent = text.stdout;
  stderrBlock.textContent = text.stderr;
  stderrBlock.hidden = text.stderr === "";
  const meaning = statusTexts[text.status] ?? "";
  statusLine.textContent = `Exit status ${text.status}${meaning ? ": " + meaning : ""}.`;
  statusLine.dataset.status = String(text.status);
  // After a failed solve the vector lines hold no eigenvectors.
  byId("vector-note").hidden = text.status !== 4;
  copyButton.disabled = text.stdout === "";
  reportButton.disabled = text.stdout === "";
  jsonButton.disabled = json.stdout === "";
  byId("input-print").textContent = matrixField.value;

  let doc = null;
  if (json.stdout !== "") {
    const parsed = JSON.parse(json.stdout);
    if (Array.isArray(parsed.eigenvalues)) doc = parsed;
  }
  drawSpectrum(doc);
}

function scheduleRun() {
  if (liveBox.checked) {
    clearTimeout(timer);
    timer = setTimeout(run, 250);
  } else {
    statusLine.textContent = "The matrix has changed: Run (or Ctrl+Enter) shows its report.";
    statusLine.dataset.status = "stale";
  }
}

// ---- input

for (const button of document.querySelectorAll("[data-example]")) {
  button.addEventListener("click", () => {
    loaded = null;
    matrixField.value = examples[button.dataset.example];
    named = { name: button.dataset.example, text: matrixField.value };
    run();
  });
}

matrixField.addEventListener("input", scheduleRun);
matrixField.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    run();
  }
});
byId("run").addEventListener("click", run);
balanceField.addEventListener("change", run);
liveBox.addEventListener("change", () => {
  if (liveBox.checked) run();
});

async function loadFile(file) {
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    byId("file-name").textContent = `Cannot read ${file.name}: ${error.message}`;
    return;
  }
  matrixField.value = new TextDecoder().decode(bytes);
  // The field's own text: it turns CR LF into LF.
  loaded = { bytes, text: matrixField.value };
  named = { name: file.name.replace(/\.[^.]*$/, "") || "eigreport", text: matrixField.value };
  byId("file-name").textContent = `Read ${file.name} (${bytes.length} bytes).`;
  run();
}

byId("file").addEventListener("change", (event) => {
  const file = event.target.files[0];
  if (file) loadFile(file);
});

// A file dropped anywhere on the page is its input (and does not replace
// the page, as the browser would do with it).
const dropZone = byId("input");
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  dropZone.classList.add("dropping");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) dropZone.classList.remove("dropping");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("dropping");
  const file = event.dataTransfer.files[0];
  if (file) loadFile(file);
});

// ---- output

function download(text, name, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser reads the blob after the click has returned, later when it
  // is busy: released only a minute later.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

reportButton.addEventListener("click", () => {
  download(last.text.stdout, `${baseName()}.report.txt`, "text/plain");
});
jsonButton.addEventListener("click", () => {
  download(last.json.stdout, `${baseName()}.json`, "application/json");
});
copyButton.addEventListener("click", async () => {
  const note = byId("copy-note");
  try {
    await navigator.clipboard.writeText(last.text.stdout);
    note.textContent = "Copied.";
  } catch {
    // No clipboard access (an insecure origin, a refused permission): the
    // report selected, for the user to copy.
    getSelection().selectAllChildren(reportBlock);
    note.textContent = "Selected: copy it with Ctrl+C.";
  }
});

// ---- the picture

function svg(name, attributes = {}, text = "") {
  const element = document.createElementNS(svgNS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  if (text !== "") element.textContent = text;
  return element;
}

function drawSpectrum(doc) {
  const figure = byId("spectrum");
  const note = byId("spectrum-note");
  if (doc === null) {
    figure.hidden = true;
    return;
  }
  figure.hidden = false;
  const n = doc.order;
  // After a failed solve (status j) only positions j+1..n (from 1) hold
  // eigenvalues.
  const eigenvalues = doc.eigenvalues.map((e, k) => ({
    index: k,
    re: numberOf(e.re),
    im: numberOf(e.im),
    share: numberOf(e.share),
    found: doc.status === 0 || k >= doc.status,
    unit: e.unit,
  }));
  const shown = eigenvalues.filter((e) => e.found && Number.isFinite(e.re) && Number.isFinite(e.im));
  const notes = [];
  if (doc.status !== 0) {
    notes.push(`The iteration did not find eigenvalues 1 to ${doc.status}; they are not drawn.`);
  }
  if (shown.length < eigenvalues.filter((e) => e.found).length) {
    notes.push("Eigenvalues that are not finite are not drawn.");
  }
  note.textContent = notes.join(" ");
  drawPlot(shown, n);
  fillValueTable(eigenvalues);
  drawHeatMap(eigenvalues, n, doc.status === 0);
}

function drawPlot(points, n) {
  const area = byId("plot");
  area.replaceChildren();
  const real = points.filter((p) => p.im === 0).length;
  const pairs = (points.length - real) / 2;
  byId("plot-summary").textContent =
    `${points.length} of ${n} eigenvalues drawn: ${real} real, ` +
    `${pairs} complex-conjugate pair${pairs === 1 ? "" : "s"}.`;
  if (points.length === 0) {
    area.setAttribute("viewBox", `0 0 ${plot.width} 40`);
    return;
  }

  const g = plotGeometry(points);
  const { innerWidth, innerHeight, x0, y0, px, py } = g;
  area.setAttribute("viewBox", `0 0 ${plot.width} ${g.viewHeight.toFixed(2)}`);
  const axes = svg("g", { class: "axes" });
  const right = plot.left + innerWidth;
  const bottom = plot.top + innerHeight;
  for (const t of g.xTicks) {
    const x = px(t.value).toFixed(2);
    axes.append(svg("line", { class: "grid", x1: x, x2: x, y1: plot.top, y2: bottom }));
    axes.append(svg("line", { class: "tick", x1: x, x2: x, y1: bottom, y2: bottom + 5 }));
    axes.append(svg("text", { class: "tick-label x", x, y: bottom + 17 }, t.label));
  }
  for (const t of g.yTicks) {
    const y = py(t.value).toFixed(2);
    axes.append(svg("line", { class: "grid", x1: plot.left, x2: right, y1: y, y2: y }));
    axes.append(svg("line", { class: "tick", x1: plot.left - 5, x2: plot.left, y1: y, y2: y }));
    axes.append(svg("text", { class: "tick-label y", x: plot.left - 8, y }, t.label));
  }
  axes.append(svg("rect", { class: "frame", x: plot.left, y: plot.top, width: innerWidth, height: innerHeight.toFixed(2) }));
  // The real axis always; the imaginary axis where it falls inside.
  axes.append(svg("line", { class: "axis real-axis", x1: plot.left, x2: right, y1: y0.toFixed(2), y2: y0.toFixed(2) }));
  if (g.reLo <= 0 && 0 <= g.reHi) {
    const x = px(0).toFixed(2);
    axes.append(svg("line", { class: "axis imaginary-axis", x1: x, x2: x, y1: plot.top, y2: bottom }));
  }
  axes.append(svg("text", { class: "axis-title", x: x0, y: bottom + 36 }, "Re"));
  axes.append(svg("text", { class: "axis-title", x: 14, y: y0.toFixed(2) }, "Im"));
  area.append(axes);

  // Conjugate pairs joined by a faint line, so that the pairing shows.
  const marks = svg("g", { class: "marks" });
  for (const p of points) {
    if (p.im > 0) {
      const x = px(p.re).toFixed(2);
      marks.append(svg("line", { class: "pair", x1: x, x2: x, y1: py(p.im).toFixed(2), y2: py(-p.im).toFixed(2) }));
    }
  }
  // Largest first, so that small marks stay on top of large ones.
  const order = [...points].sort((a, b) => (b.share || 0) - (a.share || 0));
  for (const p of order) {
    const x = px(p.re).toFixed(2);
    const y = py(p.im).toFixed(2);
    const shareText = Number.isNaN(p.share) ? "NaN" : `${readable(p.share, 4)} %`;
    const label = `λ${p.index + 1} = ${complexText(p.re, p.im)}, share ${shareText}`;
    const mark = svg("g", {
      class: "mark", role: "img", tabindex: p === points[0] ? "0" : "-1",
      "aria-label": label, "data-index": p.index,
    });
    // The area follows the share: the radius goes with its square root.
    if (p.share > 0) {
      const r = plot.maxRadius * Math.sqrt(p.share / 100);
      mark.append(svg("circle", { class: "share", cx: x, cy: y, r: r.toFixed(3) }));
    }
    mark.append(svg("circle", { class: "point", cx: x, cy: y, r: 2.5 }));
    mark.append(svg("title", {}, label));
    marks.append(mark);
  }
  area.append(marks);
  area.append(svg("g", { class: "tip", id: "tip", visibility: "hidden" }));
}

function showTip(mark) {
  const tip = byId("tip");
  const point = mark.querySelector(".point");
  const x = Number(point.getAttribute("cx"));
  const y = Number(point.getAttribute("cy"));
  const [valueText, shareText] = mark.getAttribute("aria-label").split(", share ");
  tip.replaceChildren(
    svg("rect", { class: "tip-box" }),
    svg("text", { class: "tip-text", x: 0, y: 0 }, valueText),
    svg("text", { class: "tip-text", x: 0, y: 16 }, `share ${shareText}`));
  const box = tip.getBBox();
  const width = box.width + 12;
  const { left, top } = tipPlace(mark, x, y, width, 36);
  tip.firstChild.setAttribute("x", -6);
  tip.firstChild.setAttribute("y", -14);
  tip.firstChild.setAttribute("width", width);
  tip.firstChild.setAttribute("height", 36);
  tip.setAttribute("transform", `translate(${(left + 6).toFixed(2)} ${(top + 14).toFixed(2)})`);
  tip.setAttribute("visibility", "visible");
  byId("tip-text").textContent = mark.getAttribute("aria-label");
}

// Where the label of the mark at (x, y) goes, its box width x height: of
// the places beside, above and below the mark that lie inside the plot,
// the first that covers the fewest other marks' points, then the fewest of
// their share circles (a point counts with a margin of 2 around it).
function tipPlace(mark, x, y, width, height) {
  const viewBox = byId("plot").viewBox.baseVal;
  const others = [...document.querySelectorAll("#plot .mark")].filter((m) => m !== mark).map((m) => {
    const point = m.querySelector(".point");
    const share = m.querySelector(".share");
    return {
      x: Number(point.getAttribute("cx")), y: Number(point.getAttribute("cy")),
      r: share === null ? 0 : Number(share.getAttribute("r")),
    };
  });
  const touches = (left, top, p, r) => {
    const dx = p.x - Math.min(Math.max(p.x, left), left + width);
    const dy = p.y - Math.min(Math.max(p.y, top), top + height);
    return dx * dx + dy * dy < r * r;
  };
  const places = [
    [x + 10, y - height], [x + 10, y + 6], [x - 10 - width, y - height], [x - 10 - width, y + 6],
    [x - width / 2, y - height - 8], [x - width / 2, y + 10],
  ].filter(([left, top]) => left >= 2 && left + width <= viewBox.width - 2 &&
    top >= 2 && top + height <= viewBox.height - 2);
  let best = null;
  for (const [left, top] of places) {
    const points = others.filter((p) => touches(left, top, p, 4.5)).length;
    const circles = others.filter((p) => touches(left, top, p, p.r)).length;
    if (best === null || points < best.points || (points === best.points && circles < best.circles)) {
      best = { left, top, points, circles };
    }
  }
  if (best !== null) return best;
  // A plot too small for the label anywhere: beside the mark, in view.
  return { left: Math.max(2, Math.min(x + 10, viewBox.width - 2 - width)), top: Math.max(2, y - height) };
}

function hideTip() {
  byId("tip").setAttribute("visibility", "hidden");
}

const plotArea = byId("plot");
plotArea.addEventListener("pointerover", (event) => {
  const mark = event.target.closest(".mark");
  if (mark) showTip(mark);
});
plotArea.addEventListener("pointerout", (event) => {
  if (event.target.closest(".mark") && document.activeElement?.closest?.(".mark") == null) hideTip();
});
plotArea.addEventListener("focusin", (event) => {
  const mark = event.target.closest(".mark");
  if (mark) showTip(mark);
});
plotArea.addEventListener("focusout", hideTip);
// One tab stop for all marks; the arrow keys move between them in the
// order of the eigenvalues.
plotArea.addEventListener("keydown", (event) => {
  const mark = event.target.closest(".mark");
  if (!mark) return;
  const marks = [...plotArea.querySelectorAll(".mark")]
    .sort((a, b) => a.dataset.index - b.dataset.index);
  const at = marks.indexOf(mark);
  const next = {
    ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1,
    Home: 0, End: marks.length - 1,
  }[event.key];
  if (next === undefined || next < 0 || next >= marks.length) return;
  event.preventDefault();
  mark.tabIndex = -1;
  marks[next].tabIndex = 0;
  marks[next].focus();
});

function fillValueTable(eigenvalues) {
  const body = byId("values-table").tBodies[0];
  body.replaceChildren();
  for (const e of eigenvalues) {
    const row = document.createElement("tr");
    const cells = [`λ${e.index + 1}`, readable(e.re, 17), readable(e.im, 17),
      Number.isNaN(e.share) ? "NaN" : readable(e.share, 17)];
    if (!e.found) cells.push("not found");
    for (const [k, text] of cells.entries()) {
      const cell = document.createElement(k === 0 ? "th" : "td");
      if (k === 0) cell.scope = "row";
      cell.textContent = text;
      row.append(cell);
    }
    body.append(row);
  }
}

// |N|: the modulus of each component of each unit eigenvector, eigenvalues
// down, components across.
function drawHeatMap(eigenvalues, n, solved) {
  const map = byId("heatmap");
  const table = byId("components-table");
  map.replaceChildren();
  table.replaceChildren();
  byId("heatmap-figure").hidden = !solved;
  if (!solved) return;
  const cell = Math.max(8, Math.min(36, Math.floor(400 / n)));
  const left = 40, top = 30;
  const labelEvery = n <= 16 ? 1 : 5;
  const width = left + n * cell + 60;
  const height = top + n * cell + 8;
  map.setAttribute("viewBox", `0 0 ${width} ${height}`);
  map.style.maxWidth = `${width * 1.2}px`;
  const head = document.createElement("tr");
  head.append(Object.assign(document.createElement("th"), { textContent: "" }));
  for (let i = 0; i < n; ++i) {
    head.append(Object.assign(document.createElement("th"), { scope: "col", textContent: `${i + 1}` }));
    if ((i + 1) % labelEvery === 0 || i === 0) {
      map.append(svg("text", { class: "heat-label col", x: left + (i + 0.5) * cell, y: top - 8 }, `${i + 1}`));
    }
  }
  const thead = table.createTHead();
  thead.append(head);
  const tbody = table.createTBody();
  for (const e of eigenvalues) {
    const k = e.index;
    const row = document.createElement("tr");
    row.append(Object.assign(document.createElement("th"), { scope: "row", textContent: `λ${k + 1}` }));
    if ((k + 1) % labelEvery === 0 || k === 0) {
      map.append(svg("text", { class: "heat-label row", x: left - 6, y: top + (k + 0.5) * cell }, `λ${k + 1}`));
    }
    for (let i = 0; i < n; ++i) {
      const [re, im] = e.unit[i].map(numberOf);
      const modulus = Math.hypot(re, im);
      const shade = Number.isFinite(modulus) ? Math.min(1, modulus) : 0;
      const rect = svg("rect", {
        class: "cell", x: left + i * cell, y: top + k * cell, width: cell, height: cell,
        "fill-opacity": shade.toFixed(3),
      });
      rect.append(svg("title", {}, `λ${k + 1}, component ${i + 1}: |N| = ${readable(modulus, 4)}`));
      map.append(rect);
      row.append(Object.assign(document.createElement("td"), { textContent: readable(modulus, 4) }));
    }
    tbody.append(row);
  }
  // The scale: 0 to 1, the range of a component of a unit vector.
  const legendX = left + n * cell + 16;
  const gradient = svg("linearGradient", { id: "heat-scale", x1: 0, y1: 1, x2: 0, y2: 0 });
  gradient.append(svg("stop", { offset: 0, class: "heat-stop", "stop-opacity": 0 }));
  gradient.append(svg("stop", { offset: 1, class: "heat-stop", "stop-opacity": 1 }));
  const defs = svg("defs");
  defs.append(gradient);
  map.append(defs);
  const legendHeight = Math.min(120, n * cell);
  map.append(svg("rect", { class: "legend", x: legendX, y: top, width: 10, height: legendHeight, fill: "url(#heat-scale)" }));
  map.append(svg("text", { class: "heat-label legend-label", x: legendX + 14, y: top + 4 }, "1"));
  map.append(svg("text", { class: "heat-label legend-label", x: legendX + 14, y: top + legendHeight }, "0"));
  map.append(svg("text", { class: "heat-label legend-label", x: legendX, y: top - 8 }, "|N|"));
}

byId("version").textContent = version;
matrixField.value = examples.typical;
named = { name: "typical", text: matrixField.value };
run();
