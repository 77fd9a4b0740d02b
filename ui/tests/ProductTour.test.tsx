import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import type { PageId } from '../src/components/App';
import { ProductTour } from '../src/components/ProductTour';
import { TOUR_STEPS } from '../src/tour';
import { measureHighlight } from '../src/tourGeometry';
import { bridge } from './support/bridge';
import { FakeResizeObserver } from './support/domGaps';

const HOME_IDS = TOUR_STEPS.filter((s) => s.page === 'home').map((s) => s.id);
const WORKSPACE_IDS = TOUR_STEPS.filter((s) => s.page === 'workspace').map((s) => s.id);
const ALL_IDS = TOUR_STEPS.map((s) => s.id);

let pageRequests: PageId[] = [];

// Stands in for the root: the home page has the three targets only with an account;
// the workspace always has its five.
function Host({ account }: { account: boolean }) {
  const [page, setPage] = useState<PageId>('home');
  const targets = page === 'workspace' ? WORKSPACE_IDS : account ? HOME_IDS : [];
  return (
    <>
      <main>
        <button type="button" id="page-focus" onClick={() => setPage(page === 'home' ? 'workspace' : 'home')}>
          {page}
        </button>
        {targets.map((id) => (
          <section key={id} data-tour-id={id}>
            {id}
          </section>
        ))}
      </main>
      <ProductTour
        page={page}
        onPageChange={(next) => {
          pageRequests.push(next);
          setPage(next);
        }}
      />
    </>
  );
}

async function tick(ms = 16) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Advances the fake clock in frames until `check` passes.
async function until(check: () => void, limitMs = 3000) {
  for (let waited = 0; ; waited += 16) {
    try {
      check();
      return;
    } catch (failure) {
      if (waited > limitMs) throw failure;
    }
    await tick();
  }
}

const card = () => screen.queryByRole('dialog');
const progress = () => card()?.querySelector('.tour-progress span:last-child')?.textContent;
const title = () => card()?.querySelector('h2')?.textContent;
const stored = () => bridge.store['product-tour'] as { completedVersion: number; seenStepIds: string[] } | undefined;

beforeEach(() => {
  pageRequests = [];
  window.localStorage.clear();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('product tour', () => {
  it('first start with an account: step 1 of 8, and "下一步" on step 3 opens the workspace at step 4', async () => {
    render(<Host account={true} />);
    await until(() => expect(progress()).toBe('1 / 8'));
    expect(title()).toBe('为当前账号续充');
    for (const expected of ['2 / 8', '3 / 8']) {
      fireEvent.click(screen.getByRole('button', { name: '下一步' }));
      await until(() => expect(progress()).toBe(expected));
    }
    expect(pageRequests).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '下一步' }));
    await until(() => expect(progress()).toBe('4 / 8'));
    expect(title()).toBe('选择 API 密钥分组');
    expect(pageRequests).toEqual(['workspace']);
    expect(stored()).toEqual({ completedVersion: 0, seenStepIds: HOME_IDS });
  });

  it('first start without an account: each home step times out silently, then step 4 of 8 on the workspace', async () => {
    render(<Host account={false} />);
    await tick(1700);
    expect(stored()).toBeUndefined();
    for (let i = 0; i < 20; i++) await tick(300);
    expect(card()).toBeNull();
    expect(stored()).toEqual({ completedVersion: 0, seenStepIds: HOME_IDS });
    expect(pageRequests).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'home' }));
    await until(() => expect(progress()).toBe('4 / 8'));
    expect(title()).toBe('选择 API 密钥分组');
  });

  it('home steps seen before: nothing and no timer on home, then step 1 of 5 on the workspace', async () => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: HOME_IDS };
    render(<Host account={true} />);
    await tick(6000);
    expect(card()).toBeNull();
    expect(bridge.sets('product-tour')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'home' }));
    await until(() => expect(progress()).toBe('1 / 5'));
    expect(screen.getByRole('button', { name: '上一步' })).toHaveProperty('disabled', true);
  });

  it('"上一步" on step 4 returns home to step 3 and unmarks nothing', async () => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: [] };
    render(<Host account={true} />);
    for (const expected of ['2 / 8', '3 / 8', '4 / 8']) {
      await until(() => expect(card()).not.toBeNull());
      fireEvent.keyDown(window, { key: 'ArrowRight' });
      await until(() => expect(progress()).toBe(expected));
    }
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    await until(() => expect(progress()).toBe('3 / 8'));
    expect(title()).toBe('进入工作区');
    expect(pageRequests).toEqual(['workspace', 'home']);
    expect(stored()!.seenStepIds).toEqual(HOME_IDS);
  });

  it('Escape skips: every id stored, the version completed, nothing shown at the next start', async () => {
    const view = render(<Host account={true} />);
    await until(() => expect(card()).not.toBeNull());
    fireEvent.keyDown(window, { key: 'Escape' });
    await until(() => expect(card()).toBeNull());
    expect(stored()).toEqual({ completedVersion: 1, seenStepIds: ALL_IDS });
    view.unmount();
    render(<Host account={true} />);
    await tick(4000);
    expect(card()).toBeNull();
  });

  it('"完成" after every step completes the version; with both stores refusing it stays 0', async () => {
    for (const refuse of [false, true]) {
      bridge.reset();
      window.localStorage.clear();
      bridge.failSet = refuse;
      const setItem = vi.spyOn(Storage.prototype, 'setItem');
      if (refuse) setItem.mockImplementation(() => {
        throw new DOMException('full', 'QuotaExceededError');
      });
      const view = render(<Host account={true} />);
      for (let step = 1; step <= 8; step++) {
        await until(() => expect(progress()).toBe(`${step} / 8`));
        if (step < 8) fireEvent.keyDown(window, { key: 'Enter' });
      }
      expect(screen.getByRole('button', { name: '完成' }).className).toBe('tour-next');
      fireEvent.click(screen.getByRole('button', { name: '完成' }));
      await until(() => expect(card()).toBeNull());
      expect(stored()).toEqual(refuse ? undefined : { completedVersion: 1, seenStepIds: ALL_IDS });
      expect(window.localStorage.getItem('vantiro.productTour')).toBeNull();
      setItem.mockRestore();
      view.unmount();
    }
  });

  it.each([
    ['Enter pressed twice', () => {
      fireEvent.keyDown(window, { key: 'Enter' });
      fireEvent.keyDown(window, { key: 'Enter' });
    }],
    ['a double click on "下一步"', () => {
      const next = screen.getByRole('button', { name: '下一步' });
      fireEvent.click(next);
      fireEvent.click(next);
    }],
    ['Enter on the focused "下一步" button', () => {
      const next = screen.getByRole('button', { name: '下一步' });
      next.focus();
      const unhandled = fireEvent.keyDown(next, { key: 'Enter' });
      // The page takes the key, so the browser does not click the button as well.
      expect(unhandled).toBe(false);
    }],
    ['"下一步" then Escape at once', () => {
      fireEvent.click(screen.getByRole('button', { name: '下一步' }));
      fireEvent.keyDown(window, { key: 'Escape' });
    }],
  ])('%s moves one step only', async (_name, press) => {
    render(<Host account={true} />);
    await until(() => expect(progress()).toBe('1 / 8'));
    press();
    await until(() => expect(progress()).toBe('2 / 8'));
    await tick(200);
    expect(progress()).toBe('2 / 8');
    expect(stored()).toEqual({ completedVersion: 0, seenStepIds: ['activation-code'] });
  });

  it('is a modal card on a layer of its own, takes the focus and gives it back', async () => {
    render(<Host account={true} />);
    const before = screen.getByRole('button', { name: 'home' });
    before.focus();
    await until(() => expect(card()).not.toBeNull());
    const layer = document.querySelector('.product-tour')!;
    expect(layer.parentElement).toBe(document.body);
    expect(layer.getAttribute('aria-live')).toBe('polite');
    expect(layer.querySelector('svg.tour-mask')!.getAttribute('aria-hidden')).toBe('true');
    expect(layer.querySelector('mask#product-tour-cutout rect[fill="black"]')!.getAttribute('rx')).toBe('16');
    const dialog = screen.getByRole('dialog', { name: '为当前账号续充' });
    expect(dialog.className).toBe('tour-card');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toBe(TOUR_STEPS[0].description);
    expect(dialog.querySelector('.tour-progress')!.textContent).toBe('快速引导1 / 8');
    expect([...dialog.querySelectorAll('.tour-actions button')].map((b) => b.textContent)).toEqual(['跳过', '上一步', '下一步']);
    expect(document.activeElement).toBe(dialog);
    fireEvent.click(screen.getByRole('button', { name: '跳过' }));
    await until(() => expect(card()).toBeNull());
    expect(document.querySelector('.product-tour')).toBeNull();
    expect(document.activeElement).toBe(before);
  });

  it('follows the size of its target, one measurement per frame', async () => {
    const rects = new Map<string, DOMRect>();
    const real = Element.prototype.getBoundingClientRect;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      return rects.get(this.getAttribute('data-tour-id') ?? '') ?? real.call(this);
    });
    rects.set('activation-code', new DOMRect(40, 100, 200, 48));
    render(<Host account={true} />);
    await until(() => expect(card()).not.toBeNull());
    const highlight = document.querySelector<HTMLElement>('.tour-highlight')!;
    const px = (box: { top: number; left: number; width: number; height: number }) =>
      [box.top, box.left, box.width, box.height].map((n) => `${n}px`);
    expect([highlight.style.top, highlight.style.left, highlight.style.width, highlight.style.height]).toEqual(
      px(measureHighlight({ top: 100, left: 40, width: 200, height: 48 }, window.innerWidth, window.innerHeight)),
    );
    rects.set('activation-code', new DOMRect(40, 300, 200, 96));
    FakeResizeObserver.resize(document.querySelector('[data-tour-id="activation-code"]')!);
    FakeResizeObserver.resize(document.querySelector('[data-tour-id="activation-code"]')!);
    await tick();
    const moved = document.querySelector<HTMLElement>('.tour-highlight')!;
    expect([moved.style.top, moved.style.height]).toEqual(['294px', '108px']);
  });

  it('keys do nothing while no card is shown', async () => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: HOME_IDS };
    render(<Host account={true} />);
    await tick(100);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Enter' });
    await tick(100);
    expect(bridge.sets('product-tour')).toEqual([]);
  });
});
