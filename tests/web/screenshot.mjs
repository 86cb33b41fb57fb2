// A picture of the page in Chromium, for the documentation:
//   node tests/web/screenshot.mjs OUT.png [QUERY] [PASSES]
// e.g. node tests/web/screenshot.mjs docs/browser.png '?seed=1234' 60
import { hook, launch, open, serve, waitForRetraces } from './harness.mjs';

const [out, query = '?seed=1234', passes = '60'] = process.argv.slice(2);
if (!out) {
  console.error('plasmascape: name the picture to write: node tests/web/screenshot.mjs OUT.png [QUERY] [PASSES]');
  process.exit(2);
}
const server = await serve();
const browser = await launch();
try {
  const page = await open(browser, server.url, query);
  await page.keyboard.press('Enter');
  await waitForRetraces(page, Number(passes));
  await page.screenshot({ path: out });
  console.log(`${out}: pass ${await hook(page, 'retraces')}`);
} finally {
  await browser.close();
  server.close();
}
