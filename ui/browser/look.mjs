// The contrast of every visible button's text, measured in the page's own
// screenshots (at rest and under the pointer), the usage amount on one line
// inside its card, the bound-e-mail check box in each state, and the fixed
// sizes of the icon buttons and the header bar. The pixels are read in a blank
// page of the same browser, through a canvas.

import { buttonShape } from './button-shape.mjs';

const TEXT_CONTRAST = 4.5;
const DISABLED_TEXT_CONTRAST = 3;
// A check box's edge against its ground, its mark against its fill, its focus
// ring against the ground.
const CHECK_BOX_CONTRAST = 3;
// Pixels that stand out this much from the card are the amount's ink.
const INK_CONTRAST = 2;
// One line of the amount is at most this many times its font size high.
const ONE_LINE = 1.3;
// How much narrower than its laid-out text the amount's ink may be (side
// bearings, the negative letter spacing after the last figure), in em.
const INK_SHORTFALL_EM = 0.2;

// Runs in the blank page: installs the pixel tools the measures below use.
function installPixelTools() {
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const ratio = (a, b) => {
    const [la, lb] = [luminance(a), luminance(b)];
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  // The decoded screenshot: its size and the colour of a pixel.
  const load = async (png) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const at = (x, y) => {
      const i = (y * image.width + x) * 4;
      return [data[i], data[i + 1], data[i + 2]];
    };
    return { width: image.width, height: image.height, at };
  };
  // The pixel span [x0, x1) × [y0, y1) that a box covers, clipped to the image.
  const spanOf = (image, r) => ({
    x0: Math.max(Math.floor(r.x), 0),
    y0: Math.max(Math.floor(r.y), 0),
    x1: Math.min(Math.ceil(r.x + r.width), image.width),
    y1: Math.min(Math.ceil(r.y + r.height), image.height),
  });
  const each = (span, visit) => {
    for (let y = span.y0; y < span.y1; y++) for (let x = span.x0; x < span.x1; x++) visit(x, y);
  };
  // The most common colour of the span's pixels that `take` keeps; null for none.
  const mostCommon = (image, span, take = () => true) => {
    const counts = new Map();
    each(span, (x, y) => {
      if (!take(x, y)) return;
      const key = image.at(x, y).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    });
    if (counts.size === 0) return null;
    return [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  };
  // The kept pixel with the most contrast against `ground`, and that contrast.
  const mostContrast = (image, span, ground, take = () => true) => {
    let best = { ratio: 1, ink: ground };
    each(span, (x, y) => {
      if (!take(x, y)) return;
      const r = ratio(image.at(x, y), ground);
      if (r > best.ratio) best = { ratio: r, ink: image.at(x, y) };
    });
    return best;
  };
  globalThis.pixels = { ratio, load, spanOf, each, mostCommon, mostContrast };
}

// Runs in the blank page: the ground is the most common colour round the text,
// the ink the text pixel with the most contrast against it.
async function measure({ png, text, box }) {
  const { load, spanOf, mostCommon, mostContrast } = globalThis.pixels;
  const image = await load(png);
  const inside = spanOf(image, box);
  const clip = (r, m) => {
    const s = spanOf(image, { x: r.x - m, y: r.y - m, width: r.width + 2 * m, height: r.height + 2 * m });
    return { x0: Math.max(s.x0, inside.x0), y0: Math.max(s.y0, inside.y0), x1: Math.min(s.x1, inside.x1), y1: Math.min(s.y1, inside.y1) };
  };
  const ground = mostCommon(image, clip(text, 3));
  if (ground === null) return null;
  return { ground, ...mostContrast(image, clip(text, 0), ground) };
}

// Runs in the blank page: the box round the pixels of `region` that stand out
// from its most common colour by `contrast` or more; null for none.
async function inkExtent({ png, region, contrast }) {
  const { load, spanOf, each, mostCommon, ratio } = globalThis.pixels;
  const image = await load(png);
  const span = spanOf(image, region);
  const ground = mostCommon(image, span);
  if (ground === null) return null;
  let ink = null;
  each(span, (x, y) => {
    if (ratio(image.at(x, y), ground) < contrast) return;
    ink = ink ?? { x0: x, y0: y, x1: x + 1, y1: y + 1 };
    ink = { x0: Math.min(ink.x0, x), y0: Math.min(ink.y0, y), x1: Math.max(ink.x1, x + 1), y1: Math.max(ink.y1, y + 1) };
  });
  return ink && { x: ink.x0, y: ink.y0, width: ink.x1 - ink.x0, height: ink.y1 - ink.y0 };
}

// Runs in the blank page: a check box as drawn. Its edge (the most contrasting
// pixel of its outer two pixels) against the ground 9 to 12 pixels round it,
// its mark (the most contrasting pixel inside) against its fill, and the colour
// 5 pixels outside it (the middle of a 3 px ring 3 px out) against the ground.
async function checkBoxLook({ png, box }) {
  const { load, spanOf, mostCommon, mostContrast, ratio } = globalThis.pixels;
  const [EDGE, MARK_INSET, RING_MIDDLE, GROUND_NEAR, GROUND_FAR] = [2, 3, 5, 9, 12];
  const image = await load(png);
  const inner = spanOf(image, box);
  const round = { x0: inner.x0 - GROUND_FAR, y0: inner.y0 - GROUND_FAR, x1: inner.x1 + GROUND_FAR, y1: inner.y1 + GROUND_FAR };
  if (round.x0 < 0 || round.y0 < 0 || round.x1 > image.width || round.y1 > image.height) return null;
  const out = (x, y) => Math.max(inner.x0 - x, x - (inner.x1 - 1), inner.y0 - y, y - (inner.y1 - 1), 0);
  const depth = (x, y) => Math.min(x - inner.x0, inner.x1 - 1 - x, y - inner.y0, inner.y1 - 1 - y);
  const ground = mostCommon(image, round, (x, y) => out(x, y) >= GROUND_NEAR);
  const edge = mostContrast(image, inner, ground, (x, y) => depth(x, y) < EDGE);
  const fill = mostCommon(image, inner, (x, y) => depth(x, y) >= MARK_INSET);
  const mark = mostContrast(image, inner, fill, (x, y) => depth(x, y) >= MARK_INSET);
  const ring = mostCommon(image, round, (x, y) => out(x, y) === RING_MIDDLE);
  return { ground, edge: edge.ratio, edgeInk: edge.ink, fill, mark: mark.ratio, markInk: mark.ink, ringColour: ring, ring: ratio(ring, ground) };
}

async function screenshotMeasure(page, analyzer, measureIn, args) {
  const png = (await page.screenshot()).toString('base64');
  await analyzer.evaluate(installPixelTools);
  return analyzer.evaluate(measureIn, { png, ...args });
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
      const result = await screenshotMeasure(page, analyzer, measure, { text: shape.text, box: shape.box });
      const needed = shape.disabled ? DISABLED_TEXT_CONTRAST : TEXT_CONTRAST;
      if (result && result.ratio < needed) {
        found.push(`${screen}: "${shape.label}" ${state} ${result.ratio.toFixed(2)} (${result.ink} on ${result.ground})`);
      }
    }
  }
  await page.mouse.move(2, 2);
  return found;
}

// Runs in the page: the usage card and what lies round its amount, and the
// numbers of the line under it that a line break cuts in two.
function amountLayout() {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  };
  const card = document.querySelector('section.usage-summary');
  const amount = card.querySelector('h1');
  const text = document.createRange();
  text.selectNodeContents(amount);
  const meta = card.querySelector('.usage-meta span').firstChild;
  const broken = [];
  for (const number of meta.textContent.matchAll(/\d[\d,.]*/g)) {
    const range = document.createRange();
    range.setStart(meta, number.index);
    range.setEnd(meta, number.index + number[0].length);
    if (new Set([...range.getClientRects()].map((r) => Math.round(r.bottom))).size > 1) broken.push(number[0]);
  }
  return {
    card: box(card),
    text: box(text),
    label: box(card.querySelector('.section-label')),
    button: box(card.querySelector('.icon-button')),
    next: box(card.querySelector('.usage-meter, .usage-meta')),
    size: parseFloat(getComputedStyle(amount).fontSize),
    clipped: amount.scrollWidth > amount.clientWidth,
    shown: amount.textContent,
    broken,
  };
}

// What is wrong with the usage card's amount as drawn: measured in the
// screenshot between its label and the line below it, left of the refresh
// button, its ink must be one line high, inside the card and as wide as its
// whole text; no number of the line below may break. Empty when all holds.
export async function amountProblems(page, analyzer) {
  await page.locator('section.usage-summary').scrollIntoViewIfNeeded();
  const at = await page.evaluate(amountLayout);
  const top = at.label.y + at.label.height + 1;
  const region = { x: at.card.x + 1, y: top, width: at.button.x - at.card.x - 2, height: at.next.y - top - 1 };
  const ink = await screenshotMeasure(page, analyzer, inkExtent, { region, contrast: INK_CONTRAST });
  if (ink === null) return [`${at.shown}: not drawn`];
  const problems = [];
  if (ink.height > ONE_LINE * at.size) problems.push(`${at.shown}: ${ink.height} px high at ${at.size} px, more than one line`);
  if (ink.x < at.card.x + 1) problems.push(`${at.shown}: left of its card`);
  if (ink.x + ink.width > at.button.x) problems.push(`${at.shown}: runs into the refresh button`);
  if (ink.width < at.text.width - INK_SHORTFALL_EM * at.size) problems.push(`${at.shown}: ${ink.width} of ${at.text.width} px drawn`);
  if (at.clipped) problems.push(`${at.shown}: cut at ${at.size} px`);
  for (const number of at.broken) problems.push(`${number} breaks across lines`);
  return problems;
}

// What is wrong with the bound-e-mail box of the form under `scope`, measured
// in screenshots at rest, hovered, focused from the keyboard and checked; its
// keys and label must work as a check box's. Empty when all holds.
export async function checkBoxProblems(page, analyzer, scope) {
  const box = page.locator(`${scope} .access-check input[type="checkbox"]`);
  const email = page.locator(`${scope} input[type="email"]`);
  const problems = [];
  const look = async (state) => {
    await box.scrollIntoViewIfNeeded();
    const measured = await screenshotMeasure(page, analyzer, checkBoxLook, { box: await box.boundingBox() });
    if (measured === null) problems.push(`${state}: not measured`);
    else if (measured.edge < CHECK_BOX_CONTRAST) {
      problems.push(`${state}: edge ${measured.edge.toFixed(2)} (${measured.edgeInk} on ${measured.ground})`);
    }
    return measured;
  };
  if (await box.isChecked()) problems.push('ticked at first');
  await page.mouse.move(2, 2);
  await look('at rest');
  await box.hover();
  await look('hovered');
  await page.mouse.move(2, 2);

  await page.locator(`${scope} fieldset input`).first().focus();
  await page.keyboard.press('Tab');
  if (!(await box.evaluate((el) => el === document.activeElement))) problems.push('Tab does not reach it');
  const focused = await look('focused');
  if (focused && focused.ring < CHECK_BOX_CONTRAST) problems.push(`focus ring ${focused.ring.toFixed(2)} (${focused.ringColour} on ${focused.ground})`);

  await page.keyboard.press('Space');
  if (!(await box.isChecked())) problems.push('Space does not tick it');
  await email.waitFor();
  await box.evaluate((el) => el.blur());
  const checked = await look('checked');
  if (checked && checked.mark < CHECK_BOX_CONTRAST) problems.push(`mark ${checked.mark.toFixed(2)} (${checked.markInk} on ${checked.fill})`);

  await page.locator(`${scope} label.access-check`).click();
  if (await box.isChecked()) problems.push('its label does not untick it');
  await email.waitFor({ state: 'detached' });
  await page.mouse.move(2, 2);
  return problems;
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
