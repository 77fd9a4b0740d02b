// Size and first-paint benchmark of the embedded page.
//  - size: index.html, the stylesheet and the script, each Brotli-compressed as the
//    shell embeds them; the total must stay under 60 KB.
//  - paint: time from navigation to the first paint, and to the paint of the home
//    page, in headless Chromium; reported beside a bare page measured in the same run.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { chromium } from 'playwright-core';
import { serve } from '../browser/server.mjs';
import { installFakeBridge } from '../browser/fake-bridge.mjs';
import { CHROMIUM, DIST_DIR } from '../browser/harness.mjs';

const LIMIT_BYTES = 60 * 1024;
const RUNS = Number(process.env.VELLORAN_BENCH_RUNS ?? 7);
const BASELINE = '<!doctype html><html lang="zh-CN"><meta charset="UTF-8"><title>baseline</title><h1>登录与激活</h1></html>';

async function embeddedFiles() {
  const assets = (await readdir(join(DIST_DIR, 'assets'))).map((name) => join('assets', name));
  return ['index.html', ...assets];
}

async function measureSize() {
  let total = 0;
  for (const file of await embeddedFiles()) {
    const raw = await readFile(join(DIST_DIR, file));
    const packed = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    total += packed;
    console.log(`size ${file}: ${raw.length} bytes, ${packed} bytes compressed`);
  }
  console.log(`size total: ${total} bytes compressed (limit ${LIMIT_BYTES})`);
  return total;
}

// Marks the time at which the home page's heading is first painted.
function watchHomeHeading() {
  new MutationObserver((_, observer) => {
    if (!document.querySelector('h1')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__homePaint = performance.now()), 0));
  }).observe(document, { childList: true, subtree: true });
}

async function paintTimes(browser, url, withPage) {
  const context = await browser.newContext({ viewport: { width: 520, height: 780 }, locale: 'zh-CN' });
  await context.route('**/*', (route) => (new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort()));
  if (withPage) {
    await context.addInitScript(installFakeBridge, { delayMs: 0 });
    await context.addInitScript(watchHomeHeading);
  }
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('first-paint').length > 0 && (!window.__VELLORAN__ || window.__homePaint));
  const times = await page.evaluate(() => ({
    firstPaint: performance.getEntriesByName('first-paint')[0].startTime,
    homePaint: window.__homePaint ?? performance.getEntriesByName('first-paint')[0].startTime,
  }));
  await context.close();
  return times;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measurePaint() {
  const server = await serve(DIST_DIR, { '/baseline.html': BASELINE });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const baseline = [];
    const page = [];
    const home = [];
    // Interleaved, so both see the same machine load.
    for (let i = 0; i < RUNS; i++) {
      baseline.push((await paintTimes(browser, `${server.url}baseline.html`, false)).firstPaint);
      const times = await paintTimes(browser, server.url, true);
      page.push(times.firstPaint);
      home.push(times.homePaint);
    }
    const base = median(baseline);
    console.log(`paint baseline (bare page) first paint: ${base.toFixed(1)} ms (median of ${RUNS})`);
    console.log(`paint page first paint: ${median(page).toFixed(1)} ms, ratio ${(median(page) / base).toFixed(2)}`);
    console.log(`paint home page painted: ${median(home).toFixed(1)} ms, ratio ${(median(home) / base).toFixed(2)}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

const total = await measureSize();
await measurePaint();
if (total >= LIMIT_BYTES) {
  console.error(`FAIL: the embedded page is ${total} bytes compressed, over ${LIMIT_BYTES}`);
  process.exit(1);
}
