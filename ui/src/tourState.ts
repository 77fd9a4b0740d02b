// The tour's stored progress: kept under "product-tour" in the page's store file,
// with a copy in the web view's local storage used only when the store cannot be
// written. Nothing here ever fails: a damaged or missing value is the empty state.
import { readKey, writeKey } from './store';
import { TOUR_STEPS, TOUR_VERSION } from './tour';

export interface TourState {
  completedVersion: number;
  seenStepIds: string[];
}

const STORE_KEY = 'product-tour';
const LOCAL_KEY = 'vantiro.productTour';

export function emptyTourState(): TourState {
  return { completedVersion: 0, seenStepIds: [] };
}

export function normalizeTourState(value: unknown): TourState {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return emptyTourState();
  const { completedVersion, seenStepIds } = value as { completedVersion?: unknown; seenStepIds?: unknown };
  return {
    completedVersion: Number.isInteger(completedVersion) ? Math.max(0, completedVersion as number) : 0,
    seenStepIds: Array.isArray(seenStepIds) ? seenStepIds.filter((id): id is string => typeof id === 'string') : [],
  };
}

// Even reading the `localStorage` property can throw, so every access is guarded.
function readLocalCopy(): TourState | null {
  try {
    const text = window.localStorage.getItem(LOCAL_KEY);
    if (!text) return null;
    return normalizeTourState(JSON.parse(text));
  } catch {
    return null;
  }
}

function writeLocalCopy(state: TourState): void {
  try {
    window.localStorage.setItem(LOCAL_KEY, JSON.stringify(state));
  } catch {
    // Both places refused: the state is simply not kept.
  }
}

// A stored value that is not empty wins over the local copy, even one that reads as
// the empty state; a local copy fills an empty store.
export async function loadTourState(): Promise<TourState> {
  const local = readLocalCopy();
  try {
    const stored = await readKey(STORE_KEY);
    if (stored) return normalizeTourState(stored);
    if (local === null) return emptyTourState();
    await writeKey(STORE_KEY, local);
    return local;
  } catch {
    return local ?? emptyTourState();
  }
}

export async function saveTourState(state: TourState): Promise<void> {
  try {
    await writeKey(STORE_KEY, state);
  } catch {
    writeLocalCopy(state);
  }
}

// Adds a step to the stored seen ids. Finishing completes the tour version only when
// every step is done by then.
export async function markTourStepSeen(stepId: string, finishing: boolean): Promise<void> {
  const loaded = await loadTourState();
  const seenStepIds = loaded.seenStepIds.includes(stepId) ? loaded.seenStepIds : [...loaded.seenStepIds, stepId];
  const allDone = TOUR_STEPS.every(
    (s) => s.introducedIn <= loaded.completedVersion || s.introducedIn > TOUR_VERSION || seenStepIds.includes(s.id),
  );
  await saveTourState({
    completedVersion: finishing && allDone ? TOUR_VERSION : loaded.completedVersion,
    seenStepIds,
  });
}

// Marks every step of this version seen and the version completed.
export async function skipTour(): Promise<void> {
  const loaded = await loadTourState();
  const seenStepIds = [...loaded.seenStepIds];
  for (const s of TOUR_STEPS) {
    if (s.introducedIn <= TOUR_VERSION && !seenStepIds.includes(s.id)) seenStepIds.push(s.id);
  }
  await saveTourState({ completedVersion: TOUR_VERSION, seenStepIds });
}
