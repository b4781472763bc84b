// The gallery: a tile per module, each run full-page on the canvas; the demo
// reel; files dropped on the players; URL parameters for links and tests.
'use strict';

// The gallery's order and a line on what each shows. The descriptions come
// from the modules' own signatures.
const kTiles = [
  ['babywalk', 'A toddler walking about a black screen in a random walk.'],
  ['lineart', 'A kaleidoscope of bouncing lines with three mirror images and a trail of 100.'],
  ['logoscroll', 'The logo scrolling as an endless band, its two initials bouncing over it.'],
  ['logosoft', 'The logo picture scrolling sideways as an endless band.'],
  ['logosoft2', 'The logo redrawn again and again through eight full-screen transitions.'],
  ['logomove', 'The logo\u2019s two initials bouncing over a black screen.'],
  ['fliplay', 'An FLI or FLC animation, looping.'],
  ['pcxview', 'A PCX picture rising from white and sinking into black, over and over.'],
  ['shelllogo', 'The shell\u2019s logo animation MVXLOGO.FLI, looping.'],
  ['starfield', '100 white stars flying out from the centre of a 640\u00d7480 screen.'],
  ['blood', 'Red vertical colour ramps animated by cycling the colour registers.'],
];

// The players that take a dropped file, and what they take.
const kDroppable = {
  fliplay: 'an FLI or FLC animation',
  pcxview: 'a PCX picture',
};

// The sample folder: the shell's stand-in, its settings file and the media.
const kSampleFiles = ['MENUVOX.EXE', 'MENUVOX.INI', 'MVXLOGO.FLI', 'MVXLOGO.PCX'];
const kSampleDrive = '/media/sample';

const params = new URLSearchParams(location.search);
// Seconds per module in the demo reel: ?reel=S, 8 by default.
const reelSeconds = Math.min(3600, Math.max(0.5, Number(params.get('reel')) || 8));
const gallery = document.getElementById('gallery');
const player = document.getElementById('player');
const canvas = document.getElementById('screen');
const statusLine = document.getElementById('status');
const reelButton = document.getElementById('reel');

let savers = null;       // the WebAssembly module once loaded
let running = null;      // {name, free} while a module runs
let reel = null;         // {stopped} while the demo reel runs
let dropCount = 0;
let readyText = '';

// For tests and links: what a test-mode run handed over.
window.mvx = {snapshots: [], textLines: [], errors: [], runs: []};

function setState(state) {
  document.body.dataset.state = state;
}

function showStatus(text, error) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', !!error);
}

// Host options, one per line, from the URL: module, time, speed, test mode.
function urlOptions() {
  const args = [];
  const time = params.get('time');
  if (time) args.push('--time=' + time);
  const speed = params.get('speed');
  if (speed) args.push('--speed=' + speed);
  for (const input of params.getAll('input')) args.push('--input=' + input);
  for (const list of params.getAll('snapshot')) {
    for (const when of list.split(',')) {
      if (when) args.push('--snapshot=' + when + '=' + when.replace(':', '-') + '.bin');
    }
  }
  const timeout = params.get('timeout');
  if (timeout) args.push('--timeout=' + timeout);
  return args;
}

async function runModule(name, options = {}) {
  if (running || !savers) return null;
  const free = !!options.free;
  const args = ['--drive=C=' + (options.drive || kSampleDrive), ...(options.args || [])];
  running = {name, free};
  gallery.hidden = true;
  player.hidden = false;
  setState('running');
  document.body.dataset.module = name;
  lastPointer = null;
  let code;
  try {
    code = await savers.ccall('WebRunModule', 'number', ['string', 'string', 'number'],
                              [name, args.join('\n'), free ? 1 : 0], {async: true});
  } finally {
    running = null;
    player.hidden = true;
    gallery.hidden = false;
    delete document.body.dataset.module;
    setState('gallery');
  }
  window.mvx.runs.push({name, exitCode: code});
  return code;
}

async function runReel() {
  if (running || reel) return;
  reel = {stopped: false};
  document.body.dataset.reel = 'on';
  try {
    for (const [name] of kTiles) {
      if (reel.stopped) break;
      const timer = setTimeout(() => savers._WebStop(), reelSeconds * 1000);
      await runModule(name);
      clearTimeout(timer);
    }
  } finally {
    reel = null;
    delete document.body.dataset.reel;
  }
}

// --- the page's keys and mouse, to the running module ------------------------

let lastPointer = null;
let keyName = 0;   // a buffer on the module's heap for a key's name

function userInput() {
  // The reel shows the modules; the user's own input ends it, as it ends a module.
  if (reel) reel.stopped = true;
}

function onKey(event, down) {
  if (!running || running.free) return;
  // Straight into the export, not through ccall: the module is asleep in the
  // middle of a call, and its stack must not be touched.
  savers.stringToUTF8(event.code.slice(0, 31), keyName, 32);
  if (savers._WebKey(keyName, down ? 1 : 0)) {
    event.preventDefault();
    userInput();
  }
}

function onMouseMove(event) {
  if (!running || running.free) return;
  let dx = event.movementX, dy = event.movementY;
  if (lastPointer) {
    dx = event.clientX - lastPointer.x;
    dy = event.clientY - lastPointer.y;
  }
  lastPointer = {x: event.clientX, y: event.clientY};
  if (!dx && !dy) return;
  const box = canvas.getBoundingClientRect();
  savers._WebMouseMove(dx, dy, box.width, box.height);
  userInput();
}

function onMouseButton(event, down) {
  if (!running || running.free) return;
  const button = {0: 0, 1: 2, 2: 1}[event.button];
  if (button === undefined) return;
  event.preventDefault();
  savers._WebMouseButton(button, down ? 1 : 0);
  userInput();
}

window.addEventListener('keydown', (e) => onKey(e, true));
window.addEventListener('keyup', (e) => onKey(e, false));
window.addEventListener('mousemove', onMouseMove);
window.addEventListener('mousedown', (e) => onMouseButton(e, true));
window.addEventListener('mouseup', (e) => onMouseButton(e, false));
window.addEventListener('contextmenu', (e) => { if (running) e.preventDefault(); });

// --- files dropped on a player's tile ----------------------------------------

// A dropped file goes into the page's memory and to the module as --file,
// which builds its drive as the native host does (MENUVOX.EXE, a MENUVOX.INI
// naming the file, the file) or says why the file will not do.
function setupDrop(tile, name, hint) {
  tile.addEventListener('dragover', (e) => {
    e.preventDefault();
    tile.classList.add('drop-target');
  });
  tile.addEventListener('dragleave', () => tile.classList.remove('drop-target'));
  tile.addEventListener('drop', async (e) => {
    e.preventDefault();
    tile.classList.remove('drop-target');
    const file = e.dataTransfer.files[0];
    if (!file || !savers || running) return;
    const folder = '/media/drop' + (++dropCount);
    const path = folder + '/' + (file.name.replace(/[\/\\\n]/g, '_') || 'dropped');
    savers.FS.mkdirTree(folder);
    savers.FS.writeFile(path, new Uint8Array(await file.arrayBuffer()));
    const errors = window.mvx.errors.length;
    hint.textContent = 'Playing ' + file.name + '. Drop another to play it.';
    hint.classList.remove('error');
    const code = await runModule(name, {args: ['--file=' + path]});
    savers.FS.unlink(path);
    showStatus(readyText);   // the tile says what was wrong
    if (code === 2 && window.mvx.errors.length > errors) {
      hint.textContent = window.mvx.errors.at(-1).replace(/^[a-z0-9]+: --file: /, '').replace(path, file.name);
      hint.classList.add('error');
    }
  });
}

// A file dropped anywhere else must not replace the page.
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => e.preventDefault());

// --- start-up ------------------------------------------------------------------

function buildTiles(descriptions) {
  const list = document.getElementById('tiles');
  for (const [name, blurb] of kTiles) {
    const item = document.createElement('li');
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.className = 'tile';
    tile.dataset.module = name;
    const img = document.createElement('img');
    img.src = 'previews/' + name + '.png';
    img.alt = name + ', a still';
    img.width = 320;
    img.height = 240;
    tile.append(img);
    for (const [cls, text] of [['name', name], ['description', descriptions[name] || ''], ['blurb', blurb]]) {
      const span = document.createElement('span');
      span.className = cls;
      span.textContent = text;
      tile.append(span);
    }
    if (kDroppable[name]) {
      const hint = document.createElement('span');
      hint.className = 'drop-hint';
      hint.textContent = 'Drop ' + kDroppable[name] + ' here to play it.';
      tile.append(hint);
      setupDrop(tile, name, hint);
    }
    tile.addEventListener('click', () => runModule(name));
    item.append(tile);
    list.append(item);
  }
}

async function loadSamples(module) {
  module.FS.mkdirTree(kSampleDrive);
  await Promise.all(kSampleFiles.map(async (file) => {
    const response = await fetch('media/' + file);
    if (!response.ok) throw new Error('cannot load media/' + file + ': ' + response.status);
    module.FS.writeFile(kSampleDrive + '/' + file, new Uint8Array(await response.arrayBuffer()));
  }));
}

async function start() {
  const module = await MenuVoxSavers({
    canvas,
    onSnapshot: (snapshot) => {
      // The canvas shows the snapshot's moment right now.
      const context = canvas.getContext('2d', {willReadFrequently: true});
      const image = context.getImageData(0, 0, canvas.width, canvas.height);
      snapshot.width = canvas.width;
      snapshot.height = canvas.height;
      snapshot.pixels = image.data;
      window.mvx.snapshots.push(snapshot);
    },
    onTextLine: (line) => window.mvx.textLines.push(line),
    onRunError: (message) => {
      window.mvx.errors.push(message);
      showStatus(message, true);
    },
  });
  await loadSamples(module);
  keyName = module._malloc(32);
  savers = module;
  const modules = JSON.parse(module.UTF8ToString(module._WebModules()));
  window.mvx.modules = modules;
  const descriptions = Object.fromEntries(modules.map((m) => [m.name, m.description]));
  buildTiles(descriptions);
  reelButton.disabled = false;
  reelButton.addEventListener('click', runReel);
  readyText = modules.length + ' screen savers';
  showStatus(readyText);
  setState('gallery');

  const name = params.get('module');
  if (name) {
    const free = params.get('test') === '1';
    const code = await runModule(name, {free, args: urlOptions()});
    window.mvx.done = {name, exitCode: code};
  }
}

start().catch((error) => {
  showStatus('The savers could not start: ' + error.message, true);
  setState('failed');
});
