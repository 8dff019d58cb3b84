// The news stand's page script: category boxes and the right-click menus of sources and categories.
// The page's own inline handlers do not run under the content policy, so the same calls are
// attached here from the elements' ids and addresses.
'use strict';

function OnClickCheckBox(id) {
  const box = document.getElementById(id);
  if (!box) return;
  window.location.href = (box.checked ? 'SCRIPTCATEvt:CCC:' : 'SCRIPTCATEvt:UUU:') + id;
}

function cvRightClick(prefix, name, e) {
  if (e.button !== 2) return;
  window.location.href = prefix + name + '|||' + e.screenX + '|||' + e.screenY;
}

function OnRightClick(name, e) { cvRightClick('cvscriptprops:', name, e || window.event); }
function OnRightClickCategory(name, e) { cvRightClick('cvscriptcatprops:', name, e || window.event); }

document.addEventListener('DOMContentLoaded', function () {
  document.querySelectorAll('input[type=checkbox]').forEach(function (box) {
    box.removeAttribute('onclick');
    box.addEventListener('click', function () { OnClickCheckBox(box.id); });
  });
  document.querySelectorAll('a').forEach(function (link) {
    const href = link.getAttribute('href') || '';
    link.removeAttribute('onmousedown');
    if (href.indexOf('<3:') === 0 && href.charAt(href.length - 1) === '>') {
      const name = href.substring(3, href.length - 1);
      link.addEventListener('mousedown', function (e) { OnRightClick(name, e); });
    } else if (link.classList.contains('TextBodyLinks') && href.charAt(0) === '#') {
      const name = href.substring(1);
      link.addEventListener('mousedown', function (e) { OnRightClickCategory(name, e); });
      link.addEventListener('click', function (e) { e.preventDefault(); });
    }
  });
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
});
