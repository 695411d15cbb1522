// Scripts the host adds to every page load.
#pragma once

namespace quorvel {

// Hands links meant for a new window (target "_blank", or Ctrl/Shift held)
// with an http, https, mailto or tel address to the system's default handler
// through "plugin:opener|open_url", instead of following them in the page.
// Its call ids count down from the largest safe integer so they never meet
// the page's own, which count up from 1.
inline constexpr const char* kLinkInterceptionScript = R"JS(
(function () {
  var nextId = Number.MAX_SAFE_INTEGER;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var n = path[i];
      if (n && n.tagName && n.tagName.toUpperCase() === 'A') { link = n; break; }
    }
    // Only the nearest link counts: one without an address is the page's own.
    if (!link || !link.getAttribute('href')) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel;
    if (handler) handler.postMessage(JSON.stringify({ id: nextId--, cmd: 'plugin:opener|open_url', args: { url: url.href } }));
  });
})();
)JS";

}  // namespace quorvel
