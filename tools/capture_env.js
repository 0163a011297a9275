// The capture tool for node reads DEMOS_KERNELS from node's environment,
// as the native one reads it from its own.
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (typeof process === 'object' && process.env && process.env.DEMOS_KERNELS !== undefined) {
    ENV['DEMOS_KERNELS'] = process.env.DEMOS_KERNELS;
  }
});

// Writes to a pipe, a FIFO or a terminal (--dump /dev/stdout): the file
// system writes at the stream's position, which such files refuse
// ("Invalid seek"); for them the position is left out, as a native write()
// does. Regular files keep theirs.
if (typeof require === 'function') {
  (function () {
    var nodeFs = require('fs');
    var writeAt = nodeFs.writeSync;
    var seekable = new Map();
    nodeFs.writeSync = function (fd, buffer, offset, length, position) {
      if (typeof position === 'number') {
        var regular = seekable.get(fd);
        if (regular === undefined) {
          try { regular = nodeFs.fstatSync(fd).isFile(); } catch (err) { regular = true; }
          seekable.set(fd, regular);
        }
        if (!regular) position = null;
      }
      return writeAt.call(nodeFs, fd, buffer, offset, length, position);
    };
    var close = nodeFs.closeSync;
    nodeFs.closeSync = function (fd) {
      seekable.delete(fd);
      return close.call(nodeFs, fd);
    };
  })();
}
