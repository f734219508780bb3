// Reads the result files of OmegaPiHist with JSROOT and compares every
// histogram with the contents the C++ test computed from the event records
// (<name>.json beside <name>.root).
//   node OmegaPiHistJsroot.mjs <folder holding node_modules/jsroot> <folder of the files>
// Exit status 0 when everything matches; any message JSROOT prints counts as
// a failure.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const printed = [];
for (const level of ['log', 'warn', 'error', 'info']) {
   const original = console[level];
   console[level] = (...args) => { printed.push(args.join(' ')); original(...args); };
}
const report = (...args) => process.stdout.write(args.join(' ') + '\n');

const [jsFolder, folder] = process.argv.slice(2);
const { openFile } = await import(pathToFileURL(join(jsFolder, 'node_modules/jsroot/modules/main.mjs')).href);

const failures = [];
const fail = (where, what) => failures.push(`${where}: ${what}`);
const close = (got, want, rel) => Math.abs(got - want) <= rel * Math.abs(want) + 1e-9;

function same(where, what, got, want) {
   if (got !== want) fail(where, `${what} is ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
}

function closeArray(where, what, got, want, rel) {
   if (got.length !== want.length) return fail(where, `${what} has ${got.length} values, expected ${want.length}`);
   for (let i = 0; i < want.length; ++i)
      if (!close(got[i], want[i], rel)) return fail(where, `${what}[${i}] is ${got[i]}, expected ${want[i]}`);
}

let files = 0, histograms = 0;
for (const jsonName of readdirSync(folder).filter(n => n.endsWith('.json')).sort()) {
   const expected = JSON.parse(readFileSync(join(folder, jsonName), 'utf8'));
   const file = await openFile(join(folder, expected.file));
   ++files;
   const keys = file.fKeys.filter(k => !(k.fClassName === 'TList' && k.fName === 'StreamerInfo'));
   same(expected.file, 'key names', keys.map(k => k.fName).sort().join(' '),
        expected.histograms.map(h => h.name).sort().join(' '));
   for (const want of expected.histograms) {
      const where = `${expected.file} ${want.name}`;
      const key = keys.find(k => k.fName === want.name);
      if (!key) { fail(where, 'no key'); continue; }
      same(where, 'key class', key.fClassName, 'TH1F');
      same(where, 'key title', key.fTitle, want.title);
      const h = await file.readObject(want.name);
      ++histograms;
      same(where, '_typename', h._typename, 'TH1F');
      same(where, 'fName', h.fName, want.name);
      same(where, 'fTitle', h.fTitle, want.title);
      same(where, 'fXaxis.fNbins', h.fXaxis.fNbins, want.nbins);
      same(where, 'fXaxis.fXmin', h.fXaxis.fXmin, want.xmin);
      same(where, 'fXaxis.fXmax', h.fXaxis.fXmax, want.xmax);
      if (want.entries !== null) same(where, 'fEntries', h.fEntries, want.entries);
      // Float bins: contents summed in single precision.
      closeArray(where, 'bin contents', Array.from(h.fArray), want.contents, 1e-5);
      closeArray(where, 'bin errors', want.contents.map((_, bin) => h.getBinError(bin)), want.errors, 1e-5);
   }
}

if (files === 0) fail(folder, 'no result files found');
if (printed.length) fail('JSROOT', `printed ${printed.length} message(s), e.g. "${printed[0]}"`);
for (const f of failures) report('MISMATCH', f);
report(failures.length ? 'FAILED' : 'OK', `- JSROOT read ${histograms} histograms in ${files} files with ${failures.length} mismatches`);
process.exitCode = failures.length ? 1 : 0;
