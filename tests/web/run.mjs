// CTest's entry to the browser tests: runs them under node's test runner,
// or skips (exit 77) when the web build or the browser is not there, unless
// PLASMASCAPE_WEB_REQUIRED=1 (make test builds the page first and sets it).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { missingFirefox, missingPrerequisite } from './harness.mjs';
import { missingFonts } from './layout.mjs';

const required = process.env.PLASMASCAPE_WEB_REQUIRED === '1';
const missing = missingPrerequisite() || missingFonts() || (required ? missingFirefox() : null);
if (missing) {
  console.log(`browser tests ${required ? 'cannot run' : 'skipped'}: missing ${missing}`);
  process.exit(required ? 1 : 77);
}
// Firefox's tests as well, where it is there (always, when required).
const here = path.dirname(fileURLToPath(import.meta.url));
const files = ['browser.test.mjs', 'app.test.mjs', 'clips.test.mjs', 'layout.test.mjs', 'video.test.mjs'];
const noFirefox = missingFirefox();
if (noFirefox) console.log(`the Firefox tests are skipped: missing ${noFirefox}`);
else files.push('firefox.test.mjs');
const run = spawnSync(process.execPath, ['--test', ...files.map((f) => path.join(here, f))], { stdio: 'inherit' });
process.exit(run.status ?? 1);
