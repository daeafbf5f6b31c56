// The page's pure helpers (web/plot.mjs) under node's test runner: number
// labels, tick steps, and the plot's geometry at the extremes of the double
// range, where a viewBox once came out as Infinity.
import assert from "node:assert/strict";
import test from "node:test";

import { complexText, niceStep, plot, plotGeometry, readable, tickLabel } from "../../web/plot.mjs";

const max = Number.MAX_VALUE;

test("numbers read as people write them", () => {
  const cases = [
    [NaN, "NaN"], [Infinity, "∞"], [-Infinity, "−∞"], [0, "0"], [-0, "0"],
    [1.5, "1.5"], [100, "100"], [-0.25, "−0.25"], [1e-300, "1e−300"],
    [2 / 3, "0.6666666667"], [123456789012, "1.23456789e+11"],
  ];
  for (const [x, text] of cases) assert.equal(readable(x), text, `readable(${x})`);
  assert.equal(readable(Math.PI, 4), "3.142");
  // The sign of a zero imaginary part is kept.
  assert.equal(complexText(1, -0), "1 − 0i");
  assert.equal(complexText(-1, 2), "−1 + 2i");
});

test("tick steps are 1, 2 or 5 times a power of ten", () => {
  const cases = [[10, 3, 2], [20, 3, 5], [30, 3, 10], [1, 3, 0.2], [3, 3, 1], [7e300, 3, 2e300], [3e-300, 3, 1e-300]];
  for (const [span, count, step] of cases) {
    const got = niceStep(span, count);
    assert.ok(Math.abs(got - step) <= step * 1e-12, `niceStep(${span}, ${count}) is ${got}, not ${step}`);
  }
  assert.equal(tickLabel(0, 0.2), "0");
  assert.equal(tickLabel(0.4, 0.2), "0.4");
  assert.equal(tickLabel(-2, 1), "−2");
  assert.equal(tickLabel(3e8, 1e8), "3e+8");
});

// Every point and every tick inside the frame, every number finite, and
// tick labels that tell the ticks apart.
function checkGeometry(name, points) {
  const g = plotGeometry(points);
  assert.ok(Number.isFinite(g.viewHeight) && g.viewHeight > 0, `${name}: viewBox height ${g.viewHeight}`);
  const inside = (x, y) =>
    x >= plot.left - 1e-9 && x <= plot.left + g.innerWidth + 1e-9 &&
    y >= plot.top - 1e-9 && y <= plot.top + g.innerHeight + 1e-9;
  for (const p of points) {
    const x = g.px(p.re), y = g.py(p.im);
    assert.ok(inside(x, y), `${name}: (${p.re}, ${p.im}) at (${x}, ${y}), outside the frame`);
  }
  assert.ok(g.xTicks.length >= 1 && g.yTicks.length >= 1, `${name}: no ticks`);
  for (const t of g.xTicks) assert.ok(inside(g.px(t.value), g.y0), `${name}: x tick ${t.value} outside`);
  for (const t of g.yTicks) assert.ok(inside(g.x0, g.py(t.value)), `${name}: y tick ${t.value} outside`);
  for (const ticks of [g.xTicks, g.yTicks]) {
    const labels = ticks.map((t) => t.label);
    assert.equal(new Set(labels).size, labels.length, `${name}: labels ${labels}`);
  }
}

test("the plot's geometry holds from the smallest to the largest doubles", () => {
  const at = (...pairs) => pairs.map(([re, im]) => ({ re, im }));
  const cases = [
    ["one point at zero", at([0, 0])],
    ["the 2 x 2 example", at([-0.3722813232690143, 0], [5.372281323269014, 0])],
    ["a conjugate pair", at([0, 1], [0, -1])],
    ["the largest reals", at([max, 0], [-max, 0])],
    ["the largest imaginary parts", at([0, max], [0, -max])],
    ["the largest everything", at([max, max], [max, -max], [-max, 0])],
    ["the smallest subnormal", at([5e-324, 0], [0, 0])],
    ["tiny and huge together", at([1e-300, 0], [1e300, 0])],
    ["one point far from zero", at([1e308, 0])],
    ["nearly equal points", at([1, 0], [1 + 2 ** -52, 0])],
  ];
  for (const [name, points] of cases) checkGeometry(name, points);
});
