// @vitest-environment node
// The Node rule of ui/package.json: what scripts/install-deps.sh checks
// before it lets the page's tools run, and what those tools really need.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import semver from 'semver';
import { describe, expect, it } from 'vitest';
import { nodeFits, pageNodeRule } from '../scripts/node-version.mjs';

const script = fileURLToPath(new URL('../scripts/node-version.mjs', import.meta.url));
const lock = JSON.parse(readFileSync(new URL('../package-lock.json', import.meta.url), 'utf8'));

describe('the page\'s Node rule', () => {
  const rule = pageNodeRule();

  it.each([
    ['18.20.4', false], // Debian 12's own nodejs
    ['20.18.3', false],
    ['20.19.0', true],
    ['20.20.2', true],
    ['21.7.3', false],
    ['22.11.0', false],
    ['22.12.0', true],
    ['24.1.0', true],
    ['v26.10.0', true],
  ])('node %s fits: %s', (version, fits) => {
    expect(nodeFits(version, rule)).toBe(fits);
    expect(semver.satisfies(version, rule)).toBe(fits);
  });

  // The packages the page's build and tests run. Deeper in the tree some
  // declare more for code the page never loads (js-beautify's command-line
  // parser, under @vue/test-utils), so those are not the rule.
  it('asks at least what each of the page\'s own packages asks', () => {
    const own = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8'));
    const names = [...Object.keys(own.dependencies), ...Object.keys(own.devDependencies)];
    const wider = [];
    for (const name of names) {
      const needs = lock.packages[`node_modules/${name}`].engines?.node;
      if (needs && !semver.subset(rule, needs)) wider.push(`${name} needs ${needs}`);
    }
    expect(wider).toEqual([]);
    expect(lock.packages[''].engines.node).toBe(rule);
  });

  it('refuses a rule it cannot read instead of guessing', () => {
    expect(() => nodeFits('20.19.0', '20 || >=22')).toThrow(/only/);
    expect(() => nodeFits('20.19.0', '>=22.12.0 || ~20.19.0')).toThrow(/only/);
    expect(() => nodeFits('twenty', rule)).toThrow(/not a version/);
  });

  it('answers by exit code on the command line', () => {
    const run = (version) => {
      try {
        execFileSync(process.execPath, [script, version], { stdio: 'pipe' });
        return 0;
      } catch (error) {
        return error.status;
      }
    };
    expect(run('18.20.4')).toBe(1);
    expect(run('22.12.0')).toBe(0);
    expect(run('x')).toBe(2);
  }, 30000);
});
