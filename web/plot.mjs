// The page's pure helpers: numbers as people read them, tick steps and
// labels, and the geometry of the spectrum's plot. Nothing here touches the
// page, so that node's test runner checks it (tests/web/plot.test.mjs),
// extreme values among the cases; page.mjs draws what it computes.

// The JSON document writes NaN and the infinities as strings.
export function numberOf(v) {
  return typeof v === "number" ? v : Number(v);
}

// A number for people: up to `digits` significant digits, without trailing
// zeros, and a true minus sign.
export function readable(x, digits = 10) {
  if (Number.isNaN(x)) return "NaN";
  if (!Number.isFinite(x)) return x > 0 ? "∞" : "−∞";
  if (x === 0) return "0";
  let s = x.toPrecision(digits);
  if (!s.includes("e")) s = s.includes(".") ? s.replace(/\.?0+$/, "") : s;
  else s = s.replace(/\.?0+e/, "e");
  return s.replace("-", "−");
}

export function complexText(re, im) {
  const sign = im < 0 || Object.is(im, -0) ? "−" : "+";
  return `${readable(re)} ${sign} ${readable(Math.abs(im))}i`;
}

// 1, 2 or 5 times a power of ten, near span / count; span is at least
// 1e-300, so the power of ten is a normal double.
export function niceStep(span, count) {
  const raw = span / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  const m = raw / power;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

// A tick label: as many decimals as the step has, in exponent form for very
// large or small steps.
export function tickLabel(v, step) {
  if (v === 0) return "0";
  const stepExponent = Math.floor(Math.log10(step) + 1e-9);
  let s;
  if (step >= 1e-4 && Math.abs(v) < 1e7) {
    s = v.toFixed(Math.max(0, -stepExponent));
  } else {
    const digits = Math.floor(Math.log10(Math.abs(v))) - stepExponent;
    s = v.toExponential(Math.min(20, Math.max(0, digits)));
  }
  return s.replace("-", "−");
}

export const plot = {
  width: 520,
  left: 60,
  right: 16,
  top: 14,
  bottom: 44,
  maxRadius: 30,
};

// The multiples of step from lo to hi.
function ticks(lo, hi, step) {
  const values = [];
  for (let k = Math.ceil(lo / step); k <= Math.floor(hi / step); ++k) values.push(k * step);
  return values;
}

// Where the plot puts the eigenvalues `points` (objects with finite re and
// im; at least one): the height of its viewBox (plot.width wide), the frame
// (innerWidth x innerHeight at plot.left, plot.top), the origin of the
// pixels (x0, y0), px(re) and py(im) in pixels, the real range shown
// (reLo..reHi, each finite) and the ticks of both axes with their labels.
export function plotGeometry(points) {
  // The data box: centred on the real axis, so that conjugates mirror each
  // other; between half as high and as high as it is wide.
  let lo = Infinity, hi = -Infinity, height = 0;
  for (const p of points) {
    lo = Math.min(lo, p.re);
    hi = Math.max(hi, p.re);
    height = Math.max(height, Math.abs(p.im));
  }
  const centre = lo / 2 + hi / 2;
  let halfX = hi / 2 - lo / 2;
  let halfY = height;
  // Tick labels must tell the ticks apart: a box at least a millionth of
  // the values' size. And at least 1e-300 wide, so that the scale (pixels
  // per unit) stays finite: smaller values are drawn at the centre.
  // All the eigenvalues at one point: a box of the point's size around it.
  const size = Math.max(Math.abs(centre), height);
  if (halfX === 0 && halfY === 0) halfX = size > 0 ? size / 2 : 1;
  halfX = Math.max(halfX, size * 1e-6, 1e-300);
  if (halfY < halfX / 2) halfY = halfX / 2;
  if (halfX < halfY) halfX = halfY;

  const innerWidth = plot.width - plot.left - plot.right;
  const pad = plot.maxRadius + 4;
  const scale = (innerWidth / 2 - pad) / halfX;
  // 2 * (halfY * scale), not (2 * halfY) * scale: the same wherever the
  // latter is finite, and finite for a halfY near the largest double.
  const innerHeight = 2 * (halfY * scale) + 2 * pad;
  const viewHeight = plot.top + innerHeight + plot.bottom;

  const x0 = plot.left + innerWidth / 2;
  const y0 = plot.top + innerHeight / 2;
  // In halves, as the box's edges are: a tick near -1.8e308 less a centre
  // near 1e308 would overflow. Halving and doubling are exact, so this is
  // (re - centre) * scale wherever that is finite.
  const px = (re) => x0 + (re / 2 - centre / 2) * (2 * scale);
  const py = (im) => y0 - im * scale;
  // What the box shows, in halves: a whole width near the largest doubles
  // would overflow.
  const halfWidth = innerWidth / 2 / scale;
  const halfHeight = Math.min(innerHeight / 2 / scale, Number.MAX_VALUE);
  const finite = (v) => Math.min(Math.max(v, -Number.MAX_VALUE), Number.MAX_VALUE);
  const reLo = finite(centre - halfWidth);
  const reHi = finite(centre + halfWidth);

  const step = niceStep(Math.min(halfWidth, Number.MAX_VALUE), 3);
  const tick = (value) => ({ value, label: tickLabel(value, step) });
  return {
    viewHeight, innerWidth, innerHeight, x0, y0, px, py, reLo, reHi,
    xTicks: ticks(reLo, reHi, step).map(tick),
    yTicks: ticks(-halfHeight, halfHeight, step).map(tick),
  };
}
