// Where the tour draws its highlight and card, in window pixels.
import { TOUR_CARD_GAP, TOUR_CARD_MAX_WIDTH, TOUR_CARD_ROOM, TOUR_HIGHLIGHT_PADDING } from './tour';

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface CardPlacement {
  top: number;
  left: number;
  width: number;
  // The card's bottom edge stands at `top`: it is shifted up by its own height.
  above: boolean;
}

// The target's rectangle grown by the padding. Raised top and left edges keep the
// padded size, so a target partly off screen is shifted rather than cut; only the
// window's right and bottom edges, 4 px in, cut it.
export function measureHighlight(rect: Box, windowWidth: number, windowHeight: number): Box {
  const p = TOUR_HIGHLIGHT_PADDING;
  const top = Math.max(4, rect.top - p);
  const left = Math.max(4, rect.left - p);
  return {
    top,
    left,
    width: Math.max(0, Math.min(windowWidth - left - 4, rect.width + 2 * p)),
    height: Math.max(0, Math.min(windowHeight - top - 4, rect.height + 2 * p)),
  };
}

// Below the highlight when there is room, else above it, else pinned near the top.
export function placeCard(hl: Box, windowWidth: number, windowHeight: number): CardPlacement {
  const width = Math.min(TOUR_CARD_MAX_WIDTH, windowWidth - 24);
  const left = Math.max(12, Math.min(windowWidth - width - 12, hl.left + hl.width / 2 - width / 2));
  if (hl.top + hl.height + TOUR_CARD_ROOM < windowHeight) {
    return { top: hl.top + hl.height + TOUR_CARD_GAP, left, width, above: false };
  }
  if (hl.top > TOUR_CARD_ROOM) return { top: hl.top - TOUR_CARD_GAP, left, width, above: true };
  return { top: 12, left, width, above: false };
}
