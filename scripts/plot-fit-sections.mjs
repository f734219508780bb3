// Sections of the page of plot-fit.mjs that say what a run computed and
// what it did not: MINOS beside Hesse, the warnings about fractions that
// equally good minima do not agree on, the histograms the result file lacks,
// and the evolution of an evofit run.  Every value from the files is escaped
// by the helpers the page hands in.

// The MINOS errors of the result beside the Hesse errors of the couplings,
// with the refitted rise at each end and what limited a side.
export function minosTable(s, { escapeHtml, fixed }) {
  const b = s && typeof s.best === 'object' && s.best !== null ? s.best : {};
  const rows = Array.isArray(b.minos) ? b.minos : [];
  if (!rows.length) return '';
  const up = Number(s.errorDef);
  // the Hesse error of each parameter from the couplings
  const hesse = new Map();
  for (const c of Array.isArray(b.couplings) ? b.couplings : []) {
    if (!c || typeof c.name !== 'string') continue;
    hesse.set(`${c.name}mag`, c.magnitudeError);
    if (!c.phaseFixed) hesse.set(`${c.name}phi`, c.phaseError);
  }
  const rise = r => (up > 0 && typeof r === 'number' ? fixed(r / up, 3) : '&ndash;');
  const body = rows.filter(r => r && typeof r === 'object').map(r => {
    const h = hesse.get(r.parameter);
    return `<tr><td>${escapeHtml(r.parameter)}</td><td class="num">${fixed(r.value)}</td>` +
      `<td class="num">${typeof h === 'number' ? `&plusmn; ${fixed(h)}` : '&ndash;'}</td>` +
      `<td class="num">${fixed(r.lower)}</td><td class="num">+${fixed(r.upper)}</td>` +
      `<td class="num">${rise(r.lowerRise)}</td><td class="num">${rise(r.upperRise)}</td>` +
      `<td>${r.valid === true || r.flags ? '' : 'not valid '}${escapeHtml(r.flags || '')}</td></tr>`;
  }).join('\n');
  return `<h2>MINOS errors</h2>
<p class="note">Where the profile likelihood (the parameter held, every other one refitted) has risen by Up, beside the
parabolic (Hesse) error. Each end was checked by a refit there: its rise is given in units of Up (1 within 1 %, or below 1
at a limit). A magnitude's lower end is sought in [0, value] only ("reaches zero": the profile stays below Up down to 0,
so the lower end is 0); a phase's interval ends where its group's two reflection images meet.</p>
<table class="minos"><thead><tr><th>parameter</th><th>value</th><th>Hesse</th><th>MINOS lower</th><th>MINOS upper</th>
<th>rise at lower end / Up</th><th>rise at upper end / Up</th><th></th></tr></thead><tbody>
${body}
</tbody></table>`;
}

// The plain warning of fractions the data do not fix.
export function ambiguityWarnings(s, { escapeHtml }) {
  const list = s && Array.isArray(s.fractionAmbiguities) ? s.fractionAmbiguities : [];
  const items = list.filter(a => a && typeof a.text === 'string').map(a => `<li>${escapeHtml(a.text)}</li>`);
  if (!items.length) return '';
  return `<div class="warn"><b>Warning:</b> minima within half an Up of the best one, as good as far as the data can
tell, give J<sup>PC</sup> fractions that differ by more than their errors:<ul>
${items.join('\n')}
</ul>The errors of the best minimum do not cover this spread; the table of starts near the best minimum shows it.</div>`;
}

// The figures the result file could not give: the histograms it lacks.
export function missingFigures(missing, { escapeHtml, latexToHtml }) {
  if (!missing.length) return '';
  const items = missing.map(m => `<li>${latexToHtml(m.title)}: the result file has no ${m.names.map(n => `<code>${escapeHtml(n)}</code>`).join(' and ')}</li>`);
  return `<div class="warn"><b>Not drawn:</b><ul>
${items.join('\n')}
</ul></div>`;
}

// What the evolution of an evofit run did, and its progress figure.
export function evolutionSection(s, progress, { escapeHtml, fixed }) {
  const e = s && typeof s.evolution === 'object' && s.evolution !== null ? s.evolution : null;
  if (!e) return '';
  const b = typeof s.best === 'object' && s.best !== null ? s.best : {};
  const epochs = Array.isArray(e.epochs) ? e.epochs : [];
  const stalled = epochs.filter(x => x && x.stalled === true).length;
  const facts = [
    ['iterations', `${escapeHtml(e.iterations)}, ${escapeHtml(e.evaluations)} evaluations`],
    ['epochs', `${epochs.length} (${stalled} ended by the stall test${Number(e.stallGenerations) > 0 ? '' : ', which is off'})`],
    ["the evolution's best", `${fixed(e.fmin, 6)}${typeof e.stalled === 'boolean' ? (e.stalled ? ', its epoch stalled' : ', its epoch did not stall') : ''}`],
    ['the result', typeof b.from === 'string' && b.from !== 'evolution'
      ? `${fixed(b.fmin, 6)}, Migrad from ${escapeHtml(b.from)}`
      : `${fixed(b.fmin, 6)}, the evolution's best itself (no polish)`],
  ];
  const rows = facts.map(([k, v]) => `<tr><th>${k}</th><td>${v}</td></tr>`).join('\n');
  const figure = progress ? `<figure class="profile">${progress.img}<figcaption>${progress.caption}</figcaption></figure>` : '';
  return `<h2>Evolution</h2>
<table class="facts"><tbody>
${rows}
</tbody></table>
${figure}`;
}
