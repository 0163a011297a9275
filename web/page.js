// The page around the two demos: ?demo=torvane or ?demo=vesk runs one
// (&speed=max or &speed=N as on the command line), without a parameter
// the page offers the choice. The program's picture is drawn once per
// animation frame into the canvas at its size in device pixels; keys go
// to the program's queue.
'use strict';

(function () {
  var demos = { torvane: 'createTorvane', vesk: 'createVesk' };
  var params = new URLSearchParams(location.search);
  var demo = params.get('demo');
  var canvas = document.getElementById('screen');
  var message = document.getElementById('message');
  var closing = document.getElementById('closing');
  var stats = {
    demo: demo,
    loadStart: performance.now(),
    runtimeReadyAt: 0,
    firstFrameAt: 0,
    firstPresentAt: 0,
    lastFrameAt: 0,
    frames: 0,
    presents: 0,
    screenshots: 0,
    title: '',
    finished: false,
    exitCode: null,
    errors: [],
    mode: function () { return module ? module._webVideoMode() : 0; },
    screenText: function () { return module ? module.UTF8ToString(module._webScreenText()) : ''; },
  };
  window.demoStats = stats;
  var module = null;

  function showMessage(text) {
    message.textContent = text;
    message.hidden = false;
  }

  if (!demo) return;
  if (!Object.prototype.hasOwnProperty.call(demos, demo)) {
    showMessage('There is no demo called "' + demo + '"; choose one of the two.');
    return;
  }
  if (typeof WebAssembly !== 'object') {
    showMessage('This browser cannot run WebAssembly.');
    return;
  }

  document.getElementById('choice').hidden = true;
  document.getElementById('bar').hidden = false;
  document.getElementById('name').textContent = demo;
  document.title = demo;
  canvas.hidden = false;
  canvas.focus();

  var queue = [];
  var args = [];
  var speed = params.get('speed');
  if (speed !== null) args.push('--speed', speed);
  var errorLines = [];

  // ---- the canvas at its exact size in device pixels
  var deviceSize = null;
  function backingSize() {
    if (deviceSize) return deviceSize;
    var ratio = window.devicePixelRatio || 1;
    var box = canvas.getBoundingClientRect();
    return [Math.max(1, Math.round(box.width * ratio)), Math.max(1, Math.round(box.height * ratio))];
  }
  if (typeof ResizeObserver !== 'undefined') {
    try {
      new ResizeObserver(function (entries) {
        // the exact device pixels where the browser tells them (and they
        // agree with the CSS size times the ratio, which emulated ratios
        // do not always)
        var e = entries[entries.length - 1];
        var ratio = window.devicePixelRatio || 1;
        var w = e.contentRect.width * ratio, h = e.contentRect.height * ratio;
        var s = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
        if (s && Math.abs(s.inlineSize - w) <= 1 && Math.abs(s.blockSize - h) <= 1) {
          deviceSize = [Math.max(1, s.inlineSize), Math.max(1, s.blockSize)];
        } else {
          deviceSize = null;
        }
      }).observe(canvas, { box: 'device-pixel-content-box' });
    } catch (err) {
      deviceSize = null;
    }
  }

  function animationFrame() {
    var size = backingSize();
    if (canvas.width !== size[0] || canvas.height !== size[1]) {
      canvas.width = size[0];
      canvas.height = size[1];
    }
    if (module) module._webPresent(canvas.width, canvas.height);
    requestAnimationFrame(animationFrame);
  }

  // ---- keys
  var altLeft = false, altRight = false;
  function modifierBits(e) {
    var altGraph = e.getModifierState && e.getModifierState('AltGraph');
    var bits = 0;
    if (e.shiftKey) bits |= 1;
    if (e.ctrlKey) bits |= 2;
    var right = altGraph || (e.altKey && altRight && !altLeft);
    if (e.altKey && !right) bits |= 4;
    if (right) bits |= 8;
    if (e.getModifierState && e.getModifierState('NumLock')) bits |= 16;
    return bits;
  }
  function characterOf(key) {
    var chars = Array.from(key);
    return chars.length === 1 ? chars[0].codePointAt(0) : 0;
  }
  // keys the browser keeps: its own shortcuts with Ctrl or Meta, except
  // the platform's screenshot and speed keys
  function browserKeeps(e) {
    if (e.metaKey) return true;
    if (e.ctrlKey && e.code !== 'F5' && e.code !== 'F11' && e.code !== 'F12') return true;
    return false;
  }
  function onKey(e, down) {
    if (e.code === 'AltLeft') altLeft = down;
    if (e.code === 'AltRight') altRight = down;
    if (!down || stats.finished) return;
    var t = e.target;
    if (t && (t.tagName === 'BUTTON' || t.tagName === 'A')) return;
    if (!browserKeeps(e)) e.preventDefault();
    if (/^(Shift|Control|Alt|Meta|OS|CapsLock|NumLock|ScrollLock)/.test(e.code)) return;
    queue.push({ code: e.code, character: characterOf(e.key), mods: modifierBits(e), repeat: e.repeat });
    if (config && config.demoKeyWaiter) config.demoKeyWaiter();
  }
  window.addEventListener('keydown', function (e) { onKey(e, true); });
  window.addEventListener('keyup', function (e) { onKey(e, false); });
  window.addEventListener('blur', function () { altLeft = altRight = false; });
  canvas.addEventListener('mousedown', function () { canvas.focus(); });

  // ---- full screen
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (canvas.requestFullscreen) {
      canvas.requestFullscreen().catch(function () {});
    }
    canvas.focus();
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // ---- Ctrl+F5: the canvas as you see it, as a PNG download
  var shots = 0;
  function screenshot(name) {
    if (!canvas.toBlob) return;
    canvas.toBlob(function (blob) {
      if (!blob) return;
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name + '-' + String(++shots).padStart(4, '0') + '.png';
      stats.screenshots = shots;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
    }, 'image/png');
  }

  // ---- the program
  function finished(text, code) {
    stats.finished = true;
    stats.exitCode = code;
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    var shown = text;
    if (code !== 0 && errorLines.length) shown = errorLines.join('\n') + (text ? '\n\n' + text : '');
    closing.textContent = shown;
    closing.hidden = shown.length === 0;
    document.getElementById('status').textContent = code === 0 ? 'ended' : 'ended (exit code ' + code + ')';
  }

  var script = document.createElement('script');
  script.src = demo + '.js';
  script.onerror = function () { showMessage('Could not load ' + demo + '.js.'); };
  var config = null;
  script.onload = function () {
    config = {
      canvas: canvas,
      arguments: args,
      demoKeys: queue,
      demoKeyWaiter: null,
      demoStats: stats,
      print: function (line) { console.log(line); },
      printErr: function (line) {
        errorLines.push(line);
        console.warn(line);
      },
      onDemoTitle: function (title) {
        stats.title = title;
        document.title = title;
        document.getElementById('status').textContent = title.indexOf(' - ') >= 0 ? title.slice(title.indexOf(' - ') + 3) : '';
      },
      onDemoFullscreen: toggleFullscreen,
      onDemoScreenshot: screenshot,
      onDemoFinished: finished,
      onRuntimeInitialized: function () {
        stats.runtimeReadyAt = performance.now();
        module = config;
      },
      onAbort: function (what) {
        stats.errors.push(String(what));
        showMessage('The program stopped: ' + what);
      },
    };
    window[demos[demo]](config).catch(function (err) {
      showMessage('The program could not start: ' + err);
    });
  };
  document.body.appendChild(script);
  requestAnimationFrame(animationFrame);
})();
