// The page's PNG writer against the native one: png_probe of the web build
// (under node, on the host's file system) and of the native build write
// the same pictures, which must match byte for byte, and report the same
// failure. Skips (exit 77) without the web build, unless
// PLASMASCAPE_WEB_REQUIRED=1.
//   node tests/web/png_match.mjs NATIVE_PROBE
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { webBuildDir } from './harness.mjs';

const nativeProbe = process.argv[2];
const webProbe = path.join(webBuildDir, 'tests/web/png_probe.js');
if (!fs.existsSync(webProbe)) {
  const required = process.env.PLASMASCAPE_WEB_REQUIRED === '1';
  console.log(`web PNG check ${required ? 'cannot run' : 'skipped'}: missing ${webProbe} (run make web)`);
  process.exit(required ? 1 : 77);
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'plasmascape-png-match-'));
let failed = false;
const fail = (what) => {
  console.log(`FAIL: ${what}`);
  failed = true;
};
try {
  const runs = {};
  for (const [name, command, args] of [
    ['native', nativeProbe, []],
    ['web', process.execPath, [webProbe]],
  ]) {
    const dir = path.join(tmp, name);
    fs.mkdirSync(dir);
    const run = spawnSync(command, [...args, dir], { encoding: 'utf8' });
    if (run.error) throw run.error;
    // The messages name the files; each run's own folder reads as DIR.
    const stdout = run.stdout.split(dir).join('DIR');
    runs[name] = { dir, status: run.status, stdout, files: fs.readdirSync(dir).sort() };
    process.stdout.write(`${name} (exit ${run.status}):\n${run.stdout}${run.stderr}`);
  }
  const { native, web } = runs;
  if (native.status !== 0) fail(`the native probe exited with ${native.status}`);
  if (web.status !== native.status) fail(`exit ${web.status} on the web, ${native.status} natively`);
  if (web.stdout !== native.stdout) fail('the web build reports otherwise than the native one');
  if (web.files.join() !== native.files.join()) {
    fail(`files: web [${web.files}], native [${native.files}]`);
  }
  for (const f of native.files) {
    const a = fs.readFileSync(path.join(native.dir, f));
    const b = fs.existsSync(path.join(web.dir, f)) ? fs.readFileSync(path.join(web.dir, f)) : null;
    if (!b || !a.equals(b)) fail(`${f}: web and native files differ`);
    else console.log(`${f}: ${a.length} bytes, identical`);
  }
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
