import { describe, expect, it } from 'vitest';
import { measureHighlight, placeCard } from '../src/tourGeometry';

const W = 520;
const H = 780;

describe('tour highlight', () => {
  it.each([
    ['inside the window', { top: 100, left: 50, width: 200, height: 40 }, { top: 94, left: 44, width: 212, height: 52 }],
    ['off screen left and top: shifted, not cut', { top: -30, left: -10, width: 100, height: 60 }, { top: 4, left: 4, width: 112, height: 72 }],
    ['beyond the right and bottom edges: cut 4 px in', { top: 700, left: 400, width: 300, height: 200 }, { top: 694, left: 394, width: 122, height: 82 }],
    ['wholly below the window', { top: 900, left: 10, width: 50, height: 50 }, { top: 894, left: 4, width: 62, height: 0 }],
  ])('%s', (_name, rect, expected) => {
    expect(measureHighlight(rect, W, H)).toEqual(expected);
  });
});

describe('tour card placement', () => {
  it.each([
    ['below when there is room', { top: 100, left: 44, width: 212, height: 52 }, W, H, { top: 166, left: 12, width: 360, above: false }],
    ['centred on the highlight', { top: 100, left: 200, width: 100, height: 52 }, 900, H, { top: 166, left: 70, width: 360, above: false }],
    ['kept 12 px from the right edge', { top: 100, left: 460, width: 50, height: 20 }, W, H, { top: 134, left: 148, width: 360, above: false }],
    ['above a low highlight', { top: 600, left: 44, width: 212, height: 52 }, W, H, { top: 586, left: 12, width: 360, above: true }],
    ['exactly at the room below is not below', { top: 490, left: 44, width: 200, height: 52 }, W, H, { top: 476, left: 12, width: 360, above: true }],
    ['pinned at 12 when neither fits', { top: 238, left: 44, width: 200, height: 400 }, W, H, { top: 12, left: 12, width: 360, above: false }],
    ['narrow window: the card is the width less 24', { top: 100, left: 4, width: 300, height: 40 }, 300, 620, { top: 154, left: 12, width: 276, above: false }],
  ])('%s', (_name, hl, w, h, expected) => {
    expect(placeCard(hl, w, h)).toEqual(expected);
  });
});
