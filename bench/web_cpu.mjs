// The share of one core a saver takes in the gallery page: every process of
// Debian's headless chromium (browser, renderer, GPU, utilities), from /proc,
// beside the same page idle in its gallery.
// Usage: bench/web_cpu.sh [build-dir] [seconds] [saver ...]
import fs from 'node:fs';
import {serve, openBrowser, waitFor} from '../tests/host/web/browser.mjs';

const seconds = Number(process.argv[2] || 10);
const savers = process.argv.slice(3).length ? process.argv.slice(3) : ['blood', 'babywalk', 'starfield', 'fliplay'];
const hz = 100;   // USER_HZ, the unit of utime and stime in /proc/PID/stat

function descendants(pid) {
  const all = [pid];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (all.includes(Number(fields[1]))) all.push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  return [...new Set(all)];
}

// CPU ticks of the tree, processes listed again each time (they come and go).
function ticks(root) {
  let total = 0;
  // Parents come before children in /proc order only mostly: two passes find them all.
  for (const pid of descendants(root).flatMap((p) => descendants(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone meanwhile */ }
  }
  return total;
}

async function measure(browser) {
  const root = browser.process().pid;
  const before = ticks(root);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  return (100 * (ticks(root) - before)) / hz / seconds;
}

const server = await serve();
const {browser, page, problems} = await openBrowser();
try {
  await page.goto(server.url);
  await waitFor('the gallery', () => page.evaluate(() => document.body.dataset.state === 'gallery'));
  console.log(`gallery, idle: ${(await measure(browser)).toFixed(2)} % of one core`);
  for (const name of savers) {
    await page.goto(server.url + '?module=' + name + '&time=12:00:00.00');
    await waitFor(`${name} to run`, () => page.evaluate((n) => document.body.dataset.module === n, name));
    await new Promise((r) => setTimeout(r, 3000));   // past the opening fade
    console.log(`${name} in the page: ${(await measure(browser)).toFixed(2)} % of one core`);
  }
  if (problems.length) console.log('page problems:', problems);
} finally {
  await browser.close();
  server.stop();
}
