// A picture of the page in Chromium, for the documentation:
//   node tests/web/screenshot.mjs OUT.png [QUERY] [PASSES] [phone]
// e.g. node tests/web/screenshot.mjs docs/browser.png '?seed=1234' 60
//      node tests/web/screenshot.mjs docs/phone.png '?seed=1' 60 phone
// "phone" is a 390 x 844 touch screen at 3 device pixels per CSS pixel,
// started with a tap on the frame as a person would.
import { hook, launch, open, serve, waitForRetraces } from './harness.mjs';

const [out, query = '?seed=1234', passes = '60', device = ''] = process.argv.slice(2);
if (!out) {
  console.error('plasmascape: name the picture to write: node tests/web/screenshot.mjs OUT.png [QUERY] [PASSES] [phone]');
  process.exit(2);
}
const server = await serve();
const browser = await launch();
try {
  let page;
  if (device === 'phone') {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    });
    page = await context.newPage();
    await page.goto(server.url + query);
    await page.waitForFunction(() => window.plasmascapeTest.ready());
    const b = await page.locator('#screen').boundingBox();
    await page.touchscreen.tap(b.x + b.width / 2, b.y + b.height / 2);
  } else {
    page = await open(browser, server.url, query);
    await page.keyboard.press('Enter');
  }
  await waitForRetraces(page, Number(passes));
  await page.screenshot({ path: out, scale: 'css' });
  console.log(`${out}: pass ${await hook(page, 'retraces')}`);
} finally {
  await browser.close();
  server.close();
}
