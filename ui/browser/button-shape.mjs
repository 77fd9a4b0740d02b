// Runs in the page: where a button stands in the window, the box of its text
// and of its glyphs (null without any), and whether another layer covers it.
// The Chromium checks import it; the real-window tests send its text as a
// WebDriver script.
export function buttonShape(el) {
  const union = (rects) => {
    const list = [...rects].filter((r) => r.width > 0 && r.height > 0);
    if (list.length === 0) return null;
    const x = Math.min(...list.map((r) => r.left));
    const y = Math.min(...list.map((r) => r.top));
    return { x, y, width: Math.max(...list.map((r) => r.right)) - x, height: Math.max(...list.map((r) => r.bottom)) - y };
  };
  const texts = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.textContent.trim() === '') continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    texts.push(...range.getClientRects());
  }
  const box = el.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return {
    label: (el.getAttribute('aria-label') || el.textContent).trim(),
    box: { x: box.left, y: box.top, width: box.width, height: box.height },
    text: union(texts),
    icon: union([...el.querySelectorAll('svg')].map((s) => s.getBoundingClientRect())),
    disabled: el.disabled,
    // What may change its look: its classes and its pressed state.
    look: `${el.className} ${el.getAttribute('aria-pressed') ?? ''}`,
    covered: hit === null || !el.contains(hit),
  };
}
