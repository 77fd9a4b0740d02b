// The first-run tour: a dimmed layer with a cut-out round one element of the page
// and a card that explains it. Each step is shown once per tour version; the list
// of steps is fixed when the tour first loads, so "上一步" can return to a step
// already marked seen.
import { render, type RefObject, type VNode } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { TOUR_STEP_TIMEOUT_MS, pendingSteps, type TourStep } from '../tour';
import { measureHighlight, placeCard, type Box } from '../tourGeometry';
import { loadTourState, markTourStepSeen, skipTour } from '../tourState';
import type { PageId } from './App';

export interface ProductTourProps {
  // The page the root is displaying.
  page: PageId;
  // Asks the root to display another page.
  onPageChange: (page: PageId) => void;
}

// Keeps the tour layer as a direct child of the body, beside the page's root, for
// as long as there is something to show in it.
function useBodyLayer(content: VNode | null) {
  const host = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (content) {
      if (!host.current) {
        const layer = document.createElement('div');
        layer.className = 'product-tour';
        layer.setAttribute('aria-live', 'polite');
        document.body.appendChild(layer);
        host.current = layer;
      }
      render(content, host.current);
    } else if (host.current) {
      render(null, host.current);
      host.current.remove();
      host.current = null;
    }
  });
  useEffect(
    () => () => {
      if (!host.current) return;
      render(null, host.current);
      host.current.remove();
      host.current = null;
    },
    [],
  );
}

interface Highlight {
  box: Box;
  windowWidth: number;
  windowHeight: number;
}

export function ProductTour({ page, onPageChange }: ProductTourProps) {
  const [steps, setSteps] = useState<TourStep[]>([]);
  const [position, setPosition] = useState(0);
  const [highlight, setHighlight] = useState<Highlight | null>(null);
  const card = useRef<HTMLElement>(null);

  // Actions read these rather than their render's copies: a key press can arrive
  // before the render that follows an earlier press.
  const positionNow = useRef(0);
  const pageNow = useRef(page);
  pageNow.current = page;
  // The root may hand a new function each render; that must not restart a wait.
  const requestPage = useRef(onPageChange);
  requestPage.current = onPageChange;
  // The position whose card is on screen, -1 when none; an action is taken only
  // for the card the user sees, and only one at a time.
  const shownFor = useRef(-1);
  const acting = useRef(false);

  useEffect(() => {
    let live = true;
    loadTourState().then((state) => {
      if (!live) return;
      setSteps(pendingSteps(state));
      positionNow.current = 0;
      setPosition(0);
    });
    return () => {
      live = false;
    };
  }, []);

  const current: TourStep | undefined = steps[position];

  const moveTo = useCallback(
    (next: number, switchPage: boolean) => {
      setHighlight(null);
      shownFor.current = -1;
      positionNow.current = next;
      setPosition(next);
      const upcoming = steps[next];
      if (switchPage && upcoming && upcoming.page !== pageNow.current) requestPage.current(upcoming.page);
    },
    [steps],
  );

  // Saves first, then moves; nothing else starts while the save is under way.
  const advance = useCallback(
    async (save: () => Promise<void>, next: number, switchPage: boolean) => {
      acting.current = true;
      try {
        await save();
      } finally {
        acting.current = false;
      }
      moveTo(next, switchPage);
    },
    [moveTo],
  );

  const canAct = () => !acting.current && shownFor.current === positionNow.current;

  const goNext = useCallback(() => {
    if (!canAct()) return;
    const at = positionNow.current;
    const step = steps[at];
    void advance(() => markTourStepSeen(step.id, at === steps.length - 1), at + 1, true);
  }, [steps, advance]);

  const goPrevious = useCallback(() => {
    if (!canAct() || positionNow.current === 0) return;
    moveTo(positionNow.current - 1, true);
  }, [moveTo]);

  const skip = useCallback(() => {
    if (!canAct()) return;
    void advance(skipTour, steps.length, false);
  }, [steps, advance]);

  // Waits for the current step's target on its own page, follows its size and place,
  // and gives up after the timeout.
  useEffect(() => {
    if (!current || current.page !== page) {
      setHighlight(null);
      shownFor.current = -1;
      return;
    }
    const at = positionNow.current;
    let held: Element | null = null;
    let frame = 0;

    const measure = () => {
      frame = 0;
      if (!held || !held.isConnected) return;
      const rect = held.getBoundingClientRect();
      const windowWidth = window.innerWidth;
      const windowHeight = window.innerHeight;
      setHighlight({ box: measureHighlight(rect, windowWidth, windowHeight), windowWidth, windowHeight });
    };
    const schedule = () => {
      if (frame) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    const sizes = new ResizeObserver(schedule);
    const find = () => {
      const found = document.querySelector(`[data-tour-id="${current.target}"]`);
      if (!found || found === held) return;
      if (held) sizes.unobserve(held);
      held = found;
      found.scrollIntoView({ behavior: 'smooth', block: 'center', inline: 'nearest' });
      sizes.observe(found);
      schedule();
    };
    const tree = new MutationObserver(find);
    find();
    tree.observe(document.body, { childList: true, subtree: true });
    window.addEventListener('resize', schedule);
    // Capturing catches scrolls of inner containers too.
    window.addEventListener('scroll', schedule, true);
    const timer = setTimeout(() => {
      if (held || acting.current) return;
      void advance(() => markTourStepSeen(current.id, at === steps.length - 1), at + 1, false);
    }, TOUR_STEP_TIMEOUT_MS);

    return () => {
      clearTimeout(timer);
      tree.disconnect();
      sizes.disconnect();
      window.removeEventListener('resize', schedule);
      window.removeEventListener('scroll', schedule, true);
      if (frame) cancelAnimationFrame(frame);
      held = null;
    };
  }, [current, page, steps, advance]);

  const showing = current !== undefined && current.page === page && highlight !== null;

  useLayoutEffect(() => {
    shownFor.current = showing ? position : -1;
  }, [showing, position]);

  // The card takes the focus for each step and gives it back when it goes.
  useEffect(() => {
    if (!showing) return;
    const previous = document.activeElement;
    card.current?.focus();
    return () => {
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, [showing, position]);

  useEffect(() => {
    if (!showing) return;
    const onKey = (event: KeyboardEvent) => {
      const action =
        event.key === 'ArrowRight' || event.key === 'Enter'
          ? goNext
          : event.key === 'ArrowLeft'
            ? goPrevious
            : event.key === 'Escape'
              ? skip
              : null;
      if (!action) return;
      // Enter on a focused card button would also click it.
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [showing, goNext, goPrevious, skip]);

  useBodyLayer(
    showing && current && highlight ? (
      <TourLayer
        step={current}
        highlight={highlight}
        position={position}
        count={steps.length}
        cardRef={card}
        onSkip={skip}
        onPrevious={goPrevious}
        onNext={goNext}
      />
    ) : null,
  );
  return null;
}

interface TourLayerProps {
  step: TourStep;
  highlight: Highlight;
  position: number;
  count: number;
  cardRef: RefObject<HTMLElement>;
  onSkip: () => void;
  onPrevious: () => void;
  onNext: () => void;
}

// The mask with its cut-out, the highlight and the card.
function TourLayer({ step, highlight, position, count, cardRef, onSkip, onPrevious, onNext }: TourLayerProps) {
  const { box, windowWidth, windowHeight } = highlight;
  const place = placeCard(box, windowWidth, windowHeight);
  return (
    <>
      <svg class="tour-mask" aria-hidden="true" width="100%" height="100%">
        <defs>
          <mask id="product-tour-cutout">
            <rect width="100%" height="100%" fill="white" />
            <rect x={box.left} y={box.top} width={box.width} height={box.height} rx="16" fill="black" />
          </mask>
        </defs>
        <rect width="100%" height="100%" fill="rgba(28, 27, 24, .72)" mask="url(#product-tour-cutout)" />
      </svg>
      <div
        class="tour-highlight"
        style={{ top: `${box.top}px`, left: `${box.left}px`, width: `${box.width}px`, height: `${box.height}px` }}
      />
      <section
        ref={cardRef}
        class={place.above ? 'tour-card is-above' : 'tour-card'}
        role="dialog"
        aria-modal="true"
        aria-labelledby="tour-title"
        aria-describedby="tour-description"
        tabIndex={-1}
        style={{ top: `${place.top}px`, left: `${place.left}px`, width: `${place.width}px` }}
      >
        <div class="tour-progress">
          <span>快速引导</span>
          <span>{`${position + 1} / ${count}`}</span>
        </div>
        <h2 id="tour-title" class="tour-title">
          {step.title}
        </h2>
        <p id="tour-description" class="tour-description">
          {step.description}
        </p>
        <div class="tour-actions">
          <button type="button" class="tour-skip" onClick={onSkip}>
            跳过
          </button>
          <div>
            <button type="button" class="tour-previous" disabled={position === 0} onClick={onPrevious}>
              上一步
            </button>
            <button type="button" class="tour-next" onClick={onNext}>
              {position === count - 1 ? '完成' : '下一步'}
            </button>
          </div>
        </div>
      </section>
    </>
  );
}
