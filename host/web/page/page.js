// The page around the intro's WebAssembly build (intro.js, page_main.cpp): fetches the seven data
// files, starts the run on a click (the browser lets sound start only after a gesture), plays the
// sound through an AudioWorklet, shows each frame and each change of the text screen when the
// sound reaches its instant, takes the keys, seeks (Left, Right: 10 s back and on; Home: from the
// start), and pauses with a hidden tab.
//
// Query parameters, for tests and for watching a given run: seed=N (the time of day at start,
// hundredths of a second; default the computer's), keyAt=MS (a key press that many milliseconds
// into the run, as intro --headless --key-at), log (CRC-32s of every frame and of the sound, in
// window.qexState), fast (no sound and no pacing: the run goes as fast as it can), hold=K (the
// intro stops at retrace K, shown, until qexRelease() is called; a seek meanwhile holds at its
// target instead), embed=1 (for an iframe: the picture alone, filling the frame, started by a
// click or a tap on it).
//
// After the first visit the page runs offline: sw.js (made by the build) keeps its files.
'use strict';

(function () {
  // The script runs: the style sheet's "did not run" text is not wanted, the buttons are.
  document.getElementById('stalled')?.remove();
  document.body.classList.add('scripted');
  const params = new URLSearchParams(location.search);
  const embed = params.get('embed') === '1';
  if (embed) document.body.classList.add('embed');
  if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
  const fast = params.has('fast');
  const logging = params.has('log');
  let hold = Number(params.get('hold') || 0);
  // The build's list of the seven (QEX_DATA_FILE_NAMES), written in when the page is built.
  const DATA_FILES = '@QEX_DATA_FILE_LIST@'.split(' ');
  // The machine's output rate, the AudioContext's: the program's own, asked once it has loaded.
  let RATE = 0;
  const RETRACES_PER_SECOND = 70;
  const MODE_GRAPHICS = 0x13;
  const SEEK_RETRACES = 10 * RETRACES_PER_SECOND;

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const textElement = document.getElementById('text');
  const overlay = document.getElementById('overlay');
  const statusLine = document.getElementById('status');
  const startButton = document.getElementById('start');
  const fullscreenButton = document.getElementById('fullscreen');
  const againButton = document.getElementById('again');
  againButton.addEventListener('click', () => location.reload());

  // What the tests read.
  const state = (window.qexState = {
    phase: 'loading',      // loading, ready, running, ended, failed
    error: null,
    retraces: 0,           // frames received from the intro
    drawn: 0,              // frames drawn on the canvas
    frameLog: logging ? [] : null,  // "k crc_pixels crc_dac", as intro --frame-log writes it
    soundFrames: 0,        // frames of sound made
    soundCrc: 0,           // CRC-32 of the sound made, as 16-bit stereo little-endian
    played: 0,             // frames of sound played by the worklet
    playedCrc: 0,          // CRC-32 of the sound played (with log)
    underruns: 0,          // worklet blocks left partly silent while the intro ran
    underrunFrames: 0,
    keysTaken: [],         // the --key-at time of each key the intro took, in ms
    seeks: 0,              // seeks asked for
    // The run that answered the last seek: the retrace it is shown from, and (with log) its frame
    // log and the CRC-32 of its sound from there on.
    restart: null,         // { number, target, frameLog, soundFrames, soundCrc }
    exitCode: null,
    endedAt: null,         // the run's last instant, in seconds
    startedAt: null,       // performance.now() at the click
    firstFrameAt: null,    // performance.now() when the first retrace was shown
    firstPictureAt: null,  // performance.now() when the first mode 13h frame was drawn
    heldShown: false,      // the held retrace is on the canvas
    mode: 3,
    messages: [],          // what the program wrote on standard error
    // How far the sound heard was past each drawn frame's instant, in ms (sound and picture in
    // sync: between 0 and one display refresh).
    drawLag: { count: 0, sumMs: 0, maxMs: 0 },
    outputLatencyMs: null,
  });

  // ---- CRC-32 (the zlib polynomial) ----
  const crcTable = new Int32Array(256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let b = 0; b < 8; b++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[i] = c;
  }
  function crc32(bytes, crc = 0) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }
  const hex = (v) => v.toString(16).padStart(8, '0');

  // ---- The text screen: 80 x 25, as a terminal shows the intro's output ----
  // The VGA text colours in ANSI order (the console maps the intro's colours to these codes).
  const ANSI_COLOURS = {
    30: '#000000', 31: '#aa0000', 32: '#00aa00', 33: '#aa5500', 34: '#0000aa', 35: '#aa00aa',
    36: '#00aaaa', 37: '#aaaaaa', 90: '#555555', 91: '#ff5555', 92: '#55ff55', 93: '#ffff55',
    94: '#5555ff', 95: '#ff55ff', 96: '#55ffff', 97: '#ffffff',
  };
  const DEFAULT_COLOUR = '#aaaaaa';
  const COLUMNS = 80, ROWS = 25;
  const cells = [];
  let row = 0, column = 0, colour = DEFAULT_COLOUR, escape = null;
  function clearText() {
    cells.length = 0;
    for (let r = 0; r < ROWS; r++) cells.push(new Array(COLUMNS).fill(null));
    row = 0;
    column = 0;
  }
  clearText();
  function newLine() {
    column = 0;
    if (++row === ROWS) {
      cells.shift();
      cells.push(new Array(COLUMNS).fill(null));
      row = ROWS - 1;
    }
  }
  function writeText(bytes) {
    for (const byte of bytes) {
      const ch = String.fromCharCode(byte);
      if (escape !== null) {
        escape += ch;
        if (escape.length === 1 && ch !== '[') escape = null;
        else if (escape.length > 1 && byte >= 0x40 && byte <= 0x7e) {
          const codes = escape.slice(1, -1).split(';').map(Number);
          if (ch === 'm') {
            for (const code of codes) colour = code === 0 ? DEFAULT_COLOUR : ANSI_COLOURS[code] || colour;
          } else if (ch === 'J' && codes[0] === 2) {
            clearText();
          } else if (ch === 'H') {
            row = 0;
            column = 0;
          }
          escape = null;
        }
        continue;
      }
      if (byte === 0x1b) escape = '';
      else if (byte === 0x0a) newLine();
      else if (byte === 0x0d) column = 0;
      else {
        if (column === COLUMNS) newLine();
        cells[row][column++] = { ch, colour };
      }
    }
  }
  function renderText() {
    textElement.textContent = '';
    for (const line of cells) {
      let run = null, runColour = null;
      const flush = () => {
        if (run === null) return;
        const span = document.createElement('span');
        span.style.color = runColour;
        span.textContent = run;
        textElement.appendChild(span);
        run = null;
      };
      for (const cell of line) {
        const ch = cell ? cell.ch : ' ';
        const c = cell ? cell.colour : DEFAULT_COLOUR;
        if (run !== null && c !== runColour) flush();
        if (run === null) {
          run = '';
          runColour = c;
        }
        run += ch;
      }
      flush();
      textElement.appendChild(document.createTextNode('\n'));
    }
  }
  renderText();

  // ---- Layout: the largest whole multiple of 320 x 240 device pixels that fits (embedded: the
  // largest 4:3 that fills the frame) ----
  // The text screen at its 4:3 shape is read down to rows of about 11 CSS px; on a smaller
  // screen (a phone) the text mode takes the whole window instead, at a readable size, its long
  // lines wrapped.
  const SMALLEST_ROW_PX = 11;
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const scale = embed ? Math.min(innerWidth * ratio / 320, innerHeight * ratio / 240)
                        : Math.max(1, Math.floor(Math.min(innerWidth * ratio / 320, innerHeight * ratio / 240)));
    const width = 320 * scale / ratio, height = 240 * scale / ratio;
    const smallText = state.mode !== MODE_GRAPHICS && height / ROWS < SMALLEST_ROW_PX;
    document.body.classList.toggle('small-text', smallText);
    if (smallText) {
      screen.style.width = innerWidth + 'px';
      screen.style.height = innerHeight + 'px';
      textElement.style.fontSize = '13px';
      textElement.style.lineHeight = '1.35';
      textElement.style.transform = 'none';
      return;
    }
    screen.style.width = width + 'px';
    screen.style.height = height + 'px';
    // 25 rows of text fill the height, 80 columns the width.
    textElement.style.fontSize = (height / ROWS * 0.8) + 'px';
    textElement.style.lineHeight = (height / ROWS) + 'px';
    textElement.style.transform = 'none';
    const natural = textElement.scrollWidth || 1;
    textElement.style.transform = `scaleX(${width / natural})`;
  }
  addEventListener('resize', layout);
  layout();

  // ---- Full screen ----
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  fullscreenButton.addEventListener('click', () => {
    toggleFullscreen();
    fullscreenButton.blur();
  });
  document.addEventListener('fullscreenchange', layout);

  // ---- The picture ----
  const context2d = canvas.getContext('2d');
  const image = context2d.createImageData(320, 200);
  const imageWords = new Uint32Array(image.data.buffer);
  const lut = new Uint32Array(256);
  function drawFrame(frame) {
    for (let i = 0; i < 256; i++) {
      const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
      const r = widen(frame.dac[i * 3]), g = widen(frame.dac[i * 3 + 1]), b = widen(frame.dac[i * 3 + 2]);
      lut[i] = (0xff000000 | (b << 16) | (g << 8) | r) >>> 0;
    }
    const pixels = frame.pixels;
    for (let i = 0; i < 64000; i++) imageWords[i] = lut[pixels[i]];
    context2d.putImageData(image, 0, 0);
    state.drawn++;
    drawnK = frame.k;
    if (state.firstPictureAt === null && state.mode === MODE_GRAPHICS) state.firstPictureAt = performance.now();
    if (hold > 0 && frame.k === hold) state.heldShown = true;
  }
  function showMode(mode) {
    state.mode = mode;
    canvas.hidden = mode !== MODE_GRAPHICS;
    textElement.hidden = mode === MODE_GRAPHICS;
    layout();
  }

  // ---- The sound and its clock ----
  let audio = null, worklet = null;
  let report = { played: 0, contextFrame: 0 };
  let soundStarted = false;
  // The sound's stream: the run's from its start, or after a seek from the target's instant.
  let streamStartSeconds = 0, streamFrames = 0, stream = 0;
  function soundSeconds() {
    if (fast) return Infinity;
    if (!audio || !soundStarted) return streamStartSeconds;
    const since = Math.min(Math.max(audio.currentTime * RATE - report.contextFrame, 0), 1024);
    return streamStartSeconds + (report.played + since) / RATE;
  }
  // The instant being heard: what the picture shows.
  function heardSeconds() {
    // Once the last of the sound has played, everything the run made is due.
    if (fast || (ended && report.played >= streamFrames)) return Infinity;
    return Math.max(streamStartSeconds,
                    soundSeconds() - (audio ? audio.outputLatency || audio.baseLatency || 0 : 0));
  }

  // ---- Events from the intro, shown when the sound reaches their instant ----
  const events = [];  // { at, frame } or { at, apply }, in the order the intro made them
  let keysPending = 0;
  let ended = false;
  let drawnK = 0;       // the retrace on the canvas
  // The seek asked for last, and the run that answered one last: until they are the same, what
  // the intro hands over belongs to a run that is being left, and is dropped.
  let seekNumber = 0, seekTarget = 0, answered = 0;
  const current = () => answered === seekNumber;
  function pump() {
    const now = heardSeconds();
    let newest = null;
    while (events.length > 0 && events[0].at <= now) {
      const e = events.shift();
      if (state.firstFrameAt === null && e.frame) state.firstFrameAt = performance.now();
      if (e.frame) {
        newest = e.frame;
      } else {
        if (newest && state.mode === MODE_GRAPHICS) drawFrame(newest);
        newest = null;
        e.apply();
      }
    }
    if (newest) {
      drawFrame(newest);
      if (Number.isFinite(now)) {
        const lagMs = (now - newest.k / RETRACES_PER_SECOND) * 1000;
        state.drawLag.count++;
        state.drawLag.sumMs += lagMs;
        state.drawLag.maxMs = Math.max(state.drawLag.maxMs, lagMs);
      }
    }
    if (textDirty) {
      renderText();
      textDirty = false;
    }
    if (!ended || events.length > 0) requestAnimationFrame(pump);
  }
  let textDirty = false;

  window.Module = {
    noInitialRun: true,
    print: (line) => console.log(line),
    printErr: (line) => {
      console.error(line);
      state.messages.push(line);
    },
    qexPage: {
      soundSeconds,
      holdRetrace: () => hold,
      seekNumber: () => seekNumber,
      seekTarget: () => seekTarget,
      restarted: (number, at, mode) => {
        answered = number;
        if (!current()) return;
        streamStartSeconds = at;
        streamFrames = 0;
        if (logging) state.restart = { number, target: Math.round(at * RETRACES_PER_SECOND), frameLog: [], soundFrames: 0, soundCrc: 0 };
        events.push({ at, apply: () => showMode(mode) });
      },
      takeKeys: () => {
        const n = keysPending;
        keysPending = 0;
        return n;
      },
      keyTaken: (ms) => state.keysTaken.push(ms),
      frame: (k, pixels, dac) => {
        if (!current()) return;
        const frame = { k, pixels: pixels.slice(), dac: dac.slice() };
        state.retraces = k;
        if (logging) {
          const line = `${k} ${hex(crc32(frame.pixels))} ${hex(crc32(frame.dac))}`;
          state.frameLog.push(line);
          if (state.restart) state.restart.frameLog.push(line);
        }
        events.push({ at: k / RETRACES_PER_SECOND, frame });
      },
      sound: (samples) => {
        if (!current()) return;
        const frames = samples.length / 2;
        if (logging) {
          const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
          state.soundCrc = crc32(bytes, state.soundCrc);
          if (state.restart) {
            state.restart.soundCrc = crc32(bytes, state.restart.soundCrc);
            state.restart.soundFrames += frames;
          }
        }
        state.soundFrames += frames;
        streamFrames += frames;
        if (!worklet) return;
        const left = new Float32Array(frames), right = new Float32Array(frames);
        for (let i = 0; i < frames; i++) {
          left[i] = samples[2 * i] / 32768;
          right[i] = samples[2 * i + 1] / 32768;
        }
        worklet.port.postMessage({ left, right }, [left.buffer, right.buffer]);
      },
      text: (at, bytes) => {
        if (!current()) return;
        const copy = bytes.slice();
        events.push({ at, apply: () => { writeText(copy); textDirty = true; } });
      },
      mode: (at, mode) => { if (current()) events.push({ at, apply: () => showMode(mode) }); },
      ended: (at, code) => {
        ended = true;
        state.exitCode = code;
        state.endedAt = at;
        // Options the program refused (a bad seed=, keyAt=): nothing ran, the page says why.
        if (code === 2 && state.retraces === 0) {
          fail(`The intro cannot start: ${state.messages.join(' ') || 'it refused its options'}`);
          return;
        }
        events.push({ at, apply: () => {
          state.phase = 'ended';
          againButton.hidden = false;
        } });
        if (worklet) worklet.port.postMessage({ end: true });
      },
    },
  };

  // ---- Seeking ----
  // The run starts over from instant 0 with its seed and the keys taken so far, at full speed up
  // to the target, and goes on from there: the frame and sound of the run played straight through.
  // What the page still holds of the run before is dropped, its sound faded out; quick presses
  // add up, each from the target of the one before.
  function seek(action) {
    const from = current() ? drawnK : seekTarget;
    const target = action === 'start' ? 0 : action === 'back' ? Math.max(0, from - SEEK_RETRACES) : from + SEEK_RETRACES;
    seekNumber++;
    seekTarget = target;
    state.seeks = seekNumber;
    events.length = 0;
    if (hold > 0) hold = Math.max(target, 1);  // held: the run holds at the target instead
    state.heldShown = false;
    if (worklet) worklet.port.postMessage({ restart: ++stream });
    report = { played: 0, contextFrame: 0 };
    soundStarted = false;
    streamStartSeconds = target / RETRACES_PER_SECOND;
    streamFrames = 0;
  }
  const SEEK_KEYS = { ArrowLeft: 'back', ArrowRight: 'on', Home: 'start' };

  // ---- Keys ----
  // Left, Right and Home are the page's (seeking). Shift, Control, Alt, the system keys and the
  // lock keys put no keystroke into the PC's keyboard buffer; every other key does, held keys
  // repeating as the BIOS repeats them.
  const NO_KEYSTROKE = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock',
                                'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super']);
  document.addEventListener('keydown', (e) => {
    const isFullscreenKey = (e.key === 'Enter' && e.altKey) ||
      ((e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.metaKey && !e.altKey);
    if (isFullscreenKey) {
      if (!e.repeat) toggleFullscreen();
      e.preventDefault();
      return;
    }
    if (state.phase !== 'running' || NO_KEYSTROKE.has(e.key)) return;
    if (SEEK_KEYS[e.key] && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
      if (!ended) seek(SEEK_KEYS[e.key]);  // once the intro has ended, there is no run to seek in
      e.preventDefault();
      return;
    }
    keysPending++;
    // The browser keeps its shortcuts (with Ctrl, Alt or the system key, and the function keys);
    // other keys (space, arrows, Tab) only go to the intro, not scroll or move the focus.
    if (!e.ctrlKey && !e.altKey && !e.metaKey && !/^F\d+$/.test(e.key)) e.preventDefault();
  });

  // Without a keyboard (a phone, a tablet), a tap on the picture is the key press.
  screen.addEventListener('pointerdown', (e) => {
    if (state.phase !== 'running' || e.pointerType === 'mouse') return;
    keysPending++;
  });

  // ---- A hidden tab pauses the sound, and with it the intro, which follows the sound ----
  document.addEventListener('visibilitychange', () => {
    if (!audio || state.phase !== 'running') return;
    if (document.hidden) audio.suspend();
    else audio.resume();
  });

  function fail(message) {
    state.phase = 'failed';
    state.error = message;
    statusLine.textContent = message;
    statusLine.classList.add('error');
    startButton.disabled = true;
    overlay.hidden = false;
  }

  // ---- Loading: the program and the seven data files ----
  const dataBytes = {};
  const fetches = DATA_FILES.map((name) =>
    fetch('data/' + name).then(
      (response) => {
        if (!response.ok) throw new Error(`data/${name} could not be fetched (HTTP ${response.status} ${response.statusText})`);
        return response.arrayBuffer().then((b) => { dataBytes[name] = new Uint8Array(b); });
      },
      (error) => { throw new Error(`data/${name} could not be fetched (${error.message})`); }));
  const program = new Promise((resolve, reject) => {
    window.Module.onRuntimeInitialized = resolve;
    window.Module.onAbort = (what) => reject(new Error(`the program could not start (${what})`));
    // The program fetched here, so that a failure is reported (and needs no particular MIME type).
    window.Module.instantiateWasm = (imports, receive) => {
      fetch('intro.wasm').then(
        (response) => {
          if (!response.ok) throw new Error(`intro.wasm could not be fetched (HTTP ${response.status} ${response.statusText})`);
          return response.arrayBuffer();
        },
        (error) => { throw new Error(`intro.wasm could not be fetched (${error.message})`); })
        .then((bytes) => WebAssembly.instantiate(bytes, imports))
        .then((result) => receive(result.instance, result.module), reject);
      return {};
    };
    const script = document.createElement('script');
    script.src = 'intro.js';
    script.onerror = () => reject(new Error('intro.js could not be loaded'));
    document.body.appendChild(script);
  });
  Promise.allSettled([...fetches, program]).then((results) => {
    const problems = results.filter((r) => r.status === 'rejected').map((r) => r.reason.message);
    if (problems.length > 0) {
      // Opened from a file, the browser fetches nothing at all: the folder must be served.
      if (location.protocol === 'file:')
        fail('The intro cannot start: a page opened from a file may fetch nothing, neither intro.wasm ' +
             'nor the data files. Serve its folder (python3 -m http.server) and open it from there.');
      else
        fail(`The intro cannot start: ${problems.join('; ')}. It needs intro.js, intro.wasm and ` +
             'its seven data files in data/ beside this page.');
      return;
    }
    RATE = window.Module._PageOutputRateHz();
    state.phase = 'ready';
    statusLine.textContent = 'QEX intro, Frostmoot 1994';
    startButton.disabled = false;
    startButton.focus();
  });

  async function start() {
    startButton.disabled = true;
    state.startedAt = performance.now();
    try {
      if (!fast) {
        audio = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
        await audio.audioWorklet.addModule('audio-worklet.js');
        worklet = new AudioWorkletNode(audio, 'qex-sound', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { log: logging },
        });
        worklet.port.onmessage = (e) => {
          if (e.data.stream !== stream) return;  // a report on the sound before a seek
          report = e.data;
          if (report.played > 0) soundStarted = true;
          state.played = report.played;
          state.playedCrc = report.crc;
          state.underruns = report.underruns;
          state.underrunFrames = report.underrunFrames;
        };
        worklet.connect(audio.destination);
        await audio.resume();
        state.outputLatencyMs = 1000 * (audio.outputLatency || audio.baseLatency || 0);
      }
    } catch (error) {
      fail(`The sound cannot start: ${error.message}`);
      return;
    }
    const FS = window.Module.FS;
    FS.mkdir('/data');
    for (const name of DATA_FILES) FS.writeFile('/data/' + name, dataBytes[name]);
    const args = ['--data', '/data'];
    if (params.has('seed')) args.push('--seed', params.get('seed'));
    if (params.has('keyAt')) args.push('--key-at', params.get('keyAt'));
    overlay.hidden = true;
    state.phase = 'running';
    requestAnimationFrame(pump);
    window.Module.callMain(args);
  }
  startButton.addEventListener('click', start);
  // Embedded, the whole picture is the start button, and once the run has ended, the way to
  // watch it again.
  if (embed) {
    overlay.addEventListener('click', () => {
      if (state.phase === 'ready' && !startButton.disabled) start();
    });
    screen.addEventListener('click', () => {
      if (state.phase === 'ended') location.reload();
    });
  }

  window.qexRelease = () => { hold = 0; };
})();
