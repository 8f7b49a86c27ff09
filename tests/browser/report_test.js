// The HTML report in a real headless Chromium, driven over the DevTools
// protocol by puppeteer-core (Debian's /usr/bin/chromium; no browser is
// downloaded).  korvel writes the report of the shared corpus' OBJ folder
// and of a mesh whose name holds markup; the page must then
//   - load with no console error and no request leaving its folder,
//   - have one row a mesh, failed meshes among them with their errors,
//   - sort by a column's button, from the mouse and from the keyboard,
//   - filter by finding and by name,
//   - decode every thumbnail, and open a row on its pictures and figures,
//   - show the odd name as text, and fit a phone's width;
// and a page of 10,000 meshes must open and sort, showing its rows a
// hundred at a time.  A screenshot goes to --screenshot.
//
//   node report_test.js --korvel PATH --corpus DIR --work DIR --screenshot PNG
//
// Exit status: 0 passed, 1 failed, 77 skipped (no Chromium, no corpus).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const CHROMIUM = process.env.KORVEL_CHROMIUM || '/usr/bin/chromium';
const SKIP = 77;

function option(name) {
  const i = process.argv.indexOf('--' + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error('report_test.js needs --' + name);
  return process.argv[i + 1];
}

function skip(why) {
  console.log('skipped: ' + why);
  process.exit(SKIP);
}

// The OBJ files under dir, as korvel's batch finds them.
function meshesUnder(dir) {
  let n = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) n += meshesUnder(p);
    else if (/\.obj$/i.test(e.name)) ++n;
  }
  return n;
}

// The page's data, as the page parses it.
function pageData(html) {
  const open = '<script type="application/json" id="korvel-data">';
  const at = html.indexOf(open) + open.length;
  return JSON.parse(html.slice(at, html.indexOf('</script>', at)));
}

// The page with its data replaced (every '<' escaped, as korvel does).
function withData(html, data) {
  const open = '<script type="application/json" id="korvel-data">';
  const at = html.indexOf(open) + open.length;
  const end = html.indexOf('</script>', at);
  return html.slice(0, at) + JSON.stringify(data).replace(/</g, '\\u003c') + html.slice(end);
}

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, null]);
    console.log('ok      ' + name);
  } catch (e) {
    results.push([name, e]);
    console.log('FAILED  ' + name + '\n' + (e && e.stack ? e.stack : e));
  }
}

async function main() {
  const korvel = option('korvel');
  const corpus = option('corpus');
  const work = option('work');
  const screenshot = option('screenshot');
  if (!fs.existsSync(CHROMIUM)) skip(CHROMIUM + ' not found (Debian: chromium)');
  if (!fs.existsSync(corpus)) skip('shared corpus folder ' + corpus + ' not found');
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch (e) {
    skip('puppeteer-core is not installed (the test browser_npm_ci installs it)');
  }

  // The report: the corpus folder in place, and a mesh named with markup
  // (its folder is "<", its file "script><b>\"&'.obj").
  fs.rmSync(work, { recursive: true, force: true });
  const odd = path.join(work, 'odd', '<');
  fs.mkdirSync(odd, { recursive: true });
  const oddMesh = path.join(odd, 'script><b>"&\'.obj');
  fs.writeFileSync(oddMesh, 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.1 0.1\nvt 0.9 0.1\nvt 0.9 0.9\nvt 0.1 0.9\n' +
    'f 1/1 2/2 3/3 4/4\n');
  const settings = path.join(work, 'no-settings');
  fs.mkdirSync(settings);
  const dir = path.join(work, 'report');
  const run = spawnSync(korvel, ['--report=html', '-j', '2', '-o', dir + '/', corpus, path.join(work, 'odd')], {
    encoding: 'utf8',
    env: { ...process.env, XDG_CONFIG_HOME: settings },
  });
  const page = path.join(dir, 'index.html');
  if (!fs.existsSync(page)) throw new Error('korvel wrote no page:\n' + run.stdout + run.stderr);
  const html = fs.readFileSync(page, 'utf8');
  const data = pageData(html);
  const records = data.meshes.flatMap((m) => m.audit);
  const meshes = meshesUnder(corpus) + 1;

  const profile = fs.mkdtempSync(path.join(work, 'chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 900 });
    const errors = [];
    const outside = [];
    const inside = 'file://' + fs.realpathSync(dir) + '/';
    tab.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    tab.on('pageerror', (e) => errors.push(String(e)));
    await tab.setRequestInterception(true);
    tab.on('request', (r) => {
      const url = decodeURI(r.url());
      if (url.startsWith(inside)) return r.continue();
      outside.push(url);
      return r.abort();
    });
    await tab.goto('file://' + fs.realpathSync(page), { waitUntil: 'load' });

    const rows = () => tab.$$eval('#meshes tbody tr.row', (trs) => trs.map((tr) => ({
      name: tr.querySelector('.name').textContent,
      faces: tr.cells[2].textContent,
      islands: tr.cells[4].textContent,
      tags: [...tr.querySelectorAll('.tag')].map((t) => t.textContent),
    })));

    await check('one row a mesh, failed ones with their errors', async () => {
      assert.equal(data.meshes.length, meshes);
      const all = await rows();
      assert.equal(all.length, records.length);
      assert.equal(records.length, meshes, 'no mesh of the corpus is split');
      const failed = records.filter((a) => a.error);
      assert.ok(failed.length > 0, 'the corpus has meshes korvel cannot draw');
      assert.equal(all.filter((r) => r.tags.includes('failed')).length, failed.length);
      for (const a of failed) {
        // Its error, less the mesh's path, which the row shows already.
        const message = a.error.split('\n')[0].replace(a.mesh + ': ', '');
        const row = all.find((r) => r.name.includes(path.basename(a.mesh)) && r.tags.includes('failed'));
        assert.ok(row && row.name.includes(message), a.mesh + ': ' + message);
      }
      const summary = await tab.$eval('#summary', (p) => p.textContent);
      assert.match(summary, new RegExp('^' + meshes + ' meshes; findings: .*failed: ' + failed.length + '\\.$'));
    });

    await check('the screenshot is written', async () => {
      await tab.$$eval('img.thumb', (imgs) => Promise.all(imgs.map((i) => {
        i.loading = 'eager';
        return i.decode().catch(() => null);
      })));
      fs.mkdirSync(path.dirname(screenshot), { recursive: true });
      await tab.screenshot({ path: screenshot });
      assert.ok(fs.statSync(screenshot).size > 10000);
    });

    await check('a column heading sorts, and says so', async () => {
      await tab.click('th[data-key="faces"] button');
      let faces = (await rows()).map((r) => Number(r.faces)).filter((n) => !Number.isNaN(n));
      assert.ok(faces.length > 10);
      assert.deepEqual(faces, [...faces].sort((a, b) => a - b));
      assert.equal(await tab.$eval('th[data-key="faces"]', (th) => th.getAttribute('aria-sort')), 'ascending');
      await tab.click('th[data-key="faces"] button');
      faces = (await rows()).map((r) => Number(r.faces)).filter((n) => !Number.isNaN(n));
      assert.deepEqual(faces, [...faces].sort((a, b) => b - a));
      assert.equal(await tab.$eval('th[data-key="faces"]', (th) => th.getAttribute('aria-sort')), 'descending');
      // Rows without the figure (meshes not read) last either way.
      const missing = (await rows()).map((r) => Number.isNaN(Number(r.faces)));
      assert.equal(missing.indexOf(true) < 0 ? missing.length : missing.indexOf(true),
        missing.length - missing.filter((m) => m).length);
    });

    await check('the keyboard sorts: Enter on a heading button', async () => {
      await tab.focus('th[data-key="islands"] button');
      await tab.keyboard.press('Enter');
      assert.equal(await tab.$eval('th[data-key="islands"]', (th) => th.getAttribute('aria-sort')), 'ascending');
      assert.equal(await tab.$eval('th[data-key="faces"]', (th) => th.hasAttribute('aria-sort')), false);
      const islands = (await rows()).map((r) => Number(r.islands)).filter((n) => !Number.isNaN(n));
      assert.deepEqual(islands, [...islands].sort((a, b) => a - b));
      // The focused button shows a focus ring.
      const outline = await tab.$eval('th[data-key="islands"] button', (b) => getComputedStyle(b).outlineStyle);
      assert.equal(outline, 'solid');
    });

    await check('a finding filters the rows, and so does a name', async () => {
      const kinds = [...new Set(records.flatMap((a) => a.findings || []))];
      assert.ok(kinds.length >= 2);
      for (const kind of [...kinds, 'failed', 'none']) {
        await tab.select('#finding-filter', kind);
        const shown = await rows();
        const want = records.filter((a) => kind === 'failed' ? a.error
          : kind === 'none' ? !a.error && !(a.findings || []).length : (a.findings || []).includes(kind));
        assert.equal(shown.length, want.length, kind);
        for (const r of shown) assert.ok(kind === 'none' ? r.tags.length === 0 : r.tags.includes(kind), kind);
      }
      await tab.select('#finding-filter', '');
      await tab.type('#name-filter', 'SPOT');
      const spots = await rows();
      assert.equal(spots.length, records.filter((a) => /spot/i.test(a.mesh)).length);
      assert.ok(spots.length > 0 && spots.every((r) => /spot/i.test(r.name)));
      assert.match(await tab.$eval('#shown', (p) => p.textContent), new RegExp('^Showing ' + spots.length + ' of '));
      await tab.$eval('#name-filter', (i) => { i.value = ''; i.dispatchEvent(new Event('input')); });
      assert.equal((await rows()).length, records.length);
    });

    await check('every thumbnail decodes', async () => {
      const sizes = await tab.$$eval('img.thumb', (imgs) => Promise.all(imgs.map(async (img) => {
        img.loading = 'eager';
        try { await img.decode(); } catch (e) { return [img.alt, 0]; }
        return [img.alt, img.naturalWidth];
      })));
      assert.equal(sizes.length, records.filter((a) => !a.error).length);
      for (const [alt, w] of sizes) assert.equal(w, 256, alt);
    });

    await check('a row opens on its pictures and every figure', async () => {
      await tab.select('#finding-filter', '');
      await tab.type('#name-filter', 'spot.obj');
      await tab.focus('tr.row .toggle');
      await tab.keyboard.press('Enter');
      assert.equal(await tab.$eval('tr.row .toggle', (b) => b.getAttribute('aria-expanded')), 'true');
      const keys = await tab.$$eval('tr.details dt', (dts) => dts.map((d) => d.textContent));
      const spot = records.find((a) => a.mesh.endsWith('spot.obj'));
      assert.deepEqual(keys, Object.keys(spot));
      const pictures = await tab.$$eval('tr.details .pictures img', (imgs) => Promise.all(imgs.map(async (img) => {
        await img.decode();
        return img.naturalWidth;
      })));
      assert.deepEqual(pictures, [640]);
      // A click on the row closes it again.
      await tab.click('tr.row td.number');
      assert.equal(await tab.$$eval('tr.details', (d) => d.length), 0);
      await tab.$eval('#name-filter', (i) => { i.value = ''; i.dispatchEvent(new Event('input')); });
    });

    await check('a name with markup stays text', async () => {
      const name = '</script><b>"&\'.obj';
      assert.ok(!html.includes(name), 'the page holds the name raw');
      const found = await tab.$$eval('#meshes a.file', (as) => as.map((a) => a.textContent));
      assert.ok(found.includes('script><b>"&\'.obj'), found.join('\n'));
      assert.equal(await tab.$$eval('b', (bs) => bs.length), 0);
      assert.ok(data.meshes.some((m) => m.mesh.endsWith(name)));
      assert.match(await tab.title(), /^UV audit of /);
    });

    await check('no console error, no request out of the folder', async () => {
      assert.deepEqual(errors, []);
      assert.deepEqual(outside, []);
    });

    await check('a phone\'s width: the page fits, the table scrolls inside it', async () => {
      await tab.setViewport({ width: 390, height: 844, isMobile: true });
      const fits = await tab.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
      assert.ok(fits);
      await tab.setViewport({ width: 1280, height: 900 });
    });

    await check('10,000 meshes open and sort, a hundred rows at a time', async () => {
      const big = { ...data, meshes: [] };
      for (let i = 0; big.meshes.length < 10000; ++i) {
        const m = data.meshes[i % data.meshes.length];
        big.meshes.push({ ...m, mesh: m.mesh + '.' + i });
      }
      const file = path.join(dir, 'big.html');
      fs.writeFileSync(file, withData(html, big));
      await tab.goto('file://' + fs.realpathSync(file), { waitUntil: 'load', timeout: 120000 });
      const count = () => tab.$$eval('#meshes tbody tr.row', (trs) => trs.length);
      assert.equal(await tab.$eval('#shown', (p) => p.textContent), 'Showing all 10000 rows');
      const chunk = await count();
      assert.ok(chunk >= 50 && chunk <= 500, 'rows shown at first: ' + chunk);
      // Sorted by coverage the other way: the largest of all 10,000 first.
      await tab.click('th[data-key="coverage"] button');
      await tab.click('th[data-key="coverage"] button');
      const coverage = () => tab.$$eval('#meshes tbody tr.row', (trs) => trs.map((tr) => tr.cells[5].textContent));
      const top = (await coverage()).slice(0, chunk);
      const want = big.meshes.flatMap((m) => m.audit).map((a) => a.coverage).filter((c) => typeof c === 'number')
        .sort((a, b) => b - a).slice(0, chunk).map((c) => (c * 100).toFixed(1) + ' %');
      assert.deepEqual(top, want);
      // More from the button, with the keyboard (focus brings it into
      // view, where scrolling alone may already have brought more).
      await tab.focus('#more');
      const settled = () => tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
      await settled();
      const before = await count();
      await tab.keyboard.press('Enter');
      assert.equal(await count(), before + chunk);
      // And from scrolling to the table's end.
      await tab.$eval('#more', (b) => b.scrollIntoView());
      await tab.waitForFunction((n) => document.querySelectorAll('#meshes tbody tr.row').length > n, {}, before + chunk);
      const shown = (await coverage()).map(parseFloat).filter((n) => !Number.isNaN(n));
      assert.deepEqual(shown, [...shown].sort((a, b) => b - a));
      fs.rmSync(file);
    });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const failed = results.filter(([, e]) => e).length;
  console.log((results.length - failed) + ' passed, ' + failed + ' failed');
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
