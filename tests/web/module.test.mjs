// The npm package as a user gets it: `npm pack` of the web build, installed
// from the tarball into a scratch project and imported there by its name.
// report() must give the native program's standard output, standard error
// and exit status byte for byte, and solve() the bits of the program's JSON
// document, on the golden inputs, the edge inputs and the whole seeded
// corpus. Its types must check against a consumer.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import {
  corpusInputs, edgeInputs, firstDifference, goldenInputs, jsonNumber,
  matrixOf, native, npmDir, root, runNatively, workDir,
} from "./support.mjs";

const scratch = path.join(workDir, "consumer");
let eigreport;
let tarball;

const balanceChoices = ["both", "permute", "scale", "none"];
// Matrices for the balancing choices: on MIXED each choice gives other
// bits (the last column isolates 80 for the permutation, the entries span
// six decades for the scaling); WIDE's entries span 310 decades, and
// balanced with "both" it gives the wrong eigenvalues 0, 0 and 1, which the
// default's residual check catches (the true ones are 1, -1 and 1).
const balanceInputs = [
  ["mixed", "4\n-40 0.006 0.2 0\n-1000 0 0 0\n0 40 0.04 0\n2000 -1000 -0.2 80\n"],
  ["wide", "3\n0 1e-150 1e160\n1e150 0 0\n0 0 1\n"],
].map(([name, text]) => ({ name, bytes: Buffer.from(text) }));

before(async () => {
  await runNatively([...goldenInputs(), ...edgeInputs(), ...corpusInputs()]);
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  const packed = execFileSync("npm", ["pack", "--pack-destination", scratch, "--silent"],
    { cwd: npmDir, encoding: "utf8" }).trim().split("\n").pop();
  tarball = path.join(scratch, packed);
  fs.writeFileSync(path.join(scratch, "package.json"),
    JSON.stringify({ name: "consumer", private: true, type: "module" }));
  execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", "--silent", tarball],
    { cwd: scratch, stdio: "inherit" });
  // Imported by its name from inside the project, through the package's
  // exports.
  fs.writeFileSync(path.join(scratch, "use.mjs"), 'export * from "eigreport";\n');
  eigreport = await import(pathToFileURL(path.join(scratch, "use.mjs")).href);
});

test("the package holds the module, its types and nothing of the page", () => {
  const installed = path.join(scratch, "node_modules/eigreport");
  const files = fs.readdirSync(installed).sort();
  assert.deepEqual(files, ["LICENSE", "README.md", "eigreport.d.ts", "eigreport.mjs", "package.json"]);
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, "package.json"), "utf8"));
  assert.deepEqual(manifest.exports, { ".": { types: "./eigreport.d.ts", default: "./eigreport.mjs" } });
  assert.equal(manifest.license, "BSD-3-Clause");
  assert.equal(eigreport.version, manifest.version);
  assert.deepEqual(Object.keys(eigreport).sort(), ["report", "solve", "version"]);
});

test("the types check against a consumer that uses every option", () => {
  fs.writeFileSync(path.join(scratch, "consumer.ts"), `
import { report, solve, version, type Balance, type Eigensystem, type ReportResult } from "eigreport";
const r: ReportResult = report("2\\n1 2\\n3 4\\n", { format: "json" });
const s: number = r.status + r.stdout.length + r.stderr.length + version.length;
const bytes: ReportResult = report(new Uint8Array([49, 10, 53, 10]));
const e: Eigensystem = solve(2, new Float64Array([0, -1, 1, 0]), { vectors: "unit_length" });
const balanced: Balance = "permute";
report("1\\n5\\n", { format: "report", balance: balanced });
solve(1, [5], { vectors: "none", balance: "none" });
const re: Float64Array = e.values.re;
const v: Float64Array | undefined = e.vectors?.im;
solve(1, [5], { vectors: "none" });
// @ts-expect-error: no such format
report("1\\n5\\n", { format: "xml" });
// @ts-expect-error: no such kind of vectors
solve(1, [5], { vectors: "all" });
// @ts-expect-error: no such balancing
report("1\\n5\\n", { balance: "nobalance" });
// @ts-expect-error: the options are an object
report("1\\n5\\n", "json");
export { s, bytes, re, v };
`);
  const tsc = path.join(root, "tests/web/node_modules/typescript/bin/tsc");
  execFileSync(process.execPath, [tsc, "--noEmit", "--strict", "--module", "nodenext",
    "--moduleResolution", "nodenext", "--target", "es2022", "consumer.ts"],
  { cwd: scratch, stdio: "inherit" });
});

test("the README's snippet runs as written in a new npm project", () => {
  // As a newcomer makes the project: npm init -y, which writes
  // "type": "commonjs", the package installed from its tarball, the
  // snippet saved as index.mjs. What it prints must be what its comments
  // say, line for line.
  const readme = fs.readFileSync(path.join(root, "README.md"), "utf8");
  const snippet = readme.match(/```js\n([\s\S]*?)```/)[1];
  const fresh = path.join(workDir, "fresh-project");
  fs.rmSync(fresh, { recursive: true, force: true });
  fs.mkdirSync(fresh, { recursive: true });
  execFileSync("npm", ["init", "-y", "--silent"], { cwd: fresh, stdio: "ignore" });
  assert.equal(JSON.parse(fs.readFileSync(path.join(fresh, "package.json"), "utf8")).type,
    "commonjs", "npm init -y no longer writes what a newcomer gets");
  execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", "--silent", tarball],
    { cwd: fresh, stdio: "inherit" });
  fs.writeFileSync(path.join(fresh, "index.mjs"), snippet);
  const printed = execFileSync(process.execPath, ["index.mjs"], { cwd: fresh, encoding: "utf8" });
  const promised = snippet.split("\n").filter((line) => line.startsWith("console.log("))
    .map((line) => line.replace(/^.*?\/\/ /, ""));
  assert.ok(promised.length >= 2, "the snippet prints nothing it promises");
  assert.deepEqual(printed.trimEnd().split("\n"), promised);
});

test("engines allows the node that runs these tests", () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(npmDir, "package.json"), "utf8"));
  const oldest = manifest.engines.node.match(/^>=(\d+)$/);
  assert.ok(oldest, `engines.node is ${manifest.engines.node}, not >=MAJOR`);
  assert.ok(Number(process.versions.node.split(".")[0]) >= Number(oldest[1]),
    `node ${process.versions.node} runs the tests, engines asks for ${oldest[0]}`);
});

function sameOutput(name, got, want) {
  const stdout = Buffer.from(got.stdout, "utf8");
  assert.ok(stdout.equals(want.stdout),
    `${name}: standard output: ${firstDifference(got.stdout, want.stdout.toString("latin1"))}`);
  assert.ok(Buffer.from(got.stderr, "utf8").equals(want.stderr),
    `${name}: standard error ${JSON.stringify(got.stderr)}, the program wrote ` +
      JSON.stringify(want.stderr.toString("latin1")));
  assert.equal(got.status, want.status, `${name}: exit status`);
}

describe("report() writes the program's bytes", () => {
  const inputs = [...goldenInputs(), ...edgeInputs()];
  // Bytes the editor and the file system may bring: a byte-order mark,
  // CR LF line ends, bytes that are not UTF-8 in a value, a quote cut at 40
  // bytes, nothing at all.
  const extra = [
    ["byte-order mark", Buffer.from("\xef\xbb\xbf2\n1 2\n3 4\n", "latin1")],
    ["CR LF", Buffer.from("2\r\n1 2\r\n3 4\r\n")],
    ["bytes outside UTF-8", Buffer.from("2\n1 2\n3 \xff\xfe\x01\n", "latin1")],
    ["a long malformed value", Buffer.from(`2\n1 2\n3 ${"9".repeat(60)}x\n`)],
    ["empty", Buffer.alloc(0)],
  ].map(([name, bytes]) => ({ name, bytes }));
  for (const input of [...inputs, ...extra]) {
    test(input.name, () => {
      for (const format of ["report", "json"]) {
        sameOutput(`${input.name} as ${format}`, eigreport.report(input.bytes, { format }),
          native(input.bytes, format));
      }
    });
  }

  test("the seeded corpus, as reports and as JSON documents", () => {
    const corpus = corpusInputs();
    for (const input of corpus) {
      for (const format of ["report", "json"]) {
        sameOutput(`${input.name} as ${format}`, eigreport.report(input.bytes, { format }),
          native(input.bytes, format));
      }
    }
  });

  test("a string is read as its UTF-8 bytes, and every kind of byte buffer as it is", () => {
    const text = "2\n1 2\n3 é\n";
    const bytes = Buffer.from(text, "utf8");
    const want = native(bytes);
    const padded = new Uint8Array(bytes.length + 3);
    padded.set(bytes, 3);
    for (const input of [text, new Uint8Array(bytes), bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
      new DataView(padded.buffer, 3), padded.subarray(3)]) {
      sameOutput(`${input.constructor.name} input`, eigreport.report(input), want);
    }
  });

  test("a failed solve after other runs shows the unset eigenvalues as zeros, as a fresh program does", () => {
    const failure = goldenInputs().find((i) => i.name === "golden/failure.in");
    const big = corpusInputs().find((i) => i.name.endsWith("-n30.in"));
    eigreport.report(big.bytes);
    sameOutput("failure after order 30", eigreport.report(failure.bytes), native(failure.bytes));
  });

  test("arguments it cannot use", () => {
    assert.throws(() => eigreport.report(42), TypeError);
    assert.throws(() => eigreport.report(null), TypeError);
    assert.throws(() => eigreport.report("1\n5\n", { format: "xml" }), RangeError);
  });

  test("{balance} gives the bytes of the program's --balance, for each choice", async () => {
    const inputs = [...goldenInputs(), ...edgeInputs(), ...corpusInputs(9), ...balanceInputs];
    await runNatively(inputs, ["report", "json"], balanceChoices);
    for (const balance of balanceChoices) {
      for (const input of inputs) {
        for (const format of ["report", "json"]) {
          sameOutput(`${input.name} as ${format} with --balance=${balance}`,
            eigreport.report(input.bytes, { format, balance }), native(input.bytes, format, balance));
        }
      }
    }
    // The choices tell MIXED apart, so that a choice passed as another shows.
    const mixed = balanceChoices.map((balance) => native(balanceInputs[0].bytes, "json", balance).stdout);
    assert.equal(new Set(mixed.map((b) => b.toString("latin1"))).size, 4);
    // Without the option, or with undefined or null: the program without
    // --balance.
    for (const options of [{}, { balance: undefined }, { balance: null }, null, undefined]) {
      sameOutput(`wide with ${JSON.stringify(options)}`, eigreport.report(balanceInputs[1].bytes, options),
        native(balanceInputs[1].bytes));
    }
  });
});

describe("options of the wrong type or name throw the documented errors", () => {
  // [call, error class, message]: a TypeError for a value of the wrong type,
  // a RangeError for an unknown name; each message names the option, its
  // choices and the value as given.
  const input = "1\n5\n";
  const cases = [
    [() => eigreport.report(input, "json"), TypeError,
      'report: the options must be an object, not the string "json"'],
    [() => eigreport.report(input, 1), TypeError, "report: the options must be an object, not the number 1"],
    [() => eigreport.report(input, ["json"]), TypeError, "report: the options must be an object, not an array"],
    [() => eigreport.report(input, { format: 1n }), TypeError,
      'report: format must be "report" or "json", not the bigint 1n'],
    [() => eigreport.report(input, { format: Symbol("json") }), TypeError,
      'report: format must be "report" or "json", not the symbol Symbol(json)'],
    [() => eigreport.report(input, { balance: 0n }), TypeError,
      'report: balance must be "both", "permute", "scale" or "none", not the bigint 0n'],
    [() => eigreport.report(input, { balance: Symbol.iterator }), TypeError,
      'report: balance must be "both", "permute", "scale" or "none", not the symbol Symbol(Symbol.iterator)'],
    [() => eigreport.report(input, { balance: false }), TypeError,
      'report: balance must be "both", "permute", "scale" or "none", not the boolean false'],
    [() => eigreport.report(input, { balance: { toString: () => "none" } }), TypeError,
      'report: balance must be "both", "permute", "scale" or "none", not an object'],
    [() => eigreport.report(input, { balance: "nobalance" }), RangeError,
      'report: balance must be "both", "permute", "scale" or "none", not "nobalance"'],
    [() => eigreport.report(input, { format: "xml" }), RangeError,
      'report: format must be "report" or "json", not "xml"'],
    [() => eigreport.solve(1, [5], "unit_length"), TypeError,
      'solve: the options must be an object, not the string "unit_length"'],
    [() => eigreport.solve(1, [5], { vectors: 2n }), TypeError,
      'solve: vectors must be "none", "as_computed" or "unit_length", not the bigint 2n'],
    [() => eigreport.solve(1, [5], { vectors: Symbol() }), TypeError,
      'solve: vectors must be "none", "as_computed" or "unit_length", not the symbol Symbol()'],
    [() => eigreport.solve(1, [5], { balance: 3 }), TypeError,
      'solve: balance must be "both", "permute", "scale" or "none", not the number 3'],
    [() => eigreport.solve(1, [5], { balance: "Both" }), RangeError,
      'solve: balance must be "both", "permute", "scale" or "none", not "Both"'],
  ];
  for (const [call, kind, message] of cases) {
    test(message, () => {
      assert.throws(call, (e) => e instanceof kind && e.message === message, String(call));
    });
  }
});

describe("solve() has the bits of the program's JSON document", () => {
  const sameBits = (got, want, what) => {
    if (!Object.is(got, want)) {
      assert.fail(`${what}: ${got} (${Object.is(got, -0) ? "-0" : "+0"}?) against the program's ${want}`);
    }
  };

  // values, vectors and units of solve against the document's re, im,
  // vector and unit; after a failure (status j) only positions j.. hold
  // values, and every vector component is NaN.
  // With `balance`, against the program's --balance=NAME.
  function check(name, bytes, balance = undefined) {
    const m = matrixOf(bytes);
    const want = native(bytes, "json", balance);
    if (m === null || want.status !== 0 && want.status !== 4) return false;
    const doc = JSON.parse(want.stdout.toString("latin1"));
    const computed = eigreport.solve(m.n, m.a, { vectors: "as_computed", balance });
    const unit = eigreport.solve(m.n, m.a, { vectors: "unit_length", balance });
    const none = eigreport.solve(m.n, m.a, { vectors: "none", balance });
    for (const r of [computed, unit, none]) {
      assert.equal(r.n, m.n);
      assert.equal(r.status, doc.status, `${name}: status`);
      assert.ok(r.values.re instanceof Float64Array && r.values.im instanceof Float64Array);
    }
    assert.equal(none.vectors, null);
    const n = m.n;
    for (let k = 0; k < n; ++k) {
      const e = doc.eigenvalues[k];
      const found = doc.status === 0 || k >= doc.status;
      for (const r of [computed, unit, none]) {
        if (found) {
          sameBits(r.values.re[k], jsonNumber(e.re), `${name}: re of value ${k}`);
          sameBits(r.values.im[k], jsonNumber(e.im), `${name}: im of value ${k}`);
        }
      }
      for (let i = 0; i < n; ++i) {
        for (const [r, rows] of [[computed, e.vector], [unit, e.unit]]) {
          const re = r.vectors.re[k * n + i];
          const im = r.vectors.im[k * n + i];
          if (doc.status !== 0) {
            assert.ok(Number.isNaN(re) && Number.isNaN(im), `${name}: vector after a failure`);
          } else {
            sameBits(re, jsonNumber(rows[i][0]), `${name}: vector ${k}, component ${i}, re`);
            sameBits(im, jsonNumber(rows[i][1]), `${name}: vector ${k}, component ${i}, im`);
          }
        }
      }
    }
    return true;
  }

  test("the golden inputs", () => {
    const checked = goldenInputs().filter((i) => check(i.name, i.bytes));
    // Every golden input is a plain matrix that the program solves (or
    // fails to solve).
    assert.equal(checked.length, goldenInputs().length);
  });

  test("the seeded corpus", () => {
    const corpus = corpusInputs();
    const checked = corpus.filter((i) => check(i.name, i.bytes));
    assert.equal(checked.length, corpus.length);
  });

  test("the edge inputs that are plain matrices", () => {
    const checked = edgeInputs().filter((i) => check(i.name, i.bytes));
    assert.ok(checked.length >= 5, `only ${checked.length} edge inputs checked`);
  });

  test("{balance}: each choice has the bits of the program's --balance", async () => {
    const inputs = [...goldenInputs(), ...corpusInputs(9), ...balanceInputs];
    await runNatively(inputs, ["json"], balanceChoices);
    for (const balance of balanceChoices) {
      const checked = inputs.filter((i) => check(`${i.name} with --balance=${balance}`, i.bytes, balance));
      assert.equal(checked.length, inputs.length);
    }
  });

  test("order 0, typed arrays and the default", () => {
    const empty = eigreport.solve(0, []);
    assert.equal(empty.status, 0);
    assert.equal(empty.values.re.length, 0);
    const a = [0, -1, 1, 0];
    const plain = eigreport.solve(2, a);
    for (const typed of [new Float64Array(a), new Float32Array(a), new Int8Array(a)]) {
      assert.deepEqual(eigreport.solve(2, typed), plain);
    }
    assert.deepEqual(plain, eigreport.solve(2, a, { vectors: "as_computed" }));
    // The rotation: +i with the vector (-1, i), -i with its conjugate, whose
    // zero imaginary part is negated.
    assert.deepEqual([...plain.values.im], [1, -1]);
    assert.deepEqual([...plain.vectors.re], [-1, 0, -1, 0]);
    assert.ok(Object.is(plain.vectors.im[2], -0));
  });

  test("a NaN or an infinity is refused with a RangeError naming the first in row order", () => {
    const cases = [
      [2, [0, NaN, 1, 0], /NaN at row 0, column 1/],
      [3, [1, 2, 3, 4, 5, 6, Infinity, 8, NaN], /Infinity at row 2, column 0/],
      [2, new Float64Array([1, 2, 3, -Infinity]), /-Infinity at row 1, column 1/],
    ];
    for (const [n, a, message] of cases) {
      assert.throws(() => eigreport.solve(n, a), (e) => e instanceof RangeError && message.test(e.message));
    }
  });

  test("arguments it cannot use", () => {
    const cases = [
      [() => eigreport.solve(-1, []), RangeError],
      [() => eigreport.solve(1.5, [1, 2]), RangeError],
      [() => eigreport.solve(2, [1, 2, 3]), RangeError],
      [() => eigreport.solve(1, [5], { vectors: "all" }), RangeError],
      [() => eigreport.solve(2, "1234"), TypeError],
      [() => eigreport.solve(1, null), TypeError],
      [() => eigreport.solve(2, [1, "2", 3, 4]), TypeError],
      [() => eigreport.solve(1, [1n]), TypeError],
    ];
    for (const [call, kind] of cases) assert.throws(call, kind);
  });

  test("each element and the length are read once, as checked", () => {
    const want = eigreport.solve(2, [1, 2, 3, 4]);
    // An element that is finite when checked and NaN when read again.
    let reads = 0;
    const changing = new Proxy([1, 2, 3, 4], {
      get: (target, key) => (key === "2" && ++reads > 1 ? NaN : target[key]),
    });
    assert.deepEqual(eigreport.solve(2, changing), want);
    // A length that grows once checked: nothing beyond n*n is read.
    let lengthReads = 0;
    const growing = { 0: 1, 1: 2, 2: 3, 3: 4, get length() { return ++lengthReads > 1 ? 200000 : 4; } };
    assert.deepEqual(eigreport.solve(2, growing), want);
  });

  test("near the end of the memory: solved or a RangeError, and the module goes on", () => {
    // Orders near the 2 GiB of the WebAssembly memory (about 20 s), the
    // second after the first has grown the workspace: growing it in place
    // would need the old room and twice the new one at once, and aborted
    // the module.
    const diagonal = (n) => {
      const a = new Float64Array(n * n);
      for (let i = 0; i < n; ++i) a[i * n + i] = i + 1;
      return a;
    };
    for (const n of [6124, 6150]) {
      try {
        assert.equal(eigreport.solve(n, diagonal(n), { vectors: "none" }).status, 0);
      } catch (e) {
        assert.ok(e instanceof RangeError && /not enough memory/.test(e.message), String(e));
      }
    }
    assert.deepEqual(eigreport.solve(2, [2, 0, 0, 3]).values.re, new Float64Array([2, 3]));
  });
});
