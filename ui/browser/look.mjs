// The contrast of every visible button's text, measured in the page's own
// screenshots (at rest and under the pointer), and the fixed sizes of the icon
// buttons and the header bar. The pixels are read in a blank page of the same
// browser, through a canvas.

import { buttonShape } from './button-shape.mjs';

const TEXT_CONTRAST = 4.5;
const DISABLED_TEXT_CONTRAST = 3;

// Runs in the blank page: the ground is the most common colour round the text,
// the ink the text pixel with the most contrast against it.
async function measure({ png, text, box }) {
  const image = new Image();
  image.src = `data:image/png;base64,${png}`;
  await image.decode();
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const { data } = context.getImageData(0, 0, image.width, image.height);
  const clip = (r, m) => ({
    x0: Math.max(Math.floor(r.x) - m, Math.floor(box.x), 0),
    y0: Math.max(Math.floor(r.y) - m, Math.floor(box.y), 0),
    x1: Math.min(Math.ceil(r.x + r.width) + m, Math.ceil(box.x + box.width), image.width),
    y1: Math.min(Math.ceil(r.y + r.height) + m, Math.ceil(box.y + box.height), image.height),
  });
  const at = (x, y) => {
    const i = (y * image.width + x) * 4;
    return [data[i], data[i + 1], data[i + 2]];
  };
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (a, b) => {
    const [la, lb] = [luminance(a), luminance(b)];
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  const round = clip(text, 3);
  const counts = new Map();
  for (let y = round.y0; y < round.y1; y++) {
    for (let x = round.x0; x < round.x1; x++) {
      const key = at(x, y).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  if (counts.size === 0) return null;
  const ground = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  const glyphs = clip(text, 0);
  let best = 1;
  let ink = ground;
  for (let y = glyphs.y0; y < glyphs.y1; y++) {
    for (let x = glyphs.x0; x < glyphs.x1; x++) {
      const r = ratio(at(x, y), ground);
      if (r > best) [best, ink] = [r, at(x, y)];
    }
  }
  return { ratio: best, ground, ink };
}

// Every visible button whose text is below the contrast its state needs, at
// rest and hovered; an empty list when all are readable.
export async function unreadableButtons(page, analyzer, screen) {
  const found = [];
  const buttons = page.locator('button:visible');
  const count = await buttons.count();
  for (let i = 0; i < count; i++) {
    const button = buttons.nth(i);
    await page.mouse.move(2, 2);
    await button.scrollIntoViewIfNeeded();
    const shape = await button.evaluate(buttonShape);
    if (shape.covered || shape.text === null) continue;
    const states = shape.disabled ? ['disabled'] : ['at rest', 'hovered'];
    for (const state of states) {
      if (state === 'hovered') await button.hover();
      const png = (await page.screenshot()).toString('base64');
      const result = await analyzer.evaluate(measure, { png, text: shape.text, box: shape.box });
      const needed = shape.disabled ? DISABLED_TEXT_CONTRAST : TEXT_CONTRAST;
      if (result && result.ratio < needed) {
        found.push(`${screen}: "${shape.label}" ${state} ${result.ratio.toFixed(2)} (${result.ink} on ${result.ground})`);
      }
    }
  }
  await page.mouse.move(2, 2);
  return found;
}

// Icon buttons that are not 38 × 38 px, and a header bar that is not 48 px high
// or does not hold its buttons.
export function wrongSizes(page) {
  return page.evaluate(() => {
    const wrong = [];
    for (const el of document.querySelectorAll('.icon-button')) {
      const box = el.getBoundingClientRect();
      if (box.width > 0 && (box.width !== 38 || box.height !== 38)) wrong.push(`${el.getAttribute('aria-label')} ${box.width}×${box.height}`);
    }
    const header = document.querySelector('.app-header');
    if (header) {
      const bar = header.getBoundingClientRect();
      if (bar.height !== 48) wrong.push(`header ${bar.height} high`);
      for (const el of header.querySelectorAll('button')) {
        const box = el.getBoundingClientRect();
        if (box.top < bar.top || box.bottom > bar.bottom) wrong.push(`${el.getAttribute('aria-label')} outside the header`);
      }
    }
    return wrong;
  });
}
