// The script of the article page's head: collapsible category lists and the hover colour of links.
'use strict';

(() => {
  const COLLAPSED = 'url(res://CVNewUI.exe/CatCollapsed.svg)';
  const EXPANDED = 'url(res://CVNewUI.exe/CatExpanded.svg)';
  let defaultTextCol = '#000000';

  const isCollapsing = (e) => e instanceof Element && e.className === 'COLLAPSING';

  // The element a collapsing item opens and closes, named by its CHILD attribute.
  function childOf(item) {
    const name = item.getAttribute('CHILD');
    if (!name) return null;
    return document.getElementById(name) || document.getElementsByName(name)[0] || null;
  }

  // Every category list starts collapsed.
  function init() {
    for (const item of document.getElementsByTagName('LI')) {
      if (item.className !== 'COLLAPSING') continue;
      item.style.fontWeight = 'normal';
      item.style.listStyleImage = COLLAPSED;
      const child = childOf(item);
      if (child) child.style.display = 'none';
    }
  }

  function expandCollapse(ev) {
    const item = ev.target;
    if (!isCollapsing(item)) return;
    const child = childOf(item);
    if (!child) return;
    if (child.style.display === 'none') {
      child.style.display = '';
      item.style.listStyleImage = EXPANDED;
    } else {
      child.style.display = 'none';
      item.style.listStyleImage = COLLAPSED;
    }
  }

  const hovers = (e) => isCollapsing(e) || (e instanceof Element && e.tagName === 'A');

  function doMouseOver(ev) {
    const e = ev.target;
    if (!hovers(e)) return;
    e.style.cursor = 'default';
    defaultTextCol = e.style.color;
    e.style.color = '#FF0000';
  }

  function doMouseOut(ev) {
    const e = ev.target;
    if (!hovers(e)) return;
    e.style.cursor = '';
    e.style.color = defaultTextCol;
  }

  window.addEventListener('load', init);
  document.addEventListener('mouseover', doMouseOver);
  document.addEventListener('mouseout', doMouseOut);
  document.addEventListener('click', expandCollapse);
})();
