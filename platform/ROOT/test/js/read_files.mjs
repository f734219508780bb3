// Reads every <name>.root of a folder with JSROOT and compares each key and
// histogram with <name>.json, written by the C++ side next to it.
//   node read_files.mjs <folder>
// Exit status 0 when everything matches; any message JSROOT prints (streamer
// mismatches are only printed, never thrown) counts as a failure.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const printed = [];
for (const level of ['log', 'warn', 'error', 'info']) {
   const original = console[level];
   console[level] = (...args) => { printed.push(args.join(' ')); original(...args); };
}
const report = (...args) => process.stdout.write(args.join(' ') + '\n');

const { openFile } = await import('jsroot');

const folder = process.argv[2];
const failures = [];
const fail = (where, what) => failures.push(`${where}: ${what}`);

function same(where, what, got, expected) {
   if (got !== expected && !(Number.isNaN(got) && Number.isNaN(expected)))
      fail(where, `${what} is ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
}

function sameArray(where, what, got, expected, toStored = x => x) {
   if (got.length !== expected.length) {
      fail(where, `${what} has ${got.length} values, expected ${expected.length}`);
      return;
   }
   for (let i = 0; i < expected.length; ++i)
      if (got[i] !== toStored(expected[i])) {
         fail(where, `${what}[${i}] is ${got[i]}, expected ${toStored(expected[i])}`);
         return;
      }
}

let files = 0, histograms = 0;
for (const jsonName of readdirSync(folder).filter(n => n.endsWith('.json')).sort()) {
   const rootName = jsonName.replace(/\.json$/, '.root');
   const expected = JSON.parse(readFileSync(join(folder, jsonName), 'utf8')).keys;
   const file = await openFile(join(folder, rootName));
   ++files;
   const keys = file.fKeys.filter(k => !(k.fClassName === 'TList' && k.fName === 'StreamerInfo'));
   same(rootName, 'number of keys', keys.length, expected.length);
   const n = Math.min(keys.length, expected.length);
   for (let i = 0; i < n; ++i) {
      const key = keys[i], want = expected[i];
      const where = `${rootName} ${want.name};${want.cycle}`;
      same(where, 'key name', key.fName, want.name);
      same(where, 'key cycle', key.fCycle, want.cycle);
      same(where, 'key class', key.fClassName, want.className);
      same(where, 'key title', key.fTitle, want.title);
      same(where, 'stored compressed', key.fObjlen > key.fNbytes - key.fKeylen, want.compressed);

      const h = await file.readObject(`${want.name};${want.cycle}`);
      ++histograms;
      same(where, '_typename', h._typename, 'TH1F');
      same(where, 'fName', h.fName, want.name);
      same(where, 'fTitle', h.fTitle, want.title);
      same(where, 'fXaxis.fTitle', h.fXaxis.fTitle, want.xtitle);
      same(where, 'fXaxis.fNbins', h.fXaxis.fNbins, want.nbins);
      same(where, 'fXaxis.fXmin', h.fXaxis.fXmin, want.xmin);
      same(where, 'fXaxis.fXmax', h.fXaxis.fXmax, want.xmax);
      same(where, 'fYaxis.fNbins', h.fYaxis.fNbins, 1);
      same(where, 'fNcells', h.fNcells, want.nbins + 2);
      same(where, 'fEntries', h.fEntries, want.entries);
      same(where, 'fTsumw', h.fTsumw, want.tsumw);
      same(where, 'fTsumw2', h.fTsumw2, want.tsumw2);
      same(where, 'fTsumwx', h.fTsumwx, want.tsumwx);
      same(where, 'fTsumwx2', h.fTsumwx2, want.tsumwx2);
      same(where, 'fFunctions', h.fFunctions?._typename, 'TList');
      sameArray(where, 'fArray', Array.from(h.fArray), want.contents, Math.fround);
      sameArray(where, 'fSumw2', Array.from(h.fSumw2), want.sumw2);
      const errors = want.contents.map((_, bin) => h.getBinError(bin));
      for (let bin = 0; bin < errors.length; ++bin)
         if (Math.abs(errors[bin] - want.errors[bin]) > 1e-6 * Math.max(1, want.errors[bin])) {
            fail(where, `getBinError(${bin}) is ${errors[bin]}, expected ${want.errors[bin]}`);
            break;
         }
   }
}

if (files === 0) fail(folder, 'no test files found');
if (printed.length) fail('JSROOT', `printed ${printed.length} message(s), e.g. "${printed[0]}"`);
for (const f of failures) report('MISMATCH', f);
report(failures.length ? 'FAILED' : 'OK', `- JSROOT read ${histograms} histograms in ${files} files with ${failures.length} mismatches`);
process.exitCode = failures.length ? 1 : 0;
