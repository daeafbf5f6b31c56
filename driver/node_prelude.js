// Runs before the WebAssembly program under node (emcc --pre-js): a run
// of the program is one short call, and V8 would otherwise compile its
// busiest functions a second time, optimised, on other threads, which
// costs several times the processor time of the whole run and is never
// used. Only the first, quick compilation (Liftoff) then. Node 16 to 22
// know both flags; another version keeps its own settings, since V8 would
// name an unknown flag on standard error.
(function () {
  var major = Number(process.versions.node.split('.')[0]);
  if (major >= 16 && major <= 22) {
    var v8 = require('v8');
    v8.setFlagsFromString('--no-wasm-tier-up');
    v8.setFlagsFromString('--no-wasm-dynamic-tiering');
  }
})();
