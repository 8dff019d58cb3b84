// The page functions the program calls, and the page's own behaviour (panels, tabs, list width, tips).
'use strict';

const $ = (id) => document.getElementById(id);
const NO_LAYER = new Set(['UpdatingNewsDIV']);
const FIRST_YEAR = 1996;
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
                'October', 'November', 'December'];
const PALETTE = ['#000000', '#7f7f7f', '#880015', '#ed1c24', '#ff7f27', '#fff200', '#22b14c', '#00a2e8',
                 '#3f48cc', '#a349a4', '#ffffff', '#c3c3c3', '#b97a57', '#ffaec9', '#ffc90e', '#efe4b0',
                 '#b5e61d', '#99d9ea', '#7092be', '#c8bfe7', '#1f4e79', '#385723', '#7f6000', '#404040'];

let cvSyncTime = 0;
let cvFtpTime = 0;
let cvFtpCount = 0;
let cvColor = '#000000';
let cvSelectedScript = -1;

// ---- dialogs ---------------------------------------------------------------------------------

function cvPanelShown(panel) {
  return panel.dataset.shown === '1';
}

// The shown panel that covers the page, the last one in the page's order (drawn on top); null
// when none does.
function cvTopPanel() {
  let top = null;
  for (const p of document.querySelectorAll('.dlg')) {
    if (cvPanelShown(p) && !NO_LAYER.has(p.id)) top = p;
  }
  return top;
}

// What the layer covers takes no keys either: the quick find behind a dialog would otherwise
// still fill with what the user types into the dialog.
function cvUpdateLayer() {
  const covered = cvTopPanel() !== null;
  $('DisableLayer').style.display = covered ? 'block' : 'none';
  $('TopBar').inert = covered;
  $('Main').inert = covered;
  // A panel that comes or goes changes what lies under the pointer: the tip of before is wrong.
  cvHideTip();
}

// Shows or hides a panel: slides in from the right edge to x = 300 within 500 ms, or is placed at
// (300, 100) at once when placed is set; "forcehide" hides without the slide.
function cvShowPanel(panel, command, placed) {
  const shown = cvPanelShown(panel);
  const show = command === 'show' ? true : command === 'hide' || command === 'forcehide' ? false : !shown;
  const display = panel.tagName === 'TABLE' ? 'table' : 'flex';
  clearTimeout(panel.cvTimer);
  if (show) {
    panel.dataset.shown = '1';
    panel.classList.toggle('instant', placed);
    panel.style.top = placed ? '100px' : '';
    if (placed) {
      panel.style.left = '300px';
      panel.style.display = display;
    } else {
      panel.style.left = '100%';
      panel.style.display = display;
      void panel.offsetWidth;  // let the start position take effect before the slide
      panel.style.left = '300px';
    }
  } else {
    panel.dataset.shown = '0';
    if (placed || command === 'forcehide' || !shown) {
      panel.classList.add('instant');
      panel.style.display = 'none';
      panel.style.left = '100%';
    } else {
      panel.classList.remove('instant');
      panel.style.left = '100%';
      panel.cvTimer = setTimeout(() => { panel.style.display = 'none'; }, 500);
    }
  }
  cvUpdateLayer();
}

function CVGUIMaster_ShowDlg(id, command, third) {
  const panel = $(id);
  if (panel && panel.classList.contains('dlg')) cvShowPanel(panel, String(command), third !== undefined);
}

function Bv3GUIMaster_ShowCatTab(command) {
  const panel = $('CatTabDiv');
  cvShowPanel(panel, String(command), false);
  if (!cvPanelShown(panel)) return;
  // Opened, it shows the values of the marked tab (the first one at the start), counted anew:
  // an update may have brought values since the tab was chosen.
  const cells = Array.from($('CatTabTbl').rows[0].cells);
  const tab = cells.find((c) => c.classList.contains('selected')) || cells[0];
  if (tab) cvSelectTab(tab);
}

// ---- content frame ---------------------------------------------------------------------------

// The frame is sandboxed: whatever the text holds runs in an origin of its own, far from the page.
function CVGUIMaster_LoadPageFrame(html) {
  $('Bv3PageFrame').srcdoc = String(html);
}

// ---- message box -----------------------------------------------------------------------------

function CV_ShowMessageBox(heading, message, icon, buttons) {
  // Any other icon, the empty one included, shows the information picture.
  const marks = {stop: '\u00d7', quest: '?', excl: '!', info: 'i'};
  const kind = Object.hasOwn(marks, String(icon)) ? String(icon) : 'info';
  const i = $('MsgBoxIcon');
  i.className = 'msgicon ' + kind;
  i.textContent = marks[kind];
  $('MsgBoxHeading').textContent = String(heading);
  $('MsgBoxText').innerHTML = String(message);
  const yesno = buttons === 'yesno';
  $('MsgBoxOK').style.display = yesno ? 'none' : '';
  $('MsgBoxYes').style.display = yesno ? '' : 'none';
  $('MsgBoxNo').style.display = yesno ? '' : 'none';
  $('MsgBox').style.display = 'block';
}

// ---- form fields -----------------------------------------------------------------------------

function CV_GetCheckSelection(id) {
  const e = $(id);
  return e && e.checked ? 'true' : 'false';
}

function CV_CheckSelection(id, check) {
  const e = $(id);
  if (e) e.checked = check === '1';
}

function CV_GetDropDownSelection(id) {
  const e = $(id);
  return e && e.tagName === 'SELECT' ? String(e.selectedIndex) : '-1';
}

function CV_SetDropDownSelection(id, index) {
  const e = $(id);
  if (e && e.tagName === 'SELECT') e.selectedIndex = parseInt(index, 10);
}

function CV_ResetDropDown(id) {
  const e = $(id);
  if (e && e.tagName === 'SELECT') e.options.length = 0;
}

function CV_AddDropDownValue(id, text) {
  const e = $(id);
  if (e && e.tagName === 'SELECT') e.add(new Option(String(text), String(e.options.length)));
}

function CV_GetTextField(id) {
  const e = $(id);
  return e ? String(e.value ?? '') : '';
}

function CV_GetTextFieldValue(id) {
  return CV_GetTextField(id);
}

function CV_SetTextField(id, text, disable) {
  const e = $(id);
  if (!e) return;
  e.disabled = false;
  e.value = String(text);
  if (disable === '1') e.disabled = true;
}

function CV_ChangeDialogStatus(id, disable) {
}

// ---- colour picker ---------------------------------------------------------------------------

function cvSetSwatch(color) {
  cvColor = color;
  $('ColorSwatch').style.background = color;
}

function CV_IsColorPickerShown() {
  return $('ColorPicker').classList.contains('open') ? 'true' : 'false';
}

function CV_GetColor() {
  return cvColor;
}

function CV_SetColor(color) {
  const c = String(color).trim();
  if (/^#[0-9a-fA-F]{6}$/.test(c)) cvSetSwatch(c.toLowerCase());
}

// ---- progress, updating and script manager panels --------------------------------------------

function CV_SetDlgProgress(id, pos) {
  const e = $(id);
  if (e && e.SetVariable) e.SetVariable('pos', String(pos));
}

function CV_ShowNewsUpdatingWindow(show) {
  const panel = $('UpdatingNewsDIV');
  const want = show === 'true';
  if (cvPanelShown(panel) !== want) cvShowPanel(panel, want ? 'show' : 'hide', false);
}

// One row per argument: a large update hands over all the rows of a batch in one call.
function CV_AddNewsUpdatingRow(...rows) {
  const body = $('UpdatingNewsRows').tBodies[0];
  let row = null;
  for (const html of rows) {
    row = body.insertRow(-1);
    row.insertCell(0).innerHTML = String(html);
  }
  if (row) row.scrollIntoView({block: 'nearest'});
}

function CV_NewsUpdatingRemoveData() {
  $('UpdatingNewsRows').tBodies[0].replaceChildren();
}

function cvScriptRows() {
  return $('ManageScriptsRows').tBodies[0].rows;
}

function cvSelectScript(index) {
  const rows = cvScriptRows();
  cvSelectedScript = index >= 0 && index < rows.length ? index : -1;
  for (let i = 0; i < rows.length; ++i) rows[i].classList.toggle('selected', i === cvSelectedScript);
  if (cvSelectedScript >= 0) cvDisableLabel(rows[cvSelectedScript].textContent);
}

function cvDisableLabel(text) {
  $('ManageScriptsDisable').textContent = text.includes('DISABLED') ? 'Enable' : 'Disable';
}

// A row is a script's name as its file or the script server gave it: shown as text, never as markup.
function CV_AddScriptManagementRow(text) {
  const row = $('ManageScriptsRows').tBodies[0].insertRow(-1);
  row.insertCell(0).textContent = String(text);
}

function CV_ScriptManagementRemoveData() {
  $('ManageScriptsRows').tBodies[0].replaceChildren();
  cvSelectedScript = -1;
}

function CV_ScriptManagementGetSelection() {
  return String(cvSelectedScript);
}

function CV_ScriptManagementSetRow(index, text) {
  const rows = cvScriptRows();
  const i = parseInt(index, 10);
  if (!(i >= 0 && i < rows.length)) return;
  rows[i].cells[0].textContent = String(text);
  cvDisableLabel(String(text));
}

// ---- archive, purge and export-period panels -------------------------------------------------

const DATE_FIELDS = {
  Archive: ['ArchiveFromYear', 'ArchiveFromMonth', 'ArchiveFromDate', 'ArchiveToYear', 'ArchiveToMonth', 'ArchiveToDate'],
  Purge: ['PurgeFromYear', 'PurgeFromMonth', 'PurgeFromDate', 'PurgeToYear', 'PurgeToMonth', 'PurgeToDate'],
};

function cvResetDateDialog(kind) {
  for (const id of DATE_FIELDS[kind]) CV_ResetDropDown(id);
  CV_ResetDropDown(kind + 'SourceDiv');
}

// Indexes: year - 1996, month - 1, day - 1.
function cvFillDates(kind, values) {
  const lastYear = Math.max(new Date().getFullYear(), FIRST_YEAR + (parseInt(values[0], 10) || 0),
                            FIRST_YEAR + (parseInt(values[3], 10) || 0));
  DATE_FIELDS[kind].forEach((id, i) => {
    CV_ResetDropDown(id);
    const part = i % 3;
    if (part === 0) for (let y = FIRST_YEAR; y <= lastYear; ++y) CV_AddDropDownValue(id, String(y));
    if (part === 1) for (const m of MONTHS) CV_AddDropDownValue(id, m);
    if (part === 2) for (let d = 1; d <= 31; ++d) CV_AddDropDownValue(id, String(d));
    CV_SetDropDownSelection(id, String(values[i]));
  });
}

function CV_Archive_ResetFields() { cvResetDateDialog('Archive'); }
function CV_Purge_ResetFields() { cvResetDateDialog('Purge'); }
function CV_ExportTime_ResetFields() { CV_ResetDropDown('ExportTimeSelectDiv'); }
function CV_Archive_AddOptionData(fy, fm, fd, ty, tm, td) { cvFillDates('Archive', [fy, fm, fd, ty, tm, td]); }
function CV_Purge_AddOptionData(fy, fm, fd, ty, tm, td) { cvFillDates('Purge', [fy, fm, fd, ty, tm, td]); }
function CV_Archive_AddSourceData(name) { CV_AddDropDownValue('ArchiveSourceDiv', name); }
function CV_Purge_AddSourceData(name) { CV_AddDropDownValue('PurgeSourceDiv', name); }
function CV_ExportTime_AddDayValue(text) { CV_AddDropDownValue('ExportTimeSelectDiv', text); }

// ---- header, quick find, full screen ---------------------------------------------------------

function CV_AddHeaderText(html) {
  $('HeaderText').innerHTML = String(html);
}

function cvIsTextInput(e) {
  return !!e && (e.tagName === 'TEXTAREA' || (e.tagName === 'INPUT' && ['text', 'search', 'password'].includes(e.type)));
}

// The content frame's document is sealed off from the page, so an input inside an article cannot
// be told from the article's text; article documents carry no working forms, so typing while the
// article has the focus goes to the quick find.
function CV_SetFocusOnQF(text) {
  const active = document.activeElement;
  if (cvIsTextInput(active)) return;
  // With a dialog open the keys stay in it: the category panel has a find field of its own.
  const top = cvTopPanel();
  const find = top ? top.querySelector('input[type=search]') : $('QuickFindEdit');
  if (!find) return;
  find.focus();
  // A key typed elsewhere on the page reaches the field once it has the focus; the key typed while
  // the article's frame had it was handled inside that frame and lost there. Its character is the
  // first of the search, and the program hears the field as after any key.
  const typed = String(text);
  if (!(active instanceof HTMLIFrameElement) || typed === '') return;
  find.setRangeText(typed, find.selectionStart ?? find.value.length, find.selectionEnd ?? find.value.length, 'end');
  find.dispatchEvent(new KeyboardEvent('keyup'));
}

function CV_ResetFocusOnQF() {
  const active = document.activeElement;
  if (cvIsTextInput(active)) active.blur();
  document.body.focus();
}

function CV_MakeFullScreen(full) {
  document.body.classList.toggle('fullscreen', full === 'true');
}

// ---- category panel --------------------------------------------------------------------------

function BV3GUIMaster_AddCatItem(id, name) {
  const row = $('CatTabTbl').rows[0];
  let cell = null;
  for (const c of row.cells) if (c.dataset.tab === String(id)) cell = c;
  if (!cell) {
    cell = row.insertCell(-1);
    cell.id = String(id);
    cell.dataset.tab = String(id);
  }
  cell.textContent = String(name);
}

function cvSelectTab(cell) {
  for (const c of $('CatTabTbl').rows[0].cells) c.classList.toggle('selected', c === cell);
  // The list control learns the tab the way the program's bridge hears it: an event on its element.
  const list = $('IDCategoryList');
  if (list) {
    list.dataset.tabSelect = cell.dataset.tab;
    list.dispatchEvent(new Event('cv-tabselect'));
  }
}

// ---- toolbar, close bar ----------------------------------------------------------------------

function BV3GUIMaster_EnableToolbarComponent(id, flag) {
  $('FlashMenuToolbar').SetVariable('enableBtn', id + ':' + flag);
}

function BV3GUIMaster_EnableMenuComponent(id, flag) {
  $('FlashMenuToolbar').SetVariable('enableMenu', id + ':' + flag);
}

function BV3GUIMaster_AnimateMenu(on) {
  $('FlashMenuToolbar').SetVariable('bAnimateMenu', on === 'true' ? '1' : '0');
}

function _setColor(letter) {
  $('FlashCloseRestore').SetVariable('varCtrl', '0' + letter);
}

// ---- subject list width ----------------------------------------------------------------------

function SetSubjectListWidth(width) {
  const w = parseInt(width, 10);
  if (w > 0) document.documentElement.style.setProperty('--listwidth', w + 'px');
}

// The width stored, not the one drawn: a window hidden in the tray at exit draws no list.
function GetSubjectListWidth() {
  const w = parseInt(getComputedStyle(document.documentElement).getPropertyValue('--listwidth'), 10);
  return String(w > 0 ? w : Math.round($('LeftPane').getBoundingClientRect().width));
}

// ---- highlight, category quick find, tool tips -----------------------------------------------

// The article lives in the sandboxed content frame, out of the page's reach; the highlight of
// search words is made inside the article document itself.
function SelectAndColor(phrase, match, colours) {
}

function fnMakeCatQFRed(state) {
  $('CatQuickFindEdit').style.background = state === 'red' ? '#ffd0d8' : '#ffffff';
}

function cvSince(seconds) {
  let m = Math.max(0, Math.floor((Date.now() / 1000 - seconds) / 60));
  const d = Math.floor(m / 1440);
  m -= d * 1440;
  const h = Math.floor(m / 60);
  m -= h * 60;
  return d + ' days, ' + h + ' hours, ' + m + ' minutes';
}

function cvRefreshTips() {
  const sync = document.querySelector('a.tb[data-cmd="309"]');
  const ftp = document.querySelector('a.tb[data-cmd="310"]');
  sync.title = cvSyncTime > 0 ? 'Synchronise with the Pocket PC\nLast synchronised ' + cvSince(cvSyncTime) + ' ago'
                              : 'Synchronise with the Pocket PC';
  ftp.title = cvFtpTime > 0 ? 'Upload by FTP\nLast upload ' + cvSince(cvFtpTime) + ' ago, ' + cvFtpCount + ' articles'
                            : 'Upload by FTP';
}

function fnTTSetToolTip(seconds) {
  const s = parseInt(seconds, 10);
  if (s > 0) cvSyncTime = s;
  cvRefreshTips();
}

function fnTTSetFTPToolTip(date, count) {
  cvFtpTime = parseInt(date, 10) || 0;
  cvFtpCount = parseInt(count, 10) || 0;
  cvRefreshTips();
}

// ---- the page's own tool tips and notices ----------------------------------------------------

// The page draws the tips of its elements itself. The browser's tip is a window of its own: a
// click left it standing over the dialog the click had opened, and where it closed the page was
// not always painted again. So every title becomes a data-tip, and the browser has none to show.
const TIP_DELAY_MS = 600;
let cvTipFor = null;   // the element whose tip is shown or due
let cvTipDone = null;  // the element whose tip a click or a key took away, until the pointer leaves it
let cvTipTimer = 0;
let cvPointer = {x: 0, y: 0};

function cvTakeTitle(e) {
  const t = e.getAttribute('title');
  // A frame's title names it for assistive tools; over its document the pointer is in the frame.
  if (t === null || e.tagName === 'IFRAME') return;
  e.dataset.tip = t;
  e.removeAttribute('title');
}

function cvHideTip() {
  clearTimeout(cvTipTimer);
  cvTipTimer = 0;
  const tip = $('PageTip');
  if (tip) tip.style.display = 'none';
  if (cvTipFor) cvTipDone = cvTipFor;
}

function cvShowTip() {
  cvTipTimer = 0;
  if (!cvTipFor || !cvTipFor.isConnected || !cvTipFor.dataset.tip) return;
  const tip = $('PageTip');
  tip.textContent = cvTipFor.dataset.tip;
  tip.style.display = 'block';
  // Below the pointer as the desktop places tips, kept inside the window.
  const w = tip.offsetWidth;
  const h = tip.offsetHeight;
  const left = Math.max(4, Math.min(cvPointer.x, window.innerWidth - w - 4));
  const below = cvPointer.y + 20;
  const top = below + h <= window.innerHeight - 4 ? below : Math.max(4, cvPointer.y - h - 8);
  tip.style.left = left + 'px';
  tip.style.top = top + 'px';
}

function cvPointerOver(target) {
  const el = target && target.closest ? target.closest('[data-tip]') : null;
  if (el === cvTipFor) return;
  clearTimeout(cvTipTimer);
  cvTipTimer = 0;
  $('PageTip').style.display = 'none';
  if (cvTipDone !== el) cvTipDone = null;
  cvTipFor = el;
  if (el && el !== cvTipDone) cvTipTimer = setTimeout(cvShowTip, TIP_DELAY_MS);
}

function cvStartTips() {
  for (const e of document.querySelectorAll('[title]')) cvTakeTitle(e);
  // Titles set later (the sync and FTP tips, the close bar's state) go the same way at once.
  new MutationObserver((changes) => {
    for (const c of changes) {
      if (c.type === 'attributes') {
        cvTakeTitle(c.target);
        continue;
      }
      for (const n of c.addedNodes) {
        if (n.nodeType !== Node.ELEMENT_NODE) continue;
        cvTakeTitle(n);
        for (const e of n.querySelectorAll('[title]')) cvTakeTitle(e);
      }
    }
  }).observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ['title']});
  // mouseover too: the pointer that goes on into the article's frame moves in the page no more.
  for (const type of ['mousemove', 'mouseover']) {
    document.addEventListener(type, (ev) => {
      cvPointer = {x: ev.clientX, y: ev.clientY};
      cvPointerOver(ev.target);
    });
  }
  document.documentElement.addEventListener('mouseleave', () => cvPointerOver(null));
  for (const type of ['mousedown', 'keydown', 'wheel']) document.addEventListener(type, cvHideTip, true);
  window.addEventListener('blur', cvHideTip);
}

// What a balloon says, when the desktop has no notification service to show it.
function CV_ShowNotice(text, seconds) {
  const notice = $('PageNotice');
  notice.textContent = String(text);
  notice.style.display = 'block';
  clearTimeout(notice.cvTimer);
  const s = parseInt(seconds, 10);
  notice.cvTimer = setTimeout(() => { notice.style.display = 'none'; }, (s > 0 ? s : 5) * 1000);
}

// ---- the page's own behaviour ----------------------------------------------------------------

// The divider follows the pointer both ways. Over the content frame the pointer's moves belong to
// the frame's document, so the drag holds the pointer and the frame ignores it meanwhile (without
// that a drag to the right stopped at the frame's edge).
function cvStartSplitter() {
  const splitter = $('Splitter');
  splitter.addEventListener('pointerdown', (down) => {
    if (down.button !== 0) return;
    down.preventDefault();
    splitter.setPointerCapture(down.pointerId);
    document.body.classList.add('resizing');
    const start = $('LeftPane').getBoundingClientRect().width;
    const move = (ev) => SetSubjectListWidth(String(Math.round(Math.max(120, Math.min(start + ev.clientX - down.clientX,
                                                                                      window.innerWidth - 300)))));
    const up = () => {
      splitter.removeEventListener('pointermove', move);
      splitter.removeEventListener('pointerup', up);
      splitter.removeEventListener('lostpointercapture', up);
      document.body.classList.remove('resizing');
    };
    splitter.addEventListener('pointermove', move);
    splitter.addEventListener('pointerup', up);
    splitter.addEventListener('lostpointercapture', up);
  });
}

document.addEventListener('DOMContentLoaded', () => {
  CvComponents.toolbar($('FlashMenuToolbar'));
  CvComponents.closeBar($('FlashCloseRestore'));
  CvComponents.progress($('AutoPurge_Progress'));
  cvStartSplitter();
  cvStartTips();

  // IDButtonAll removes the filter: its cell gives way to the plain edge.
  $('IDButtonAll').addEventListener('click', () => {
    $('IDCellButtonAll').style.display = 'none';
    $('IDCellButtonNormalEdge').style.display = 'inline';
  });

  document.addEventListener('click', (ev) => {
    const close = ev.target.closest('.dlgclose');
    if (close) {
      ev.preventDefault();
      const panel = $(close.dataset.close);
      if (panel) cvShowPanel(panel, 'hide', false);
    }
    const tab = ev.target.closest('#CatTabTbl td');
    if (tab) cvSelectTab(tab);
    const row = ev.target.closest('#ManageScriptsRows tr');
    if (row) cvSelectScript(row.sectionRowIndex);
    if (ev.target.closest('#MsgBox button')) $('MsgBox').style.display = 'none';
    if (ev.target.closest('#PageNotice')) $('PageNotice').style.display = 'none';
    const swatch = ev.target.closest('#ColorPicker span');
    if (swatch) {
      cvSetSwatch(swatch.dataset.color);
      $('ColorPicker').classList.remove('open');
    } else if (ev.target.closest('#ColorPickerButton')) {
      $('ColorPicker').classList.toggle('open');
    }
  });

  // The quick find's clear button empties the field without a key: the program hears it as the
  // key-up of an emptied field, so the list's filter goes with the text.
  $('QuickFindEdit').addEventListener('input', (ev) => {
    if (ev.target.value === '') ev.target.dispatchEvent(new KeyboardEvent('keyup'));
  });

  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    const open = document.querySelector('.menu.open');
    const picker = $('ColorPicker').classList.contains('open');
    const box = $('MsgBox').style.display === 'block';
    if (open) open.classList.remove('open');
    $('MsgBox').style.display = 'none';
    $('ColorPicker').classList.remove('open');
    // Escape closes the dialog on top as its close button does, once nothing open above it took the key.
    const top = open || picker || box ? null : cvTopPanel();
    if (top && top.querySelector('.dlgclose')) cvShowPanel(top, 'hide', false);
  });

  for (const c of PALETTE) {
    const s = document.createElement('span');
    s.dataset.color = c;
    s.title = c;
    s.style.background = c;
    $('ColorPicker').appendChild(s);
  }
  cvSetSwatch(cvColor);
  cvRefreshTips();
  for (const a of document.querySelectorAll('a.tb[data-cmd="309"], a.tb[data-cmd="310"]'))
    a.addEventListener('mouseenter', cvRefreshTips);
});
