// Figures of an omega pi0 fit result without ROOT: JSROOT (in Node) reads the
// result file and draws, for each angular distribution, the data with error
// bars, the fit as a line with its band and the fit of each J^PC alone as
// thinner lines, and below it the pulls with chi2, as SVG and PNG next to
// the result; the profile likelihoods of the result, where it has them; and
// one HTML page with the fit summary (Hesse status, condition number,
// correlation matrix, couplings with their spectroscopic names, the
// reflection ambiguity), the fit fractions with their profile intervals,
// the starts near the best minimum and the figures, which reads offline
// (the figures are embedded).
//
//   node plot-fit.mjs <jsroot folder> <result.root>
//   node plot-fit.mjs <jsroot folder> --progress <result.csv>
//
// The second form draws the best fitness of an evolutionary fit against the
// iteration, from the columns iteration,bestFitness.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { escapeHtml, latexToHtml, fixed, spectroscopic, htmlPage, finiteList } from './plot-fit-page.mjs';
import { selectionPathSvg } from './plot-which-waves.mjs';

const [jsDir, ...args] = process.argv.slice(2);
if (!jsDir || !args.length) {
  console.error('usage: plot-fit.mjs <jsroot folder> <result.root> | --progress <result.csv>');
  process.exit(2);
}
const jsroot = await import(pathToFileURL(path.join(jsDir, 'node_modules', 'jsroot', 'modules', 'main.mjs')).href);

const width = 1000, height = 620;
const written = [];

function fail(message) {
  process.stderr.write(`plot-fit: ${message}\n`);
  process.exit(1);
}

// Whatever goes wrong beyond the checks below ends in one line, not a trace.
let currentInput = '';
const failWith = e => fail(`${currentInput ? currentInput + ': ' : ''}${e && e.message ? e.message : e}`);
process.on('uncaughtException', failWith);
process.on('unhandledRejection', failWith);

// JSROOT reports what it cannot decode on the console, with a trace; those
// lines are kept and the first one named in the single message of a failure.
const jsrootComplaints = [];
console.error = (...parts) => jsrootComplaints.push(parts.map(p => (p && p.message) || String(p)).join(' ').split('\n')[0]);
function failReading(file, what, e) {
  const detail = e && e.message ? e.message : jsrootComplaints[0] || 'unreadable';
  fail(`${file}: ${what} (${detail})`);
}

// The JSON and CSV inputs: a regular file of at most limit bytes, read
// whole.  It is opened without blocking (a FIFO in its place would hang the
// read), and a device such as /dev/zero is refused before it fills memory.
const JSONLIMIT = 64 * 1024 * 1024, CSVLIMIT = 256 * 1024 * 1024;
function readBoundedFile(file, limit, complain = fail) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (e) {
    complain(`${file}: cannot be opened (${e.message})`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) complain(`${file}: not a regular file`);
    if (st.size > limit) complain(`${file}: ${st.size} bytes, more than the ${limit} bytes such a file can have`);
    const bytes = Buffer.alloc(st.size);
    let got = 0;
    while (got < st.size) {
      const n = fs.readSync(fd, bytes, got, st.size - got, got);
      if (n === 0) break;
      got += n;
    }
    return bytes.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

// A ROOT file starts with "root", its format version and the offsets of its
// first and of its end byte; a file shorter than that end is truncated.
const ROOTLIMIT = 1024 * 1024 * 1024;
function checkRootHeader(resultFile) {
  const fd = fs.openSync(resultFile, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  let size, head;
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) fail(`${resultFile}: not a regular file`);
    size = st.size;
    if (size > ROOTLIMIT) fail(`${resultFile}: ${size} bytes, more than the ${ROOTLIMIT} bytes a fit's ROOT file can have`);
    head = Buffer.alloc(Math.min(size, 64));
    fs.readSync(fd, head, 0, head.length, 0);
  } finally { fs.closeSync(fd); }
  if (head.length < 20 || head.toString('latin1', 0, 4) !== 'root') fail(`${resultFile}: not a ROOT file (no "root" at its start)`);
  const version = head.readUInt32BE(4);
  const end = version > 1000000 ? Number(head.readBigUInt64BE(12)) : head.readUInt32BE(12);
  if (size < end) fail(`${resultFile}: truncated ROOT file (${size} bytes, its header gives ${end})`);
}

async function readHistogram(file, resultFile, name) {
  const h = await file.readObject(name).catch(e => failReading(resultFile, `cannot read the histogram ${name}`, e));
  if (!h || !h.fXaxis || !h.fArray || h.fArray.length < h.fXaxis.fNbins + 2)
    failReading(resultFile, `cannot read the histogram ${name}`, null);
  return h;
}

// The figures: data, fit and their axes.  The bin width enters the y title.
const figures = [
  { file: 'cosOmega', data: '_cosOmegaHeliDataHist', fit: '_cosOmegaHeliFittedHist',
    title: '#omega production angle', x: 'cos#theta_{#omega} (#bar{p}p rest frame)', counts: true },
  { file: 'cosPi0', data: '_cosPi0FromOmegaDataHeli', fit: '_cosPi0FromOmegaFittedHeli',
    title: '#omega decay angle', x: 'cos#theta_{#pi^{0}} (#omega helicity frame)', counts: true },
  { file: 'treimanYang', data: '_treimanYangDataHist', fit: '_treimanYangFittedHist',
    title: 'Treiman-Yang angle', x: '#phi_{#pi^{0}} (#omega helicity frame) [rad]', counts: true, unit: 'rad' },
  { file: 'cosOmegaAccCor', data: '_cosOmegaAccCorHist', fit: '_cosOmegaAccCorFitted',
    title: '#omega production angle, acceptance corrected', x: 'cos#theta_{#omega} (#bar{p}p rest frame)',
    y: 'data / MC' },
  { file: 'cosPi0AccCor', data: '_cosPi0FromOmegaAccCorHeli', fit: '_cosPi0FromOmegaAccCorFitted',
    title: '#omega decay angle, acceptance corrected', x: 'cos#theta_{#pi^{0}} (#omega helicity frame)',
    y: 'data / MC' },
  // The fit over the full phase space (no detector) with its error band, and
  // the data corrected through the fit: data x full / accepted fit per bin.
  { file: 'cosOmegaFull', data: '_cosOmegaHeliDataCorrected', fit: '_cosOmegaHeliTrueFit',
    title: '#omega production angle, full phase space', x: 'cos#theta_{#omega} (#bar{p}p rest frame)',
    y: 'events (corrected by the fit)', dataLabel: 'data, corr.', fitLabel: 'fit, 4#pi', band: true },
  { file: 'cosPi0Full', data: '_cosPi0FromOmegaDataCorrected', fit: '_cosPi0FromOmegaTrueFit',
    title: '#omega decay angle, full phase space', x: 'cos#theta_{#pi^{0}} (#omega helicity frame)',
    y: 'events (corrected by the fit)', dataLabel: 'data, corr.', fitLabel: 'fit, 4#pi', band: true },
  { file: 'treimanYangFull', data: '_treimanYangDataCorrected', fit: '_treimanYangTrueFit',
    title: 'Treiman-Yang angle, full phase space', x: '#phi_{#pi^{0}} (#omega helicity frame) [rad]', unit: 'rad',
    y: 'events (corrected by the fit)', dataLabel: 'data, corr.', fitLabel: 'fit, 4#pi', band: true },
];

// ROOT colour indices of the J^PC lines; the interference is grey and dashed.
const waveColours = [4, 418, 6, 28, 867, 9, 46, 38, 30, 41, 12, 45];

// "J1PmCm" -> "1^{--}"
function waveLabel(key) {
  const m = /^J(\d+)P([pm])C([pm])$/.exec(key);
  if (!m) return key;
  const sign = s => (s === 'p' ? '+' : '-');
  return `${m[1]}^{${sign(m[2])}${sign(m[3])}}`;
}

function binContents(h) {
  const n = h.fXaxis.fNbins;
  const values = [];
  for (let i = 1; i <= n; ++i) values.push(h.fArray[i]);
  return values;
}

function binErrors(h) {
  const n = h.fXaxis.fNbins;
  const errors = [];
  for (let i = 1; i <= n; ++i) errors.push(h.fSumw2 && h.fSumw2.length ? Math.sqrt(h.fSumw2[i]) : Math.sqrt(Math.abs(h.fArray[i])));
  return errors;
}

function styleLine(h, colour, lineWidth, lineStyle = 1) {
  h.fLineColor = colour;
  h.fLineWidth = lineWidth;
  h.fLineStyle = lineStyle;
  h.fMarkerColor = colour;
  h.fFillStyle = 0;
  h.fBits |= jsroot.kNoStats;
}

function legendEntry(object, label, option) {
  const e = jsroot.create(jsroot.clTLegendEntry);
  e.fObject = object;
  e.fLabel = label;
  e.fOption = option;
  return e;
}

// The PNG from the SVG text itself (JSROOT's own conversion loses the
// non-ASCII letters), in a sans-serif font that has the Greek ones.
const { Resvg } = (await import(pathToFileURL(path.join(jsDir, 'node_modules', '@resvg', 'resvg-js', 'index.js')).href)).default;

function pngOf(svg) {
  return new Resvg(svg, {
    background: 'white',
    font: { loadSystemFonts: true, defaultFontFamily: 'DejaVu Sans', sansSerifFamily: 'DejaVu Sans' },
  }).render().asPng();
}

async function writeImages(stem, object, option = '', h = height) {
  const svg = await jsroot.makeSVG({ object, option, width, height: h });
  fs.writeFileSync(`${stem}.svg`, svg);
  fs.writeFileSync(`${stem}.png`, pngOf(svg));
  written.push(`${stem}.svg`, `${stem}.png`);
  return svg;
}

async function figureOf(file, resultFile, keys, spec, momentum) {
  const read = name => readHistogram(file, resultFile, name);
  const data = await read(spec.data);
  const fit = await read(spec.fit);
  const waveNames = keys.filter(k => k.startsWith(spec.fit + '_J')).map(k => k.slice(spec.fit.length + 1));
  const waves = [];
  for (const w of waveNames) waves.push({ key: w, h: await read(`${spec.fit}_${w}`) });
  const interference = keys.includes(spec.fit + '_interference') ? await read(spec.fit + '_interference') : null;

  const binWidth = (data.fXaxis.fXmax - data.fXaxis.fXmin) / data.fXaxis.fNbins;
  data.fTitle = `#bar{p}p #rightarrow #omega#pi^{0}${momentum ? `, ${momentum} MeV/c` : ''}: ${spec.title}`;
  data.fXaxis.fTitle = spec.x;
  data.fYaxis.fTitle = spec.y || `events / ${binWidth.toPrecision(3)}${spec.unit ? ' ' + spec.unit : ''}`;
  data.fXaxis.fTitleOffset = 1.4;  // the bar of p-bar clear of the tick labels
  data.fYaxis.fTitleOffset = 1.3;
  data.fMarkerStyle = 20;
  data.fMarkerSize = 0.7;
  data.fMarkerColor = 1;
  data.fLineColor = 1;
  data.fBits |= jsroot.kNoStats;
  styleLine(fit, 2, 3);
  // The band of the fit: its bin errors, from the covariance of the fit
  // (full phase space), or the MC statistical errors of the weighted MC
  // sample (accepted fit).
  let band = null, mcBand = null;
  if (!spec.band && fit.fSumw2 && fit.fSumw2.length && binErrors(fit).some(e => e > 0)) {
    mcBand = jsroot.clone(fit);
    mcBand.fFillColor = 623;
    mcBand.fFillStyle = 1001;
    mcBand.fLineWidth = 0;
    mcBand.fMarkerSize = 0;
    mcBand.fBits |= jsroot.kNoStats;
  }
  if (spec.band && binErrors(fit).some(e => e > 0)) {
    band = jsroot.clone(fit);
    band.fFillColor = 623; // light red
    band.fFillStyle = 1001;
    band.fLineWidth = 0;
    band.fMarkerSize = 0;
    band.fBits |= jsroot.kNoStats;
  }
  waves.forEach((w, i) => styleLine(w.h, waveColours[i % waveColours.length], 1));
  if (interference) styleLine(interference, 13, 1, 2);

  // The frame holds every curve, the data with their errors.
  const dataValues = binContents(data), dataErrors = binErrors(data);
  const fitErrors = binErrors(fit);
  let top = Math.max(...dataValues.map((v, i) => v + dataErrors[i]), ...binContents(fit).map((v, i) => v + (band || mcBand ? fitErrors[i] : 0)));
  let bottom = 0;
  for (const h of [...waves.map(w => w.h), ...(interference ? [interference] : [])]) {
    const v = binContents(h);
    top = Math.max(top, ...v);
    bottom = Math.min(bottom, ...v);
  }
  data.fMaximum = top * 1.12;
  data.fMinimum = bottom < 0 ? bottom * 1.12 : 0;

  const canvas = jsroot.create(jsroot.clTCanvas);
  canvas.fName = spec.file;
  canvas.fLeftMargin = 0.12;
  canvas.fRightMargin = 0.25;
  canvas.fBottomMargin = 0.14;
  const add = (obj, opt) => {
    canvas.fPrimitives.arr.push(obj);
    canvas.fPrimitives.opt.push(opt);
  };
  add(data, 'E1 X0');
  if (band) add(band, 'E2 SAME');
  if (mcBand) add(mcBand, 'E2 SAME');
  add(fit, 'HIST SAME');
  for (const w of waves) add(w.h, 'HIST SAME');
  if (interference) add(interference, 'HIST SAME');
  add(data, 'E1 X0 SAME');

  const legend = jsroot.create(jsroot.clTLegend);
  const entries = 2 + waves.length + (band ? 1 : 0) + (mcBand ? 1 : 0) + (interference ? 1 : 0);
  // In the right margin, at most a sixth of the figure: 0.22 wide, at most
  // 0.72 high (0.05 per entry).
  const entryHeight = Math.min(0.05, 0.72 / entries);
  Object.assign(legend, { fX1NDC: 0.775, fX2NDC: 0.995, fY1NDC: 0.9 - entryHeight * entries, fY2NDC: 0.9 });
  legend.fX1 = legend.fX1NDC; legend.fX2 = legend.fX2NDC; legend.fY1 = legend.fY1NDC; legend.fY2 = legend.fY2NDC;
  legend.fTextSize = Math.min(0.036, 0.75 * entryHeight);
  legend.fPrimitives.arr.push(legendEntry(data, spec.dataLabel || (spec.y ? 'data/MC' : 'data'), 'lep'));
  legend.fPrimitives.arr.push(legendEntry(fit, spec.fitLabel || 'fit', 'l'));
  if (band) legend.fPrimitives.arr.push(legendEntry(band, 'fit #pm 1#sigma', 'f'));
  if (mcBand) legend.fPrimitives.arr.push(legendEntry(mcBand, 'MC error', 'f'));
  for (const w of waves) legend.fPrimitives.arr.push(legendEntry(w.h, waveLabel(w.key), 'l'));
  if (interference) legend.fPrimitives.arr.push(legendEntry(interference, 'interf.', 'l'));
  legend.fPrimitives.opt = legend.fPrimitives.arr.map(() => '');
  add(legend, '');
  return { canvas, pulls: pullsOf(data, fit, spec), banded: Boolean(band) };
}

// (data - fit) / sigma per bin, sigma the data error (and the fit's MC or
// band error beside it, added in quadrature); bins without data error are
// left out of chi2 and drawn at 0.
function pullsOf(data, fit, spec) {
  const d = binContents(data), ed = binErrors(data), f = binContents(fit);
  const ef = fit.fSumw2 && fit.fSumw2.length ? binErrors(fit) : f.map(() => 0);
  const h = jsroot.createHistogram(jsroot.clTH1F, d.length);
  h.fXaxis.fXmin = data.fXaxis.fXmin;
  h.fXaxis.fXmax = data.fXaxis.fXmax;
  let chi2 = 0, bins = 0, largest = 3;
  for (let i = 0; i < d.length; ++i) {
    const sigma = Math.sqrt(ed[i] * ed[i] + ef[i] * ef[i]);
    if (!(ed[i] > 0) || !(sigma > 0)) continue;
    const pull = (d[i] - f[i]) / sigma;
    h.fArray[i + 1] = pull;
    chi2 += pull * pull;
    ++bins;
    largest = Math.max(largest, Math.abs(pull));
  }
  h.fMaximum = Math.ceil(largest * 1.1);
  h.fMinimum = -h.fMaximum;
  // The title in a size that reads at the page's width: the histogram's own
  // title is left out and a text of its own drawn above the frame.
  h.fTitle = '';
  h.fBits |= 1 << 17;  // kNoTitle
  const title = jsroot.create('TLatex');
  Object.assign(title, { fTitle: `pulls (data \u2212 fit) / \u03c3,   \u03c7\u00b2 = ${chi2.toFixed(1)} for ${bins} bins`,
                         fX: 0.12, fY: 0.9, fTextSize: 0.1, fTextAlign: 11, fTextFont: 42, fTextColor: 1 });
  title.fBits |= 1 << 14;  // kTextNDC
  h.fXaxis.fTitle = spec.x;
  h.fYaxis.fTitle = 'pull';
  h.fXaxis.fTitleOffset = 1.1;
  h.fXaxis.fTitleOffset = 1.25;
  h.fYaxis.fTitleOffset = 0.5;
  h.fYaxis.fLabelSize = 0.08;
  h.fXaxis.fLabelSize = 0.08;
  h.fXaxis.fTitleSize = 0.08;
  h.fYaxis.fTitleSize = 0.08;
  h.fYaxis.fNdivisions = 504;
  h.fFillColor = 16;
  h.fFillStyle = 1001;
  h.fLineColor = 14;
  h.fBits |= jsroot.kNoStats;
  const canvas = jsroot.create(jsroot.clTCanvas);
  canvas.fName = `${spec.file}_pulls`;
  canvas.fLeftMargin = 0.12;
  canvas.fRightMargin = 0.25;
  canvas.fBottomMargin = 0.3;
  canvas.fTopMargin = 0.2;
  canvas.fPrimitives.arr.push(h, title);
  canvas.fPrimitives.opt.push('HIST', '');
  return { canvas, chi2, bins };
}

async function plotResult(resultFile) {
  const stem = resultFile.replace(/\.root$/, '');
  currentInput = resultFile;
  checkRootHeader(resultFile);
  const file = await jsroot.openFile(resultFile).catch(e => failReading(resultFile, 'cannot read the ROOT file', e));
  if (!file || !Array.isArray(file.fKeys)) failReading(resultFile, 'cannot read the list of keys of the ROOT file', null);
  const keys = file.fKeys.map(k => k.fName);
  const summary = readSummary(`${stem}.json`);
  currentInput = resultFile;
  const momentum = summary ? summary.pbarmom : (/_mom(\d+)/.exec(stem) || [])[1];

  const images = [], missing = [];
  for (const spec of figures) {
    // a figure whose histograms the file lacks is named on the page, not left out in silence
    const absent = [spec.data, spec.fit].filter(n => !keys.includes(n));
    if (absent.length) {
      missing.push({ title: spec.title, names: absent });
      process.stderr.write(`plot-fit: warning: ${resultFile} has no ${absent.join(' and ')}: the figure "${spec.file}" is not drawn\n`);
      continue;
    }
    const { canvas, pulls, banded } = await figureOf(file, resultFile, keys, spec, momentum);
    const svg = await writeImages(`${stem}_${spec.file}`, canvas);
    const pullSvg = await writeImages(`${stem}_${spec.file}_pulls`, pulls.canvas, '', 260);
    images.push({ spec, svg, pullSvg, banded, chi2: pulls.chi2, bins: pulls.bins, name: path.basename(`${stem}_${spec.file}`) });
  }
  const profileImages = summary ? await profileFigures(stem, summary) : [];
  const pathSvg = summary && summary.whichWaves && summary.whichWaves.selection ? selectionPathSvg(summary.whichWaves.selection) : '';
  if (pathSvg) {
    fs.writeFileSync(`${stem}_selection_path.svg`, pathSvg);
    fs.writeFileSync(`${stem}_selection_path.png`, pngOf(pathSvg));
    written.push(`${stem}_selection_path.svg`, `${stem}_selection_path.png`);
  }
  if (!images.length) fail(`${resultFile} holds no fit histograms`);
  const progress = summary && summary.evolution ? await evolutionProgress(stem, summary) : null;
  const page = `${stem}.html`;
  fs.writeFileSync(page, htmlPage(path.basename(stem), summary, images, profileImages, missing, progress));
  written.push(page);
}

// A profile as a line of the rise of the function in units of Up from 0 to
// 4 Up (the region of the interval; the curve runs on out of the frame),
// with the level 1 (one standard deviation) as a dashed line and the
// interval ends, where given, as dotted lines.
const profileTop = 4;

// Where a curve of sorted points crosses the level 1 on each side of its
// lowest point (by linear interpolation), or null.
function crossings(points) {
  let at = 0;
  points.forEach((p, i) => { if (p[1] < points[at][1]) at = i; });
  const cross = (from, step) => {
    for (let i = from; i + step >= 0 && i + step < points.length; i += step) {
      const [a, b] = [points[i], points[i + step]];
      if (a[1] < 1 && b[1] >= 1) return a[0] + (1 - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
    }
    return null;
  };
  return [cross(at, -1), cross(at, 1)];
}

async function profileFigure(stem, key, x, rise, up, xTitle, title, ends = null) {
  const points = x.map((v, i) => [v, rise[i] / up]).filter(([a, b]) => Number.isFinite(a) && Number.isFinite(b))
    .sort((p, q) => p[0] - q[0]);
  if (points.length < 2) return null;
  const xs = points.map(p => p[0]), ys = points.map(p => p[1]);
  const graph = jsroot.createTGraph(xs.length, xs, ys);
  const frame = jsroot.createHistogram(jsroot.clTH1F, 100);
  // the x range of the points below the top, with the next point beyond on each side
  const inside = points.map((p, i) => (p[1] <= profileTop ? i : -1)).filter(i => i >= 0);
  const first = Math.max(0, (inside.length ? inside[0] : 0) - 1);
  const last = Math.min(points.length - 1, (inside.length ? inside[inside.length - 1] : points.length - 1) + 1);
  const [x0, x1] = [xs[first], xs[last]];
  const pad = 0.03 * (x1 - x0 || 1);
  frame.fXaxis.fXmin = x0 - pad;
  frame.fXaxis.fXmax = x1 + pad;
  frame.fMinimum = Math.max(-0.5, Math.min(0, ...ys) - 0.05);
  frame.fMaximum = profileTop;
  frame.fXaxis.fTitle = xTitle;
  frame.fXaxis.fTitleOffset = 1.2;
  frame.fYaxis.fTitle = 'rise of -log10 L / Up';
  frame.fYaxis.fTitleOffset = 0.9;
  // sizes that read at the page's width of a profile figure (560 px)
  for (const axis of [frame.fXaxis, frame.fYaxis]) Object.assign(axis, { fLabelSize: 0.055, fTitleSize: 0.055 });
  frame.fTitle = title;
  frame.fBits |= jsroot.kNoStats;
  graph.fHistogram = frame;
  graph.fTitle = title;
  Object.assign(graph, { fLineColor: 4, fLineWidth: 2, fMarkerStyle: 20, fMarkerSize: 0.8, fMarkerColor: 4 });
  const canvas = jsroot.create(jsroot.clTCanvas);
  canvas.fName = key;
  canvas.fLeftMargin = 0.12;
  canvas.fBottomMargin = 0.16;
  canvas.fPrimitives.arr.push(graph);
  canvas.fPrimitives.opt.push('ALP');
  const line = (x1, y1, x2, y2, colour, style, width = 1) => {
    const l = jsroot.create('TLine');
    Object.assign(l, { fX1: x1, fY1: y1, fX2: x2, fY2: y2, fLineColor: colour, fLineStyle: style, fLineWidth: width });
    canvas.fPrimitives.arr.push(l);
    canvas.fPrimitives.opt.push('');
  };
  line(frame.fXaxis.fXmin, 1, frame.fXaxis.fXmax, 1, 2, 2);  // the level Up
  const marked = (ends || crossings(points)).filter(e => Number.isFinite(e) && e >= frame.fXaxis.fXmin && e <= frame.fXaxis.fXmax);
  for (const e of marked) line(e, frame.fMinimum, e, profileTop, 8, 3, 2);  // an interval end
  const svg = await writeImages(`${stem}_${key}`, canvas, '', 480);
  return { svg, ends: marked };
}

async function profileFigures(stem, summary) {
  const up = Number(summary.errorDef);
  if (!(up > 0)) return [];
  const out = [];
  const profiles = summary.fitFractions && Array.isArray(summary.fitFractions.profiles) ? summary.fitFractions.profiles : [];
  for (const [i, p] of profiles.entries()) {
    if (!p || !Array.isArray(p.curve) || !p.curve.every(finiteList)) continue;
    const fig = await profileFigure(stem, `profile_fraction${i}`, p.curve.map(c => c[0]), p.curve.map(c => c[1]), up,
                                    `fraction of ${String(p.name)}`, `profile likelihood of the ${String(p.name)} fraction`,
                                    [p.lower, p.upper]);
    if (fig) out.push({ svg: fig.svg, caption: `Profile likelihood of the ${latexToHtml(p.label)} fraction (every other direction refitted), 0 to ${profileTop} Up; the interval [${fixed(p.lower, 4)}, ${fixed(p.upper, 4)}] (green dotted) is where it crosses Up (red dashed).` });
  }
  for (const [i, p] of (Array.isArray(summary.parameterProfiles) ? summary.parameterProfiles : []).entries()) {
    if (!p || !finiteList(p.values) || !finiteList(p.rise)) continue;
    // the ends: MINOS's where the run made them, else where the scan crosses Up
    const m = ((summary.best || {}).minos || []).find(e => e && e.parameter === p.parameter && Number.isFinite(e.value));
    const ends = m ? [m.value + m.lower, m.value + m.upper] : null;
    const fig = await profileFigure(stem, `profile_parameter${i}`, p.values, p.rise, up, String(p.parameter),
                                    `profile likelihood of ${String(p.parameter)}`, ends);
    if (fig) out.push({ svg: fig.svg, caption: `Profile likelihood of ${escapeHtml(p.parameter)}, the least constrained parameter (the others refitted), 0 to ${profileTop} Up; green dotted: ${m ? 'its MINOS interval' : 'where the scan crosses Up (red dashed)'}${fig.ends.length ? ` at ${fig.ends.map(e => fixed(e, 4)).join(' and ')}` : ' (no crossing within the scan)'}.` });
  }
  for (const [i, c] of (Array.isArray(summary.contours) ? summary.contours : []).entries()) {
    if (!c || !Array.isArray(c.points) || c.points.length < 3 || !c.points.every(finiteList)) continue;
    const svg = await contourFigure(stem, `contour${i}`, c);
    if (svg) out.push({ svg, caption: `Confidence contour of ${escapeHtml(c.x)} and ${escapeHtml(c.y)}, the most correlated parameters: where the likelihood, minimised over every other parameter, has risen by Up (39 % for two parameters)${c.valid === true ? '' : '; not every point was found'}.` });
  }
  return out;
}

// A closed contour of two parameters.
async function contourFigure(stem, key, c) {
  const xs = [...c.points.map(p => p[0]), c.points[0][0]], ys = [...c.points.map(p => p[1]), c.points[0][1]];
  const graph = jsroot.createTGraph(xs.length, xs, ys);
  const frame = jsroot.createHistogram(jsroot.clTH1F, 100);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  frame.fXaxis.fXmin = x0 - 0.1 * (x1 - x0 || 1);
  frame.fXaxis.fXmax = x1 + 0.1 * (x1 - x0 || 1);
  frame.fMinimum = y0 - 0.1 * (y1 - y0 || 1);
  frame.fMaximum = y1 + 0.1 * (y1 - y0 || 1);
  frame.fXaxis.fTitle = String(c.x);
  frame.fYaxis.fTitle = String(c.y);
  frame.fYaxis.fTitleOffset = 1.2;
  frame.fTitle = 'confidence contour (rise by Up)';
  frame.fBits |= jsroot.kNoStats;
  graph.fHistogram = frame;
  graph.fTitle = frame.fTitle;
  Object.assign(graph, { fLineColor: 4, fLineWidth: 2, fMarkerStyle: 20, fMarkerSize: 0.8, fMarkerColor: 4 });
  const canvas = jsroot.create(jsroot.clTCanvas);
  canvas.fName = key;
  canvas.fLeftMargin = 0.14;
  canvas.fBottomMargin = 0.12;
  canvas.fPrimitives.arr.push(graph);
  canvas.fPrimitives.opt.push('ALP');
  return writeImages(`${stem}_${key}`, canvas, '', 560);
}

// The fit result beside the histograms, or null when there is none; a file
// that is no JSON object is refused.
function readSummary(jsonFile) {
  if (!fs.existsSync(jsonFile)) return null;
  currentInput = jsonFile;
  const text = readBoundedFile(jsonFile, JSONLIMIT).toString('utf8');
  let summary;
  try {
    summary = JSON.parse(text);
  } catch (e) {
    fail(`${jsonFile}: not a valid JSON file (${e.message})`);
  }
  if (summary === null || typeof summary !== 'object' || Array.isArray(summary))
    fail(`${jsonFile}: not a fit result (the file holds no JSON object)`);
  return summary;
}

// A decimal number as a program writes it (no hexadecimal, no empty cell).
const decimalNumber = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// The columns of a progress file; complain(message) is called (and must
// not return) for a file that cannot be read.
function readProgress(csvFile, complain) {
  const bytes = readBoundedFile(csvFile, CSVLIMIT, complain);
  if (bytes.includes(0)) complain(`${csvFile}: not a text file (it holds zero bytes)`);
  const lines = bytes.toString('utf8').split(/\r?\n/);
  while (lines.length && !lines[lines.length - 1].trim().length) lines.pop();
  if (!lines.length) complain(`${csvFile} is empty`);
  const header = lines[0].split(',').map(s => s.trim());
  const ix = header.indexOf('iteration'), iy = header.indexOf('bestFitness');
  if (ix < 0 || iy < 0) complain(`${csvFile} lacks the columns iteration,bestFitness`);
  // The epoch column (written by evofit with restarts) is optional.
  const ie = header.indexOf('epoch');
  // Every row must be complete: a damaged file is refused, not half drawn.
  const x = [], y = [], epoch = [];
  lines.slice(1).forEach((line, i) => {
    const where = `${csvFile}, line ${i + 2}`;
    const cells = line.split(',').map(c => c.trim());
    if (cells.length !== header.length) complain(`${where}: ${cells.length} cells, the header has ${header.length}`);
    const columns = [['iteration', ix], ['bestFitness', iy]];
    if (ie >= 0) columns.push(['epoch', ie]);
    for (const [column, at] of columns) {
      if (!decimalNumber.test(cells[at]) || !Number.isFinite(Number(cells[at])))
        complain(`${where}: ${column} is not a finite number: "${cells[at].slice(0, 40)}"`);
    }
    x.push(Number(cells[ix]));
    y.push(Number(cells[iy]));
    epoch.push(ie >= 0 ? Number(cells[ie]) : 0);
  });
  if (!x.length) complain(`${csvFile} holds no rows of numbers`);
  return { x, y, epoch };
}

// The best fitness of each iteration above a reference on a log scale: the
// approach to the minimum stays visible over many decades.  The reference is
// the result's own best where it is known and lower (a Migrad polish goes
// below the evolution), drawn with the evolution's best as a dotted line;
// else the evolution's best.  Values at the reference are drawn at a floor a
// decade below the smallest distance.
function progressCanvas({ x, y, epoch }, resultBest = NaN) {
  const evolutionBest = Math.min(...y);
  const belowEvolution = Number.isFinite(resultBest) && resultBest < evolutionBest;
  const reference = belowEvolution ? resultBest : evolutionBest;
  const distances = y.map(v => v - reference);
  const positive = distances.filter(d => d > 0);
  const floor = positive.length ? Math.min(...positive) / 10 : 1e-6;
  const d = distances.map(v => Math.max(v, floor));
  const graph = jsroot.createTGraph(x.length, x, d);
  const digits = v => v.toFixed(6);
  graph.fTitle = belowEvolution
    ? `evolutionary fit: the evolution's best ${digits(evolutionBest)}, the result's best ${digits(resultBest)}`
    : `evolutionary fit: the evolution's best ${digits(evolutionBest)}`;
  const frame = jsroot.createHistogram(jsroot.clTH1F, 100);
  const span = (lo, hi) => (hi > lo ? hi - lo : Math.max(Math.abs(lo), 1));
  const [x0, x1] = [Math.min(...x), Math.max(...x)];
  const [d0, d1] = [Math.min(...d), Math.max(...d)];
  frame.fXaxis.fXmin = x0 - 0.02 * span(x0, x1);
  frame.fXaxis.fXmax = x1 + 0.02 * span(x0, x1);
  frame.fMinimum = d0 / 2;
  frame.fMaximum = d1 > d0 ? d1 * 2 : d0 * 10;
  frame.fXaxis.fTitle = 'iteration';
  frame.fYaxis.fTitle = `best fitness minus the ${belowEvolution ? "result's" : "evolution's"} best`;
  frame.fYaxis.fTitleOffset = 1.75;
  // plain decimal labels: the exponents' minus signs of 10^-n collide in the figures
  frame.fYaxis.fBits |= 1 << 17;  // kNoExponent
  frame.fTitle = graph.fTitle;
  frame.fBits |= jsroot.kNoStats;
  graph.fHistogram = frame;
  graph.fLineColor = 4;
  graph.fLineWidth = 2;
  graph.fMarkerStyle = 20;
  graph.fMarkerSize = 0.5;
  graph.fMarkerColor = 4;
  const canvas = jsroot.create(jsroot.clTCanvas);
  canvas.fName = 'progress';
  canvas.fLeftMargin = 0.17;
  canvas.fBottomMargin = 0.12;
  canvas.fLogy = 1;
  canvas.fPrimitives.arr.push(graph);
  canvas.fPrimitives.opt.push(x.length > 1 ? 'ALP' : 'AP');
  const line = (x1, y1, x2, y2, colour, style) => {
    const l = jsroot.create('TLine');
    Object.assign(l, { fX1: x1, fY1: y1, fX2: x2, fY2: y2, fLineColor: colour, fLineStyle: style, fLineWidth: 1 });
    canvas.fPrimitives.arr.push(l);
    canvas.fPrimitives.opt.push('');
  };
  // A restart (a new epoch) as a dashed red line at its first iteration.
  for (let i = 1; i < x.length; ++i)
    if (epoch[i] !== epoch[i - 1]) line(x[i], frame.fMinimum, x[i], frame.fMaximum, 2, 2);
  // the evolution's best above the result's, dotted grey
  if (belowEvolution) line(frame.fXaxis.fXmin, evolutionBest - reference, frame.fXaxis.fXmax, evolutionBest - reference, 14, 3);
  return canvas;
}

async function plotProgress(csvFile) {
  currentInput = csvFile;
  const run = readProgress(csvFile, fail);
  await writeImages(csvFile.replace(/\.csv$/, '') + '_progress', progressCanvas(run, resultBeside(csvFile, run)));
}

// The result's own best from an evofit JSON result beside a progress file
// whose evolution's best is the file's (the same run), or NaN.
function resultBeside(csvFile, run) {
  const best = Math.min(...run.y);
  const dir = path.dirname(csvFile);
  for (const name of fs.readdirSync(dir).filter(n => /^OmegaPi0Fit_jmax\d+_mom\d+\.json$/.test(n)).sort()) {
    try {
      const j = JSON.parse(readBoundedFile(path.join(dir, name), JSONLIMIT, m => { throw new Error(m); }).toString('utf8'));
      const evolutionBest = Number(j && j.evolution && j.evolution.fmin), result = Number(j && j.best && j.best.fmin);
      if (Math.abs(evolutionBest - best) <= 1e-6 * Math.max(1, Math.abs(best)) && Number.isFinite(result)) return result;
    } catch { /* not a result of this run */ }
  }
  return NaN;
}

// The progress of the evofit run of a result: its result.csv beside it,
// when that is the progress of this run (its best the evolution's best of
// the result); else why there is none.
async function evolutionProgress(stem, summary) {
  const csv = path.join(path.dirname(stem), 'result.csv');
  if (!fs.existsSync(csv)) return { svg: null, why: 'no progress file result.csv beside the result' };
  let run;
  try {
    run = readProgress(csv, message => { throw new Error(message); });
  } catch (e) {
    return { svg: null, why: `the progress file cannot be read (${e.message})` };
  }
  const evolutionBest = Number(summary.evolution.fmin), best = Math.min(...run.y);
  if (!(Math.abs(best - evolutionBest) <= 1e-6 * Math.max(1, Math.abs(evolutionBest))))
    return { svg: null, why: `result.csv is not the progress of this run (its best ${best} is not the evolution's best ${evolutionBest})` };
  const resultBest = Number((summary.best || {}).fmin);
  const svg = await writeImages(`${stem}_progress`, progressCanvas(run, resultBest));
  return { svg, why: '' };
}

if (args[0] === '--progress') {
  if (!args[1]) fail('--progress needs a CSV file');
  await plotProgress(args[1]);
} else {
  await plotResult(args[0]);
}
for (const f of written) console.log(`wrote ${f}`);
