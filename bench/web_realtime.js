// The page over a whole run in real time in headless Chromium: retraces and samples a second,
// underruns, the time from the start button to the first frame, and the share of the main
// thread spent in script. A measurement, not a test:
//
//   node bench/web_realtime.js [PAGE_DIR [KEY_AT_MS]]     (default build/wasm/page, 60000)
//
// A key at 60 s gives a run as long as the native headless default (30 s into the credits).
'use strict';
const path = require('node:path');
const { Browser, serve } = require('../tests/web/browser.js');

const pageDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build', 'wasm', 'page'));
const keyAt = Number(process.argv[3] || 60000);

(async () => {
  const server = await serve(pageDir);
  const browser = await Browser.launch();
  try {
    const page = await browser.newPage(`${server.url}index.html?seed=1000&keyAt=${keyAt}`);
    await page.waitFor("window.qexState && qexState.phase === 'ready'", 20000, 'the page to load');
    await page.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await page.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    await page.click('#start');
    const before = await metrics();
    const samples = [];
    for (;;) {
      const s = await page.evaluate('({ now: performance.now(), retraces: qexState.retraces, played: qexState.played, phase: qexState.phase, soundFrames: qexState.soundFrames })');
      samples.push(s);
      if (s.phase === 'failed' || (s.phase === 'ended' && s.played >= s.soundFrames)) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    const after = await metrics();
    const state = await page.evaluate('qexState');
    const playing = samples.filter((s) => s.played > 0 && s.phase !== 'ended');
    const a = playing[0], b = playing[playing.length - 1];
    const seconds = (b.now - a.now) / 1000;
    const wall = after.Timestamp - before.Timestamp;
    console.log(`run: ${state.retraces} retraces, ${(state.soundFrames / 44100).toFixed(1)} s of sound, exit ${state.exitCode}`);
    console.log(`rates over ${seconds.toFixed(1)} s: ${((b.retraces - a.retraces) / seconds).toFixed(2)} retraces/s, ` +
                `${((b.played - a.played) / seconds).toFixed(0)} samples/s`);
    console.log(`underruns: ${state.underruns} blocks, ${state.underrunFrames} frames`);
    console.log(`first frame ${(state.firstFrameAt - state.startedAt).toFixed(0)} ms after the click, ` +
                `first mode 13h frame ${(state.firstPictureAt - state.startedAt).toFixed(0)} ms`);
    const lag = state.drawLag;
    console.log(`picture behind the sound heard: ${(lag.sumMs / lag.count).toFixed(1)} ms on average, ` +
                `${lag.maxMs.toFixed(1)} ms at most, over ${lag.count} frames drawn (output latency ` +
                `${state.outputLatencyMs.toFixed(1)} ms)`);
    console.log(`main thread: ${(100 * (after.ScriptDuration - before.ScriptDuration) / wall).toFixed(1)} % in script, ` +
                `${(100 * (after.TaskDuration - before.TaskDuration) / wall).toFixed(1)} % busy`);
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
