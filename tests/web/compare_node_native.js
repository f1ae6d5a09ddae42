// The node build of the headless intro against the native one: for each case both run with the
// same options in their own working directories, and exit code, standard output, standard error,
// frame log, WAV file, GF1 trace and dumped frames (decoded: the two builds compress PNG files
// differently) must be identical.
//
//   node compare_node_native.js NATIVE_INTRO NODE_INTRO_JS DATA_DIR
'use strict';
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { readIndexedPng } = require('./png_read.js');

const [nativeIntro, nodeIntro, dataDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!nativeIntro || !nodeIntro || !dataDir) {
  console.error('usage: compare_node_native.js NATIVE_INTRO NODE_INTRO_JS DATA_DIR');
  process.exit(2);
}
const dataFiles = fs.readdirSync(dataDir);

// A data directory made from the default one: `change(dir)` removes or damages files in it.
function dataVariant(root, name, change) {
  const dir = path.join(root, name);
  fs.mkdirSync(dir);
  for (const f of dataFiles) fs.copyFileSync(path.join(dataDir, f), path.join(dir, f));
  change(dir);
  return dir;
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qex-web-compare-'));
const missingPicture = dataVariant(root, 'missing-picture', (d) => fs.rmSync(path.join(d, 'qex.qim')));
const missingCredits = dataVariant(root, 'missing-credits', (d) => fs.rmSync(path.join(d, 'credits.scx')));
// The module cut short in its pattern data, and one with its sample lengths overwritten.
const shortModule = dataVariant(root, 'short-module', (d) => {
  const f = path.join(d, 'intro.dat');
  fs.writeFileSync(f, fs.readFileSync(f).subarray(0, 1500));
});
const damagedModule = dataVariant(root, 'damaged-module', (d) => {
  const f = path.join(d, 'intro.dat');
  const bytes = fs.readFileSync(f);
  for (let i = 20; i < 950; i += 30) bytes.writeUInt16BE(0xffff, i + 22);  // sample lengths
  bytes[950] = 200;  // song length past the order table
  fs.writeFileSync(f, bytes);
});

// A data directory that an output names as well: both builds must refuse to write over it.
const clashing = dataVariant(root, 'clashing-output', () => {});

const outputs = ['--frame-log', 'frames.log', '--wav', 'run.wav'];
const cases = [
  { name: 'whole run', args: ['--seed', '1234', '--key-at', '40000', ...outputs, '--gf1-trace', 'gf1.trace'] },
  { name: 'default key', args: ['--seed', '8639999', ...outputs] },
  { name: 'no card', args: ['--seed', '5', '--no-card', '--key-at', '33000', ...outputs] },
  { name: 'other card base and memory', args: ['--seed', '77', '--card-base', '0x240', '--card-memory', '256', '--key-at', '36000', ...outputs] },
  { name: 'heap error', args: ['--seed', '1', '--heap', '100', ...outputs] },
  { name: 'missing picture', args: ['--seed', '2', '--key-at', '34000', ...outputs], data: missingPicture },
  { name: 'missing credits picture', args: ['--seed', '3', '--key-at', '34000', ...outputs], data: missingCredits },
  { name: 'short module', args: ['--seed', '4', '--key-at', '34000', ...outputs], data: shortModule },
  { name: 'damaged module', args: ['--seed', '4', '--key-at', '34000', ...outputs], data: damagedModule },
  { name: 'dumped frames', args: ['--seed', '6', '--key-at', '33000', '--dump-frames', '1,700,2000', '--dump-dir', 'dump'] },
  { name: 'no data directory', args: ['--seed', '6'], data: path.join(root, 'nowhere') },
  { name: 'usage error', args: ['--card-base', '0x300'] },
  { name: 'an output onto a data file', args: ['--seed', '6', '--wav', path.join(clashing, 'intro.dat')], data: clashing },
  { name: 'unwritable frame log', args: ['--seed', '6', '--frame-log', 'no/such/dir/frames.log'] },
  // --headless shortened, as the shared option parser takes it: the node build, always headless,
  // must not count it apart from its own.
  { name: 'headless shortened', headless: '--head', args: ['--seed', '7', '--key-at', '33000', ...outputs] },
];

function run(command, caseDir, args, data, headless) {
  fs.mkdirSync(caseDir);
  const result = spawnSync(command[0], [...command.slice(1), headless, '--data', data, ...args],
                           { cwd: caseDir, encoding: 'buffer', maxBuffer: 64 << 20 });
  assert.ifError(result.error);
  const files = {};
  const walk = (dir, prefix) => {
    for (const f of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, f);
      if (fs.statSync(full).isDirectory()) walk(full, prefix + f + '/');
      else files[prefix + f] = f.endsWith('.png') ? JSON.stringify(readIndexedPng(full)) : fs.readFileSync(full);
    }
  };
  walk(caseDir, '');
  return { status: result.status, signal: result.signal, stdout: result.stdout.toString(),
           stderr: result.stderr.toString(), files };
}

let failures = 0;
for (const c of cases) {
  const dir = path.join(root, 'case-' + c.name.replace(/ /g, '-'));
  fs.mkdirSync(dir);
  const data = c.data || dataDir;
  const headless = c.headless || '--headless';
  const native = run([nativeIntro], path.join(dir, 'native'), c.args, data, headless);
  const wasm = run([process.execPath, '--no-experimental-fetch', nodeIntro], path.join(dir, 'wasm'), c.args, data,
                   headless);
  try {
    assert.strictEqual(wasm.signal, null, 'the node build was killed');
    assert.strictEqual(wasm.status, native.status, 'exit code');
    assert.strictEqual(wasm.stdout, native.stdout, 'standard output');
    assert.strictEqual(wasm.stderr, native.stderr, 'standard error');
    assert.deepStrictEqual(Object.keys(wasm.files), Object.keys(native.files), 'files written');
    for (const f of Object.keys(native.files))
      assert.ok(Buffer.from(wasm.files[f]).equals(Buffer.from(native.files[f])), `${f} differs`);
    console.log(`ok   ${c.name}: exit ${native.status}, ${Object.keys(native.files).join(' ') || 'no files'}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${c.name}: ${e.message}`);
  }
}
if (failures === 0) fs.rmSync(root, { recursive: true, force: true });
else console.log(`outputs kept in ${root}`);
process.exit(failures === 0 ? 0 : 1);
