// Types of the eigreport ES module (eigreport.mjs).

/** The version of eigreport the module was built from, such as "1.0.0". */
export declare const version: string;

/**
 * How the matrix is balanced before it is solved, as the program's
 * --balance option says: "both" permutes to isolate eigenvalues and scales
 * the rest, "permute" and "scale" do one of them, "none" solves the matrix
 * as it is. A choice is taken as given, with no check. Without the option
 * (undefined or null): "both", and a matrix whose balancing factors span
 * more than 2^40 and whose eigenvectors then fail a residual check is solved
 * again with "permute".
 */
export type Balance = "both" | "permute" | "scale" | "none";

export interface ReportOptions {
  /** "report" (the default): the fixed-column report; "json": --format=json. */
  format?: "report" | "json";
  /** --balance=NAME; without it, the program's default. */
  balance?: Balance;
}

/** What the program wrote, and its exit status. */
export interface ReportResult {
  /** Standard output: the report, the JSON document or an input message. */
  stdout: string;
  /** Standard error: the diagnostic of a malformed value, or "". */
  stderr: string;
  /**
   * 0 solved, 1 an input message, 2 a malformed value, 4 the solve failed
   * (the report is written all the same, but its V, N and W lines are not
   * eigenvectors).
   */
  status: number;
}

/**
 * Runs the eigreport program on `input` as its standard input: a string
 * (read as its UTF-8 bytes) or the bytes themselves. Returns the same bytes
 * as the program, as ASCII text, and its exit status.
 * @throws {TypeError} when input is of none of these types; when options is
 *   neither an object nor undefined or null (a string such as "json" in its
 *   place); when an option is neither a string nor undefined or null (a
 *   number, a BigInt, a Symbol...). The message names the option, its
 *   choices and the value.
 * @throws {RangeError} for an unknown format or balance name, or an input
 *   too large for the module's memory.
 */
export declare function report(
  input: string | ArrayBuffer | ArrayBufferView,
  options?: ReportOptions,
): ReportResult;

/**
 * Which eigenvectors solve() computes: "none" (eigenvalues only, the same
 * bits), "as_computed" (not normalised; the default) or "unit_length" (each
 * divided by its Euclidean length, the bits of the report's N lines).
 */
export type Eigenvectors = "none" | "as_computed" | "unit_length";

export interface SolveOptions {
  vectors?: Eigenvectors;
  /** As report()'s; without it, the default balancing with its check. */
  balance?: Balance;
}

/** Complex numbers as two arrays of the same length. */
export interface ComplexArray {
  re: Float64Array;
  im: Float64Array;
}

export interface Eigensystem {
  /** The order of the matrix. */
  n: number;
  /**
   * 0 on success; j (1..n) when the iteration spent its step budget seeking
   * the eigenvalue at position j counted from 1. Then only the values at
   * indices j..n-1 (from 0) are eigenvalues, the others are NaN or a value
   * that balancing isolated, and every vector component is NaN: there are
   * no eigenvectors.
   */
  status: number;
  /**
   * The n eigenvalues, unsorted: a complex-conjugate pair at adjacent
   * indices, the positive imaginary part first; a real one has im +0.
   */
  values: ComplexArray;
  /**
   * The eigenvectors, n*n components: eigenvector k (of value k) at indices
   * k*n to k*n+n-1. null with vectors: "none".
   */
  vectors: ComplexArray | null;
}

/**
 * Eigenvalues and eigenvectors of the real n x n matrix given row after row
 * (element (i, j) at index i*n + j), with the bits of the C++ eigen::solve.
 * @throws {RangeError} for a NaN or an infinity, naming its row and column
 *   (from 0); for an n that is not an integer of at least 0, a length other
 *   than n*n, an unknown vectors or balance name, or too little memory.
 * @throws {TypeError} when matrix is not array-like or holds a non-number;
 *   when options or an option is of the wrong type, as for report().
 */
export declare function solve(
  n: number,
  matrix: ArrayLike<number>,
  options?: SolveOptions,
): Eigensystem;
