import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TOUR_STEPS } from '../src/tour';
import { pendingSteps } from '../src/tour';
import { loadTourState, markTourStepSeen, normalizeTourState, saveTourState, skipTour, type TourState } from '../src/tourState';
import { bridge } from './support/bridge';

const LOCAL_KEY = 'vantiro.productTour';
const ALL_IDS = TOUR_STEPS.map((s) => s.id);
const EMPTY: TourState = { completedVersion: 0, seenStepIds: [] };

beforeEach(() => window.localStorage.clear());
afterEach(() => window.localStorage.clear());

describe('normalizeTourState', () => {
  it.each([
    ['absent', undefined, EMPTY],
    ['null', null, EMPTY],
    ['a number', 5, EMPTY],
    ['a text', 'x', EMPTY],
    ['a list', [{ completedVersion: 1 }], EMPTY],
    ['a negative version', { completedVersion: -3, seenStepIds: ['a'] }, { completedVersion: 0, seenStepIds: ['a'] }],
    ['a fractional version', { completedVersion: 1.5 }, EMPTY],
    ['a version as text', { completedVersion: '1' }, EMPTY],
    ['a later version', { completedVersion: 2 }, { completedVersion: 2, seenStepIds: [] }],
    ['mixed seen ids', { completedVersion: 0, seenStepIds: ['a', 3, null, 'b', ['c']] }, { completedVersion: 0, seenStepIds: ['a', 'b'] }],
    ['seen ids not a list', { seenStepIds: 'a' }, EMPTY],
  ])('%s', (_name, value, expected) => {
    expect(normalizeTourState(value)).toEqual(expected);
  });
});

describe('loadTourState', () => {
  const LOCAL: TourState = { completedVersion: 0, seenStepIds: ['activation-code'] };
  const STORED: TourState = { completedVersion: 0, seenStepIds: ['api-groups'] };
  const locals: [string, string | null, TourState | null][] = [
    ['no local copy', null, null],
    ['a local copy', JSON.stringify(LOCAL), LOCAL],
    ['a local copy that is not JSON', '{oops', null],
  ];
  const stores: [string, unknown, TourState | 'local'][] = [
    ['absent', undefined, 'local'],
    ['0', 0, 'local'],
    ['empty text', '', 'local'],
    ['null', null, 'local'],
    ['false', false, 'local'],
    ['a state', STORED, STORED],
    ['a number', 5, EMPTY],
    ['a text', 'x', EMPTY],
    ['a list', [], EMPTY],
  ];
  for (const [localName, localText, localState] of locals) {
    for (const [storeName, stored, expected] of stores) {
      it(`store ${storeName}, ${localName}`, async () => {
        if (localText !== null) window.localStorage.setItem(LOCAL_KEY, localText);
        if (stored !== undefined) bridge.store['product-tour'] = stored;
        const result = await loadTourState();
        const fromLocal = expected === 'local';
        expect(result).toEqual(fromLocal ? (localState ?? EMPTY) : expected);
        // Only a local copy filling an empty store is written, and only there.
        expect(bridge.sets('product-tour')).toEqual(fromLocal && localState ? [localState] : []);
        expect(window.localStorage.getItem(LOCAL_KEY)).toBe(localText);
      });
    }
  }

  it.each([
    ['the store cannot be opened', 'failLoad'],
    ['the store cannot be read', 'failGet'],
    ['the migration cannot be written', 'failSet'],
  ] as const)('%s: the local copy, else the empty state', async (_name, failure) => {
    bridge[failure] = true;
    expect(await loadTourState()).toEqual(EMPTY);
    window.localStorage.setItem(LOCAL_KEY, JSON.stringify({ completedVersion: 1, seenStepIds: [] }));
    expect(await loadTourState()).toEqual({ completedVersion: 1, seenStepIds: [] });
  });

  it('a local storage that throws on access counts as no local copy', async () => {
    const spy = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    bridge.failGet = true;
    expect(await loadTourState()).toEqual(EMPTY);
    await saveTourState({ completedVersion: 1, seenStepIds: [] });
    spy.mockRestore();
  });
});

describe('saving the tour state', () => {
  it('writes the store, and the local copy only when the store refuses', async () => {
    await saveTourState({ completedVersion: 0, seenStepIds: ['a'] });
    expect(bridge.store['product-tour']).toEqual({ completedVersion: 0, seenStepIds: ['a'] });
    expect(window.localStorage.getItem(LOCAL_KEY)).toBeNull();
    bridge.failSet = true;
    await saveTourState({ completedVersion: 1, seenStepIds: ['b'] });
    expect(JSON.parse(window.localStorage.getItem(LOCAL_KEY)!)).toEqual({ completedVersion: 1, seenStepIds: ['b'] });
  });

  it('marking re-reads the store, keeps first-seen order and adds no duplicate', async () => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: ['recharge', 'api-groups'] };
    await markTourStepSeen('activation-code', false);
    await markTourStepSeen('recharge', false);
    expect(bridge.store['product-tour']).toEqual({ completedVersion: 0, seenStepIds: ['recharge', 'api-groups', 'activation-code'] });
  });

  it.each([
    ['finishing with every step seen completes the version', ALL_IDS.slice(0, -1), true, 1],
    ['finishing with one step unseen does not', ALL_IDS.slice(1, -1), true, 0],
    ['every step seen without finishing does not', ALL_IDS.slice(0, -1), false, 0],
  ])('%s', async (_name, seen, finishing, version) => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: seen };
    await markTourStepSeen(ALL_IDS.at(-1)!, finishing);
    expect(bridge.store['product-tour']).toEqual({ completedVersion: version, seenStepIds: [...seen, ALL_IDS.at(-1)] });
  });

  it('a completed version already counts every step of it as done', async () => {
    bridge.store['product-tour'] = { completedVersion: 1, seenStepIds: [] };
    await markTourStepSeen('usage-details', true);
    expect(bridge.store['product-tour']).toEqual({ completedVersion: 1, seenStepIds: ['usage-details'] });
  });

  it('skipping marks every step and completes the version, keeping earlier ids first', async () => {
    bridge.store['product-tour'] = { completedVersion: 0, seenStepIds: ['recharge', 'old-step'] };
    await skipTour();
    const saved = bridge.store['product-tour'] as TourState;
    expect(saved.completedVersion).toBe(1);
    expect(saved.seenStepIds).toEqual(['recharge', 'old-step', ...ALL_IDS.filter((id) => id !== 'recharge')]);
    expect(pendingSteps(saved)).toEqual([]);
  });

  it('with both places refusing writes, each mark starts again from the empty state', async () => {
    bridge.failSet = true;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    for (const id of ALL_IDS) await markTourStepSeen(id, id === ALL_IDS.at(-1));
    expect(bridge.store['product-tour']).toBeUndefined();
    expect(await loadTourState()).toEqual(EMPTY);
    expect(pendingSteps(await loadTourState())).toHaveLength(8);
  });
});
