// Starts headless Chromium against the built page served on loopback, with every
// request outside loopback refused and the fake bridge installed before load.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { serve } from './server.mjs';
import { installFakeBridge } from './fake-bridge.mjs';

export const UI_DIR = join(dirname(fileURLToPath(import.meta.url)), '..');
// A run may serve its own build, so parallel builds never share one folder.
export const DIST_DIR = process.env.VELLORAN_DIST_DIR ?? join(UI_DIR, 'dist');
export const CHROMIUM = process.env.VELLORAN_CHROMIUM ?? '/usr/bin/chromium';

// Playwright gives every launch a fresh profile folder of its own.
const FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function isLoopback(url) {
  const { hostname, protocol } = new URL(url);
  if (protocol === 'data:' || protocol === 'blob:' || protocol === 'about:') return true;
  return hostname === '127.0.0.1' || hostname === '[::1]' || hostname === 'localhost';
}

export async function startBrowser() {
  const server = await serve(DIST_DIR);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--headless', ...FLAGS] });
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Opens the page with the given seed; `problems` collects script errors, CSP
// violations and refused requests.
export async function openPage(env, seed = {}, viewport = { width: 520, height: 780 }) {
  const context = await env.browser.newContext({ viewport, locale: 'zh-CN', timezoneId: 'Asia/Shanghai' });
  const problems = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (isLoopback(url)) return route.continue();
    problems.push(`refused request ${url}`);
    return route.abort('blockedbyclient');
  });
  await context.addInitScript(installFakeBridge, seed);
  const page = await context.newPage();
  page.on('pageerror', (error) => problems.push(`page error ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error ${message.text()}`);
  });
  await page.goto(env.server.url);
  return { page, context, problems };
}

export async function fakeState(page) {
  return page.evaluate(() => JSON.parse(JSON.stringify(window.__fake)));
}

// Waits until `check` passes, polling the page's fake state.
export async function eventually(check, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (failure) {
      if (Date.now() > end) throw failure;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}

// Closes a page opened by openPage and fails on any problem it collected, CSP
// violations included.
export async function closePage({ page, context, problems }) {
  const { violations } = await fakeState(page);
  await context.close();
  assert.deepEqual([...problems, ...violations], []);
}
