// What jsdom lacks of the browser APIs the page uses: a size watcher that tests can
// trigger by hand, and scrolling an element into view.

export class FakeResizeObserver {
  static live = new Set<FakeResizeObserver>();
  watched = new Set<Element>();

  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.live.add(this);
  }

  observe(target: Element): void {
    this.watched.add(target);
  }

  unobserve(target: Element): void {
    this.watched.delete(target);
  }

  disconnect(): void {
    this.watched.clear();
    FakeResizeObserver.live.delete(this);
  }

  // Reports a size change of `target` to every watcher that follows it.
  static resize(target: Element): void {
    for (const observer of FakeResizeObserver.live) {
      if (observer.watched.has(target)) observer.callback([], observer as unknown as ResizeObserver);
    }
  }
}

export function installDomGaps(): void {
  (globalThis as unknown as { ResizeObserver: unknown }).ResizeObserver = FakeResizeObserver;
  if (!Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = function scrollIntoView() {};
}
