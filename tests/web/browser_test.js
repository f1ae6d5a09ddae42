// The page in headless Chromium against native `intro --headless`:
//   - frames and sound: a run's frame CRCs and its sound, as the page received them, equal the
//     native run's for the same seed and key time;
//   - held retrace and a real key: the canvas, held at a retrace of the credits, equals the
//     native --dump-frames PNG pixel for pixel; a real key press then ends the credits exactly as
//     --key-at at the instant the page reports;
//   - seeking: held at a retrace, Right three times and Left once give the native run's frame
//     20 s on, and from there its frames and sound to the end;
//   - real time: a run with sound keeps 70 retraces and 44,100 samples a second with no underrun,
//     and the sound the AudioWorklet played is the native WAV file's;
//   - a hidden tab: the sound and the intro stand still, and go on once the tab is back;
//   - a missing data file: the page says which file could not be fetched and does not start;
//     opened from a file, it says that it must be served;
//   - the release offline: qexintro-web-<version>.zip unpacked two folders deep on a host of its
//     own, visited once, then the host gone and the network cut: reloaded, it runs the native
//     run's frames and sound;
//   - embedded in an iframe: the picture alone fills the frame, a click on it starts the intro,
//     and a key reaches the intro inside the frame;
//   - a phone, and no script: the hint speaks of taps, the buttons are plain to see, the closing
//     note is readable; with JavaScript off, or the page's script missing, the page says why
//     instead of showing a dead button.
//
//   node browser_test.js NATIVE_INTRO DATA_DIR PAGE_DIR OUTPUT_DIR [CASE...]
// (The release: QEX_WEB_RELEASE, or the qexintro-web-*.zip beside PAGE_DIR.)
'use strict';
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { Browser, serve } = require('./browser.js');
const { readIndexedPng } = require('./png_read.js');

const [nativeIntro, dataDir, pageDir, outputDir, ...only] = process.argv.slice(2).map((p, i) => (i < 4 ? path.resolve(p) : p));
if (!outputDir) {
  console.error('usage: browser_test.js NATIVE_INTRO DATA_DIR PAGE_DIR OUTPUT_DIR [CASE...]');
  process.exit(2);
}
fs.rmSync(outputDir, { recursive: true, force: true });
fs.mkdirSync(outputDir, { recursive: true });

const crcTable = new Int32Array(256);
for (let i = 0; i < 256; i++) {
  let c = i;
  for (let b = 0; b < 8; b++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  crcTable[i] = c;
}
function crc32(bytes) {
  let c = ~0;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// The native headless run of `args`: exit code, frame log lines, and the sound's frame count
// and CRC-32 (the WAV file's data).
let nativeRuns = 0;
function native(args) {
  const dir = path.join(outputDir, `native-${++nativeRuns}`);
  fs.mkdirSync(dir);
  const result = spawnSync(nativeIntro, ['--headless', '--data', dataDir, '--frame-log', 'frames.log',
                                         '--wav', 'run.wav', ...args], { cwd: dir, encoding: 'utf8' });
  assert.ifError(result.error);
  const wav = fs.readFileSync(path.join(dir, 'run.wav')).subarray(44);
  return { dir, exitCode: result.status, stdout: result.stdout, wav,
           frameLog: fs.readFileSync(path.join(dir, 'frames.log'), 'utf8').trimEnd().split('\n'),
           soundFrames: wav.length / 4, soundCrc: crc32(wav) };
}

// The page's run: its state once it ended.
async function finished(page, timeoutMs) {
  await page.waitFor("qexState.phase === 'ended' || qexState.phase === 'failed'", timeoutMs, 'the end of the run');
  return page.evaluate('qexState');
}

function assertSameRun(state, run) {
  assert.strictEqual(state.phase, 'ended', `the page's run failed: ${state.error}`);
  assert.strictEqual(state.exitCode, run.exitCode, 'exit code');
  assert.strictEqual(state.frameLog.length, run.frameLog.length, 'number of retraces');
  const first = state.frameLog.findIndex((line, i) => line !== run.frameLog[i]);
  assert.strictEqual(first, -1, `frame log differs from line ${first + 1}: page "${state.frameLog[first]}", native "${run.frameLog[first]}"`);
  assert.strictEqual(state.soundFrames, run.soundFrames, 'frames of sound');
  assert.strictEqual(state.soundCrc, run.soundCrc, "the sound's CRC-32");
}

async function openPage(browser, server, query) {
  const page = await browser.newPage(server.url + 'index.html?' + query);
  await page.waitFor("window.qexState && qexState.phase !== 'loading'", 20000, 'the page to load');
  return page;
}

const HELD_RETRACE = 2600;  // 37 s in: the credits, which wait for a key

// The canvas is the native --dump-frames PNG of retrace k, pixel for pixel.
async function assertCanvasIsRetrace(page, k, args) {
  const canvas = await page.evaluate(`(() => {
    const c = document.getElementById('picture');
    const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < rgba.length; i++) s += String.fromCharCode(rgba[i]);
    return { width: c.width, height: c.height, hidden: c.hidden, rgba: btoa(s) };
  })()`);
  assert.strictEqual(canvas.hidden, false, 'the canvas shows mode 13h');
  const dumpDir = path.join(outputDir, `dump-${k}`);
  const dump = spawnSync(nativeIntro, ['--headless', '--data', dataDir, ...args, '--dump-frames', String(k),
                                       '--dump-dir', dumpDir]);
  assert.strictEqual(dump.status, 0);
  const png = readIndexedPng(path.join(dumpDir, `frame-${String(k).padStart(6, '0')}.png`));
  assert.deepStrictEqual([canvas.width, canvas.height], [png.width, png.height], 'picture size');
  const rgba = Buffer.from(canvas.rgba, 'base64');
  let differing = 0, firstDifference = -1;
  for (let i = 0; i < png.pixels.length; i++) {
    const p = png.pixels[i] * 3;
    const same = rgba[4 * i] === png.palette[p] && rgba[4 * i + 1] === png.palette[p + 1] &&
                 rgba[4 * i + 2] === png.palette[p + 2] && rgba[4 * i + 3] === 255;
    if (!same && differing++ === 0) firstDifference = i;
  }
  assert.strictEqual(differing, 0, `retrace ${k}: ${differing} pixels differ, the first at (${firstDifference % 320}, ${Math.floor(firstDifference / 320)})`);
}

function releaseZip() {
  if (process.env.QEX_WEB_RELEASE) return process.env.QEX_WEB_RELEASE;
  const dir = path.dirname(pageDir);
  const found = fs.readdirSync(dir).filter((n) => /^qexintro-web-.*\.zip$/.test(n));
  assert.strictEqual(found.length, 1, `one qexintro-web-*.zip in ${dir}`);
  return path.join(dir, found[0]);
}

// Whether the element can be seen: laid out, not clipped away nor covered (the point at its
// centre is on it), and not transparent.
const SHOWN = `((d, id) => { const e = d.getElementById(id) || d.querySelector(id);
  if (!e || e.getClientRects().length === 0) return false;
  const r = e.getClientRects()[0], at = d.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!at && (at === e || e.contains(at)) && Number(d.defaultView.getComputedStyle(e).opacity) > 0; })`;

// Navigates the tab to `url` and waits until the new page is past loading.
async function reopen(page, url) {
  await page.evaluate('window.qexLeft = true');
  await page.send('Page.navigate', { url });
  await page.waitFor("!window.qexLeft && window.qexState && qexState.phase !== 'loading'", 20000, `${url} to load`);
}

const cases = {
  async 'frames and sound'(browser, server) {
    const page = await openPage(browser, server, 'fast&log&seed=1234&keyAt=36000');
    await page.click('#start');
    assertSameRun(await finished(page, 120000), native(['--seed', '1234', '--key-at', '36000']));
    assert.deepStrictEqual(page.consoleErrors, []);
    await page.close();
  },

  async 'held retrace and a real key'(browser, server) {
    const page = await openPage(browser, server, `fast&log&seed=42&hold=${HELD_RETRACE}`);
    await page.click('#start');
    await page.waitFor('qexState.heldShown', 120000, `retrace ${HELD_RETRACE} on the canvas`);
    await new Promise((r) => setTimeout(r, 300));  // the frame stays: no later one comes
    assert.strictEqual(await page.evaluate('qexState.retraces'), HELD_RETRACE, 'the intro stopped at the held retrace');
    await page.screenshot(path.join(outputDir, 'credits.png'));
    await assertCanvasIsRetrace(page, HELD_RETRACE, ['--seed', '42']);

    await page.pressKey();
    await page.evaluate('qexRelease()');
    const state = await finished(page, 120000);
    assert.strictEqual(state.keysTaken.length, 1, 'the page took one key');
    const run = native(['--seed', '42', '--key-at', String(state.keysTaken[0])]);
    assertSameRun(state, run);
    assert.ok(run.frameLog.length < HELD_RETRACE + 10 * 70, 'the key ended the credits');
    await page.close();
  },

  async 'seeking'(browser, server) {
    // Held at retrace 500: Right three times and Left once replay the run to retrace 1900 and hold
    // there. Released, the run goes on from there: the native run's frames and sound.
    const script = ['--seed', '42', '--key-at', '60000'];
    const page = await openPage(browser, server, 'fast&log&seed=42&keyAt=60000&hold=500');
    await page.click('#start');
    await page.waitFor('qexState.heldShown', 60000, 'retrace 500 on the canvas');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowLeft']) await page.pressSpecialKey(key);
    await page.waitFor('qexState.heldShown && qexState.restart && qexState.restart.number === 4', 60000,
                       'the run held at retrace 1900');
    assert.strictEqual(await page.evaluate('qexState.restart.target'), 1900, 'the target of the seeks');
    await assertCanvasIsRetrace(page, 1900, script);
    await page.evaluate('qexRelease()');
    const state = await finished(page, 120000);
    const run = native(script);
    assert.strictEqual(state.exitCode, run.exitCode, 'exit code');
    const from = run.frameLog.findIndex((line) => line.startsWith('1900 '));
    assert.deepStrictEqual(state.restart.frameLog, run.frameLog.slice(from), 'the frames from retrace 1900 on');
    // The sound from the first output frame at or after retrace 1900's instant on.
    const first = Number((1900n * 375851700n + 596589n) / 596590n);
    const sound = run.wav.subarray(first * 4);
    assert.strictEqual(state.restart.soundFrames, sound.length / 4, 'frames of sound from the target on');
    assert.strictEqual(state.restart.soundCrc, crc32(sound), "the sound's CRC-32 from the target on");
    assert.deepStrictEqual(page.consoleErrors, []);
    await page.close();
  },

  async 'real time'(browser, server) {
    const page = await openPage(browser, server, 'log&seed=7&keyAt=33000');
    await page.click('#start');
    const samples = [];
    for (;;) {
      const s = await page.evaluate('({ now: performance.now(), retraces: qexState.retraces, played: qexState.played, phase: qexState.phase, drained: qexState.played >= qexState.soundFrames })');
      samples.push(s);
      if ((s.phase === 'ended' && s.drained) || s.phase === 'failed') break;
      if (samples.length > 4 * 90) throw new Error('the run took over 90 s');
      await new Promise((r) => setTimeout(r, 250));
    }
    const state = await page.evaluate('qexState');
    const run = native(['--seed', '7', '--key-at', '33000']);
    assertSameRun(state, run);
    // The rates between the first sound and the last retrace (loose: a loaded machine).
    const playing = samples.filter((s) => s.played > 0 && s.retraces < run.frameLog.length);
    const a = playing[0], b = playing[playing.length - 1];
    const seconds = (b.now - a.now) / 1000;
    const retraceRate = (b.retraces - a.retraces) / seconds, sampleRate = (b.played - a.played) / seconds;
    const firstFrameMs = state.firstFrameAt - state.startedAt;
    console.log(`     ${seconds.toFixed(1)} s measured: ${retraceRate.toFixed(2)} retraces/s, ${sampleRate.toFixed(0)} samples/s, ` +
                `${state.underruns} underruns (${state.underrunFrames} frames), first frame ${firstFrameMs.toFixed(0)} ms after the click`);
    assert.ok(seconds > 20, 'the run was measured over most of its length');
    assert.ok(Math.abs(retraceRate - 70) < 70 * 0.05, `${retraceRate} retraces a second`);
    assert.ok(Math.abs(sampleRate - 44100) < 44100 * 0.05, `${sampleRate} samples a second`);
    assert.strictEqual(state.underruns, 0, 'underruns');
    assert.strictEqual(state.played, run.soundFrames, 'frames played');
    assert.strictEqual(state.playedCrc, run.soundCrc, "the played sound's CRC-32");
    await page.close();
  },

  async 'a hidden tab pauses'(browser, server) {
    const page = await openPage(browser, server, 'seed=9');
    await page.click('#start');
    const look = () => page.evaluate('({ visibility: document.visibilityState, retraces: qexState.retraces, played: qexState.played, underruns: qexState.underruns })');
    await page.waitFor('qexState.played > 44100', 20000, 'a second of sound');
    // Another tab in front hides this one.
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    await browser.send('Target.activateTarget', { targetId });
    await new Promise((r) => setTimeout(r, 500));
    const hidden = await look();
    await new Promise((r) => setTimeout(r, 1500));
    const stillHidden = await look();
    await browser.send('Target.closeTarget', { targetId });
    await browser.send('Target.activateTarget', { targetId: page.targetId });
    await new Promise((r) => setTimeout(r, 2000));
    const back = await look();
    assert.strictEqual(hidden.visibility, 'hidden');
    assert.deepStrictEqual([stillHidden.retraces, stillHidden.played], [hidden.retraces, hidden.played], 'nothing moves while hidden');
    assert.strictEqual(back.visibility, 'visible');
    assert.ok(back.retraces - hidden.retraces > 70, `the intro goes on once visible (${back.retraces - hidden.retraces} retraces in 2 s)`);
    assert.ok(back.played - hidden.played > 44100, 'the sound goes on');
    assert.strictEqual(back.underruns, 0, 'underruns');
    await page.close();
  },

  async 'a missing data file'(browser) {
    const server = await serve(pageDir, ['data/credits.scx']);
    try {
      const page = await openPage(browser, server, '');
      const state = await page.evaluate("({ ...qexState, status: document.getElementById('status').textContent, disabled: document.getElementById('start').disabled })");
      assert.strictEqual(state.phase, 'failed');
      assert.ok(state.status.includes('data/credits.scx could not be fetched (HTTP 404'), state.status);
      assert.ok(state.disabled, 'the start button stays disabled');
      await page.close();
      // Opened from a file, the page can fetch nothing, and says what to do.
      const local = await browser.newPage('file://' + path.join(pageDir, 'index.html'));
      await local.waitFor("window.qexState && qexState.phase === 'failed'", 20000, 'the page to give up');
      assert.match(await local.evaluate("document.getElementById('status').textContent"), /opened from a file.*http\.server/);
      await local.close();
    } finally {
      await server.close();
    }
  },

  async 'the release offline, under any path'(browser) {
    const host = path.join(outputDir, 'host'), deep = path.join(host, 'some', 'where');
    fs.mkdirSync(deep, { recursive: true });
    const zip = releaseZip();
    const unpacked = spawnSync('python3', ['-m', 'zipfile', '-e', zip, deep], { encoding: 'utf8' });
    assert.strictEqual(unpacked.status, 0, unpacked.stderr);
    const server = await serve(host);
    const url = `${server.url}some/where/${path.basename(zip, '.zip')}/?fast&log&seed=5&keyAt=1000`;
    const page = await browser.newPage(url);
    await page.waitFor("window.qexState && qexState.phase === 'ready'", 20000, 'the page to load');
    await page.waitFor('navigator.serviceWorker.controller !== null', 20000, 'the service worker to keep the page');
    await server.close();
    await page.send('Network.enable');
    await page.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await reopen(page, url);
    await page.click('#start');
    assertSameRun(await finished(page, 120000), native(['--seed', '5', '--key-at', '1000']));
    await page.close();
  },

  async 'embedded in an iframe'(browser) {
    const server = await serve(pageDir, [], {
      'embedding.html': '<!DOCTYPE html><body style="margin: 0"><iframe src="index.html?embed=1&fast&log&seed=3&hold=200" ' +
                        'width="640" height="480" style="border: 0; display: block"></iframe></body>',
    });
    try {
      const page = await browser.newPage(server.url + 'embedding.html');
      const frame = "document.querySelector('iframe').contentWindow";
      await page.waitFor(`document.querySelector('iframe') && ${frame}.qexState && ${frame}.qexState.phase === 'ready'`, 20000, 'the embedded page to load');
      const look = await page.evaluate(`(() => { const d = ${frame}.document, shown = ${SHOWN};
        const r = d.getElementById('screen').getBoundingClientRect();
        return { width: r.width, height: r.height, buttons: shown(d, 'buttons'), hint: shown(d, '.hint'), start: shown(d, 'start') }; })()`);
      assert.deepStrictEqual(look, { width: 640, height: 480, buttons: false, hint: false, start: true });
      // A click on the picture, away from the button, starts it; a key then reaches the intro.
      await page.clickAt(40, 40);
      await page.waitFor(`${frame}.qexState.heldShown`, 60000, 'the embedded intro to run');
      await page.pressKey();
      await page.evaluate(`${frame}.qexRelease()`);
      await page.waitFor(`${frame}.qexState.keysTaken.length === 1`, 20000, 'the intro in the frame to take the key');
      // The page's service worker keeps the page's own files only: the embedding page beside it
      // still comes from the host.
      await page.waitFor(`${frame}.navigator.serviceWorker.controller !== null`, 20000, 'the service worker');
      await page.evaluate('window.qexLeft = true');
      await page.send('Page.navigate', { url: server.url + 'embedding.html' });
      await page.waitFor("!window.qexLeft && document.querySelector('iframe') !== null", 20000, 'the embedding page again');
      await page.close();
    } finally {
      await server.close();
    }
  },

  async 'a phone, and no script'(browser, server) {
    const phone = [['Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true }],
                   ['Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 }]];
    const page = await browser.newPage(server.url + 'index.html?fast&seed=11&keyAt=1000', phone);
    await page.waitFor("window.qexState && qexState.phase === 'ready'", 20000, 'the page to load');
    const hint = await page.evaluate(`(() => { const shown = ${SHOWN};
      return { touch: shown(document, '.with-touch'), keys: shown(document, '.with-keys'),
               button: getComputedStyle(document.getElementById('fullscreen')).opacity }; })()`);
    assert.deepStrictEqual(hint, { touch: true, keys: false, button: '1' }, 'the hint and the buttons on a phone');
    await page.evaluate("document.getElementById('start').click()");
    const state = await finished(page, 120000);
    assert.strictEqual(state.phase, 'ended', state.error);
    const note = await page.evaluate(`(() => { const t = document.getElementById('text');
      return { fontPx: parseFloat(getComputedStyle(t).fontSize), width: t.scrollWidth, window: innerWidth, text: t.textContent }; })()`);
    await page.screenshot(path.join(outputDir, 'phone-closing-note.png'));
    assert.ok(note.fontPx >= 12, `the closing note is ${note.fontPx} CSS px tall`);
    assert.ok(note.width <= note.window, `the closing note is ${note.width} px wide in a window of ${note.window}`);
    assert.ok(note.text.includes('Look for the second edition'), 'the closing note is on the page');
    await page.close();

    const scriptless = await browser.newPage(server.url + 'index.html', [['Emulation.setScriptExecutionDisabled', { value: true }]]);
    await scriptless.waitFor("document.readyState === 'complete'", 20000, 'the page to load');
    const off = await scriptless.evaluate(`(() => { const shown = ${SHOWN};
      return { reason: shown(document, 'no-script'), start: shown(document, 'start'), status: shown(document, 'status'),
               buttons: shown(document, 'fullscreen') }; })()`);
    assert.deepStrictEqual(off, { reason: true, start: false, status: false, buttons: false }, 'with JavaScript off');
    await scriptless.close();

    // page.js missing: the style sheet shows why after a while (its animations sped up here).
    const broken = await serve(pageDir, ['page.js']);
    try {
      const stalled = await browser.newPage(broken.url + 'index.html', [['Animation.enable', {}], ['Animation.setPlaybackRate', { playbackRate: 100 }]]);
      await stalled.waitFor(`${SHOWN}(document, 'stalled') && !${SHOWN}(document, 'start') && !${SHOWN}(document, 'status')`,
                            20000, 'the text that the script did not run, in place of "Loading…" and the start button');
      await stalled.close();
    } finally {
      await broken.close();
    }
  },
};

(async () => {
  const server = await serve(pageDir);
  const browser = await Browser.launch();
  let failures = 0;
  try {
    for (const [name, test] of Object.entries(cases)) {
      if (only.length > 0 && !only.includes(name)) continue;
      const started = Date.now();
      try {
        await test(browser, server);
        console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      } catch (e) {
        failures++;
        console.log(`FAIL ${name}: ${e.message}`);
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
  process.exit(failures === 0 ? 0 : 1);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
