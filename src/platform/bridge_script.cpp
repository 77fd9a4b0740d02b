/*
 * Builds the page bridge as one constant JavaScript text and hands it out by view. The script
 * keeps its own references to the `velloran` handler's postMessage and to JSON.parse and
 * JSON.stringify. Each call sends a JSON message and resolves with the reply's `value` or rejects
 * with its `error`. The frozen `invoke`/`plugin` object sits on a non-writable, non-configurable
 * global. Primary-button clicks on http, https, mailto or tel links that open in a new tab (target
 * `_blank`, or Ctrl or Shift held) go to the opener plugin instead.
 */
#include "platform/bridge_script.h"

namespace velloran {

// The view refers to a constexpr string with static storage, so it stays valid after return and
// every call yields the same text.
std::string_view bridge_script() {
  // Captured at document start, before any page script runs, so the page
  // cannot swap the channel out from under the global.
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.velloran;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const send = (message) => {
    let text;
    try {
      text = stringify(message);
    } catch (err) {
      return Promise.reject(String(err));
    }
    return post(text).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  const api = Object.freeze({
    invoke: (cmd, args) => send({ kind: "command", cmd, args: args === undefined ? {} : args }),
    plugin: (plugin, op, args) => send({ kind: "plugin", plugin, op, args: args === undefined ? {} : args }),
  });
  Object.defineProperty(window, "__VELLORAN__", { value: api, writable: false, configurable: false, enumerable: false });

  // Links that would leave the page open in the desktop's default handler.
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const start = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
    const link = start ? start.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    if (!schemes.includes(link.protocol)) return;
    e.preventDefault();
    send({ kind: "plugin", plugin: "opener", op: "open_url", args: { url: link.href } }).catch(() => {});
  });
})();
)JS";
  return kScript;
}

}  // namespace velloran
