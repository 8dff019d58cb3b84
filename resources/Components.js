// The toolbar, the close bar and the progress bar of the page, with the variables the program sets.
'use strict';

// Each component hangs SetVariable/GetVariable on its element, the way the program reaches it.
const CvComponents = (() => {
  function attach(element, variables, apply) {
    const values = Object.assign({}, variables);
    element.SetVariable = (name, value) => {
      // The program sets some variables again and again (the close bar's colour every second):
      // a value that is set already changes nothing and costs the page no restyling.
      if (values[name] === String(value)) return;
      values[name] = String(value);
      apply(name, values[name]);
    };
    element.GetVariable = (name) => (name in values ? values[name] : '');
  }

  // "id:e" or "id:d" (id = page command - 2 for buttons, the menu entry's number for menus).
  function parseEnable(text) {
    const m = /^(\d+):([ed])$/.exec(String(text));
    return m ? {id: Number(m[1]), enable: m[2] === 'e'} : null;
  }

  function setDisabled(link, disabled) {
    link.classList.toggle('disabled', disabled);
    link.setAttribute('aria-disabled', disabled ? 'true' : 'false');
  }

  function toolbar(element) {
    const buttons = new Map();
    for (const b of element.querySelectorAll('a.tb')) buttons.set(Number(b.dataset.cmd) - 2, b);
    const entries = new Map();
    for (const m of element.querySelectorAll('.menulist a')) entries.set(Number(m.dataset.menu), m);

    attach(element, {enableBtn: '', enableMenu: '', bAnimateMenu: '0'}, (name, value) => {
      if (name === 'enableBtn' || name === 'enableMenu') {
        const e = parseEnable(value);
        const link = e && (name === 'enableBtn' ? buttons : entries).get(e.id);
        if (link) setDisabled(link, !e.enable);
      } else if (name === 'bAnimateMenu') {
        element.classList.toggle('animate', value === '1');
      }
    });

    // Until the program enables them, these wait: next article, search, hits, read order,
    // categories, sync, FTP; and the menu entries the program enables after loading.
    for (const cmd of [303, 304, 305, 306, 307, 308, 309, 310]) setDisabled(buttons.get(cmd - 2), true);
    for (const n of [1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 16]) setDisabled(entries.get(n), true);

    element.addEventListener('click', (ev) => {
      const link = ev.target.closest('a');
      if (link && link.classList.contains('disabled')) {
        ev.preventDefault();
        return;
      }
      const title = ev.target.closest('.menutitle');
      const open = element.querySelector('.menu.open');
      if (title) {
        const menu = title.parentElement;
        if (open && open !== menu) open.classList.remove('open');
        menu.classList.toggle('open');
      } else if (open) {
        open.classList.remove('open');
      }
    });
    element.addEventListener('mouseover', (ev) => {
      const title = ev.target.closest('.menutitle');
      const open = element.querySelector('.menu.open');
      if (title && open && open !== title.parentElement) {
        open.classList.remove('open');
        title.parentElement.classList.add('open');
      }
    });
    document.addEventListener('mousedown', (ev) => {
      if (!element.contains(ev.target)) {
        const open = element.querySelector('.menu.open');
        if (open) open.classList.remove('open');
      }
    });
    return {buttons};
  }

  // varCtrl: "0r" news update, "0s" device synchronisation, "0b" idle.
  function closeBar(element) {
    const dot = element.querySelector('.indicator');
    const titles = {r: 'Updating the news', s: 'Synchronising', b: 'Idle'};
    attach(element, {varCtrl: '0b'}, (name, value) => {
      if (name !== 'varCtrl') return;
      const letter = value.charAt(1);
      dot.classList.remove('r', 's', 'b');
      if (letter in titles) {
        dot.classList.add(letter);
        dot.title = titles[letter];
      }
    });
  }

  // pos: "total:done".
  function progress(element) {
    const bar = element.querySelector('.bar');
    const label = element.querySelector('.label');
    attach(element, {pos: '0:0'}, (name, value) => {
      if (name !== 'pos') return;
      const m = /^(\d+):(\d+)$/.exec(value);
      if (!m) return;
      const total = Number(m[1]);
      const done = Math.min(Number(m[2]), total);
      const share = total > 0 ? done / total : 0;
      bar.style.width = (share * 100).toFixed(1) + '%';
      label.textContent = total > 0 ? done + ' of ' + total : '';
    });
  }

  return {toolbar, closeBar, progress};
})();
