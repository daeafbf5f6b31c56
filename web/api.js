// The JavaScript face of the WebAssembly build. The build writes this after
// emscripten's loader, which defines createEigreportWasm, into one ES module
// (eigreport.mjs) with the WebAssembly code embedded: it loads without any
// request, in node and in browsers alike.
//
// report() runs the program itself on the input; solve() is eigen::solve.
// Neither computes anything in JavaScript: they check their arguments, copy
// them into the module's memory and the results out.

const wasm = await createEigreportWasm();

/** The version of eigreport this module was built from. */
export const version = "@EIGREPORT_VERSION@";

const encoder = new TextEncoder();
// The program writes ASCII only (bytes of the input that it quotes are
// escaped as \xNN), so one byte is one character.
const decoder = new TextDecoder();

function inputBytes(input) {
  if (typeof input === "string") return encoder.encode(input);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) {
    return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  }
  throw new TypeError(
    "report: the input must be a string (written as UTF-8), an ArrayBuffer " +
      "or a typed array of its bytes");
}

// WebAssembly's memory holds at most 2 GiB here; malloc takes a 32-bit
// size, which a larger number would wrap.
const memoryLimit = 2 ** 31;

function allocate(bytes, what) {
  // malloc(0) may give null: ask for one byte at least.
  const ptr = bytes < memoryLimit ? wasm._malloc(Math.max(bytes, 1)) >>> 0 : 0;
  if (ptr === 0) throw new RangeError(`${what}: not enough memory`);
  return ptr;
}

// A value as a message shows it: strings quoted, and the type named for
// the others (a BigInt or a Symbol has no JSON form, and a Symbol cannot
// enter a template string).
function shown(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null) return "null";
  if (Array.isArray(value)) return "an array";
  if (typeof value === "object") return "an object";
  if (typeof value === "function") return "a function";
  if (typeof value === "bigint") return `the bigint ${value}n`;
  return `the ${typeof value} ${String(value)}`;
}

// The options argument: undefined or null (every option at its default),
// or an object; anything else, such as report(input, "json"), would be
// ignored, so it is refused.
function optionsObject(where, options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== "object" || Array.isArray(options)) {
    const what = typeof options === "string" ? `the string ${shown(options)}` : shown(options);
    throw new TypeError(`${where}: the options must be an object, not ${what}`);
  }
  return options;
}

// The option `name` of `options`, read once: undefined or null give
// `fallback`; a string among `choices` is taken; another string is a
// RangeError, any other value a TypeError.
function choice(where, options, name, choices, fallback) {
  const value = options[name] ?? fallback;
  if (value === undefined || typeof value === "string" && choices.includes(value)) return value;
  const list = choices.map((c) => JSON.stringify(c));
  const message = `${where}: ${name} must be ${list.slice(0, -1).join(", ")} or ${list.at(-1)}, ` +
    `not ${shown(value)}`;
  throw typeof value === "string" ? new RangeError(message) : new TypeError(message);
}

// The balancing choices, in the order of eigen::balance_names, whose index
// the module takes; -1 when the option is not given: the default balancing
// with its residual check.
const balanceChoices = ["both", "permute", "scale", "none"];

function balanceOption(where, options) {
  const how = choice(where, options, "balance", balanceChoices, undefined);
  return how === undefined ? -1 : balanceChoices.indexOf(how);
}

function outputText(data, size) {
  const ptr = data >>> 0;
  return decoder.decode(wasm.HEAPU8.subarray(ptr, ptr + (size >>> 0)));
}

/**
 * Runs the program on `input`, as if it were the program's standard input,
 * and returns what the program writes: the same bytes, on every platform.
 */
export function report(input, options) {
  const given = optionsObject("report", options);
  const format = choice("report", given, "format", ["report", "json"], "report");
  const balance = balanceOption("report", given);
  const bytes = inputBytes(input);
  const ptr = allocate(bytes.length, "report");
  try {
    // HEAPU8 is read again after every call that may grow the memory.
    wasm.HEAPU8.set(bytes, ptr);
    const status = wasm._eigreport_run(ptr, bytes.length, format === "json" ? 1 : 0, balance);
    return {
      stdout: outputText(wasm._eigreport_stdout(), wasm._eigreport_stdout_size()),
      stderr: outputText(wasm._eigreport_stderr(), wasm._eigreport_stderr_size()),
      status,
    };
  } finally {
    wasm._free(ptr);
  }
}

const vectorKinds = { none: 0, as_computed: 1, unit_length: 2 };

// Every element a finite number, the first offender in row order named;
// returns the elements as read, each once (a getter or a Proxy that answers
// differently the second time cannot slip past the check).
function checkMatrix(n, matrix) {
  const length = matrix !== null && typeof matrix === "object" ? matrix.length : undefined;
  if (typeof length !== "number") {
    throw new TypeError(
      "solve: the matrix must be an array or a typed array of n*n numbers, " +
        "row after row");
  }
  if (length !== n * n) {
    throw new RangeError(
      `solve: the matrix must hold n*n = ${n * n} elements, not ${length}`);
  }
  const elements = new Float64Array(length);
  const where = (k) => `row ${Math.floor(k / n)}, column ${k % n} (counted from 0)`;
  for (let k = 0; k < length; ++k) {
    const x = matrix[k];
    if (typeof x !== "number") {
      throw new TypeError(`solve: the element at ${where(k)} is a ${typeof x}, not a number`);
    }
    if (!Number.isFinite(x)) {
      throw new RangeError(
        `solve: the matrix holds ${x} at ${where(k)}; only finite elements can be solved`);
    }
    elements[k] = x;
  }
  return elements;
}

// count complex numbers at ptr (two doubles each, real part first) as two
// arrays.
function complexArrays(ptr, count) {
  const re = new Float64Array(count);
  const im = new Float64Array(count);
  const heap = wasm.HEAPF64;
  const base = ptr / 8;
  for (let k = 0; k < count; ++k) {
    re[k] = heap[base + 2 * k];
    im[k] = heap[base + 2 * k + 1];
  }
  return { re, im };
}

/**
 * Eigenvalues and eigenvectors of the real n x n matrix given row after row,
 * with the bits of the C++ eigen::solve.
 */
export function solve(n, matrix, options) {
  if (!Number.isSafeInteger(n) || n < 0) {
    throw new RangeError(`solve: n must be an integer of at least 0, not ${n}`);
  }
  const given = optionsObject("solve", options);
  const vectors = choice("solve", given, "vectors", Object.keys(vectorKinds), "as_computed");
  const balance = balanceOption("solve", given);
  const checked = checkMatrix(n, matrix);
  const kind = vectorKinds[vectors];
  const elements = n * n;
  const vectorDoubles = kind === 0 ? 0 : 2 * elements;
  // One block: the matrix, then the values, then the vectors.
  const ptr = allocate(8 * (elements + 2 * n + vectorDoubles), "solve");
  try {
    const a = ptr;
    const values = a + 8 * elements;
    const vectorsAt = values + 16 * n;
    wasm.HEAPF64.set(checked, a / 8);
    const status = wasm._eigreport_solve(n, a, kind, values, vectorsAt, balance);
    if (status < 0) {
      throw new RangeError(`solve: not enough memory to solve order ${n}`);
    }
    return {
      n,
      status,
      values: complexArrays(values, n),
      vectors: kind === 0 ? null : complexArrays(vectorsAt, elements),
    };
  } finally {
    wasm._free(ptr);
  }
}
