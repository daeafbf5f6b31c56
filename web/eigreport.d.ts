// Types of the eigreport ES module (eigreport.mjs).

/** The version of eigreport the module was built from, such as "1.0.0". */
export declare const version: string;

export interface ReportOptions {
  /** "report" (the default): the fixed-column report; "json": --format=json. */
  format?: "report" | "json";
}

/** What the program wrote, and its exit status. */
export interface ReportResult {
  /** Standard output: the report, the JSON document or an input message. */
  stdout: string;
  /** Standard error: the diagnostic of a malformed value, or "". */
  stderr: string;
  /** 0 solved, 1 an input message, 2 a malformed value, 4 the solve failed. */
  status: number;
}

/**
 * Runs the eigreport program on `input` as its standard input: a string
 * (read as its UTF-8 bytes) or the bytes themselves. Returns the same bytes
 * as the program, as ASCII text, and its exit status.
 * @throws {TypeError} when input is of none of these types.
 * @throws {RangeError} for an unknown format, or an input too large for the
 *   module's memory.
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
   * that balancing isolated, and every vector component is NaN.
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
 *   than n*n, an unknown vectors option, or too little memory.
 * @throws {TypeError} when matrix is not array-like or holds a non-number.
 */
export declare function solve(
  n: number,
  matrix: ArrayLike<number>,
  options?: SolveOptions,
): Eigensystem;
