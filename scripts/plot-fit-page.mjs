// The HTML page of an omega pi0 fit result for scripts/plot-fit.mjs: the
// summary (Hesse status, condition number, correlation matrix, couplings with
// their spectroscopic names, the reflection ambiguity), the fit fractions with
// their intervals, the starts near the best minimum and the figures, embedded
// so that the page reads offline.

import { minosTable, ambiguityWarnings, missingFigures, evolutionSection } from './plot-fit-sections.mjs';
import { waveSetFact, whichWavesHtml } from './plot-which-waves.mjs';

// A list of finite numbers (what a figure or table may be drawn from).
export const finiteList = v => Array.isArray(v) && v.every(x => typeof x === 'number' && Number.isFinite(x));

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// The ROOT-style labels of the report in HTML: "1^{--}", "#omega".
export function latexToHtml(text) {
  return escapeHtml(text)
    .replace(/\^\{([^}]*)\}/g, (m, s) => `<sup>${s.replace(/-/g, '&minus;')}</sup>`)
    .replace(/_\{([^}]*)\}/g, '<sub>$1</sub>')
    .replace(/#bar\{p\}/g, 'p&#772;').replace(/#omega/g, '&omega;').replace(/#pi/g, '&pi;').replace(/#theta/g, '&theta;')
    .replace(/#phi/g, '&phi;').replace(/#rightarrow/g, '&rarr;');
}

// A number of the file with `digits` decimals; anything else is a dash.
export function fixed(x, digits = 5) {
  return typeof x === 'number' && Number.isFinite(x) ? x.toFixed(digits) : '&ndash;';
}

function withError(value, error, digits = 5) {
  return error === null || error === undefined ? fixed(value, digits) : `${fixed(value, digits)} &plusmn; ${fixed(error, digits)}`;
}

function fractionTable(caption, rows) {
  if (!Array.isArray(rows) || !rows.length) return '';
  const body = rows.map(r => `<tr><td>${latexToHtml(r.label)}</td><td class="num">${withError(r.fraction, r.error)}</td></tr>`).join('\n');
  return `<table><caption>${escapeHtml(caption)}</caption><thead><tr><th></th><th>fraction</th></tr></thead><tbody>\n${body}\n</tbody></table>`;
}

// The p-bar p state as ^{2S+1}L_J with the L allowed by its parity and C
// parity (two for the triplet J^{--} of odd J, which the fit does not
// separate), and the omega pi0 orbital angular momentum and channel spin.
export function spectroscopic(c) {
  const J = c.J, P = c.P, C = c.C, L = c.L, S = c.S;
  if (![J, P, C, L, S].every(Number.isInteger)) return '&ndash;';
  const spin = c.group === 'S' ? 0 : 1;
  const letters = 'SPDFGHIKLMN';
  const ls = [];
  for (let l = Math.abs(J - spin); l <= J + spin; ++l)
    if ((l + 1) % 2 === (P > 0 ? 0 : 1) && (l + spin) % 2 === (C > 0 ? 0 : 1)) ls.push(l);
  const wave = l => (l < letters.length ? letters[l] : `L=${l}`);
  const state = ls.length ? ls.map(l => `<sup>${2 * spin + 1}</sup>${wave(l)}<sub>${J}</sub>`).join('/') : '&ndash;';
  return `${state} &rarr; &omega;&pi;<sup>0</sup> L = ${L} (${wave(L)} wave), S = ${S}`;
}

// The correlation matrix of the fit as a table coloured by the coefficient
// (red positive, blue negative).
function correlationTable(b) {
  const names = Array.isArray(b.parameters) ? b.parameters : [];
  const cov = Array.isArray(b.covariance) ? b.covariance : [];
  const n = names.length;
  if (!n || cov.length !== n || !cov.every(r => finiteList(r) && r.length === n)) return '';
  const sd = cov.map((r, i) => Math.sqrt(r[i]));
  const cells = cov.map((r, i) => `<tr><th>${i + 1} ${escapeHtml(names[i])}</th>` + r.map((v, j) => {
    if (!(sd[i] > 0) || !(sd[j] > 0)) return '<td class="corr">&ndash;</td>';
    const rho = Math.max(-1, Math.min(1, v / (sd[i] * sd[j])));
    const alpha = Math.abs(rho).toFixed(2);
    const colour = rho >= 0 ? `rgba(214,39,40,${alpha})` : `rgba(31,119,180,${alpha})`;
    return `<td class="corr" style="background:${colour}" title="${escapeHtml(names[i])} / ${escapeHtml(names[j])}">${rho.toFixed(2)}</td>`;
  }).join('') + '</tr>').join('\n');
  const head = names.map((name, j) => `<th class="vert" title="${escapeHtml(name)}">${j + 1}</th>`).join('');
  return `<h2>Correlation matrix</h2>
<p class="note">Correlation coefficients of the fit parameters from the covariance matrix (columns numbered as the rows).</p>
<div class="scroll"><table class="corr"><thead><tr><th></th>${head}</tr></thead><tbody>
${cells}
</tbody></table></div>`;
}

// The profile-likelihood intervals of the fractions beside the linear errors.
function profileTable(f) {
  const rows = f && Array.isArray(f.profiles) ? f.profiles : [];
  if (!rows.length) return '';
  const flag = x => (x ? ` (${escapeHtml(x)})` : '');
  const body = rows.map(r => `<tr><td>${latexToHtml(r.label)}</td><td class="num">${fixed(r.fraction)}</td>` +
    `<td class="num">&plusmn; ${fixed(r.linearError)}</td><td class="num">[${fixed(r.lower)}${flag(r.lowerFlag)}, ${fixed(r.upper)}${flag(r.upperFlag)}]</td></tr>`).join('\n');
  return `<h2>Fractions from the profile likelihood</h2>
<p class="note">The fraction held fixed (the magnitudes of its couplings scaled to it), every other direction refitted; the interval is where the likelihood rises by Up. Where it differs from the linear error, trust the interval.</p>
<table><thead><tr><th>J<sup>PC</sup></th><th>fraction</th><th>linear error</th><th>profile interval</th></tr></thead><tbody>
${body}
</tbody></table>`;
}

// The parabola check of every error and the interval the fit says to quote.
function quotedIntervalTable(b) {
  const rows = Array.isArray(b.parabolaCheck) ? b.parabolaCheck : [];
  if (!rows.length) return '';
  const flag = x => (x ? ` (${escapeHtml(x)})` : '');
  const rise = (r, p) => (typeof r === 'number' ? `${fixed(r, 2)} (${fixed(p, 2)})` : '&ndash;');
  const body = rows.map(r => {
    const q = r.quotedInterval || {};
    return `<tr><td>${escapeHtml(r.parameter)}</td><td class="num">${fixed(r.value)}</td><td class="num">${typeof r.hesseError === 'number' ? `&plusmn; ${fixed(r.hesseError)}` : 'none'}</td>` +
      `<td class="num">${rise(r.riseBelowInUp, r.parabolaBelowInUp)}</td><td class="num">${rise(r.riseAboveInUp, r.parabolaAboveInUp)}</td>` +
      `<td>${escapeHtml(q.kind)}${r.hesseTrusted === false && typeof r.hesseError === 'number' ? ' (Hesse error not to be trusted)' : ''}</td>` +
      `<td class="num">[${fixed(q.lower)}${flag(q.lowerFlag)}, ${fixed(q.upper)}${flag(q.upperFlag)}]</td></tr>`;
  }).join('\n');
  return `<h2>Intervals to quote</h2>
<p class="note">Every error checked against the likelihood: the profile (the parameter held at value &minus; error and value + error, every other parameter refitted) rises by the numbers given, in Up, the parabola's in brackets. Within [0.8, 1.2] of the parabola the Hesse interval is quoted; elsewhere the profile interval, where the profile rises by Up.</p>
<table><thead><tr><th>parameter</th><th>value</th><th>Hesse error</th><th>rise at &minus;error</th><th>rise at +error</th><th>quoted</th><th>interval</th></tr></thead><tbody>
${body}
</tbody></table>`;
}

// The toys drawn from the fitted model: bias, spread, percentile interval and coverage.
function bootstrapTable(s) {
  const t = s.bootstrap;
  if (!t || !Array.isArray(t.parameters)) return '';
  const row = q => `<tr><td>${escapeHtml(q.name)}</td><td class="num">${fixed(q.generated)}</td><td class="num">${fixed(q.bias)}</td><td class="num">${fixed(q.spread)}</td>` +
    `<td class="num">[${fixed((q.percentileInterval || [])[0])}, ${fixed((q.percentileInterval || [])[1])}]</td><td class="num">${fixed(q.hesseCoverage, 3)}</td><td class="num">${fixed(q.quotedCoverage, 3)}</td><td>${escapeHtml(q.recommended || '')}</td></tr>`;
  return `<h2>Toy-calibrated intervals</h2>
<p class="note">${escapeHtml(t.fitted)} toys of the data's size drawn from the fitted model (MC events in proportion to the fitted intensity), ${escapeHtml(t.valid)} valid, each fitted as the data were. Coverage: how often the toys' intervals hold the value they were drawn at (0.683 for an interval that covers); "percentile" where the quoted interval's coverage is off by more than the toys allow: quote the central 68.3 % of the toys there.</p>
<table><thead><tr><th></th><th>generated</th><th>bias</th><th>spread</th><th>central 68.3 % of toys</th><th>Hesse coverage</th><th>quoted coverage</th><th>quote</th></tr></thead><tbody>
${t.parameters.map(row).join('\n')}
${(Array.isArray(t.fractions) ? t.fractions : []).map(row).join('\n')}
</tbody></table>`;
}

// The starts whose minima lie within a few Up of the best one.
function nearMinimaTable(s) {
  const rows = Array.isArray(s.nearMinima) ? s.nearMinima : [];
  if (rows.length < 2 || !Array.isArray(rows[0].waves)) return '';
  const labels = rows[0].waves.map(w => w.label);
  const up = Number(s.errorDef);
  // evofit's starts by where they came from ("parent 2")
  const starts = Array.isArray(s.starts) ? s.starts : [];
  const name = r => { const from = Number.isInteger(r.start) && starts[r.start - 1] ? starts[r.start - 1].from : undefined;
                      return typeof from === 'string' ? from : r.start; };
  const body = rows.map(r => `<tr><td>${escapeHtml(name(r))}</td><td class="num">${fixed(up > 0 ? r.rise / up : NaN, 3)}</td><td>${r.valid === true ? 'valid' : 'invalid'}</td>` +
    (Array.isArray(r.waves) ? r.waves : []).map(w => `<td class="num">${fixed(w.fraction, 4)}</td>`).join('') + '</tr>').join('\n');
  return `<h2>Starts near the best minimum</h2>
<p class="note">Every start whose minimum lies within 5 Up of the best one, with its J<sup>PC</sup> fractions: different fractions at nearly the same likelihood are solutions the data do not tell apart.</p>
<table><thead><tr><th>start</th><th>rise / Up</th><th></th>${labels.map(l => `<th>${latexToHtml(l)}</th>`).join('')}</tr></thead><tbody>
${body}
</tbody></table>`;
}

// What the weights of a weighted fit add up to, and which errors it gives.
function weightsFact(w) {
  const bkg = w.backgroundEvents > 0 ? `, ${escapeHtml(w.backgroundEvents)} background events of weight sum ${fixed(w.backgroundWeightSum, 1)}` : '';
  return `${escapeHtml(w.dataEvents)} events of weight sum ${fixed(w.dataWeightSum, 1)}${bkg}; weight subtracted ${fixed(w.weightSubtracted, 1)}, ` +
    `sum of w<sup>2</sup> ${fixed(w.sumOfSquaredWeights, 1)}${w.mcWeighted === true ? `; weighted MC of weight sum ${fixed(w.mcWeightSum, 1)}` : ''}. ` +
    `The data histograms are the background-subtracted data (errors &radic;&Sigma;w<sup>2</sup>); the errors are the ` +
    `${w.covariance === 'sandwich' ? 'sandwich covariance H<sup>&minus;1</sup>DH<sup>&minus;1</sup> (the naive inverse Hessian is in the JSON beside it)' : 'naive inverse Hessian (not right with weights)'}.`;
}

// Where a reader gets intervals that are not parabolic: gradfit's switches,
// which an evofit run does not have.
function intervalHint(s) {
  return s && s.fitter === 'evofit' ? "gradfit's -minos or -profiles on the same data give them"
                                    : 'use -minos or -profiles';
}

function summaryHtml(s) {
  if (!s) return '<p>No fit result file (JSON) was found next to the histograms.</p>';
  const b = typeof s.best === 'object' && s.best !== null ? s.best : {};
  const e = escapeHtml;
  // Each fact as HTML, every value from the file escaped; a fact whose
  // values are absent is left out.
  const given = (...values) => values.every(v => v !== undefined && v !== null);
  const facts = [
    ['program', given(s.fitter), () => e(s.fitter)],
    ['beam momentum', given(s.pbarmom), () => `${e(s.pbarmom)} MeV/c`],
    ['j<sub>max</sub>', given(s.jmax), () => e(s.jmax)],
    ['waves', waveSetFact(s) !== null, () => waveSetFact(s)],
    ['events', given(s.nData, s.nMc), () => `${e(s.nData)} data, ${e(s.nMc)} MC`],
    ['weighted data', typeof s.weights === 'object' && s.weights !== null, () => weightsFact(s.weights)],
    ['minimum', true, () => `${fixed(b.fmin, 6)} (${typeof b.validity === 'string'
      ? `${b.valid === true ? 'converged' : 'not converged'} by the ${e(b.validity)}`
      : b.valid === true ? 'valid' : 'invalid'})${given(b.edm) ? `, EDM ${fixed(b.edm, 8)}` : ''}`],
    ['best start', given(b.start, s.nStarts) && !given(b.from), () => `${e(b.start)} of ${e(s.nStarts)}`],
    ['best from', given(b.from), () => `${e(b.from)}${b.from === 'evolution' ? ' (its best individual, no Migrad polish)'
      : given(s.nStarts) ? ` (the best of ${e(s.nStarts)} Migrad starts)` : ''}`],
    ['function calls', given(b.nfcn), () => e(b.nfcn)],
    ['bounded minimum', given(b.boundedFmin) && b.continued === true,
     () => `${fixed(b.boundedFmin, 6)} (${b.boundedValid === true ? 'valid' : 'invalid'}) with the parameter limits; the fit went on without them to the minimum above`],
    ['errors', given(s.errorDef), () => `for a change of ${fixed(s.errorDef, 6)} in the decimal log likelihood${b.errorsFromExactHessian === true ? ', from the exact Hessian of the likelihood' : b.errorsFromFreePhaseHesse ? ', Hesse with the phases free of their limits' : ''}`],
    ['Hesse', given(b.hesseStatus), () => `${e(b.hesseStatus)}${given(b.conditionNumber) ? `, condition number of the correlation matrix ${fixed(b.conditionNumber, 1)}${b.conditionNumber > 1e6 ? ' (badly conditioned: errors along the least constrained direction are unreliable)' : ''}` : ''}`],
    ['least constrained', Array.isArray(b.leastConstrained) && b.leastConstrained.length > 0, () => b.leastConstrained.map(e).join(', ')],
    ['undetermined', Array.isArray(b.undetermined) && b.undetermined.length > 0,
     () => b.undetermined.map(u => `${e(u && u.parameter)} (${e(u && u.reason)}${u && typeof u.profileRiseInUp === 'number' ? `, profile rise ${fixed(u.profileRiseInUp, 2)} Up` : ''})`).join('; ') +
       ': no error, held fixed for the other errors'],
    ['no curvature', Array.isArray(b.withoutCurvature) && b.withoutCurvature.length > 0,
     () => `${b.withoutCurvature.map(e).join(', ')}: phases where the two reflection images of their group merge; no parabolic error (${intervalHint(s)})`],
  ].filter(([, present]) => present);
  const factRows = facts.map(([k, , html]) => `<tr><th>${k}</th><td>${html()}</td></tr>`).join('\n');
  const couplings = (Array.isArray(b.couplings) ? b.couplings : []).map(c => `<tr><td>${escapeHtml(c.name)}</td><td>${spectroscopic(c)}</td><td>${escapeHtml(c.group)}</td>` +
    `<td class="num">${withError(c.magnitude, c.magnitudeError)}</td>` +
    `<td class="num">${c.phaseFixed ? `${fixed(0)} (fixed)` : withError(c.phase, c.phaseError)}${c.phaseUndetermined === true ? ' (undetermined)' : ''}</td></tr>`).join('\n');
  const f = s.fitFractions;
  const fractions = f ? `<h2>Fit fractions</h2>
<p>Shares of the acceptance-corrected intensity (${escapeHtml(f.integrals)}), ${given(s.errorDef) ? 'with errors propagated through the covariance of the fit' : 'without errors: this fit has no covariance matrix'}.</p>
<div class="tables">
${fractionTable('J^PC', f.waves)}
${fractionTable('interference of J^PC', f.waveInterferences)}
${fractionTable('coupling groups', f.groups)}
${fractionTable('couplings', f.couplings)}
${fractionTable('interference of couplings', f.couplingInterferences)}
</div>` : '';
  return `<table class="facts"><tbody>\n${factRows}\n</tbody></table>
<h2>Couplings</h2>
<table><thead><tr><th>coupling</th><th>p&#772;p state &rarr; &omega;&pi;<sup>0</sup></th><th>group</th><th>magnitude</th><th>phase [rad]</th></tr></thead><tbody>
${couplings}
</tbody></table>
<p class="note">The groups: S the spin-singlet p&#772;p states (M = 0), T0 and T1 the spin-triplet states with M = 0 and |M| = 1.
<b>Reflection ambiguity:</b> within each group the intensity is unchanged when every coupling c<sub>k</sub> becomes e<sub>k</sub> c<sub>k</sub><sup>*</sup>, e<sub>k</sub> = (&minus;1)<sup>L&minus;J</sup>;
so each phase is known only up to &phi; &rarr; &minus;&phi; (or &pi; &minus; &phi; for the couplings of the other sign), the same choice for all couplings of a group, independently in S, T0 and T1.
Near a phase of 0 or &pi; the two images nearly coincide and the errors there are far from a parabola (${intervalHint(s)}).</p>
${quotedIntervalTable(b)}
${correlationTable(b)}
${fractions}
${profileTable(f)}
${nearMinimaTable(s)}
${whichWavesHtml(s)}
${bootstrapTable(s)}`;
}

// What the reader needs to read the figures; the band of the fit over the
// full phase space only where its histograms carry one.
function figureNotes(summary, images) {
  const banded = images.some(i => i.spec.band && i.banded);
  return `<p class="note">Each figure shows the data with their errors, the fit (red, with the MC statistical error of the
weighted MC sample as a light band) and the fit of each J<sup>PC</sup> alone; below it the pulls (data &minus; fit) / &sigma;, &sigma; the data and
fit errors in quadrature, with &chi;<sup>2</sup> over the bins with data.</p>
<p class="note"><b>Interference:</b> within the acceptance the couplings of different J<sup>PC</sup> interfere, so the accepted
distributions (and those divided by the accepted MC, the "acceptance corrected" ones) hold an interference term (dashed grey) that
need not integrate to zero. Over the full phase space no two couplings interfere in the integral, which is why the fit fractions
add up to 1 without interference terms; bin by bin the production angle and the Treiman-Yang angle (through the interference of
the &omega; helicities +1 and &minus;1, a cos 2&phi; term) still show the interference of J<sup>PC</sup> of different J, which
integrates to zero.</p>
<p class="note"><b>Full phase space:</b> "data / MC" divides by the accepted MC bin by bin: it is the mean intensity over the
accepted events, not what a detector without holes would see. The figures "full phase space" show the fitted intensity projected
analytically over the whole phase space (normalised to the number of data events, ${banded ? "with the band of the fit's covariance"
  : 'without a band: this result has no covariance'}) and the data corrected through the fit, data &times; (full / accepted fit) per bin;
that correction depends on the model. The errors of the corrected data add the data (Poisson; an empty bin its 68 % upper limit),
the MC statistics of the accepted fit and the fit's covariance in quadrature.</p>`;
}

export function htmlPage(name, summary, images, profileImages = [], missing = [], progress = null) {
  const title = summary ? `p&#772;p &rarr; &omega;&pi;<sup>0</sup> at ${escapeHtml(summary.pbarmom)} MeV/c, j<sub>max</sub> = ${escapeHtml(summary.jmax)}` : escapeHtml(name);
  const img = (svg, alt) => `<img alt="${escapeHtml(alt)}" src="data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}">`;
  const figureHtml = images.map(i => `<figure>${img(i.svg, i.spec.file)}
${img(i.pullSvg, `${i.spec.file} pulls`)}
<figcaption>${latexToHtml(i.spec.title)}: &chi;<sup>2</sup> / bins = ${fixed(i.chi2, 1)} / ${escapeHtml(i.bins)} (${escapeHtml(i.name)}.svg, .png)</figcaption></figure>`).join('\n');
  const helpers = { escapeHtml, fixed, latexToHtml };
  const progressFigure = progress && progress.svg
    ? { img: img(progress.svg, 'progress'), caption: `Best fitness of each iteration of the evolution above the ${summary.best && Number(summary.best.fmin) < Number(summary.evolution.fmin) ? "result's best (the evolution's best dotted)" : "evolution's best"}, restarts dashed (${escapeHtml(name)}_progress.svg, .png).` }
    : null;
  const evolution = summary ? evolutionSection(summary, progressFigure, helpers) +
    (progress && !progress.svg ? `<p class="note">No progress figure: ${escapeHtml(progress.why)}.</p>` : '') : '';
  const profileHtml = profileImages.length ? `<h2>Profile likelihoods</h2>
${profileImages.map(p => `<figure class="profile">${img(p.svg, 'profile')}<figcaption>${p.caption}</figcaption></figure>`).join('\n')}` : '';
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(name)}</title>
<style>
body { font-family: sans-serif; margin: 2em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 1.5em 1em 0; }
th, td { padding: 0.15em 0.7em; text-align: left; border-bottom: 1px solid #ddd; }
td.num { text-align: right; font-family: monospace; white-space: nowrap; }
table.minos td:first-child { white-space: nowrap; }
caption { font-weight: bold; text-align: left; padding-bottom: 0.3em; }
.tables { display: flex; flex-wrap: wrap; align-items: flex-start; }
p.note { max-width: 60em; }
.scroll { overflow-x: auto; }
table.corr td.corr { font-family: monospace; font-size: 0.8em; text-align: right; padding: 0.1em 0.3em; border: 1px solid #eee; }
table.corr th { font-size: 0.8em; white-space: nowrap; }
figure { display: inline-block; margin: 0.5em; vertical-align: top; }
figure img { display: block; width: 720px; border: 1px solid #ddd; }
figure.profile img { width: 560px; }
figcaption { max-width: 720px; }
div.warn { max-width: 60em; border: 2px solid #c60; background: #fff4e5; padding: 0.5em 1em; margin: 1em 0; }
</style></head>
<body>
<h1>Fit result: ${title}</h1>
${ambiguityWarnings(summary, helpers)}
${missingFigures(missing, helpers)}
${summaryHtml(summary)}
${minosTable(summary, helpers)}
${evolution}
<h2>Angular distributions</h2>
${figureNotes(summary, images)}
${figureHtml}
${profileHtml}
</body></html>
`;
}

// ---- Progress of an evolutionary fit ------------------------------------
