// Checks that a Node fits the page's tools, by the "engines" rule of
// ui/package.json:
//   node scripts/node-version.mjs [VERSION]
// VERSION defaults to the running Node. Exit 0 when it fits, 1 when it does
// not (with the rule on standard error), 2 on a rule this check cannot read.
//
// It runs before `npm ci`, on whatever Node the machine has (Debian 12's is
// 18), so it reads only the forms the rule uses, "^A.B.C" and ">=A.B.C"
// joined by "||", and refuses any other form rather than guess.
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

const VERSION = /^v?(\d+)\.(\d+)\.(\d+)$/;

function parseVersion(text) {
  const match = VERSION.exec(text.trim());
  if (!match) throw new Error(`not a version: "${text}"`);
  return match.slice(1, 4).map(Number);
}

function compare(a, b) {
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

function fitsAlternative(version, alternative) {
  const text = alternative.trim();
  if (text.startsWith('>=')) return compare(version, parseVersion(text.slice(2))) >= 0;
  if (text.startsWith('^')) {
    const floor = parseVersion(text.slice(1));
    if (floor[0] === 0) throw new Error(`"${text}": a caret rule below 1.0.0 is not read here`);
    return version[0] === floor[0] && compare(version, floor) >= 0;
  }
  throw new Error(`"${text}": only "^A.B.C" and ">=A.B.C" rules are read here`);
}

/** True when the version (e.g. "20.19.0" or "v18.20.4") satisfies the rule. */
export function nodeFits(version, rule) {
  const parsed = parseVersion(version);
  const alternatives = rule.split('||');
  // Every alternative is read, so that a rule this check cannot read fails
  // whatever the version.
  return alternatives.map((alternative) => fitsAlternative(parsed, alternative)).some(Boolean);
}

/** The page's rule: "engines.node" of ui/package.json. */
export function pageNodeRule() {
  const file = fileURLToPath(new URL('../package.json', import.meta.url));
  return JSON.parse(readFileSync(file, 'utf8')).engines.node;
}

function main() {
  const version = process.argv[2] ?? process.versions.node;
  const rule = pageNodeRule();
  let fits;
  try {
    fits = nodeFits(version, rule);
  } catch (error) {
    process.stderr.write(`node-version: ${error.message}\n`);
    process.exit(2);
  }
  if (fits) {
    process.stdout.write(`node ${version} fits the page's tools (${rule})\n`);
    return;
  }
  process.stderr.write(`node ${version} does not fit the page's tools, which need ${rule}\n`);
  process.exit(1);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) main();
