// Marks the words of the last search in the article document: loaded by the article page itself.
'use strict';

(() => {
  // The phrases travel as attributes of this script's own element, written there by the program.
  const me = document.currentScript;
  if (!me) return;
  const spanId = me.dataset.span || 'CHtmlView_Search';
  const flags = parseInt(me.dataset.flags || '0', 10) || 0;
  const wholeWord = (flags & 2) !== 0;
  const matchCase = (flags & 4) !== 0;
  const phrases = [
    [me.dataset.p1 || '', me.dataset.style || 'color: black; background-color: Yellow'],
    [me.dataset.p2 || '', 'color: black; background-color: Red'],
    [me.dataset.p3 || '', 'color: black; background-color: DarkBlue'],
  ];

  const isWordChar = (c) => c !== undefined && /[\p{L}\p{N}_]/u.test(c);

  // Earlier marks go: each span of ours gives way to what it held.
  function clearHighlight() {
    for (const span of Array.from(document.querySelectorAll('span'))) {
      if (span.id !== spanId || !span.parentNode) continue;
      span.replaceWith(...Array.from(span.childNodes));
    }
    if (document.body) document.body.normalize();
  }

  function textNodes(root) {
    const out = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (n.parentElement && /^(SCRIPT|STYLE|TEXTAREA)$/.test(n.parentElement.tagName)
                            ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n);
    return out;
  }

  function findIn(text, phrase, from) {
    const hay = matchCase ? text : text.toLowerCase();
    const needle = matchCase ? phrase : phrase.toLowerCase();
    for (let at = hay.indexOf(needle, from); at >= 0; at = hay.indexOf(needle, at + 1)) {
      if (!wholeWord) return at;
      const before = text[at - 1];
      const after = text[at + phrase.length];
      if (!isWordChar(before) && !isWordChar(after)) return at;
    }
    return -1;
  }

  function mark(phrase, style) {
    for (const node of textNodes(document.body)) {
      let current = node;
      let at = findIn(current.data, phrase, 0);
      while (at >= 0) {
        const hit = current.splitText(at);
        current = hit.splitText(phrase.length);
        const span = document.createElement('span');
        span.id = spanId;
        span.setAttribute('style', style);
        // A phrase of one blank would collapse to nothing: it is shown as a hard space.
        span.textContent = phrase === ' ' ? '\u00a0' : hit.data;
        hit.replaceWith(span);
        at = findIn(current.data, phrase, 0);
      }
    }
  }

  function highlight() {
    if (!document.body) return;
    clearHighlight();
    for (const [phrase, style] of phrases) if (phrase !== '') mark(phrase, style);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', highlight);
  else highlight();
})();
