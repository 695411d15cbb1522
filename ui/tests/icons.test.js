import { describe, expect, it } from 'vitest';
import { IconTable, glyphIcon, iconMarkup } from '../src/lib/icons.js';

describe('icon set', () => {
  it('has 68 own keys: the logo, 40 drawings and 27 glyphs', () => {
    const entries = Object.entries(IconTable);
    expect(entries).toHaveLength(68);
    expect(IconTable.appLogo).toBe('/ADBLogo.png');
    const svgs = entries.filter(([, v]) => v.startsWith('<svg'));
    expect(svgs).toHaveLength(67);
    expect(svgs.filter(([, v]) => v.includes('<text'))).toHaveLength(27);
  });

  it('makes every drawing take the text colour', () => {
    for (const key of Object.keys(IconTable)) {
      if (key === 'appLogo') continue;
      const markup = iconMarkup(key);
      expect(markup.match(/\s(fill|stroke)\s*=\s*["'](?!none|currentColor|transparent)[^"']*["']/gi), key).toBeNull();
    }
    expect(iconMarkup('navScrcpy')).toContain('viewBox="0 0 1117 1024"');
  });

  it.each([
    ['fill added to a bare svg tag', '<svg viewBox="0 0 1 1"><path d="M0 0"/></svg>', '<svg fill="currentColor" viewBox="0 0 1 1"><path d="M0 0"/></svg>'],
    ['colours replaced in any case and quote', `<svg FILL='#fff'><path Stroke="red" fill="none"/></svg>`, '<svg fill="currentColor"><path stroke="currentColor" fill="none"/></svg>'],
    ['transparent kept', '<svg fill="transparent"><path stroke="currentColor"/></svg>', '<svg fill="transparent"><path stroke="currentColor"/></svg>'],
    ['fill-rule untouched', '<svg fill="none"><path fill-rule="evenodd" fill="#123"/></svg>', '<svg fill="none"><path fill-rule="evenodd" fill="currentColor"/></svg>'],
  ])('iconMarkup recolours: %s', async (_name, raw, expected) => {
    const { iconMarkup: markupOf, IconTable: table } = await import('../src/lib/icons.js');
    table.__probe = raw;
    try {
      expect(markupOf('__probe')).toBe(expected);
    } finally {
      delete table.__probe;
    }
  });

  it('resolves aliases and gives nothing for unknown keys', () => {
    expect(iconMarkup('pageOverview')).toBe(iconMarkup('navOverview'));
    expect(iconMarkup('powerMenuItem')).toBe(iconMarkup('power'));
    expect(iconMarkup('appLogo')).toBe('/ADBLogo.png');
    expect(iconMarkup('nope')).toBe('');
    expect(iconMarkup('constructor')).toBe('');
    expect(iconMarkup('toString')).toBe('');
  });

  it('escapes glyph text', () => {
    const markup = glyphIcon('<&>');
    expect(markup).toContain('>&lt;&amp;&gt;</text>');
    expect(markup).toContain('aria-hidden="true"');
    expect(markup).toContain('font-size="430"');
  });
});
