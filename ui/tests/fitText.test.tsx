import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { render } from '@testing-library/preact';
import { fitFontSize, useFittedText } from '../src/fitText';
import { FakeResizeObserver } from './support/domGaps';

// jsdom lays nothing out: a line whose text is `em` ems wide at its font size,
// in a box `width` pixels wide.
function line(el: HTMLElement, em: number, width: { px: number }) {
  const size = () => Number.parseFloat(getComputedStyle(el).fontSize);
  Object.defineProperty(el, 'scrollWidth', { configurable: true, get: () => Math.max(width.px, Math.ceil(em * size())) });
  Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => width.px });
}

let sheet: HTMLStyleElement;
beforeEach(() => {
  sheet = document.createElement('style');
  sheet.textContent = 'h1 { font-size: 46px; }';
  document.head.append(sheet);
});
afterEach(() => sheet.remove());

describe('fitting a line to its width', () => {
  it.each([
    ['fits at the sheet size', 8, 400, null],
    ['exactly fits at the sheet size', 10, 460, null],
    // 11.5 em in 234 px: 20.3 px, so 20 px.
    ['steps down to the largest whole size that fits', 11.5, 234, 20],
    ['one pixel short at the sheet size', 10, 459, 45],
    ['stops at the smallest size', 40, 234, 16],
  ])('%s', (_name, em, px, size) => {
    const el = document.createElement('h1');
    document.body.append(el);
    line(el, em, { px });
    expect(fitFontSize(el, 16)).toBe(size);
    expect(el.style.fontSize).toBe(size === null ? '' : `${size}px`);
    if (size !== null && size > 16) expect(el.scrollWidth).toBeLessThanOrEqual(el.clientWidth);
    el.remove();
  });

  it('grows back to the sheet size when its box widens, and fits a new text at once', () => {
    const width = { px: 234 };
    let em = 11.5;
    function Amount({ text }: { text: string }) {
      const ref = useFittedText<HTMLHeadingElement>(text, 16);
      return (
        <h1
          ref={(el) => {
            if (el) line(el, em, width);
            ref.current = el;
          }}
        >
          {text}
        </h1>
      );
    }
    const { container, rerender } = render(<Amount text="$9,999,999,999,999.99" />);
    const h1 = container.querySelector('h1')!;
    expect(h1.style.fontSize).toBe('20px');

    width.px = 600;
    FakeResizeObserver.resize(h1);
    expect(h1.style.fontSize).toBe('');

    em = 20;
    rerender(<Amount text="9,999,999,999,999.99 USDT" />);
    expect(h1.style.fontSize).toBe('30px');
  });
});
