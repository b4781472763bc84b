// The gallery in real time, as a user meets it: tiles for every module, a
// module started from its tile animating until a key or the mouse ends it,
// the gallery back afterwards, a dropped picture shown, the demo reel.
// MVX_SCREENSHOTS=DIR keeps a picture of the gallery and of a running module.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {serve, openBrowser, waitFor, canvasPrint} from './browser.mjs';

let server, browser, page, problems;

before(async () => {
  server = await serve();
  ({browser, page, problems} = await openBrowser());
});

after(async () => {
  await browser?.close();
  server?.stop();
});

const state = () => page.evaluate(() => document.body.dataset.state);
const runningModule = () => page.evaluate(() => document.body.dataset.module || null);

async function openGallery(query = '') {
  await page.goto(server.url + query);
  await waitFor('the gallery', async () => (await state()) === 'gallery', 20);
}

// Waits until the canvas has shown `count` different pictures.
async function changingPicture(count, seconds = 10) {
  const seen = new Set();
  await waitFor(`${count} different pictures`, async () => {
    seen.add(await canvasPrint(page));
    return seen.size >= count;
  }, seconds, 50);
}

async function startFromTile(name) {
  await page.click(`.tile[data-module="${name}"]`);
  await waitFor(`${name} to run`, async () => (await runningModule()) === name, 10);
  // Past the opening fade, into the animation.
  await waitFor(`${name} to leave the text screen`,
                async () => !(await canvasPrint(page)).startsWith('640x400'), 10);
}

test('the gallery has a tile with description and preview for every module', async () => {
  await openGallery();
  const modules = await page.evaluate(() => window.mvx.modules);
  assert.equal(modules.length, 11);
  const tiles = await page.$$eval('.tile', (tiles) => tiles.map((t) => ({
    name: t.dataset.module,
    description: t.querySelector('.description').textContent,
    preview: t.querySelector('img').naturalWidth,
  })));
  assert.deepEqual(tiles.map((t) => t.name).sort(), modules.map((m) => m.name).sort(),
                   'one tile per module built in');
  for (const t of tiles) {
    assert.equal(t.description, modules.find((m) => m.name === t.name).description, `${t.name}: its signature's description`);
    assert.ok(t.preview > 0, `${t.name}: its preview picture loads`);
  }
  if (process.env.MVX_SCREENSHOTS) await page.screenshot({path: path.join(process.env.MVX_SCREENSHOTS, 'web-gallery.png')});
  assert.deepEqual(problems, [], 'no console errors');
});

// Each way of ending a module the user has; all of them bring the gallery back.
const kEndings = [
  ['a key press', 'blood', () => page.keyboard.press(' ')],   // the space bar
  ['a mouse move', 'babywalk', async () => {
    await page.mouse.move(500, 380);
    await page.mouse.move(620, 460, {steps: 6});
  }],
  ['a mouse click', 'logosoft', () => page.mouse.click(512, 384)],
];

for (const [how, name, end] of kEndings) {
  test(`${name} started from its tile animates until ${how} ends it, and the gallery comes back`, async () => {
    await openGallery();
    await page.mouse.move(10, 10);
    await startFromTile(name);
    await changingPicture(4);
    if (process.env.MVX_SCREENSHOTS && name === 'blood') {
      await page.screenshot({path: path.join(process.env.MVX_SCREENSHOTS, 'web-running.png')});
    }
    await end();
    // The closing fade runs first, then the gallery.
    await waitFor('the gallery after the module ends', async () => (await state()) === 'gallery', 10);
    const run = await page.evaluate(() => window.mvx.runs.at(-1));
    assert.deepEqual(run, {name, exitCode: 0});
    assert.deepEqual(problems, [], 'no console errors');
  });
}

// A 320x200 PCX with 256 colours: a diagonal ramp over a palette that no
// sample uses, run-length coded as PCX files are.
function makePcx() {
  const width = 320, height = 200;
  const header = Buffer.alloc(128);
  header[0] = 10; header[1] = 5; header[2] = 1; header[3] = 8;
  header.writeUInt16LE(width - 1, 8);
  header.writeUInt16LE(height - 1, 10);
  header.writeUInt16LE(320, 12);
  header.writeUInt16LE(200, 14);
  header[65] = 1;
  header.writeUInt16LE(width, 66);
  header.writeUInt16LE(1, 68);
  const body = [];
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) pixels[y * width + x] = ((x >> 3) + (y >> 3) * 3) & 0xFF;
    for (let x = 0; x < width;) {
      const v = pixels[y * width + x];
      let run = 1;
      while (x + run < width && run < 63 && pixels[y * width + x + run] === v) ++run;
      if (run > 1 || v >= 0xC0) body.push(0xC0 | run);
      body.push(v);
      x += run;
    }
  }
  const palette = Buffer.alloc(769);
  palette[0] = 12;
  for (let i = 0; i < 256; ++i) {
    palette[1 + i * 3] = (i * 4) & 0xFC;
    palette[2 + i * 3] = (255 - i) & 0xFC;
    palette[3 + i * 3] = (i * 7 * 4) & 0xFC;
  }
  // What the monitor shows with that palette fully faded in: 6-bit DAC values scaled back.
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    for (let c = 0; c < 3; ++c) rgba[i * 4 + c] = Math.floor(((palette[1 + pixels[i] * 3 + c] >> 2) * 255 + 31) / 63);
    rgba[i * 4 + 3] = 255;
  }
  return {bytes: Buffer.concat([header, Buffer.from(body), palette]), rgba};
}

async function dropOn(name, fileName, bytes) {
  await page.evaluate((name, fileName, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], fileName));
    const tile = document.querySelector(`.tile[data-module="${name}"]`);
    tile.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    tile.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, name, fileName, Array.from(bytes));
}

const hintOf = (name) => page.$eval(`.tile[data-module="${name}"] .drop-hint`,
                                     (h) => (h.classList.contains('error') ? 'error: ' : '') + h.textContent);

test('a PCX dropped on the PCX viewer\'s tile is shown; files it cannot take are refused or end it', async () => {
  await openGallery();
  // Refused before the module starts, with the host's own reason, on the tile.
  for (const [file, bytes] of [['notes.txt', Buffer.from('not a picture')], ['short.pcx', Buffer.from([10, 5, 1, 8])]]) {
    await dropOn('pcxview', file, bytes);
    const hint = await waitFor(`${file} refused`, async () => {
      const h = await hintOf('pcxview');
      return h.startsWith('error: ') && h.includes(file) && h;
    }, 10);
    assert.match(hint, new RegExp(`'${file.replace('.', '\\.')}' is not a PCX picture`));
    await waitFor('the gallery', async () => (await state()) === 'gallery', 5);
  }
  assert.deepEqual(await page.evaluate(() => window.mvx.runs), [{name: 'pcxview', exitCode: 2}, {name: 'pcxview', exitCode: 2}]);

  // A PCX header with its picture cut off: as under DOS the viewer shows
  // nothing and ends normally, and the gallery is back.
  const broken = makePcx().bytes.subarray(0, 200);
  await dropOn('pcxview', 'broken.pcx', broken);
  await waitFor('the broken file\'s run to end', () => page.evaluate(() => window.mvx.runs.length === 3), 15);
  assert.deepEqual(await page.evaluate(() => window.mvx.runs[2]), {name: 'pcxview', exitCode: 0});
  await waitFor('the gallery', async () => (await state()) === 'gallery', 5);

  const pcx = makePcx();
  await page.mouse.move(10, 10);
  await dropOn('pcxview', 'my picture.pcx', pcx.bytes);
  await waitFor('pcxview to run', async () => (await runningModule()) === 'pcxview', 10);
  // Between rising from white and sinking into black the picture stands in its own colours.
  const expected = Buffer.from(pcx.rgba).toString('base64');
  await waitFor('the dropped picture in its own colours', () => page.evaluate((expected) => {
    const c = document.getElementById('screen');
    if (c.width !== 320 || c.height !== 200) return false;
    const d = c.getContext('2d', {willReadFrequently: true}).getImageData(0, 0, 320, 200).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
    return btoa(s) === expected;
  }, expected), 15, 10);
  await page.keyboard.press('Enter');
  await waitFor('the gallery', async () => (await state()) === 'gallery', 15);
  assert.deepEqual(problems, [], 'no console errors');
});

test('the demo reel runs the modules in turn and a key ends it', async () => {
  await openGallery('?reel=3');
  await page.mouse.move(10, 10);
  await page.click('#reel');
  const first = await waitFor('the reel to start', runningModule, 10);
  const second = await waitFor('the reel to move on', async () => {
    const m = await runningModule();
    return m && m !== first ? m : null;
  }, 15);
  assert.deepEqual([first, second], ['babywalk', 'lineart']);
  await waitFor('lineart to draw', async () => !(await canvasPrint(page)).startsWith('640x400'), 10);
  await page.keyboard.press('Escape');
  // The reel ends with the module the key ended: nothing else starts.
  await waitFor('the reel to end', () => page.evaluate(() => !document.body.dataset.reel), 10);
  assert.equal(await state(), 'gallery');
  assert.deepEqual(await page.evaluate(() => window.mvx.runs.map((r) => r.name)), ['babywalk', 'lineart']);
  assert.deepEqual(problems, [], 'no console errors');
});
