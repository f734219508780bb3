// Checks of the figures and the page of scripts/plot-fit.sh.
//
//   node checkPlots.mjs figures <jsroot folder> <result.root>
//       every figure exists as SVG and PNG; each SVG holds one marker per
//       filled data bin (read back from the result with JSROOT), the fit and
//       one line per J^PC with its legend entry, and has its pulls with
//       chi2; the fraction histograms hold the fractions of the JSON result;
//       the fit over the full phase space has the data's integral in every
//       angle and an interference that integrates to 0
//   node checkPlots.mjs page <page.html> <chromium>
//       headless Chromium opens the page: no console error, no failed
//       load, every figure (with its pulls, and the profiles of the result)
//       decoded, the facts and notes a physicist reads (Hesse, condition
//       number, correlations, reflection ambiguity, spectroscopic names,
//       profile intervals, near minima) shown, and a screenshot that is not
//       blank (kept in $PLOT_PAGE_SCREENSHOT when that is set)
//   node checkPlots.mjs hostile-page <page.html> <chromium>
//       the same for a page made from a result whose texts carry HTML: none
//       of it runs or becomes an element, and it is shown as text
//   node checkPlots.mjs renamed-page <page.html> <chromium>
//       the page of a result file whose decay-angle fit was renamed: one
//       figure fewer, and the page names the missing histogram
//   node checkPlots.mjs evofit-page <page.html> <chromium>
//       the page of an evofit result: its evolution and progress figure, and
//       none of gradfit's switches offered as if the run had them
//   node checkPlots.mjs progress <progress.svg> <points> [restarts]
//       the progress figure holds the line of the given number of points,
//       on a log scale, with a dashed line per restart
//
// Exit status 0 when all checks pass, 1 otherwise.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const failures = [];
function check(ok, message) {
  if (!ok) failures.push(message);
}
function finish() {
  for (const f of failures) console.log(`FAIL: ${f}`);
  console.log(failures.length ? `FAILED (${failures.length})` : 'OK');
  process.exit(failures.length ? 1 : 0);
}

// Every stroke colour of the SVG paths, and the marker circles of a path.
function strokes(svg) {
  return [...svg.matchAll(/stroke: ([^;"]+)/g)].map(m => m[1]);
}
function circleCounts(svg) {
  return [...svg.matchAll(/<path d="([^"]*)"/g)].map(m => (m[1].match(/a[\d.]+,[\d.]+,0,1,0,/g) || []).length / 2);
}
function texts(svg) {
  return [...svg.matchAll(/<text[^>]*>([\s\S]*?)<\/text>/g)].map(m => m[1].replace(/<[^>]+>/g, '')).join(' | ');
}

const figures = [
  ['cosOmega', '_cosOmegaHeliDataHist', '_cosOmegaHeliFittedHist'],
  ['cosPi0', '_cosPi0FromOmegaDataHeli', '_cosPi0FromOmegaFittedHeli'],
  ['treimanYang', '_treimanYangDataHist', '_treimanYangFittedHist'],
  ['cosOmegaAccCor', '_cosOmegaAccCorHist', '_cosOmegaAccCorFitted'],
  ['cosPi0AccCor', '_cosPi0FromOmegaAccCorHeli', '_cosPi0FromOmegaAccCorFitted'],
  ['cosOmegaFull', '_cosOmegaHeliDataCorrected', '_cosOmegaHeliTrueFit'],
  ['cosPi0Full', '_cosPi0FromOmegaDataCorrected', '_cosPi0FromOmegaTrueFit'],
];
// every figure of the page, also those without J^PC lines
const pageFigures = figures.length + 1;

async function checkFigures(jsDir, resultFile) {
  const jsroot = await import(pathToFileURL(path.join(jsDir, 'node_modules', 'jsroot', 'modules', 'main.mjs')).href);
  const file = await jsroot.openFile(resultFile);
  const keys = file.fKeys.map(k => k.fName);
  const stem = resultFile.replace(/\.root$/, '');

  // The fraction histograms of the result file hold the fractions of the
  // JSON result, bin by bin.
  const summary = JSON.parse(fs.readFileSync(`${stem}.json`, 'utf8'));
  for (const [name, list] of [['_fitFractionsJPC', 'waves'], ['_fitFractionsGroups', 'groups'],
                              ['_fitFractionsCouplings', 'couplings']]) {
    const want = summary.fitFractions[list];
    check(keys.includes(name), `${resultFile} lacks ${name}`);
    if (!keys.includes(name)) continue;
    const h = await file.readObject(name);
    check(h.fXaxis.fNbins === want.length, `${name} has ${h.fXaxis.fNbins} bins for ${want.length} fractions`);
    want.forEach((w, i) => {
      check(Math.abs(h.fArray[i + 1] - w.fraction) < 1e-6, `${name} bin ${i + 1}: ${h.fArray[i + 1]}, JSON ${w.fraction}`);
      check(h.fTitle.includes(w.label), `${name} title lacks ${w.label}`);
    });
    // The fitted wave set, as the JSON names it (all waves: the jmax).
    if (name !== '_fitFractionsGroups') {
      const set = summary.waveSet;
      const waves = set ? (set.waves.length ? `only ${set.waves.join(',')}` : `all of jmax ${summary.jmax}`) +
        (set.exclude.length ? `, excluded ${set.exclude.join(',')}` : '') : `all of jmax ${summary.jmax}`;
      check(h.fTitle.includes(` [waves: ${waves}] (bin by bin): `), `${name} title "${h.fTitle}" does not name the waves ${waves}`);
    }
  }
  // Over the full phase space both projections of the fit have one
  // integral, the data's, and the interference of the J^PC integrates to 0.
  const integral = h => { let s = 0; for (let i = 1; i <= h.fXaxis.fNbins; ++i) s += h.fArray[i]; return s; };
  const dataIntegral = integral(await file.readObject('_cosOmegaHeliDataHist'));
  for (const name of ['_cosOmegaHeliTrueFit', '_cosPi0FromOmegaTrueFit', '_treimanYangTrueFit']) {
    check(keys.includes(name), `${resultFile} lacks ${name}`);
    if (!keys.includes(name)) continue;
    const total = integral(await file.readObject(name));
    check(Math.abs(total - dataIntegral) < 1e-3 * dataIntegral, `${name} integrates to ${total}, the data to ${dataIntegral}`);
    if (keys.includes(`${name}_interference`)) {
      const i = integral(await file.readObject(`${name}_interference`));
      check(Math.abs(i) < 1e-4 * dataIntegral, `${name}_interference integrates to ${i}, not 0`);
    }
  }
  for (const [name, dataName, fitName] of figures) {
    const svgFile = `${stem}_${name}.svg`, pngFile = `${stem}_${name}.png`;
    check(fs.existsSync(svgFile), `${svgFile} is missing`);
    check(fs.existsSync(pngFile), `${pngFile} is missing`);
    if (!fs.existsSync(svgFile) || !fs.existsSync(pngFile)) continue;
    const png = fs.readFileSync(pngFile);
    check(png.subarray(1, 4).toString() === 'PNG' && png.length > 10000, `${pngFile} is no PNG of a figure`);
    const svg = fs.readFileSync(svgFile, 'utf8');
    const data = await file.readObject(dataName);
    let filled = 0;
    for (let i = 1; i <= data.fXaxis.fNbins; ++i) if (data.fArray[i] > 0) ++filled;
    // The data are drawn twice (below and above the curves) and once in the legend.
    const circles = circleCounts(svg).filter(n => n === filled);
    check(circles.length >= 1, `${svgFile}: no path with the ${filled} data markers (marker paths: ${circleCounts(svg).filter(n => n > 0).join(', ')})`);
    const waves = keys.filter(k => k.startsWith(fitName + '_J'));
    check(waves.length >= 2, `${resultFile} holds only ${waves.length} J^PC projections of ${fitName}`);
    // Histogram lines: a path of horizontal and vertical steps across the frame.
    const lines = [...svg.matchAll(/<path d="M0,[\d.]+h[^"]*"/g)].length;
    check(lines >= waves.length + 2, `${svgFile}: ${lines} histogram lines, expected the fit, ${waves.length} J^PC and the interference`);
    const legendStrokes = new Set(strokes(svg));
    check(legendStrokes.has('red'), `${svgFile}: no red fit line`);
    check(legendStrokes.size >= waves.length + 3, `${svgFile}: only ${legendStrokes.size} line colours`);
    const words = texts(svg);
    for (const w of ['data', 'fit', 'interf.']) check(words.includes(w), `${svgFile}: no legend entry "${w}"`);
    // the pulls below the figure
    const pullFile = `${stem}_${name}_pulls.svg`;
    check(fs.existsSync(pullFile) && /for \d+ bins/.test(texts(fs.readFileSync(pullFile, 'utf8'))), `${pullFile}: missing or without its chi2`);
    for (const w of waves) {
      const j = /_J(\d+)P/.exec(w)[1];
      check(new RegExp(`(^|\\| )${j}( |$|[^\\d])`).test(words), `${svgFile}: no legend entry for ${w}`);
    }
    check(/cos|#phi|φ/.test(words) && (words.includes('[rad]') || name.startsWith('cos')), `${svgFile}: no axis title`);
  }
}

// ---- Headless Chromium through its DevTools protocol ---------------------

// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced).
function decodePng(buffer) {
  let offset = 8, width = 0, height = 0, colourType = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('unsupported PNG');
      colourType = body[9];
    } else if (type === 'IDAT') idat.push(body);
    offset += 12 + length;
  }
  const channels = colourType === 6 ? 4 : colourType === 2 ? 3 : 0;
  if (!channels) throw new Error(`unsupported PNG colour type ${colourType}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p;
      switch (filter) {
        case 0: p = v; break;
        case 1: p = v + a; break;
        case 2: p = v + b; break;
        case 3: p = v + ((a + b) >> 1); break;
        case 4: {
          const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
          p = v + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
          break;
        }
        default: throw new Error(`bad PNG filter ${filter}`);
      }
      pixels[y * stride + x] = p & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// Markup that the hostile result carries in its texts (see plotFitTest.sh).
const injectedMarkup = '<img src=x onerror="window.injected=1" data-injected><script>window.injected=2</script>';

async function checkPage(page, chromium, kind = 'plain') {
  const hostile = kind === 'hostile';
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'plot-page-'));
  const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
                 '--disable-quic', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--remote-debugging-port=0', `--user-data-dir=${profile}`, '--window-size=1400,1000', 'about:blank'];
  // Chromium's sandbox cannot run as root; only then it is turned off.
  if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
  // In a process group of its own, so that its helper processes end with it.
  const browser = spawn(chromium, flags, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const exited = new Promise(resolve => browser.on('exit', resolve));
  // The profile goes once Chromium (which writes into it) has ended.
  const stop = async () => {
    try { process.kill(-browser.pid, 'SIGKILL'); } catch { /* gone already */ }
    await Promise.race([exited, new Promise(resolve => setTimeout(resolve, 5000))]);
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.log(`note: the browser profile ${profile} could not be removed: ${e.message}`);
    }
  };
  const timer = setTimeout(async () => { failures.push('Chromium did not finish within 60 s'); await stop(); finish(); }, 60000);

  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    browser.stderr.on('data', d => {
      text += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) resolve(m[1]);
    });
    browser.on('exit', code => reject(new Error(`Chromium ended (${code}) before it listened: ${text.slice(-500)}`)));
  });

  const socket = new WebSocket(endpoint);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  let nextId = 1;
  const pending = new Map();
  const events = [];
  const waiters = [];
  socket.onmessage = m => {
    const msg = JSON.parse(m.data);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.error) reject(new Error(msg.error.message));
      else resolve(msg.result);
    } else if (msg.method) {
      events.push(msg);
      for (const w of waiters.filter(w => w.method === msg.method)) w.resolve(msg);
    }
  };
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
  });
  const waitFor = method => new Promise(resolve => waiters.push({ method, resolve }));

  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  for (const domain of ['Page', 'Runtime', 'Log']) await send(`${domain}.enable`, {}, sessionId);
  const loaded = waitFor('Page.loadEventFired');
  await send('Page.navigate', { url: pathToFileURL(path.resolve(page)).href }, sessionId);
  await loaded;
  const result = await send('Runtime.evaluate', {
    expression: `JSON.stringify({ images: [...document.images].map(i => i.complete && i.naturalWidth > 0),
                                  text: document.body.innerText,
                                  injected: window.injected === undefined ? 0 : window.injected,
                                  elements: document.querySelectorAll('[data-injected], body script').length })`,
    returnByValue: true }, sessionId);
  const state = JSON.parse(result.result.value);
  const shot = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, sessionId);

  for (const e of events) {
    if (e.method === 'Runtime.exceptionThrown') {
      const d = e.params.exceptionDetails;
      failures.push(`exception: ${d.text} ${d.exception ? d.exception.description : ''}`);
    }
    if (e.method === 'Runtime.consoleAPICalled' && ['error', 'assert'].includes(e.params.type))
      failures.push(`console ${e.params.type}: ${e.params.args.map(a => a.value).join(' ')}`);
    if (e.method === 'Log.entryAdded' && e.params.entry.level === 'error') failures.push(`log: ${e.params.entry.text}`);
  }
  if (hostile) {
    check(state.injected === 0, `markup of the result ran in the page (window.injected = ${state.injected})`);
    check(state.elements === 0, `markup of the result became ${state.elements} elements of the page`);
    check(state.text.includes(injectedMarkup), 'the page does not show the markup of the result as text');
  }
  // every figure with its pulls, and a profile figure per profile of the result
  const summary = JSON.parse(fs.readFileSync(page.replace(/\.html$/, '.json'), 'utf8'));
  const profiles = ((summary.fitFractions || {}).profiles || []).length + (summary.parameterProfiles || []).length +
    (summary.contours || []).length;
  const drawn = kind === 'renamed' ? pageFigures - 1 : pageFigures;
  const expected = 2 * drawn + profiles + (kind === 'evofit' ? 1 : 0);
  check(state.images.length === expected, `the page shows ${state.images.length} images, expected ${expected}`);
  // what a physicist reads beside the figures
  const facts = ['Hesse', 'condition number', 'Correlation matrix', 'Reflection ambiguity', 'χ2 / bins', 'pulls',
                 '3S1/3D1 → ωπ0 L = 1 (P wave), S = 1', 'Interference:', 'Full phase space:', 'model'];
  if (profiles) facts.push('Fractions from the profile likelihood', 'profile interval', 'Profile likelihoods');
  if ((summary.contours || []).length) facts.push('Confidence contour');
  if ((summary.nearMinima || []).length > 1) facts.push('Starts near the best minimum');
  if (((summary.best || {}).minos || []).length) facts.push('MINOS errors', 'rise at lower end / Up', 'Hesse');
  if ((summary.fractionAmbiguities || []).length) facts.push('the data do not fix this fraction');
  if (kind === 'renamed') facts.push('Not drawn', '_cosPi0FromOmegaFittedHeli');
  if (kind === 'evofit') {
    facts.push('Evolution', "the evolution's best", 'parent 1', "gradfit's -minos or -profiles");
    check(!/use -minos|use -profiles/.test(state.text), 'the evofit page offers gradfit switches as its own');
    check(!state.text.includes('No progress figure'), 'the evofit page has no progress figure');
  }
  for (const w of facts) check(state.text.includes(w), `the page does not show "${w}"`);
  check(state.images.every(Boolean), 'a figure of the page did not decode');
  for (const w of ['Fit fractions', 'Couplings', 'coupling groups', 'singlet'])
    check(state.text.includes(w), `the page does not show "${w}"`);

  if (process.env.PLOT_PAGE_SCREENSHOT) fs.writeFileSync(process.env.PLOT_PAGE_SCREENSHOT, Buffer.from(shot.data, 'base64'));
  const png = decodePng(Buffer.from(shot.data, 'base64'));
  let dark = 0, coloured = 0;
  for (let i = 0; i < png.pixels.length; i += png.channels) {
    const [r, g, b] = [png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]];
    if (r + g + b < 384) ++dark;
    if (Math.max(r, g, b) - Math.min(r, g, b) > 80) ++coloured;
  }
  const n = png.width * png.height;
  check(dark > 0.002 * n, `the screenshot is blank (${dark} dark pixels of ${n})`);
  check(coloured > 0.0005 * n, `the screenshot shows no coloured curve (${coloured} pixels)`);

  clearTimeout(timer);
  socket.close();
  await stop();
}

function checkProgress(svgFile, points, restarts) {
  check(fs.existsSync(svgFile), `${svgFile} is missing`);
  check(fs.existsSync(svgFile.replace(/\.svg$/, '.png')), `the PNG beside ${svgFile} is missing`);
  if (!fs.existsSync(svgFile)) return;
  const svg = fs.readFileSync(svgFile, 'utf8');
  check(circleCounts(svg).includes(points), `${svgFile}: no path with the ${points} points`);
  const words = texts(svg);
  check(words.includes('iteration') && words.includes('best fitness'), `${svgFile}: no axis titles`);
  const dashed = (svg.match(/stroke-dasharray: ?3, ?3/g) || []).length;
  check(dashed === restarts, `${svgFile}: ${dashed} dashed restart lines, expected ${restarts}`);
}

const [mode, ...rest] = process.argv.slice(2);
try {
  if (mode === 'figures') await checkFigures(rest[0], rest[1]);
  else if (mode === 'page') await checkPage(rest[0], rest[1]);
  else if (mode === 'hostile-page') await checkPage(rest[0], rest[1], 'hostile');
  else if (mode === 'renamed-page') await checkPage(rest[0], rest[1], 'renamed');
  else if (mode === 'evofit-page') await checkPage(rest[0], rest[1], 'evofit');
  else if (mode === 'progress') checkProgress(rest[0], Number(rest[1]), Number(rest[2] || 0));
  else failures.push(`unknown mode ${mode}`);
} catch (e) {
  failures.push(`${e.stack || e}`);
}
finish();
