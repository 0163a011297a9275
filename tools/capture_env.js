// The capture tool for node reads DEMOS_KERNELS from node's environment,
// as the native one reads it from its own.
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (typeof process === 'object' && process.env && process.env.DEMOS_KERNELS !== undefined) {
    ENV['DEMOS_KERNELS'] = process.env.DEMOS_KERNELS;
  }
});
