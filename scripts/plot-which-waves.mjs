// The page's part about which waves were fitted: the wave set, the jmax
// scan table, the wave selection with its path (every coupling's share of
// the intensity against the penalty lambda, an SVG drawn here) and the
// significance of a wave, from the "waveSet" and "whichWaves" entries of
// the JSON result.  Every value from the file is escaped.

const esc = text => String(text).replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
const num = (x, digits) => (typeof x === 'number' && Number.isFinite(x) ? x.toFixed(digits) : '&ndash;');
const pval = x => (typeof x === 'number' && Number.isFinite(x) ? (x < 1e-3 ? x.toExponential(2) : x.toFixed(3)) : '&ndash;');
const list = x => (Array.isArray(x) ? x : []);

// A section computed on weighted data carries its caveat beside the table.
const weightedNote = x => (x && x.weighted === true
  ? `<p class="note warn"><b>Weighted data:</b> ${esc(typeof x.weightedCaveat === 'string' ? x.weightedCaveat : 'the statistics below are those of the weighted likelihood')}.</p>`
  : '');

export function waveSetFact(s) {
  const w = s && s.waveSet;
  if (!w || typeof w !== 'object') return null;
  const excluded = list(w.excluded);
  return `${esc(w.text)}: ${list(w.fitted).length} couplings fitted` +
    (excluded.length ? `; left out (fixed at 0): ${excluded.map(esc).join(', ')}` : '');
}

function scanHtml(scan) {
  const rows = list(scan.rows).map(r => {
    const c = r.againstPrevious || {};
    const f = r.fit || {};
    return `<tr><td>${esc(r.jmax)}</td><td>${f.valid === true ? 'yes' : 'no'}</td><td class="num">${num(f.minimum, 4)}</td>` +
      `<td class="num">${esc(f.freeParameters)}</td><td class="num">${num(c.statistic, 3)}</td>` +
      `<td class="num">${pval(c.toyPValue)}${typeof c.toys === 'number' ? ` (${esc(c.toys)} toys)` : ''}</td>` +
      `<td class="num">${pval(c.mixturePValue)}</td><td class="num">${pval(c.wilksPValue)}</td>` +
      `<td class="num">${num(r.aic, 2)}</td><td class="num">${num(r.bic, 2)}</td></tr>`;
  }).join('\n');
  const p = scan.preferred || {};
  return `<h2>jmax scan</h2>
${weightedNote(scan)}
<table><thead><tr><th>j<sub>max</sub></th><th>valid</th><th>minimum</th><th>free parameters</th><th>t = 2 ln(L<sub>j</sub>/L<sub>j&minus;1</sub>)</th>
<th>p (toys)</th><th>p (boundary mixture)</th><th>p (Wilks)</th><th>AIC</th><th>BIC</th></tr></thead><tbody>
${rows}
</tbody></table>
<p>Preferred j<sub>max</sub>: AIC ${esc(p.aic)}, BIC ${esc(p.bic)}, the largest j<sub>max</sub> whose likelihood-ratio step is significant at &alpha; = ${esc(scan.alpha)}:
${esc(p.lrMixture)} (boundary mixture)${p.lrWilks !== undefined ? `, ${esc(p.lrWilks)} (Wilks)` : ''}${p.lrToys !== null && p.lrToys !== undefined ? `, ${esc(p.lrToys)} (toys)` : ''}.</p>
<p class="note">Each j<sub>max</sub> is fitted with ${esc(scan.startsPerJmax)} starts (and one from the fit of the j<sub>max</sub> below).
The toys are drawn from the fit of the smaller j<sub>max</sub>. The boundary mixture counts every added magnitude as bounded by 0 and every
added phase as free; a phase is not determined when its magnitude is 0, so the mixture is only a guide and the toys are the honest p-value.</p>`;
}

// Every coupling's share against log10 lambda, with the range of the chosen set shaded.
export function selectionPathSvg(sel) {
  // The first path (from the best unpenalised minimum); the others are in the table.
  const path = list(sel.path).filter(p => typeof p.lambda === 'number' && p.lambda > 0 && !(p.path > 0));
  const names = list(sel.couplings);
  if (path.length < 2 || !names.length) return '';
  const W = 760, H = 380, L = 60, R = 200, T = 20, B = 45;
  const xs = path.map(p => Math.log10(p.lambda));
  const [x0, x1] = [Math.min(...xs), Math.max(...xs)];
  const X = x => L + (W - L - R) * (x - x0) / (x1 - x0 || 1);
  const Y = y => T + (H - T - B) * (1 - Math.min(Math.max(y, 0), 1));
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];
  const dashes = ['', '6 3', '2 2', '8 3 2 3'];
  const chosen = list(sel.sets)[sel.byBic] || {};
  let svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" font-family="sans-serif" font-size="11">`;
  svg += `<rect width="${W}" height="${H}" fill="white"/>`;
  if (typeof chosen.lambdaFrom === 'number' && typeof chosen.lambdaTo === 'number') {
    const a = X(Math.log10(chosen.lambdaFrom)), b = X(Math.log10(chosen.lambdaTo));
    svg += `<rect x="${Math.min(a, b) - 2}" y="${T}" width="${Math.abs(b - a) + 4}" height="${H - T - B}" fill="#e8e8e8"/>`;
  }
  svg += `<rect x="${L}" y="${T}" width="${W - L - R}" height="${H - T - B}" fill="none" stroke="black"/>`;
  for (let d = Math.ceil(x0); d <= Math.floor(x1); ++d)
    svg += `<line x1="${X(d)}" x2="${X(d)}" y1="${H - B}" y2="${H - B + 4}" stroke="black"/><text x="${X(d)}" y="${H - B + 16}" text-anchor="middle">10^${d}</text>`;
  for (const y of [0, 0.25, 0.5, 0.75, 1])
    svg += `<line x1="${L - 4}" x2="${L}" y1="${Y(y)}" y2="${Y(y)}" stroke="black"/><text x="${L - 6}" y="${Y(y) + 4}" text-anchor="end">${y}</text>`;
  svg += `<text x="${(L + W - R) / 2}" y="${H - 8}" text-anchor="middle">penalty &#955; (decimal log likelihood)</text>`;
  svg += `<text transform="translate(14 ${(T + H - B) / 2}) rotate(-90)" text-anchor="middle">share of the intensity</text>`;
  names.forEach((name, k) => {
    const pts = path.map((p, i) => `${X(xs[i]).toFixed(1)},${Y(list(p.fractions)[k] || 0).toFixed(1)}`).join(' ');
    const colour = colours[k % colours.length], dash = dashes[Math.floor(k / colours.length) % dashes.length];
    svg += `<polyline points="${pts}" fill="none" stroke="${colour}" stroke-width="1.6"${dash ? ` stroke-dasharray="${dash}"` : ''}/>`;
    const ly = T + 12 + 13 * k;
    svg += `<line x1="${W - R + 10}" x2="${W - R + 30}" y1="${ly - 4}" y2="${ly - 4}" stroke="${colour}" stroke-width="1.6"${dash ? ` stroke-dasharray="${dash}"` : ''}/>`;
    svg += `<text x="${W - R + 34}" y="${ly}">${esc(name)}</text>`;
  });
  return svg + '</svg>';
}

function selectionHtml(sel) {
  const rows = list(sel.sets).map((s, i) => `<tr><td>${i}${i === sel.byBic ? ' (BIC)' : ''}${i === sel.byAic ? ' (AIC)' : ''}</td>` +
    `<td class="num">${list(s.couplings).length}</td><td class="num">${s.fromPath === false ? 'one step from a choice' : `${num(s.lambdaFrom, 3)} &ndash; ${num(s.lambdaTo, 3)}`}</td>` +
    `<td class="num">${num(s.minimum, 4)}</td><td class="num">${esc(s.freeParameters)}</td><td class="num">${num(s.aic, 2)}</td>` +
    `<td class="num">${num(s.bic, 2)}</td></tr>`).join('\n');
  const chosen = list(sel.sets)[sel.byBic] || {};
  const svg = selectionPathSvg(sel);
  return `<h2>Wave selection</h2>
${weightedNote(sel)}
<p>${(() => { const n = Math.max(1, ...list(sel.path).map(p => (p.path || 0) + 1)); return n > 1 ? `${n} paths (from the best distinct minima of the unpenalised starts) of ${list(sel.path).length / n}` : `A path of ${list(sel.path).length}`; })()} penalties &#955; on the couplings' shares of the intensity (penalty &#955; &Sigma;<sub>k</sub> &radic;F<sub>k</sub>), each minimum
started from the one before; a coupling whose share stays below ${esc(sel.threshold)} is absent. Every set met on the path was fitted again without the
penalty${sel.polishRounds > 0 ? `, and then, in ${esc(sel.polishRounds)} rounds, the sets one coupling away from the choice (removed, added or swapped)` : ''}; BIC chose set ${esc(sel.byBic)} (${list(chosen.couplings).map(esc).join(', ')}), AIC set ${esc(sel.byAic)}. The fit above is that of the BIC choice.</p>
${svg ? `<figure>${svg}<figcaption>Shares of the intensity against &#955; along the path from the best unpenalised minimum; the shaded band gives the &#955; range of the set chosen by BIC (on any path).</figcaption></figure>` : ''}
<table><thead><tr><th>set</th><th>couplings</th><th>&#955; range</th><th>minimum (refit)</th><th>free parameters</th><th>AIC</th><th>BIC</th></tr></thead><tbody>
${rows}
</tbody></table>`;
}

function significanceHtml(s) {
  const c = s.comparison || {};
  return `<h2>Significance of ${esc(s.wave)}</h2>
${weightedNote(s)}
<p>Without ${esc(s.wave)} (${list(s.couplings).map(esc).join(', ')}) the minimum is ${num(s.without && s.without.minimum, 4)}, with it
${num(s.with && s.with.minimum, 4)}: t = 2 ln(L<sub>1</sub>/L<sub>0</sub>) = ${num(c.statistic, 3)} for ${esc(c.addedMagnitudes)} magnitudes and ${esc(c.addedPhases)} phases.
p-value ${typeof c.toys === 'number' ? `${pval(c.toyPValue)} from ${esc(c.toys)} toys drawn from the fit without it (${esc(c.toysAtLeastObserved)} at or above t), ` : ''}
asymptotic boundary mixture ${pval(c.mixturePValue)}, Wilks &chi;<sup>2</sup> ${pval(c.wilksPValue)}.</p>`;
}

export function whichWavesHtml(s) {
  const w = s && s.whichWaves;
  if (!w || typeof w !== 'object') return '';
  return (w.jmaxScan ? scanHtml(w.jmaxScan) : '') + (w.selection ? selectionHtml(w.selection) : '') +
    (w.significance ? significanceHtml(w.significance) : '');
}
