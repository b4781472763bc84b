// What the browser tests share: the gallery served on 127.0.0.1, Debian's
// chromium driven by puppeteer-core, the native modules to compare with, and
// waiting on conditions with deadlines.
import {spawn, execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests run from CTest)`);
  return value;
}

export const webDir = () => required('MVX_WEB_DIR');
export const binDir = () => required('MVX_BIN_DIR');
export const sampleDir = () => required('MVX_SAMPLE_DIR');

const require = createRequire(path.join(required('MVX_NODE_MODULES'), 'index.js'));
const puppeteer = require('puppeteer-core');

// Resolves when `check` gives a truthy value; fails with `what` after `seconds`.
export async function waitFor(what, check, seconds = 20, every = 25) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// python3 -m http.server on a free port; resolves to {url, stop}.
export async function serve(dir = webDir()) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
    cwd: dir, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  server.stdout.on('data', (d) => { out += d; });
  server.stderr.on('data', () => {});
  const port = await waitFor('the http server', () => (out.match(/port (\d+)/) || [])[1], 10);
  return {url: `http://127.0.0.1:${port}/`, stop: () => server.kill()};
}

// Chromium with a page that records every console error, page error and
// failed request, so that "no console errors" can be checked.
export async function openBrowser() {
  // MVX_BROWSER=firefox runs the same tests in Debian's firefox-esr, by hand.
  const firefox = process.env.MVX_BROWSER === 'firefox';
  const args = firefox ? [] : ['--window-size=1024,768'];
  if (!firefox && process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    browser: firefox ? 'firefox' : 'chrome',
    executablePath: firefox ? '/usr/bin/firefox-esr' : process.env.MVX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    defaultViewport: {width: 1024, height: 768},
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  return {browser, page, problems};
}

// Runs a native module headless; returns its exit code.
export function runNative(name, args) {
  try {
    execFileSync(path.join(binDir(), name), args, {stdio: ['ignore', 'ignore', 'pipe']});
    return 0;
  } catch (e) {
    if (typeof e.status === 'number') return e.status;
    throw e;
  }
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// An 8-bit indexed PNG as the native host writes it, expanded to RGBA.
export function decodeIndexedPng(bytes) {
  let pos = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3 || data[12] !== 0) throw new Error('not an 8-bit indexed PNG');
    } else if (type === 'PLTE') {
      palette = data;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const indices = new Uint8Array(width * height);
  const previous = new Uint8Array(width);
  const row = new Uint8Array(width);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? row[x - 1] : 0, b = previous[x], c = x > 0 ? previous[x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (line[x] + predictor) & 0xFF;
    }
    indices.set(row, y * width);
    previous.set(row);
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const p = indices[i] * 3;
    rgba[i * 4] = palette[p];
    rgba[i * 4 + 1] = palette[p + 1];
    rgba[i * 4 + 2] = palette[p + 2];
    rgba[i * 4 + 3] = 255;
  }
  return {width, height, rgba};
}

// Where two byte arrays first differ, or -1.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// A cheap fingerprint of the canvas, read in the page.
export function canvasPrint(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d', {willReadFrequently: true}).getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; i += 4) h = Math.imul(h ^ (d[i] | (d[i + 1] << 8) | (d[i + 2] << 16)), 16777619);
    return `${c.width}x${c.height}:${h >>> 0}`;
  });
}
