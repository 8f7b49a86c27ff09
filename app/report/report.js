// The HTML report's script: the table of meshes built from the page's data
// (the element #korvel-data: the folder the report was written into, and
// for each mesh its link, its thumbnails and its audit's JSON objects, one
// a part), sorted by a column's heading, filtered by name and finding, and
// each row opened on its pictures and every figure of its audit.
//
// Built for libraries of many thousands of meshes: sorting and filtering
// work on the rows' figures, worked out once, and the table shows the rows
// that match a hundred at a time, more as it scrolls (or from the button
// below it), so that neither opening the page nor sorting it lays out ten
// thousand rows.  A row's elements are made when it is first
// shown, its section when it is first opened, and the thumbnails load as
// they come into view.  Everything taken from a file (names, errors) goes
// into the page as text, never as markup.
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('korvel-data').textContent);
  const KINDS = ['overlap', 'flipped', 'outside', 'degenerate', 'padding', 'stretch', 'density'];
  const COLUMNS = 11;
  const CHUNK = 100;  // rows shown at a time
  const tbody = document.querySelector('#meshes tbody');
  const nameFilter = document.getElementById('name-filter');
  const findingFilter = document.getElementById('finding-filter');
  const shown = document.getElementById('shown');
  const more = document.getElementById('more');
  const collator = new Intl.Collator(undefined, { numeric: true });

  // ----------------------------------------------------------- links

  function encodePath(p) {
    return p.split('/').map(encodeURIComponent).join('/');
  }

  // A picture korvel wrote into the report's folder, as a link from the page.
  function pictureHref(path) {
    let p = path;
    if (data.folder && p.startsWith(data.folder)) p = p.slice(data.folder.length);
    if (data.backslash) p = p.replace(/\\/g, '/');
    return encodePath(p);
  }

  // The mesh file: relative to the page where it can be, else a file URL.
  function meshHref(link) {
    const p = data.backslash ? link.replace(/\\/g, '/') : link;
    if (/^[A-Za-z]:\//.test(p)) return 'file:///' + p.slice(0, 2) + encodePath(p.slice(2));
    if (p.startsWith('/')) return 'file://' + encodePath(p);
    return encodePath(p);
  }

  function baseName(p) {
    const s = data.backslash ? p.replace(/\\/g, '/') : p;
    return s.slice(s.lastIndexOf('/') + 1);
  }

  function folderOf(p) {
    const s = data.backslash ? p.replace(/\\/g, '/') : p;
    return s.slice(0, s.lastIndexOf('/') + 1);
  }

  // The folder all the meshes are in ("" when none is common): each row
  // names its mesh's folder from there.
  const common = data.meshes.reduce((c, m) => {
    const f = folderOf(m.mesh);
    let n = 0;
    while (n < c.length && n < f.length && c[n] === f[n]) ++n;
    return n ? c.slice(0, c.lastIndexOf('/', n - 1) + 1) : '';
  }, data.meshes.length ? folderOf(data.meshes[0].mesh) : '');

  // A message "MESH: what happened" without the mesh, which its row names.
  function withoutMesh(text, mesh) {
    return text.startsWith(mesh + ': ') ? text.slice(mesh.length + 2) : text;
  }

  // ---------------------------------------------------------- figures

  function percent(share) {
    return typeof share === 'number' ? (share * 100).toFixed(1) + ' %' : '\u2014';
  }

  function fixed(x, digits, unit) {
    return typeof x === 'number' ? x.toFixed(digits) + (unit || '') : '\u2014';
  }

  function figure(v) {
    if (v === null || v === undefined) return '\u2014';
    if (Array.isArray(v)) return v.length ? v.map(figure).join(', ') : 'none';
    return String(v);
  }

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function tag(kind) {
    return el('span', 'tag tag-' + kind, kind);
  }

  // ------------------------------------------------------------- rows

  // One row a mesh, or a part of one: its audit a, and what sorting and
  // filtering compare, worked out once.
  function makeRow(mesh, a, k) {
    const part = a.material !== undefined ? 'material ' + a.material : a.object !== undefined ? 'object ' + a.object : '';
    const error = a.error || mesh.thumbnail_error || '';
    const findings = Array.isArray(a.findings) ? a.findings : [];
    const r = {
      audit: a,
      mesh: mesh,
      thumbnail: mesh.thumbnails && mesh.thumbnails[k],
      part: part,
      name: mesh.mesh + (part ? ' (' + part + ')' : ''),
      error: error,
      findings: findings,
      open: false,
      tr: null,
      details: null,
    };
    r.search = r.name.toLowerCase();
    r.keys = {
      name: r.name,
      faces: a.faces,
      uv_sets: a.uv_sets,
      islands: a.islands,
      coverage: a.coverage,
      overlap: a.overlap,
      density: a.density_ratio,
      stretch: a.stretch_area_mean,
      gap: a.gap,
      // The rows with most to look at first when sorted descending.
      findings: findings.length + (error ? KINDS.length + 1 : 0),
    };
    return r;
  }

  function makeTr(r) {
    const a = r.audit;
    const tr = el('tr', 'row');
    tr.korvelRow = r;

    const pic = el('td', 'picture');
    if (r.thumbnail) {
      const img = el('img', 'thumb');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.width = 80;
      img.height = 80;
      img.alt = 'UV layout of ' + r.name;
      img.src = pictureHref(r.thumbnail);
      pic.appendChild(img);
    } else {
      pic.appendChild(el('div', 'thumb no-thumb', 'no picture'));
    }
    tr.appendChild(pic);

    const name = el('td', 'name');
    const link = el('a', 'file', baseName(r.mesh.mesh));
    link.href = meshHref(r.mesh.link || r.mesh.mesh);
    name.appendChild(link);
    if (r.part) name.appendChild(el('span', 'part', r.part));
    const folder = folderOf(r.mesh.mesh).slice(common.length);
    if (folder) name.appendChild(el('span', 'folder', folder));
    if (r.error) name.appendChild(el('span', 'error', withoutMesh(r.error, r.mesh.mesh)));
    const toggle = el('button', 'toggle', 'Details');
    toggle.type = 'button';
    toggle.setAttribute('aria-expanded', 'false');
    toggle.setAttribute('aria-label', 'Details of ' + r.name);
    name.appendChild(toggle);
    tr.appendChild(name);

    const cells = [
      figure(a.faces),
      figure(a.uv_sets),
      figure(a.islands),
      percent(a.coverage),
      percent(a.overlap),
      fixed(a.density_ratio, 2),
      fixed(a.stretch_area_mean, 2),
      fixed(a.gap, 1, ' px'),
    ];
    for (const text of cells) tr.appendChild(el('td', 'number', text));

    const tags = el('td', 'findings');
    if (r.error) tags.appendChild(tag('failed'));
    for (const f of r.findings) tags.appendChild(tag(f));
    if (!r.error && !r.findings.length) tags.appendChild(el('span', 'clean', 'none'));
    tr.appendChild(tags);
    return tr;
  }

  // A row's own section: its pictures full size, then every figure of its
  // audit under the report's keys.
  function makeDetails(r) {
    const tr = el('tr', 'details');
    const td = el('td');
    td.colSpan = COLUMNS;
    const section = el('section');
    section.setAttribute('aria-label', 'Audit of ' + r.name);
    const written = Array.isArray(r.audit.written) ? r.audit.written : [];
    const pictures = written.length ? written : r.thumbnail ? [r.thumbnail] : [];
    if (pictures.length) {
      const box = el('div', 'pictures');
      for (const p of pictures) {
        const fig = el('figure');
        const a = el('a');
        a.href = pictureHref(p);
        const img = el('img');
        img.loading = 'lazy';
        img.alt = 'UV layout of ' + r.name + ': ' + baseName(p);
        img.src = a.href;
        a.appendChild(img);
        fig.appendChild(a);
        fig.appendChild(el('figcaption', '', baseName(p)));
        box.appendChild(fig);
      }
      section.appendChild(box);
    }
    if (r.mesh.thumbnail_error) section.appendChild(el('p', 'error', 'thumbnail: ' + r.mesh.thumbnail_error));
    const dl = el('dl', 'figures');
    for (const key of Object.keys(r.audit)) {
      const pair = el('div');
      pair.appendChild(el('dt', '', key));
      pair.appendChild(el('dd', '', figure(r.audit[key])));
      dl.appendChild(pair);
    }
    section.appendChild(dl);
    td.appendChild(section);
    tr.appendChild(td);
    return tr;
  }

  function setOpen(r, open) {
    r.open = open;
    if (open && !r.details) r.details = makeDetails(r);
    r.tr.classList.toggle('open', open);
    r.tr.querySelector('.toggle').setAttribute('aria-expanded', String(open));
    if (open) r.tr.after(r.details);
    else if (r.details) r.details.remove();
  }

  // ---------------------------------------------------- sort and filter

  const rows = [];
  for (const mesh of data.meshes) {
    const audits = mesh.audit.length ? mesh.audit : [{ mesh: mesh.mesh, error: mesh.thumbnail_error || 'not made' }];
    audits.forEach((a, k) => rows.push(makeRow(mesh, a, k)));
  }
  let order = rows.slice();
  let sortKey = null;
  let sortDir = 1;

  // Missing figures (not measured, failed meshes) go last either way.
  function compare(x, y) {
    const a = x.keys[sortKey];
    const b = y.keys[sortKey];
    const aMissing = a === null || a === undefined;
    const bMissing = b === null || b === undefined;
    if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
    const c = typeof a === 'string' ? collator.compare(a, b) : a - b;
    return c * sortDir;
  }

  function sortBy(key) {
    sortDir = key === sortKey ? -sortDir : 1;
    sortKey = key;
    // Stable: rows of equal figures keep the order they had.
    order = rows.slice().sort(compare);
    for (const th of document.querySelectorAll('#meshes th[data-key]')) {
      if (th.dataset.key === key) th.setAttribute('aria-sort', sortDir > 0 ? 'ascending' : 'descending');
      else th.removeAttribute('aria-sort');
    }
    render();
  }

  function matches(r, text, finding) {
    if (text && !r.search.includes(text)) return false;
    switch (finding) {
      case '': return true;
      case 'none': return !r.error && !r.findings.length;
      case 'some': return r.findings.length > 0;
      case 'failed': return r.error !== '';
      default: return r.findings.includes(finding);
    }
  }

  let matching = [];  // the rows that pass the filters, in order
  let showing = 0;    // how many of them the table holds

  // The next rows that match into the table, in one fragment.
  function showMore() {
    const fragment = document.createDocumentFragment();
    const end = Math.min(matching.length, showing + CHUNK);
    for (; showing < end; ++showing) {
      const r = matching[showing];
      if (!r.tr) r.tr = makeTr(r);
      r.tr.classList.toggle('odd', showing % 2 === 1);
      fragment.appendChild(r.tr);
      if (r.open) fragment.appendChild(r.details);
    }
    tbody.appendChild(fragment);
    const left = matching.length - showing;
    more.hidden = left === 0;
    more.textContent = 'Show ' + Math.min(left, CHUNK) + ' more rows (' + left + ' not shown)';
  }

  function render() {
    const text = nameFilter.value.trim().toLowerCase();
    const finding = findingFilter.value;
    matching = text || finding ? order.filter((r) => matches(r, text, finding)) : order;
    showing = 0;
    tbody.replaceChildren();
    showMore();
    const n = matching.length;
    shown.textContent = n === rows.length ? 'Showing all ' + n + ' rows' : 'Showing ' + n + ' of ' + rows.length + ' rows';
  }

  // ---------------------------------------------------------- summary

  function summary() {
    const meshes = data.meshes.length;
    let failed = 0;
    let clean = 0;
    const count = {};
    for (const r of rows) {
      if (r.error) ++failed;
      else if (!r.findings.length) ++clean;
      for (const f of r.findings) count[f] = (count[f] || 0) + 1;
    }
    let t = meshes + (meshes === 1 ? ' mesh' : ' meshes');
    if (rows.length !== meshes) t += ' in ' + rows.length + ' parts';
    const kinds = KINDS.filter((k) => count[k]).map((k) => k + ' ' + count[k]);
    t += '; findings: ' + (kinds.length ? kinds.join(', ') : 'none');
    t += '; without findings: ' + clean + '; failed: ' + failed + '.';
    return t;
  }

  // ----------------------------------------------------------- events

  document.querySelector('#meshes thead').addEventListener('click', (e) => {
    const button = e.target.closest('th[data-key] button');
    if (button) sortBy(button.parentElement.dataset.key);
  });
  // A click anywhere on a row opens it, but for its links; its button
  // does the same from the keyboard.
  tbody.addEventListener('click', (e) => {
    const tr = e.target.closest('tr.row');
    if (!tr || (e.target.closest('a') && !e.target.closest('.toggle'))) return;
    setOpen(tr.korvelRow, !tr.korvelRow.open);
  });
  more.addEventListener('click', showMore);
  // More rows before the scroll reaches the table's end.
  if ('IntersectionObserver' in window) {
    new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting) && showing < matching.length) showMore();
    }, { rootMargin: '0px 0px 1500px 0px' }).observe(more);
  }
  nameFilter.addEventListener('input', render);
  findingFilter.addEventListener('change', render);
  document.getElementById('controls').addEventListener('submit', (e) => e.preventDefault());

  document.getElementById('summary').textContent = summary();
  render();
})();
