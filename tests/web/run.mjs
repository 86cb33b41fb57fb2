// CTest's entry to the browser tests: runs them under node's test runner,
// or skips (exit 77) when the web build or the browser is not there, unless
// PLASMASCAPE_WEB_REQUIRED=1 (make test builds the page first and sets it).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { missingPrerequisite } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) {
  const required = process.env.PLASMASCAPE_WEB_REQUIRED === '1';
  console.log(`browser tests ${required ? 'cannot run' : 'skipped'}: missing ${missing}`);
  process.exit(required ? 1 : 77);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const run = spawnSync(process.execPath,
  ['--test', path.join(here, 'browser.test.mjs'), path.join(here, 'app.test.mjs')],
  { stdio: 'inherit' });
process.exit(run.status ?? 1);
