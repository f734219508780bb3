// The page's which-waves part (scripts/plot-which-waves.mjs) from results
// whose texts carry HTML: every text escaped, the tables and the path figure
// there, and nothing drawn from entries that are absent or malformed.
//
//   node checkWhichWaves.mjs <source tree>
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

const source = process.argv[2];
const { waveSetFact, whichWavesHtml, selectionPathSvg } =
  await import(pathToFileURL(path.join(source, 'scripts', 'plot-which-waves.mjs')).href);

const evil = '<script>alert(1)</script>';
const result = {
  waveSet: { text: `waves ${evil}`, fitted: ['J1P1C-1L0S1S', evil], excluded: [evil] },
  whichWaves: {
    jmaxScan: {
      alpha: 0.05, startsPerJmax: 3,
      rows: [{ jmax: 1, fit: { valid: true, minimum: -10, freeParameters: 5 }, aic: 1, bic: 2, againstPrevious: null },
             { jmax: evil, fit: { valid: false, minimum: 'x', freeParameters: evil }, aic: 0, bic: 3,
               againstPrevious: { statistic: 4.2, toyPValue: 0.5, toys: 10, mixturePValue: 1e-5, wilksPValue: 0.2 } }],
      preferred: { aic: 2, bic: 1, lrMixture: evil, lrWilks: 2, lrToys: null },
    },
    selection: {
      couplings: ['J1P1C-1L0S1S', evil], threshold: 0.001, byBic: 0, byAic: 1,
      path: [{ lambda: 1, fractions: [0.5, 0.5], set: 0 }, { lambda: 10, fractions: [1, 0], set: 1 }],
      sets: [{ couplings: [evil], lambdaFrom: 1, lambdaTo: 1, minimum: -3, freeParameters: 3, aic: 1, bic: 2 },
             { couplings: ['J1P1C-1L0S1S'], lambdaFrom: 10, lambdaTo: 10, minimum: -2, freeParameters: 1, aic: 0, bic: 3 }],
    },
    significance: { wave: evil, couplings: [evil], without: { minimum: -1 }, with: { minimum: -2 },
                    comparison: { statistic: 4.6, addedMagnitudes: 2, addedPhases: 2, toys: 10, toyPValue: 0.1,
                                  toysAtLeastObserved: 1, mixturePValue: 0.03, wilksPValue: 0.3 } },
  },
};

const html = whichWavesHtml(result) + waveSetFact(result);
assert.ok(!html.includes('<script'), 'a text of the result reached the page unescaped');
assert.ok(html.includes('&lt;script&gt;'), 'the escaped text is missing');
for (const heading of ['jmax scan', 'Wave selection', 'Significance of'])
  assert.ok(html.includes(heading), `no section "${heading}"`);
assert.ok(html.includes('1.00e-5'), 'small p-values are written in exponent form');
const svg = selectionPathSvg(result.whichWaves.selection);
assert.ok(svg.startsWith('<svg') && svg.includes('<polyline'), 'the selection path figure is missing');
assert.ok(!svg.includes('<script'), 'a coupling name reached the figure unescaped');

// A section of weighted data says so beside its table (escaped); unweighted sections do not.
assert.ok(!html.includes('Weighted data'), 'an unweighted result carries the weighted-data caveat');
const weighted = structuredClone(result);
for (const key of ['jmaxScan', 'selection', 'significance'])
  Object.assign(weighted.whichWaves[key], { weighted: true, weightedCaveat: `not an unweighted sample ${evil}` });
const weightedHtml = whichWavesHtml(weighted);
assert.equal(weightedHtml.split('Weighted data').length - 1, 3, 'every weighted section needs its caveat');
assert.ok(!weightedHtml.includes('<script') && weightedHtml.includes('not an unweighted sample &lt;script&gt;'),
          'the caveat is missing or unescaped');
weighted.whichWaves.significance.weighted = 'yes';
assert.equal(whichWavesHtml(weighted).split('Weighted data').length - 1, 2, 'only weighted === true marks a section');

// Absent or malformed entries give no section and no figure.
assert.equal(whichWavesHtml({}), '');
assert.equal(whichWavesHtml({ whichWaves: 'x' }), '');
assert.equal(waveSetFact({}), null);
assert.equal(selectionPathSvg({ path: [{ lambda: 1 }], couplings: ['a'] }), '');
assert.equal(selectionPathSvg({ path: 'x', couplings: null }), '');
console.log('OK');
