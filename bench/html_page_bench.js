// The HTML report's page with many meshes, in headless Chromium: what a
// page of 1,000 and of 10,000 meshes costs to open (navigation to the load
// event: parsing, the script building its rows, the first layout) and to
// sort by a column (the click to the second frame after it), beside two
// baselines measured in the same tab: what the page takes to JSON.parse its
// own data, and the two frames of a sort with nothing done in them.  Each is measured as wall time and as the processor time of
// all of Chromium's processes (from /proc: what the work costs whatever
// else the shared machine runs).  Medians of five; what counts is the
// ratio measured side by side.
//
// korvel writes the report of the corpus folder; the larger pages repeat
// its meshes under other names (their thumbnails shared).  puppeteer-core
// comes from the tests' npm packages (ctest -R browser_npm_ci):
//
//   NODE_PATH=build/tests/browser/node_modules \
//     node bench/html_page_bench.js build/app/korvel ../shared/corpus/obj
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');

const [korvel, corpus] = process.argv.slice(2);
if (!korvel || !corpus) {
  console.error('usage: node html_page_bench.js KORVEL CORPUS-FOLDER');
  process.exit(2);
}
const OPEN = '<script type="application/json" id="korvel-data">';

// The processor time (ms) of process pid and all its descendants.
function cpuOfTree(pid) {
  const parent = new Map();
  const ticks = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
    } catch (e) {
      continue;
    }
    // After the command's name in parentheses: state, ppid, ... utime (14), stime (15).
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(name), Number(f[1]));
    ticks.set(Number(name), Number(f[11]) + Number(f[12]));
  }
  let sum = 0;
  for (const [p, t] of ticks) {
    for (let q = p; q > 1; q = parent.get(q)) {
      if (q === pid) {
        sum += t;
        break;
      }
      if (!parent.has(q)) break;
    }
  }
  return sum * 10;  // 100 ticks a second
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The page of dir's report with its meshes repeated to n.
function pageOf(html, n) {
  const at = html.indexOf(OPEN) + OPEN.length;
  const end = html.indexOf('</script>', at);
  const data = JSON.parse(html.slice(at, end));
  const meshes = [];
  for (let i = 0; meshes.length < n; ++i) {
    const m = data.meshes[i % data.meshes.length];
    meshes.push({ ...m, mesh: m.mesh + '.' + i });
  }
  return html.slice(0, at) + JSON.stringify({ ...data, meshes }).replace(/</g, '\\u003c') + html.slice(end);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-page-bench-'));
  const dir = path.join(work, 'report');
  const made = spawnSync(korvel, ['--report=html', '-n', '-o', dir + '/', corpus], { encoding: 'utf8' });
  if (!fs.existsSync(path.join(dir, 'index.html'))) throw new Error('no report:\n' + made.stdout + made.stderr);
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const pid = browser.process().pid;
  const cpu = async (work) => {
    const before = cpuOfTree(pid);
    const result = await work();
    return [result, cpuOfTree(pid) - before];
  };
  console.log('| meshes | page MB | JSON.parse of its data | open: wall | open: CPU | sort: wall | sort: CPU | ' +
    'two frames: wall | two frames: CPU |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  try {
    for (const n of [1000, 10000]) {
      const file = path.join(dir, 'page-' + n + '.html');
      fs.writeFileSync(file, pageOf(html, n));
      const tab = await browser.newPage();
      await tab.setViewport({ width: 1280, height: 900 });
      const parse = [];
      const open = [];
      const openCpu = [];
      const sort = [];
      const sortCpu = [];
      const frames = [];
      const framesCpu = [];
      for (let k = 0; k < 5; ++k) {
        const [, used] = await cpu(() => tab.goto('file://' + file, { waitUntil: 'load', timeout: 300000 }));
        openCpu.push(used);
        open.push(await tab.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd));
        parse.push(await tab.evaluate(() => {
          const text = document.getElementById('korvel-data').textContent;
          const t = performance.now();
          JSON.parse(text);
          return performance.now() - t;
        }));
        const columns = [];
        const columnsCpu = [];
        for (const key of ['name', 'faces', 'coverage', 'findings']) {
          const [wall, used] = await cpu(() => tab.evaluate((k) => new Promise((done) => {
            const t = performance.now();
            document.querySelector('th[data-key="' + k + '"] button').click();
            requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));
          }), key));
          columns.push(wall);
          columnsCpu.push(used);
        }
        sort.push(median(columns));
        sortCpu.push(median(columnsCpu));
        const [idle, idleCpu] = await cpu(() => tab.evaluate(() => new Promise((done) => {
          const t = performance.now();
          requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));
        })));
        frames.push(idle);
        framesCpu.push(idleCpu);
      }
      await tab.close();
      const ms = (x) => median(x).toFixed(0) + ' ms';
      console.log('| ' + n + ' | ' + (fs.statSync(file).size / 1e6).toFixed(1) + ' | ' + ms(parse) + ' | ' +
        ms(open) + ' | ' + ms(openCpu) + ' | ' + ms(sort) + ' | ' + ms(sortCpu) + ' | ' + ms(frames) + ' | ' +
        ms(framesCpu) + ' |');
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
