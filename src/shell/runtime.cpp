#include "shell/runtime.hpp"

namespace tovik::shell {

// Messages are JSON texts: {"t": "call", "name", "args"} answered with the JSON of the result,
// {"t": "drop", "x", "y", "target"}, {"t": "drag"} and {"t": "ready"}. Answers are parsed as
// JSON, never run.
std::string_view RuntimeScript() {
  return R"js((() => {
  if (window.__tovikShell) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tovik;
  if (!handler) return;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const toError = (err) =>
    err instanceof Error ? err : new Error(typeof err === "string" ? err : String(err));
  const call = (name, ...args) =>
    post({ t: "call", name: String(name), args }).then(
      (reply) => JSON.parse(reply),
      (err) => { throw toError(err); });
  const attributesOf = (element) => {
    const out = {};
    for (const attribute of element.attributes) out[attribute.name] = attribute.value;
    return out;
  };
  const postDrop = (notice) => {
    const match = /^file:drop:(-?\d+):(-?\d+)$/.exec(String(notice));
    if (!match) return;
    const x = Number(match[1]);
    const y = Number(match[2]);
    const hit = document.elementFromPoint(x, y);
    const target = hit && hit.closest("[data-file-drop-target]");
    post({ t: "drop", x, y, target: target ? attributesOf(target) : null }).catch(() => {});
  };
  window.__tovikShell = Object.freeze({ call, postDrop });
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = getComputedStyle(event.target).getPropertyValue("--tovik-drag-region");
    if (region.trim() !== "drag") return;
    event.preventDefault();
    post({ t: "drag" }).catch(() => {});
  }, true);
  post({ t: "ready" }).catch(() => {});
})();
)js";
}

}  // namespace tovik::shell
