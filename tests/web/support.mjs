// What the module and page tests share: where the builds are, the inputs,
// and the native program's output for each. tests/web_check.sh sets the
// environment:
//   EIGREPORT_PROGRAM   the native program (default build/ci/eigreport)
//   EIGREPORT_WEB_DIR   the web build (default build/web)
//   EIGREPORT_WEB_WORK  a scratch directory (default build/web-test)
//   EIGREPORT_CORPUS    the generated corpus (default build/web-test/corpus)
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const fromRoot = (variable, fallback) => path.resolve(root, process.env[variable] ?? fallback);
export const program = fromRoot("EIGREPORT_PROGRAM", "build/ci/eigreport");
export const webDir = fromRoot("EIGREPORT_WEB_DIR", "build/web");
// The npm package, assembled in a directory of its own in the web build.
export const npmDir = path.join(webDir, "web", "npm");
export const workDir = fromRoot("EIGREPORT_WEB_WORK", "build/web-test");
export const corpusDir = fromRoot("EIGREPORT_CORPUS", path.join(workDir, "corpus"));

function inputsIn(dir, prefix) {
  return fs.readdirSync(dir).filter((f) => f.endsWith(".in")).sort()
    .map((f) => ({ name: `${prefix}/${f}`, bytes: fs.readFileSync(path.join(dir, f)) }));
}

export const goldenInputs = () => inputsIn(path.join(root, "tests/golden"), "golden");
// Subnormal, huge and tied values, and every input error.
export const edgeInputs = () => inputsIn(path.join(root, "tests/cross/inputs"), "edge");
// The seeded corpus of tests/compare_builds.sh: all of it, or every
// `every`-th file (every kind and order appear in a sample of a ninth).
export function corpusInputs(every = 1) {
  const all = inputsIn(corpusDir, "corpus");
  if (all.length < 300) throw new Error(`only ${all.length} corpus inputs in ${corpusDir}`);
  return all.filter((_, k) => k % every === 0);
}

// The native program on `bytes` as its standard input, with --balance=NAME
// when `balance` is given: standard output and standard error as Buffers,
// and the exit status. Each input runs once per format and balancing.
const nativeRuns = new Map();
const runKey = (bytes, format, balance) => `${format}:${balance ?? ""}:${bytes.toString("latin1")}`;
const programArgs = (format, balance) => [
  ...(format === "json" ? ["--format=json"] : []),
  ...(balance === undefined ? [] : [`--balance=${balance}`]),
];

export function native(bytes, format = "report", balance = undefined) {
  const key = runKey(bytes, format, balance);
  if (!nativeRuns.has(key)) {
    const r = spawnSync(program, programArgs(format, balance), { input: bytes, maxBuffer: 1 << 26 });
    if (r.error) throw r.error;
    nativeRuns.set(key, { stdout: r.stdout, stderr: r.stderr, status: r.status });
  }
  return nativeRuns.get(key);
}

// Runs the program on many inputs ahead of native(): from two shell loops,
// since a process started by the shell costs a fraction of one started by
// node. Each input runs in each format with each of `balances` (undefined:
// without --balance).
export async function runNatively(inputs, formats = ["report", "json"], balances = [undefined]) {
  const dir = fs.mkdtempSync(path.join(workDir, "native-"));
  const jobs = [];
  inputs.forEach((input, k) => {
    fs.writeFileSync(path.join(dir, `${k}.in`), input.bytes);
    for (const format of formats) {
      for (const [b, balance] of balances.entries()) {
        jobs.push({ k, format, balance, out: `${k}.${format}.${b}`, bytes: input.bytes });
      }
    }
  });
  const loop = (part) => new Promise((resolve, reject) => {
    const lines = part.map(({ k, format, balance, out }) =>
      `"$0" ${programArgs(format, balance).join(" ")} <${k}.in >${out}.out 2>${out}.err; ` +
      `echo $? >${out}.status`);
    const shell = spawn("bash", ["-c", lines.join("\n"), program], { cwd: dir, stdio: "inherit" });
    shell.on("error", reject);
    shell.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`bash exited ${code}`))));
  });
  await Promise.all([loop(jobs.filter((_, j) => j % 2 === 0)), loop(jobs.filter((_, j) => j % 2 === 1))]);
  for (const { format, balance, out, bytes } of jobs) {
    const file = (what) => path.join(dir, `${out}.${what}`);
    nativeRuns.set(runKey(bytes, format, balance), {
      stdout: fs.readFileSync(file("out")),
      stderr: fs.readFileSync(file("err")),
      status: Number(fs.readFileSync(file("status"), "latin1")),
    });
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

// The first line where two texts differ, for a failure message.
export function firstDifference(actual, expected) {
  const a = actual.split("\n");
  const e = expected.split("\n");
  for (let k = 0; k < Math.max(a.length, e.length); ++k) {
    if (a[k] !== e[k]) {
      return `line ${k + 1}: got ${JSON.stringify(a[k])}, the program wrote ${JSON.stringify(e[k])}`;
    }
  }
  return "no difference";
}

// The order and the matrix of an input whose values JavaScript's Number()
// reads exactly as the program does (plain decimals, e or E exponents), or
// null for one that uses other forms (D exponents, commas, BOM...).
export function matrixOf(bytes) {
  const tokens = bytes.toString("latin1").trim().split(/\s+/);
  const decimal = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
  if (!tokens.every((t) => decimal.test(t))) return null;
  const n = Number(tokens[0]);
  if (!Number.isInteger(n) || n < 1 || n > 30 || tokens.length < 1 + n * n) return null;
  return { n, a: tokens.slice(1, 1 + n * n).map(Number) };
}

// The JSON document's numbers: NaN and the infinities are strings there.
export const jsonNumber = (v) => (typeof v === "number" ? v : Number(v));
