// One-line texts that step their font size down to fit their box, so that a long
// amount shrinks within its card instead of breaking or sticking out.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

// Sizes are whole pixels, tried from the stylesheet's size downwards.
const STEP_PX = 1;

function overflows(el: HTMLElement): boolean {
  return el.scrollWidth > el.clientWidth;
}

// Gives `el` the largest whole-pixel font size, at most the stylesheet's own and
// at least `smallestPx`, at which its text fits its width; the stylesheet's size
// (no inline size) when that fits. Returns the size set, or null for none.
export function fitFontSize(el: HTMLElement, smallestPx: number): number | null {
  el.style.fontSize = '';
  if (!overflows(el)) return null;
  const largest = Number.parseFloat(getComputedStyle(el).fontSize);
  if (!Number.isFinite(largest) || largest <= smallestPx) return null;
  // The text's width grows in proportion to its size (letter spacing is in em),
  // so the first guess is the proportional size; the steps mend the rounding.
  let size = Math.max(smallestPx, Math.min(largest - STEP_PX, Math.floor((largest * el.clientWidth) / el.scrollWidth)));
  el.style.fontSize = `${size}px`;
  while (size > smallestPx && overflows(el)) {
    size = Math.max(smallestPx, size - STEP_PX);
    el.style.fontSize = `${size}px`;
  }
  return size;
}

// A ref for a one-line element whose text is `text`: fitted before it is painted,
// and again whenever its width changes (the window narrowed or widened).
export function useFittedText<T extends HTMLElement>(text: string, smallestPx: number): RefObject<T> {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let width = -1;
    const fit = () => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fitFontSize(el, smallestPx);
    };
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    return () => observer.disconnect();
  }, [text, smallestPx]);
  return ref;
}
