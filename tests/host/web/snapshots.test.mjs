// A module in the page's test mode shows, byte for byte, what the native
// module shows at the same moments of the same run: the raw display and DAC
// of --snapshot FILE.bin, and the canvas equal to the native PNG.
//   node --test snapshots.test.mjs   (MVX_MODULE=name: one module)
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {serve, openBrowser, runNative, tempDir, decodeIndexedPng, firstDifference, waitFor, sampleDir} from './browser.mjs';

// Per module: input polls worth looking at (the first, one well into the
// animation) for its pace, the same input script for both runs.
const kCases = {
  babywalk: ['poll:1', 'poll:40'],
  lineart: ['poll:1', 'poll:400'],
  logoscroll: ['poll:1', 'poll:60'],
  logosoft: ['poll:1', 'poll:60'],
  logosoft2: ['poll:1', 'poll:3'],
  logomove: ['poll:1', 'poll:60'],
  fliplay: ['poll:1', 'poll:60'],
  pcxview: ['poll:1', 'poll:2'],
  shelllogo: ['poll:1', 'poll:60'],
  starfield: ['poll:1', 'poll:2000'],
  blood: ['poll:1', 'poll:300'],
};
// A moment in the opening fade over the shell's text screen, and the end.
const kTimes = ['0.5', '6', 'exit'];
const kTime = '12:00:00.00';
const kInput = '9:key=Escape';

const only = process.env.MVX_MODULE;
const modules = only ? [only] : Object.keys(kCases);

let server, browser, page, problems, scratch;

before(async () => {
  server = await serve();
  ({browser, page, problems} = await openBrowser());
  scratch = tempDir('mvx-web-snapshots-');
});

after(async () => {
  await browser?.close();
  server?.stop();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

for (const name of modules) {
  test(`${name}: the page's test mode equals the native --snapshot`, async () => {
    assert.ok(kCases[name], `no snapshot case for ${name}`);
    const whens = [...kCases[name], ...kTimes];
    // Native: the .bin and .png of every moment.
    const args = ['--headless', `--time=${kTime}`, `--drive=C=${sampleDir()}`, `--input=${kInput}`, '--timeout=60'];
    for (const when of whens) {
      const base = path.join(scratch, `${name}-${when.replace(':', '-')}`);
      args.push(`--snapshot=${when}=${base}.bin`, `--snapshot=${when}=${base}.png`);
    }
    assert.equal(runNative(name, args), 0, 'the native run ends with exit code 0');

    const query = new URLSearchParams({module: name, test: '1', time: kTime, input: kInput, timeout: '60',
                                       snapshot: whens.join(',')});
    await page.goto(server.url + '?' + query);
    // This module's run: a browser may answer from the page before for a moment.
    const done = await waitFor('the test-mode run to end',
                               () => page.evaluate((n) => window.mvx?.done?.name === n && window.mvx.done, name), 120);
    assert.equal(done.exitCode, 0);
    // As base64: a few megabytes of numbers are slow to hand over one by one.
    const snapshots = (await page.evaluate(() => {
      const base64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return btoa(s);
      };
      return window.mvx.snapshots.map((s) => ({
        name: s.name, width: s.width, height: s.height, raw: base64(s.raw), pixels: base64(new Uint8Array(s.pixels.buffer)),
      }));
    })).map((s) => ({...s, raw: Buffer.from(s.raw, 'base64'), pixels: Buffer.from(s.pixels, 'base64')}));
    assert.deepEqual(snapshots.map((s) => s.name).sort(), whens.map((w) => w.replace(':', '-') + '.bin').sort(),
                     'one snapshot per moment asked for');
    for (const when of whens) {
      const file = when.replace(':', '-') + '.bin';
      const got = snapshots.find((s) => s.name === file);
      const base = path.join(scratch, `${name}-${when.replace(':', '-')}`);
      const raw = fs.readFileSync(base + '.bin');
      const at = firstDifference(got.raw, raw);
      assert.equal(at, -1, `${when}: raw display and DAC differ from the native .bin at byte ${at} of ${raw.length}`);
      const png = decodeIndexedPng(fs.readFileSync(base + '.png'));
      assert.deepEqual([got.width, got.height], [png.width, png.height], `${when}: canvas size`);
      const px = firstDifference(got.pixels, png.rgba);
      assert.equal(px, -1, `${when}: canvas differs from the native PNG at pixel ${px >> 2}`);
    }
    assert.deepEqual(problems, [], 'no console errors');
  });
}

